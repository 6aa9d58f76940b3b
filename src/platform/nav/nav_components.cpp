/*
 * Turns scene components into navigation data and carries their calls to the NavigationWorld's
 * Impl. Geometry sources are only read: they append world-space boxes or triangles to a list the
 * caller owns. Agents and links register on enable and unregister on disable, and between the two
 * they hold just a pointer to the world and a number, a slot for agents and an id for links. Agent
 * calls look their slot up anew through NavAccess, which settles the Impl's state first, and go on
 * to the crowd agent behind the slot. Without a registration they fall back to plain answers such
 * as false, zero or the transform's position.
 */
#include "platform/nav/nav_components.h"

#include <glm/common.hpp>

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/nav/nav_internal.h"
#include "platform/core/reflect_registry.h"

namespace engine {

namespace {

using nav::toVector;

}  // namespace

// ---- NavMeshSource ----

void NavMeshSource::describe(Describe<NavMeshSource>& d) {
  d.field("shape", &NavMeshSource::shape)
      .field("size", &NavMeshSource::size)
      .field("center", &NavMeshSource::center)
      .field("vertices", &NavMeshSource::vertices)
      .field("indices", &NavMeshSource::indices)
      .field("navigationStatic", &NavMeshSource::navigationStatic)
      .field("area", &NavMeshSource::area);
}

// Appends to out and leaves what is already there, so one list can gather many sources.
// navigationStatic is not looked at here; choosing the sources is up to the caller.
void NavMeshSource::collect(NavGeometry& out) const {
  const Transform& t = transform();
  if (shape == NavSourceShape::box) {
    // A mirrored object has a negative scale, which would turn the half extents negative. With
    // abs, a size of 2 under a scale of -3 gives a half extent of 2 * 3 * 0.5 = 3.
    const Vector3 scale = glm::abs(t.lossyScale());
    out.boxes.push_back({t.transformPoint(center), t.rotation(), size * scale * 0.5f, area});
    return;
  }
  const Matrix4 m = t.localToWorldMatrix();
  auto emit = [&](Vector3 a, Vector3 b, Vector3 c) {
    out.triangles.push_back({transformPoint(m, a), transformPoint(m, b), transformPoint(m, c), area});
  };
  // Leftover vertices that do not fill a triangle are dropped: with 7, the loop emits at 0 and 3
  // and stops at 6, as 8 < 7 fails. Writing i + 2 on the left avoids size() - 2, which would wrap
  // round for an empty list.
  if (indices.empty()) {
    for (size_t i = 0; i + 2 < vertices.size(); i += 3) emit(vertices[i], vertices[i + 1], vertices[i + 2]);
    return;
  }
  int bad = 0;
  for (size_t i = 0; i + 2 < indices.size(); i += 3) {
    const int a = indices[i], b = indices[i + 1], c = indices[i + 2];
    const int n = int(vertices.size());
    // Has to come before the casts to size_t below, where a negative index would become a huge
    // one. Only the triangle at fault is left out; the rest of the mesh still goes in.
    if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) {
      ++bad;
      continue;
    }
    emit(vertices[size_t(a)], vertices[size_t(b)], vertices[size_t(c)]);
  }
  // Reported once with a count, so a badly broken mesh does not write a log line per triangle.
  if (bad > 0) {
    log("NavMeshSource on " + gameObject().path() + ": " + std::to_string(bad) +
        " triangles name vertices it does not have; left out");
  }
}

// ---- NavMeshAgent ----

using Slot = NavigationWorld::Impl::AgentSlot;

// Lookup for calls that change the agent or need the whole state settled. settle() runs before the
// address is taken, so the pointer refers to agents as settling left it. impl is written only on
// success, hence callers test the slot before they use impl.
Slot* NavAccess::slot(const NavMeshAgent& a, NavigationWorld::Impl** impl) {
  if (!a.nav_ || a.slot_ < 0) return nullptr;
  NavigationWorld::Impl& i = *a.nav_->impl_;
  i.settle();
  if (impl) *impl = &i;
  return &i.agents[size_t(a.slot_)];
}

// Lookup for plain getters: it hands settle just this agent's slot instead of settling everything,
// and the result is const.
const Slot* NavAccess::readSlot(const NavMeshAgent& a, NavigationWorld::Impl** impl) {
  if (!a.nav_ || a.slot_ < 0) return nullptr;
  NavigationWorld::Impl& i = *a.nav_->impl_;
  const Slot& s = i.agents[size_t(a.slot_)];
  i.settle(s);
  if (impl) *impl = &i;
  return &s;
}

// In a world without NavigationWorld nav_ is null and slot_ stays -1, which the lookups take as
// not registered.
void NavAccess::attach(NavMeshAgent& a) {
  a.nav_ = a.world().module<NavigationWorld>();
  if (a.nav_) a.slot_ = a.nav_->impl_->addAgent(a);
}

// nav_ is kept, so slot_ going back to -1 is what marks the agent as unregistered. It also makes a
// second detach harmless.
void NavAccess::detach(NavMeshAgent& a) {
  if (a.nav_ && a.slot_ >= 0) a.nav_->impl_->removeAgent(a.slot_);
  a.slot_ = -1;
}

void NavMeshAgent::describe(Describe<NavMeshAgent>& d) {
  d.field("speed", &NavMeshAgent::speed)
      .field("acceleration", &NavMeshAgent::acceleration)
      .field("angularSpeed", &NavMeshAgent::angularSpeed)
      .field("radius", &NavMeshAgent::radius)
      .field("height", &NavMeshAgent::height)
      .field("stoppingDistance", &NavMeshAgent::stoppingDistance)
      .field("autoBraking", &NavMeshAgent::autoBraking)
      .field("updatePosition", &NavMeshAgent::updatePosition)
      .field("updateRotation", &NavMeshAgent::updateRotation)
      .field("areaMask", &NavMeshAgent::areaMask)
      .field("obstacleAvoidanceType", &NavMeshAgent::obstacleAvoidanceType)
      .reading("destination", &NavMeshAgent::destination)
      .reading("nextPosition", &NavMeshAgent::nextPosition)
      .reading("remainingDistance", &NavMeshAgent::remainingDistance)
      .reading("velocity", &NavMeshAgent::velocity)
      .reading("hasPath", &NavMeshAgent::hasPath)
      .reading("pathPending", &NavMeshAgent::pathPending)
      .reading("isOnNavMesh", &NavMeshAgent::isOnNavMesh)
      .op("resetPath", &NavMeshAgent::resetPath);
}

void NavMeshAgent::onEnable() { NavAccess::attach(*this); }
void NavMeshAgent::onDisable() { NavAccess::detach(*this); }

bool NavMeshAgent::setDestination(Vector3 target) {
  NavigationWorld::Impl* impl = nullptr;
  Slot* s = NavAccess::slot(*this, &impl);
  return s && impl->setDestination(*s, slot_, target);
}

// Without a destination this is the agent's own position, and for an unregistered agent that is in
// turn the transform's.
Vector3 NavMeshAgent::destination() const {
  const Slot* s = NavAccess::readSlot(*this);
  return s && s->hasDestination ? toVector(s->destination) : nextPosition();
}

bool NavMeshAgent::warp(Vector3 position) {
  NavigationWorld::Impl* impl = nullptr;
  Slot* s = NavAccess::slot(*this, &impl);
  return s && impl->warp(*s, slot_, position);
}

bool NavMeshAgent::calculatePath(Vector3 target, NavMeshPath& path) const {
  return calculatePath(target, areaMask, path);
}

// The path is cleared first, so an early false leaves it empty rather than holding an older
// result. The search starts from the crowd agent's position and the first polygon of its corridor,
// which is why the agent must be walking: off the mesh or in the middle of a link the answer is
// false.
bool NavMeshAgent::calculatePath(Vector3 target, int32_t mask, NavMeshPath& path) const {
  path.clear();
  NavigationWorld::Impl* impl = nullptr;
  Slot* s = NavAccess::slot(*this, &impl);
  dtCrowdAgent* ag = s ? impl->crowdAgent(*s) : nullptr;
  if (!ag || ag->state != DT_CROWDAGENT_STATE_WALKING) return false;
  return impl->calculatePath(ag->npos, ag->corridor.getFirstPoly(), target, mask, path);
}

bool NavMeshAgent::setPath(const NavMeshPath& path) {
  NavigationWorld::Impl* impl = nullptr;
  Slot* s = NavAccess::slot(*this, &impl);
  return s && impl->setPath(*s, slot_, path);
}

void NavMeshAgent::resetPath() {
  NavigationWorld::Impl* impl = nullptr;
  if (Slot* s = NavAccess::slot(*this, &impl)) impl->clearPath(*s);
}

NavMeshPath NavMeshAgent::path() const {
  NavigationWorld::Impl* impl = nullptr;
  Slot* s = NavAccess::slot(*this, &impl);
  return s ? impl->pathOf(*s) : NavMeshPath{};
}

Vector3 NavMeshAgent::nextPosition() const {
  NavigationWorld::Impl* impl = nullptr;
  const Slot* s = NavAccess::readSlot(*this, &impl);
  const dtCrowdAgent* ag = s ? impl->crowdAgent(*s) : nullptr;
  return ag ? toVector(ag->npos) : transform().position();
}

void NavMeshAgent::setNextPosition(Vector3 position) {
  NavigationWorld::Impl* impl = nullptr;
  Slot* s = NavAccess::slot(*this, &impl);
  if (!s) return;
  impl->setNextPosition(*s, position);
  // Written in the same call, so code that reads the transform right afterwards does not see the
  // old place.
  if (updatePosition) impl->writeTransform(*s, 0);
}

// The offset counts from the simulated position, not from the transform, and the two can differ
// while updatePosition is off.
void NavMeshAgent::move(Vector3 offset) { setNextPosition(nextPosition() + offset); }

float NavMeshAgent::remainingDistance() const {
  NavigationWorld::Impl* impl = nullptr;
  const Slot* s = NavAccess::readSlot(*this, &impl);
  return s ? impl->remainingDistance(*s) : 0.0f;
}

Vector3 NavMeshAgent::velocity() const {
  NavigationWorld::Impl* impl = nullptr;
  const Slot* s = NavAccess::readSlot(*this, &impl);
  const dtCrowdAgent* ag = s ? impl->crowdAgent(*s) : nullptr;
  return ag ? toVector(ag->vel) : Vector3(0);
}

// Overwrites the crowd's current velocity, the value velocity() reads back; desiredVelocity()
// reads another field and does not change. Ignored unless the agent is walking.
void NavMeshAgent::setVelocity(Vector3 v) {
  NavigationWorld::Impl* impl = nullptr;
  Slot* s = NavAccess::slot(*this, &impl);
  dtCrowdAgent* ag = s ? impl->crowdAgent(*s) : nullptr;
  if (!ag || ag->state != DT_CROWDAGENT_STATE_WALKING) return;
  ag->vel[0] = v.x;
  ag->vel[1] = v.y;
  ag->vel[2] = v.z;
}

Vector3 NavMeshAgent::desiredVelocity() const {
  NavigationWorld::Impl* impl = nullptr;
  const Slot* s = NavAccess::readSlot(*this, &impl);
  const dtCrowdAgent* ag = s ? impl->crowdAgent(*s) : nullptr;
  // nvel is Detour's velocity after obstacle avoidance; dvel would be the one before it.
  return ag ? toVector(ag->nvel) : Vector3(0);
}

bool NavMeshAgent::hasPath() const {
  const Slot* s = NavAccess::readSlot(*this);
  // The flag alone is not enough: a slot with a negative index reports no path even while hasPath
  // is set.
  return s && s->index >= 0 && s->hasPath;
}

bool NavMeshAgent::pathPending() const {
  const Slot* s = NavAccess::readSlot(*this);
  return s && s->pending;
}

NavMeshPathStatus NavMeshAgent::pathStatus() const {
  const Slot* s = NavAccess::readSlot(*this);
  return s ? s->status : NavMeshPathStatus::invalid;
}

bool NavMeshAgent::isOnNavMesh() const {
  NavigationWorld::Impl* impl = nullptr;
  const Slot* s = NavAccess::readSlot(*this, &impl);
  const dtCrowdAgent* ag = s ? impl->crowdAgent(*s) : nullptr;
  // Only the invalid state counts as off the mesh, so an agent crossing a link is on the mesh and
  // on a link at the same time.
  return ag && ag->state != DT_CROWDAGENT_STATE_INVALID;
}

bool NavMeshAgent::isOnOffMeshLink() const {
  NavigationWorld::Impl* impl = nullptr;
  const Slot* s = NavAccess::readSlot(*this, &impl);
  const dtCrowdAgent* ag = s ? impl->crowdAgent(*s) : nullptr;
  return ag && ag->state == DT_CROWDAGENT_STATE_OFFMESH;
}

// ---- NavMeshLink ----

void NavAccess::attach(NavMeshLink& l) {
  l.nav_ = l.world().module<NavigationWorld>();
  if (!l.nav_) return;
  NavigationWorld::Impl& impl = *l.nav_->impl_;
  // The id must not be 0, since detach and connected read 0 as not registered. The map keeps a
  // bare pointer to the component, so detach has to run before the link is destroyed. Nothing is
  // baked here.
  l.id_ = impl.nextLinkId++;
  impl.links[l.id_].link = &l;
}

void NavAccess::detach(NavMeshLink& l) {
  if (!l.nav_ || !l.id_) return;
  NavigationWorld::Impl& impl = *l.nav_->impl_;
  auto it = impl.links.find(l.id_);
  if (it != impl.links.end()) {
    // Both values are copied out because erase invalidates the iterator. The erase comes before
    // relinkTiles so that the link is already gone from the map when its tile is handed over. A
    // link that was not baked needs no such pass.
    const bool baked = it->second.baked;
    const nav::TileKey tile = it->second.tile;
    impl.links.erase(it);
    if (baked) impl.relinkTiles({tile});
  }
  l.id_ = 0;
}

bool NavAccess::connected(const NavMeshLink& l) {
  return l.nav_ && l.id_ && l.nav_->impl_->linkConnected(l.id_);
}

void NavMeshLink::describe(Describe<NavMeshLink>& d) {
  d.field("startPoint", &NavMeshLink::startPoint)
      .field("endPoint", &NavMeshLink::endPoint)
      .field("startTransform", &NavMeshLink::startTransform)
      .field("endTransform", &NavMeshLink::endTransform)
      .field("bidirectional", &NavMeshLink::bidirectional)
      .field("costModifier", &NavMeshLink::costModifier)
      .field("area", &NavMeshLink::area);
}

// The two ends are resolved separately, so one can follow a moving object while the other stays at
// a fixed point. A handle that yields no transform falls back to the stored point.
Vector3 NavMeshLink::start() const {
  if (const Transform* t = startTransform.get()) return t->position();
  return startPoint;
}

Vector3 NavMeshLink::end() const {
  if (const Transform* t = endTransform.get()) return t->position();
  return endPoint;
}

bool NavMeshLink::isConnected() const { return NavAccess::connected(*this); }

// Enabling again takes a fresh id from the counter, as detach dropped the old entry.
void NavMeshLink::onEnable() { NavAccess::attach(*this); }
void NavMeshLink::onDisable() { NavAccess::detach(*this); }

}  // namespace engine
