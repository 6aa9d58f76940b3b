// The crowd: agents in DetourCrowd, their paths, their level of detail and the
// per-frame step.
//
// Paths are ours, not the crowd's: its own queue serves eight requests at a
// time with 100 search steps per frame, so large crowds walk on partial paths
// for many seconds. Here every request runs a full search in one go, near
// agents first, within a per-frame budget of search steps, and the result is
// put straight into the agent's corridor. Corridors hold 255 polygons; longer
// paths are fed to the crowd in pieces as the agent walks.
//
// Far agents' searches go in one batch per frame, sized to ten times the
// budget, and run on the path threads (each with its own query) while the main
// thread helps and waits. Nothing changes the mesh
// meanwhile. The batch does not depend on the thread count, so every machine
// hands out the same paths in the same frames; fewer cores only take longer.
//
// Agents far from the focus point live in separate crowds stepped round robin
// (every farUpdateInterval frames, with the time that passed) and skip obstacle
// avoidance, turn anticipation, path optimisation and neighbours: they walk
// through each other, unseen, until they come near.
//
// Near agents live in one crowd per square region, so that the crowds of a
// frame (the regions and the far crowds whose turn it is) step side by side on
// the path threads. An agent near a region's edge is copied into the regions
// beside it as a ghost, so agents on either side still avoid and push each
// other. Ghosts are placed from where everyone stood before the step and every
// crowd steps on its own, so the threads change nothing in the outcome.
//
// The crowds' step is started on the path threads at the end of the
// navigation step and lands at settle(): the frame thread goes on meanwhile
// (animation posing, lateUpdate) and only helps with what is left when it
// must wait.
#include <DetourCommon.h>

#include <algorithm>
#include <cassert>
#include <cmath>

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/transform.h"
#include "platform/nav/nav_internal.h"

namespace engine {

namespace {

constexpr float kArriveDistance = 0.05f;  // metres; the crowd's braking approaches the end slowly
constexpr float kFollowJump = 3.0f;       // metres; a transform moved further is placed anew

using nav::copy3;
using nav::toArray;
using nav::toVector;
float dist(const float* a, const float* b) { return glm::distance(toVector(a), toVector(b)); }

bool sameParams(const dtCrowdAgentParams& a, const dtCrowdAgentParams& b) {
  return a.radius == b.radius && a.height == b.height && a.maxAcceleration == b.maxAcceleration &&
         a.maxSpeed == b.maxSpeed && a.collisionQueryRange == b.collisionQueryRange &&
         a.pathOptimizationRange == b.pathOptimizationRange && a.separationWeight == b.separationWeight &&
         a.updateFlags == b.updateFlags && a.obstacleAvoidanceType == b.obstacleAvoidanceType &&
         a.queryFilterType == b.queryFilterType;
}

void stopSteering(dtCrowdAgent& ag) {
  // The crowd leaves the last desired velocity in place when a target is
  // reset, and would keep walking on it.
  dtVset(ag.dvel, 0, 0, 0);
  dtVset(ag.nvel, 0, 0, 0);
}

}  // namespace

namespace nav {

// ---- CrowdLayer ----

CrowdLayer::~CrowdLayer() {
  if (crowd_) dtFreeCrowd(crowd_);
}

namespace {

void configureAvoidance(dtCrowd* crowd) {
  // low, medium, good, high: more sample rings and depth cost more per agent.
  struct Quality {
    unsigned char divs, rings, depth;
  };
  constexpr Quality kQualities[] = {{5, 2, 1}, {5, 2, 2}, {7, 2, 3}, {7, 3, 3}};
  dtObstacleAvoidanceParams p = *crowd->getObstacleAvoidanceParams(0);
  for (int i = 0; i < 4; ++i) {
    p.velBias = 0.5f;
    p.adaptiveDivs = kQualities[i].divs;
    p.adaptiveRings = kQualities[i].rings;
    p.adaptiveDepth = kQualities[i].depth;
    crowd->setObstacleAvoidanceParams(i, &p);
  }
}

}  // namespace

bool CrowdLayer::init(dtNavMesh* mesh, int capacity, float maxAgentRadius) {
  mesh_ = mesh;
  capacity_ = capacity;
  maxRadius_ = maxAgentRadius;
  crowd_ = dtAllocCrowd();
  if (!crowd_ || !crowd_->init(capacity, maxAgentRadius, mesh)) return false;
  configureAvoidance(crowd_);
  return true;
}

void CrowdLayer::setFilter(int slot, const dtQueryFilter& filter) {
  filters_[size_t(slot)] = filter;
  *crowd_->getEditableFilter(slot) = filter;
}

int CrowdLayer::add(const float* pos, const dtCrowdAgentParams& params) {
  int index;
  if (!parked_.empty()) {
    index = parked_.back();
    parked_.pop_back();
    // Every other index below used_ is active, so the crowd hands this one back.
    crowd_->removeAgent(index);
    [[maybe_unused]] const int got = crowd_->addAgent(pos, &params);
    assert(got == index && "crowd agents lost their contiguous order");
  } else {
    if (used_ == capacity_) grow();
    index = crowd_->addAgent(pos, &params);
    assert(index == used_ && "crowd agents lost their contiguous order");
    ++used_;
  }
  if (agent(index)->state == DT_CROWDAGENT_STATE_INVALID) {
    park(index);
    return -1;
  }
  ++live_;
  return index;
}

int CrowdLayer::takeIndex(const float* pos, const dtCrowdAgentParams& params) {
  if (!parked_.empty()) {
    const int index = parked_.back();
    parked_.pop_back();
    return index;
  }
  if (used_ == capacity_) grow();
  const int index = crowd_->addAgent(pos, &params);
  assert(index == used_ && "crowd agents lost their contiguous order");
  ++used_;
  return index;
}

void CrowdLayer::setGhosts(const std::vector<Ghost>& ghosts) {
  while (ghosts_.size() < ghosts.size()) {
    const Ghost& g = ghosts[ghosts_.size()];
    dtCrowdAgentParams p{};
    p.radius = g.radius;
    p.height = g.height;
    ghosts_.push_back(takeIndex(g.pos, p));
  }
  while (ghosts_.size() > ghosts.size()) {
    park(ghosts_.back());
    ghosts_.pop_back();
  }
  for (size_t i = 0; i < ghosts.size(); ++i) {
    const Ghost& g = ghosts[i];
    dtCrowdAgent* ag = agent(ghosts_[i]);
    ag->state = DT_CROWDAGENT_STATE_INVALID;
    ag->targetState = DT_CROWDAGENT_TARGET_NONE;
    dtVcopy(ag->npos, g.pos);
    dtVcopy(ag->vel, g.vel);
    dtVcopy(ag->dvel, g.dvel);
    ag->params.radius = g.radius;
    ag->params.height = g.height;
    ag->params.userData = nullptr;
    ag->nneis = 0;
    ag->ncorners = 0;
  }
}

void CrowdLayer::remove(int index) {
  --live_;
  agent(index)->params.userData = nullptr;
  if (agent(index)->state == DT_CROWDAGENT_STATE_OFFMESH) {
    crossing_.push_back(index);
  } else {
    park(index);
  }
}

void CrowdLayer::park(int index) {
  dtCrowdAgent* ag = agent(index);
  crowd_->resetMoveTarget(index);
  stopSteering(*ag);
  // Far below the world, spread out so the proximity grid's cells stay small.
  const float away[3] = {1e6f + 4.0f * float(index), -1e6f, 1e6f};
  ag->corridor.reset(0, away);
  dtVcopy(ag->npos, away);
  dtVset(ag->vel, 0, 0, 0);
  ag->state = DT_CROWDAGENT_STATE_INVALID;
  ag->params.userData = nullptr;
  ag->ncorners = 0;
  ag->nneis = 0;
  parked_.push_back(index);
}

void CrowdLayer::update(float dt) {
  for (size_t i = 0; i < crossing_.size();) {
    if (agent(crossing_[i])->state != DT_CROWDAGENT_STATE_OFFMESH) {
      park(crossing_[i]);
      crossing_[i] = crossing_.back();
      crossing_.pop_back();
    } else {
      ++i;
    }
  }
  if (live_ > 0 || !crossing_.empty()) crowd_->update(dt, nullptr);
}

void CrowdLayer::grow() {
  const int capacity = capacity_ * 2;
  dtCrowd* next = dtAllocCrowd();
  [[maybe_unused]] const bool ok = next && next->init(capacity, maxRadius_, mesh_);
  assert(ok && "the crowd could not grow");
  configureAvoidance(next);
  for (size_t slot = 0; slot < filters_.size(); ++slot) {
    if (filters_[slot]) *next->getEditableFilter(int(slot)) = *filters_[slot];
  }
  std::vector<bool> parked(size_t(used_), false);
  for (int i : parked_) parked[size_t(i)] = true;
  for (int i : crossing_) parked[size_t(i)] = true;
  for (int i : ghosts_) parked[size_t(i)] = true;  // placed again by the next setGhosts
  for (int i = 0; i < used_; ++i) {
    dtCrowdAgent* old = crowd_->getEditableAgent(i);
    [[maybe_unused]] const int got = next->addAgent(old->npos, &old->params);
    assert(got == i && "crowd agents lost their contiguous order");
    dtCrowdAgent* fresh = next->getEditableAgent(i);
    if (parked[size_t(i)]) {
      fresh->state = DT_CROWDAGENT_STATE_INVALID;
      fresh->corridor.reset(0, old->npos);
      continue;
    }
    copyAgentState(*old, *fresh);
    if (old->state == DT_CROWDAGENT_STATE_OFFMESH) {
      // The crossing cannot move to the new crowd: the agent lands at the far end now.
      dtVcopy(fresh->npos, old->corridor.getPos());
      fresh->state = DT_CROWDAGENT_STATE_WALKING;
    }
  }
  dtFreeCrowd(crowd_);
  crowd_ = next;
  capacity_ = capacity;
  for (int i : crossing_) park(i);
  crossing_.clear();
}

void copyAgentState(const dtCrowdAgent& from, dtCrowdAgent& to) {
  to.state = from.state;
  to.partial = from.partial;
  const int n = from.corridor.getPathCount();
  if (n > 0) {
    to.corridor.reset(from.corridor.getFirstPoly(), from.corridor.getPos());
    to.corridor.setCorridor(from.corridor.getTarget(), from.corridor.getPath(), n);
  } else {
    to.corridor.reset(0, from.npos);
  }
  to.boundary.reset();
  to.topologyOptTime = from.topologyOptTime;
  to.nneis = 0;
  to.desiredSpeed = from.desiredSpeed;
  dtVcopy(to.npos, from.npos);
  dtVcopy(to.vel, from.vel);
  dtVcopy(to.dvel, from.dvel);
  dtVcopy(to.nvel, from.nvel);
  to.ncorners = from.ncorners;
  std::copy(from.cornerVerts, from.cornerVerts + DT_CROWDAGENT_MAX_CORNERS * 3, to.cornerVerts);
  std::copy(from.cornerFlags, from.cornerFlags + DT_CROWDAGENT_MAX_CORNERS, to.cornerFlags);
  std::copy(from.cornerPolys, from.cornerPolys + DT_CROWDAGENT_MAX_CORNERS, to.cornerPolys);
  to.targetState = from.targetState;
  to.targetRef = from.targetRef;
  dtVcopy(to.targetPos, from.targetPos);
  to.targetPathqRef = DT_PATHQ_INVALID;
  to.targetReplan = from.targetReplan;
  to.targetReplanTime = from.targetReplanTime;
  // A request in the old crowd's queue starts again in the new one.
  if (to.targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE ||
      to.targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH) {
    to.targetState = DT_CROWDAGENT_TARGET_REQUESTING;
    to.targetReplan = true;
  }
}

// ---- PathWorkers ----

PathWorkers::PathWorkers(const dtNavMesh* mesh, int threads, int nodes, size_t bufferPolys) {
  for (int i = 0; i <= threads; ++i) {
    auto lane = std::make_unique<Lane>();
    lane->query = dtAllocNavMeshQuery();
    [[maybe_unused]] const dtStatus s = lane->query->init(mesh, nodes);
    assert(dtStatusSucceed(s) && "a path thread's query could not be set up");
    lane->buffer.resize(bufferPolys);
    lanes_.push_back(std::move(lane));
  }
  for (int i = 1; i <= threads; ++i) threads_.emplace_back([this, i] { loop(size_t(i)); });
}

PathWorkers::~PathWorkers() {
  finish();
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
  for (auto& lane : lanes_) dtFreeNavMeshQuery(lane->query);
}

void PathWorkers::run(size_t n, const Task& task) {
  if (n == 0) return;
  begin(n, &task);
  end();
}

void PathWorkers::start(size_t n, Task task) {
  assert(!started_ && "a started round must finish before the next");
  if (n == 0) return;
  startedTask_ = std::move(task);
  begin(n, &startedTask_);
  started_ = true;
}

bool PathWorkers::helpOne() {
  if (!started_) return false;
  const size_t i = next_.fetch_add(1);
  if (i >= count_) return false;
  (*task_)(i, *lanes_[0]->query, lanes_[0]->buffer);
  return true;
}

void PathWorkers::finish() {
  if (!started_) return;
  started_ = false;
  end();
}

void PathWorkers::begin(size_t n, const Task* task) {
  {
    std::lock_guard lock(mutex_);
    task_ = task;
    count_ = n;
    next_ = 0;
    ++round_;
  }
  wake_.notify_all();
}

void PathWorkers::end() {
  // This thread takes whatever is left, then waits only for the workers that
  // joined the round: one that wakes late finds it over and sleeps again, so
  // a loaded machine costs the round no more than doing it all here.
  work(*lanes_[0]);
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return active_ == 0; });
  task_ = nullptr;
}

void PathWorkers::work(Lane& lane) {
  for (;;) {
    const size_t i = next_.fetch_add(1);
    if (i >= count_) return;
    (*task_)(i, *lane.query, lane.buffer);
  }
}

void PathWorkers::loop(size_t lane) {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || round_ != seen; });
      if (stop_) return;
      seen = round_;
      if (!task_ || next_ >= count_) continue;
      ++active_;
    }
    work(*lanes_[lane]);
    std::lock_guard lock(mutex_);
    if (--active_ == 0) finished_.notify_one();
  }
}

}  // namespace nav

// ---- agents ----

using Slot = NavigationWorld::Impl::AgentSlot;

namespace {

constexpr float kRegionHysteresis = 1.0f;  // metres beyond its region before an agent changes crowds

uint64_t regionKey(int x, int z) { return uint64_t(uint32_t(x)) << 32 | uint32_t(z); }

}  // namespace

// A far crowd steps in turn slotIndex % farUpdateInterval.
int NavigationWorld::Impl::farLayerFor(int slotIndex) const { return slotIndex % farLayers; }

int NavigationWorld::Impl::regionLayerAt(const float* pos) {
  const float size = crowdSettings.regionSize;
  const int x = int(std::floor(pos[0] / size)), z = int(std::floor(pos[2] / size));
  const auto [it, fresh] = regionLayers.try_emplace(regionKey(x, z), int(layers.size()));
  if (!fresh) return it->second;
  // A region nobody walks in any more moves here: the player crossing a large
  // town keeps only the crowds around it.
  for (size_t r = 0; r < regions.size(); ++r) {
    const int l = farLayers + int(r);
    if (layers[size_t(l)]->busy()) continue;
    regionLayers.erase(regionKey(regions[r].x, regions[r].z));
    regions[r] = {x, z};
    return regionLayers[regionKey(x, z)] = l;
  }
  auto layer = std::make_unique<nav::CrowdLayer>();
  [[maybe_unused]] const bool ok =
      layer->init(mesh, std::max(16, crowdSettings.initialCapacity / 4), crowdSettings.maxAgentRadius);
  assert(ok && "the crowd could not be set up");
  for (size_t slot = 0; slot < filterSlots.size(); ++slot) {
    if (slot == 0 || filterSlots[slot].users > 0) layer->setFilter(int(slot), filterFor(filterSlots[slot].mask));
  }
  layers.push_back(std::move(layer));
  regions.push_back({x, z});
  layerStepDt.push_back(-1.0f);
  ghostsFor.emplace_back();
  return it->second;
}

int NavigationWorld::Impl::layerFor(const Slot& s, int slotIndex, const float* pos) {
  return s.near ? regionLayerAt(pos) : farLayerFor(slotIndex);
}

dtCrowdAgent* NavigationWorld::Impl::crowdAgent(const Slot& s) const {
  return s.index < 0 ? nullptr : layers[size_t(s.layer)]->agent(s.index);
}

dtCrowdAgentParams NavigationWorld::Impl::paramsFor(const Slot& s) const {
  const NavMeshAgent& a = *s.agent;
  dtCrowdAgentParams p{};
  const float r = std::clamp(a.radius, 0.05f, crowdSettings.maxAgentRadius);
  p.radius = r;
  p.height = std::max(0.1f, a.height);
  p.maxAcceleration = std::max(0.0f, a.acceleration);
  p.maxSpeed = NavAccess::stopped(a) ? 0.0f : std::max(0.0f, a.speed);
  // The crowd only brakes within two radii of the end, too late to stop from
  // speed within the acceleration limit; near the end the top speed is capped
  // to what can still stop there.
  if (a.autoBraking && s.hasPath && s.rest.empty() && s.index >= 0) {
    const dtCrowdAgent* ag = layers[size_t(s.layer)]->agent(s.index);
    if (ag->ncorners > 0 && (ag->cornerFlags[ag->ncorners - 1] & DT_STRAIGHTPATH_END)) {
      float d = dist(ag->npos, ag->cornerVerts);
      for (int i = 1; i < ag->ncorners; ++i) d += dist(&ag->cornerVerts[(i - 1) * 3], &ag->cornerVerts[i * 3]);
      d = std::max(0.0f, d - a.stoppingDistance);
      const float canStop = std::sqrt(2.0f * 0.8f * p.maxAcceleration * d);
      p.maxSpeed = std::min(p.maxSpeed, std::max(canStop, 0.2f));
    }
  }
  // Standing with nowhere to go: no avoidance and no neighbours of its own
  // (a zero range finds none). Walking agents still find it on the crowd's
  // grid and keep out of its way; it is not shoved aside.
  // Far agents, whom nobody sees, neither: they walk through each other.
  const bool idle = !s.hasPath && !s.pending;
  p.collisionQueryRange = idle || !s.near ? 0.0f : r * 12.0f;
  p.pathOptimizationRange = r * 30.0f;
  p.separationWeight = 2.0f;
  unsigned char flags = 0;
  if (s.near && !idle) {
    flags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO;
    // No separation: it pushes agents apart that do not touch, so neighbours
    // never settle on their destinations.
    if (a.obstacleAvoidanceType != ObstacleAvoidance::none) flags |= DT_CROWD_OBSTACLE_AVOIDANCE;
  }
  p.updateFlags = flags;
  p.obstacleAvoidanceType =
      a.obstacleAvoidanceType == ObstacleAvoidance::none ? 0 : static_cast<unsigned char>(int(a.obstacleAvoidanceType) - 1);
  p.queryFilterType = static_cast<unsigned char>(s.filterSlot);
  // The crowd's own agents lead back to their slots; ghosts and parked ones lead nowhere.
  p.userData = reinterpret_cast<void*>(uintptr_t(&s - agents.data()) + 1);
  return p;
}

int NavigationWorld::Impl::acquireFilterSlot(int32_t mask) {
  if (mask == kAllAreas) return 0;
  for (size_t i = 1; i < filterSlots.size(); ++i) {
    if (filterSlots[i].users > 0 && filterSlots[i].mask == mask) {
      ++filterSlots[i].users;
      return int(i);
    }
  }
  for (size_t i = 1; i < filterSlots.size(); ++i) {
    if (filterSlots[i].users == 0) {
      filterSlots[i] = {mask, 1};
      const dtQueryFilter& f = filterFor(mask);
      for (auto& layer : layers) layer->setFilter(int(i), f);
      return int(i);
    }
  }
  if (!warnedFilters) {
    warnedFilters = true;
    log("Navigation: more than " + std::to_string(filterSlots.size()) +
        " different area masks are in use; further agents steer over all areas");
  }
  return 0;
}

void NavigationWorld::Impl::releaseFilterSlot(int slot) {
  if (slot > 0) --filterSlots[size_t(slot)].users;
}

int NavigationWorld::Impl::addAgent(NavMeshAgent& a) {
  settle();
  world = &a.world();
  int index;
  if (!freeAgentSlots.empty()) {
    index = freeAgentSlots.back();
    freeAgentSlots.pop_back();
  } else {
    index = int(agents.size());
    agents.emplace_back();
  }
  Slot& s = agents[size_t(index)];
  s = Slot{};
  s.agent = &a;
  s.transform = &a.transform();
  s.serial = nextSerial++;
  s.mask = a.areaMask;
  s.filterSlot = acquireFilterSlot(a.areaMask);
  float p[3];
  toArray(a.transform().position(), p);
  place(s, index, p);
  return index;
}

void NavigationWorld::Impl::removeAgent(int slotIndex) {
  settle();
  Slot& s = agents[size_t(slotIndex)];
  unplace(s);
  releaseFilterSlot(s.filterSlot);
  s = Slot{};
  freeAgentSlots.push_back(slotIndex);
}

bool NavigationWorld::Impl::place(Slot& s, int slotIndex, const float* pos) {
  float snapped[3];
  if (!placeOnMesh(pos, filterFor(s.mask), snapped)) return false;
  const float r = crowdSettings.nearRadius;
  s.near = !focus || glm::distance(Vector2(snapped[0], snapped[2]), Vector2(focus->x, focus->z)) < r;
  s.layer = layerFor(s, slotIndex, snapped);
  const dtCrowdAgentParams p = paramsFor(s);
  const int index = layers[size_t(s.layer)]->add(snapped, p);
  if (index < 0) {
    s.layer = -1;
    return false;
  }
  s.index = index;
  s.applied = p;
  s.wrote = false;
  return true;
}

void NavigationWorld::Impl::unplace(Slot& s) {
  if (s.index < 0) return;
  layers[size_t(s.layer)]->remove(s.index);
  s.index = -1;
  s.layer = -1;
}

void NavigationWorld::Impl::enqueue(int slotIndex) {
  Slot& s = agents[size_t(slotIndex)];
  if (s.queued) return;
  s.queued = true;
  pathQueue.emplace_back(slotIndex, s.serial);
}

void NavigationWorld::Impl::clearPath(Slot& s) {
  if (dtCrowdAgent* ag = crowdAgent(s)) {
    layers[size_t(s.layer)]->crowd()->resetMoveTarget(s.index);
    stopSteering(*ag);
  }
  s.hasDestination = false;
  s.pending = false;
  s.hasPath = false;
  s.arrived = false;
  s.rest.clear();
  s.status = NavMeshPathStatus::invalid;
}

void NavigationWorld::Impl::refreshCorners(Slot& s) {
  dtCrowdAgent* ag = crowdAgent(s);
  if (!ag || ag->state != DT_CROWDAGENT_STATE_WALKING) return;
  ag->ncorners = ag->corridor.findCorners(ag->cornerVerts, ag->cornerFlags, ag->cornerPolys, DT_CROWDAGENT_MAX_CORNERS,
                                          query, &filterFor(s.mask));
}

void NavigationWorld::Impl::giveCorridor(Slot& s, std::span<const dtPolyRef> polys, const float* end, bool partial) {
  dtCrowdAgent* ag = crowdAgent(s);
  const size_t cap = size_t(crowdSettings.corridorPolys);
  const size_t n = std::min(polys.size(), cap);
  float target[3];
  if (n == polys.size() || dtStatusFailed(query->closestPointOnPoly(polys[n - 1], end, target, nullptr))) {
    copy3(target, end);
  }
  ag->corridor.setCorridor(target, polys.data(), int(n));
  s.rest.assign(polys.begin() + std::ptrdiff_t(n), polys.end());
  s.chunkEnd = polys[n - 1];
  ag->boundary.reset();
  ag->partial = partial;
  ag->targetRef = polys[n - 1];
  copy3(ag->targetPos, target);
  ag->targetState = DT_CROWDAGENT_TARGET_VALID;
  ag->targetReplan = false;
  ag->targetReplanTime = 0;
  ag->targetPathqRef = DT_PATHQ_INVALID;
  ag->topologyOptTime = 0;
  copy3(s.pathEnd, end);
  s.hasPath = true;
  s.arrived = false;
  s.status = partial ? NavMeshPathStatus::partial : NavMeshPathStatus::complete;
  refreshCorners(s);
}

NavigationWorld::Impl::Prepared NavigationWorld::Impl::prepare(int slotIndex, nav::PathTask& t) {
  Slot& s = agents[size_t(slotIndex)];
  if (!s.pending) return Prepared::done;
  dtCrowdAgent* ag = crowdAgent(s);
  if (!ag || ag->state != DT_CROWDAGENT_STATE_WALKING) return Prepared::wait;  // off the mesh or on a link
  const dtQueryFilter& f = filterFor(s.mask);
  if (!mesh->isValidPolyRef(ag->corridor.getFirstPoly())) {
    float out[3];
    const dtPolyRef ref = placeOnMesh(ag->npos, f, out);
    if (!ref) return Prepared::wait;
    ag->corridor.reset(ref, out);
    dtVcopy(ag->npos, out);
  }
  if (!mesh->isValidPolyRef(s.destRef)) {
    s.destRef = snapDestination(s.destination, f, s.destination);
    if (!s.destRef) {
      clearPath(s);
      return Prepared::done;
    }
  }
  t.slot = slotIndex;
  t.startRef = ag->corridor.getFirstPoly();
  copy3(t.startPos, ag->npos);
  t.endRef = s.destRef;
  copy3(t.endPos, s.destination);
  t.filter = &f;
  return Prepared::search;
}

void NavigationWorld::Impl::finish(nav::PathTask& t) {
  Slot& s = agents[size_t(t.slot)];
  s.pending = false;
  s.queued = false;
  if (t.polys.empty()) {
    clearPath(s);
    return;
  }
  giveCorridor(s, t.polys, t.end, t.partial);
}

void NavigationWorld::Impl::servePaths() {
  if (pathQueue.empty()) return;
  std::vector<std::pair<int, uint32_t>> near, far, keep;
  for (const auto& entry : pathQueue) {
    const Slot& s = agents[size_t(entry.first)];
    if (!s.agent || s.serial != entry.second) continue;
    (s.near ? near : far).push_back(entry);
  }
  const int budget = crowdSettings.pathIterationsPerFrame;
  int used = 0;
  bool servedOne = false;
  auto search = [&](nav::PathTask& t, dtNavMeshQuery& q, std::vector<dtPolyRef>& buffer) {
    t.iterations = nav::searchPath(q, buffer, t.startRef, t.startPos, t.endRef, t.endPos, *t.filter, t.polys,
                                   t.partial, t.end);
  };
  // Near agents first, on this thread, one after another.
  for (const auto& entry : near) {
    if (used >= budget && servedOne) {
      keep.push_back(entry);
      continue;
    }
    nav::PathTask t;
    switch (prepare(entry.first, t)) {
      case Prepared::wait: keep.push_back(entry); continue;
      case Prepared::done: agents[size_t(entry.first)].queued = false; continue;
      case Prepared::search: break;
    }
    search(t, *query, pathBuffer);
    used += t.iterations;
    servedOne = true;
    finish(t);
  }
  // Far agents in a batch over the path threads, sized from the steps a far
  // search has taken so far. It does not shrink when near agents took the
  // budget: a crowd that all asks at once would leave the far ones waiting.
  constexpr float kFarShares = 10;
  const size_t batch = size_t(std::max(1.0f, kFarShares * float(budget) / std::max(averageSearch, 1.0f)));
  std::vector<nav::PathTask> tasks;
  for (const auto& entry : far) {
    if (tasks.size() >= batch) {
      keep.push_back(entry);
      continue;
    }
    nav::PathTask t;
    switch (prepare(entry.first, t)) {
      case Prepared::wait: keep.push_back(entry); continue;
      case Prepared::done: agents[size_t(entry.first)].queued = false; continue;
      case Prepared::search: tasks.push_back(std::move(t)); break;
    }
  }
  if (pathWorkers && tasks.size() > 1) {
    pathWorkers->run(tasks.size(), [&](size_t i, dtNavMeshQuery& q, std::vector<dtPolyRef>& buffer) {
      search(tasks[i], q, buffer);
    });
  } else {
    for (nav::PathTask& t : tasks) search(t, *query, pathBuffer);
  }
  for (nav::PathTask& t : tasks) {
    averageSearch += (float(t.iterations) - averageSearch) * 0.1f;
    finish(t);
  }
  pathQueue = std::move(keep);
}

void NavigationWorld::Impl::refillCorridors() {
  const int cap = crowdSettings.corridorPolys;
  std::vector<dtPolyRef> merged;
  for (size_t i = 0; i < agents.size(); ++i) {
    Slot& s = agents[i];
    if (!s.agent || s.rest.empty() || s.index < 0 || !s.hasPath) continue;
    dtCrowdAgent* ag = crowdAgent(s);
    if (ag->state != DT_CROWDAGENT_STATE_WALKING || ag->targetState != DT_CROWDAGENT_TARGET_VALID) continue;
    const int n = ag->corridor.getPathCount();
    if (n > cap / 2) continue;
    if (ag->corridor.getLastPoly() != s.chunkEnd) {
      // The crowd changed the corridor's end (a replan): search again.
      s.rest.clear();
      s.pending = true;
      enqueue(int(i));
      continue;
    }
    merged.assign(ag->corridor.getPath(), ag->corridor.getPath() + n);
    const size_t take = std::min(s.rest.size(), size_t(cap - n));
    merged.insert(merged.end(), s.rest.begin(), s.rest.begin() + std::ptrdiff_t(take));
    s.rest.erase(s.rest.begin(), s.rest.begin() + std::ptrdiff_t(take));
    float target[3];
    if (s.rest.empty() || dtStatusFailed(query->closestPointOnPoly(merged.back(), s.pathEnd, target, nullptr))) {
      copy3(target, s.pathEnd);
    }
    ag->corridor.setCorridor(target, merged.data(), int(merged.size()));
    ag->targetRef = merged.back();
    copy3(ag->targetPos, target);
    s.chunkEnd = merged.back();
  }
}

void NavigationWorld::Impl::transfer(Slot& s, bool near, int dest) {
  dtCrowdAgent* from = crowdAgent(s);
  const bool wasNear = s.near;
  s.near = near;
  const dtCrowdAgentParams p = paramsFor(s);
  const int index = layers[size_t(dest)]->add(from->npos, p);
  if (index < 0) {
    s.near = wasNear;
    return;
  }
  nav::copyAgentState(*from, *layers[size_t(dest)]->agent(index));
  layers[size_t(s.layer)]->remove(s.index);
  s.layer = dest;
  s.index = index;
  s.applied = p;
}

void NavigationWorld::Impl::setNextPosition(Slot& s, Vector3 position) {
  dtCrowdAgent* ag = crowdAgent(s);
  if (!ag || ag->state != DT_CROWDAGENT_STATE_WALKING) return;
  float p[3];
  toArray(position, p);
  ag->corridor.movePosition(p, query, &filterFor(s.mask));
  dtVcopy(ag->npos, ag->corridor.getPos());
  if (s.hasPath) refreshCorners(s);
}

void NavigationWorld::Impl::relocate(Slot& s, int slotIndex, Vector3 position) {
  float p[3];
  toArray(position, p);
  float snapped[3];
  if (!placeOnMesh(p, filterFor(s.mask), snapped)) return;
  const bool replan = s.hasDestination && (s.hasPath || s.pending);
  const bool hadDestination = s.hasDestination;
  float destination[3];
  copy3(destination, s.destination);
  const dtPolyRef destRef = s.destRef;
  clearPath(s);
  unplace(s);
  if (!place(s, slotIndex, snapped)) return;
  if (hadDestination) {
    s.hasDestination = true;
    copy3(s.destination, destination);
    s.destRef = destRef;
  }
  if (replan) {
    s.pending = true;
    enqueue(slotIndex);
  }
}

bool NavigationWorld::Impl::setDestination(Slot& s, int slotIndex, Vector3 target) {
  dtCrowdAgent* ag = crowdAgent(s);
  if (!ag || ag->state == DT_CROWDAGENT_STATE_INVALID) return false;
  float p[3], snapped[3];
  toArray(target, p);
  const dtPolyRef ref = snapDestination(p, filterFor(s.mask), snapped);
  if (!ref) return false;
  s.hasDestination = true;
  copy3(s.destination, snapped);
  s.destRef = ref;
  s.pending = true;
  s.arrived = false;
  enqueue(slotIndex);
  return true;
}

bool NavigationWorld::Impl::warp(Slot& s, int slotIndex, Vector3 position) {
  float p[3], snapped[3];
  toArray(position, p);
  if (!placeOnMesh(p, filterFor(s.mask), snapped)) return false;
  clearPath(s);
  unplace(s);
  if (!place(s, slotIndex, snapped)) return false;
  writeTransform(s, 0);
  return true;
}

bool NavigationWorld::Impl::setPath(Slot& s, int slotIndex, const NavMeshPath& path) {
  dtCrowdAgent* ag = crowdAgent(s);
  if (!ag || path.status == NavMeshPathStatus::invalid || path.corners.empty()) return false;
  const auto& pp = NavAccess::polys(path);
  if (NavAccess::version(path) == meshVersion && !pp.empty() && ag->state == DT_CROWDAGENT_STATE_WALKING) {
    auto at = std::find(pp.begin(), pp.end(), ag->corridor.getFirstPoly());
    if (at != pp.end()) {
      const std::vector<dtPolyRef> polys(at, pp.end());
      float end[3];
      toArray(path.corners.back(), end);
      s.hasDestination = true;
      copy3(s.destination, end);
      s.destRef = polys.back();
      s.pending = false;
      giveCorridor(s, polys, end, path.status == NavMeshPathStatus::partial);
      return true;
    }
  }
  // Made on an older mesh, or the agent has left it: search again for its end.
  return setDestination(s, slotIndex, path.corners.back());
}

NavMeshPath NavigationWorld::Impl::pathOf(Slot& s) {
  NavMeshPath out;
  dtCrowdAgent* ag = crowdAgent(s);
  if (!ag || !s.hasPath) return out;
  std::vector<dtPolyRef> polys(ag->corridor.getPath(), ag->corridor.getPath() + ag->corridor.getPathCount());
  polys.insert(polys.end(), s.rest.begin(), s.rest.end());
  if (polys.empty()) return out;
  straightLength(ag->npos, s.pathEnd, polys, &out.corners);
  NavAccess::polys(out).assign(polys.begin(), polys.end());
  NavAccess::version(out) = meshVersion;
  out.status = s.status;
  return out;
}

float NavigationWorld::Impl::remainingDistance(const Slot& s) const {
  dtCrowdAgent* ag = crowdAgent(s);
  if (!ag) return 0;
  if (s.hasPath) {
    if (ag->state == DT_CROWDAGENT_STATE_OFFMESH) {
      return dist(ag->npos, ag->corridor.getPos()) + dist(ag->corridor.getPos(), s.pathEnd);
    }
    if (ag->ncorners == 0) return dist(ag->npos, s.pathEnd);
    // Along the corners the crowd steers by; beyond them the straight line to
    // the end, which the rest of the path can only lengthen.
    float sum = dist(ag->npos, ag->cornerVerts);
    for (int i = 1; i < ag->ncorners; ++i) sum += dist(&ag->cornerVerts[(i - 1) * 3], &ag->cornerVerts[i * 3]);
    const bool endSeen = (ag->cornerFlags[ag->ncorners - 1] & DT_STRAIGHTPATH_END) && s.rest.empty();
    if (!endSeen) sum += dist(&ag->cornerVerts[(ag->ncorners - 1) * 3], s.pathEnd);
    return sum;
  }
  if (s.pending && s.hasDestination) return dist(ag->npos, s.destination);
  if (s.arrived) return dist(ag->npos, s.pathEnd);
  return 0;
}

void NavigationWorld::Impl::arrive(Slot& s) {
  dtCrowdAgent* ag = crowdAgent(s);
  layers[size_t(s.layer)]->crowd()->resetMoveTarget(s.index);
  stopSteering(*ag);
  s.hasPath = false;
  s.arrived = true;
  s.rest.clear();
}

namespace {
constexpr float kUnseenTurn = 0.05f;  // degrees
}  // namespace

void NavigationWorld::Impl::writeTransform(Slot& s, float dt) {
  dtCrowdAgent* ag = crowdAgent(s);
  NavMeshAgent& a = *s.agent;
  if (!ag) return;
  Transform& t = *s.transform;
  if (a.updatePosition) {
    const Vector3 p = toVector(ag->npos);
    // Unmoved agents are not written: a write marks the body as moved for
    // physics and culling. A transform that game code moved since the last
    // write or sync is left to it: the next step follows it along the mesh.
    if (!s.wrote) {
      t.setPosition(p);
      s.written = p;
      s.wrote = true;
    } else if (p != s.written && approx(t.position(), s.written, 1e-3f)) {
      t.setPosition(p);
      s.written = p;
    }
  }
  if (a.updateRotation && dt > 0) {
    const Vector2 v(ag->vel[0], ag->vel[2]);
    if (glm::dot(v, v) > 0.01f) {
      const float target = std::atan2(v.x, v.y) * 180.0f / 3.14159265f;
      // The heading written last, unless something else turned the body since.
      const Quaternion q = t.rotation();
      const float current = s.turned && q == s.writtenRotation ? s.writtenYaw : eulerAngles(q).y;
      const float turn = std::max(0.0f, a.angularSpeed) * dt;
      const float change = std::clamp(deltaAngle(current, target), -turn, turn);
      // A turn too small to see is not written: a written rotation marks the
      // whole body below it as moved for physics and culling.
      if (std::abs(change) > kUnseenTurn) {
        t.setRotation(euler(0, current + change, 0));
        s.writtenYaw = current + change;
        s.writtenRotation = t.rotation();
        s.turned = true;
      }
    }
  }
}

bool NavigationWorld::Impl::nearNow(const Slot& s) const {
  if (!focus) return true;
  const dtCrowdAgent* ag = crowdAgent(s);
  const float r = crowdSettings.nearRadius, h = crowdSettings.nearHysteresis;
  const float d = glm::distance(Vector2(ag->npos[0], ag->npos[2]), Vector2(focus->x, focus->z));
  return d < (s.near ? r + h : r);
}

bool NavigationWorld::Impl::outsideRegion(const Slot& s) const {
  const dtCrowdAgent* ag = crowdAgent(s);
  const Region& home = regions[size_t(s.layer - farLayers)];
  const float size = crowdSettings.regionSize, m = kRegionHysteresis;
  return ag->npos[0] < float(home.x) * size - m || ag->npos[0] > float(home.x + 1) * size + m ||
         ag->npos[2] < float(home.z) * size - m || ag->npos[2] > float(home.z + 1) * size + m;
}

bool NavigationWorld::Impl::needsSync(Slot& s) const {
  if (!s.agent) return false;
  // A far agent stands where it is until its crowd's turn, which picks up
  // whatever game code did to it meanwhile; until then not even its
  // component is read.
  if (s.index >= 0 && isFarLayer(s.layer) && !farTurnNow(s.layer)) return false;
  const NavMeshAgent& a = *s.agent;
  if (!a.updatePosition) s.wrote = false;
  if (s.index < 0) return false;  // placed again when the mesh changes
  if (a.updatePosition && s.wrote && !approx(s.transform->position(), s.written, 1e-3f)) return true;
  if (a.areaMask != s.mask) return true;
  if (crowdAgent(s)->state == DT_CROWDAGENT_STATE_WALKING) {
    const bool near = nearNow(s);
    if (near != s.near || (near && outsideRegion(s))) return true;
  }
  return !sameParams(paramsFor(s), s.applied);
}

void NavigationWorld::Impl::syncAgent(int i) {
  Slot& s = agents[size_t(i)];
  NavMeshAgent& a = *s.agent;
  if (a.updatePosition && s.wrote) {
    // Game code moved the transform: the agent follows along the mesh.
    const Vector3 at = s.transform->position();
    if (!approx(at, s.written, 1e-3f)) {
      if (glm::distance(at, s.written) > kFollowJump) {
        relocate(s, i, at);
        if (s.index < 0) return;
      } else {
        setNextPosition(s, at);
      }
      s.written = at;
    }
  }
  if (a.areaMask != s.mask) {
    releaseFilterSlot(s.filterSlot);
    s.mask = a.areaMask;
    s.filterSlot = acquireFilterSlot(s.mask);
    if (s.hasDestination && (s.hasPath || s.pending)) {
      s.pending = true;
      enqueue(i);
    }
  }
  if (crowdAgent(s)->state == DT_CROWDAGENT_STATE_WALKING) {
    const bool near = nearNow(s);
    int dest = s.layer;
    if (near != s.near) {
      dest = near ? regionLayerAt(crowdAgent(s)->npos) : farLayerFor(i);
    } else if (near && outsideRegion(s)) {
      dest = regionLayerAt(crowdAgent(s)->npos);
    }
    if (dest != s.layer) transfer(s, near, dest);
  }
  const dtCrowdAgentParams p = paramsFor(s);
  if (!sameParams(p, s.applied)) {
    layers[size_t(s.layer)]->crowd()->updateAgentParameters(s.index, &p);
    s.applied = p;
  }
}

void NavigationWorld::Impl::syncAgents() {
  // Which agents have anything to pick up is read side by side (most have
  // nothing: their transform, mask, crowd and parameters are as they were);
  // those that have are then synced here, in slot order.
  syncWanted.assign(agents.size(), 0);
  // Up to a few thousand agents, this thread reads them faster than the
  // path threads wake on a busy machine.
  constexpr size_t kChunk = 256, kAloneChunks = 8;
  auto mark = [&](size_t chunk) {
    const size_t end = std::min(agents.size(), (chunk + 1) * kChunk);
    for (size_t i = chunk * kChunk; i < end; ++i) syncWanted[i] = needsSync(agents[i]) ? 1 : 0;
  };
  const size_t chunks = (agents.size() + kChunk - 1) / kChunk;
  if (pathWorkers && chunks > kAloneChunks) {
    pathWorkers->run(chunks, [&](size_t c, dtNavMeshQuery&, std::vector<dtPolyRef>&) { mark(c); });
  } else {
    for (size_t c = 0; c < chunks; ++c) mark(c);
  }
  for (size_t i = 0; i < agents.size(); ++i) {
    if (syncWanted[i]) syncAgent(int(i));
  }
}

void NavigationWorld::Impl::meshWasChanged() {
  meshChanged = false;
  ++meshVersion;
  for (size_t i = 0; i < agents.size(); ++i) {
    Slot& s = agents[i];
    if (!s.agent) continue;
    if (s.index < 0) {
      float p[3];
      toArray(s.transform->position(), p);
      if (place(s, int(i), p) && s.hasDestination) {
        s.pending = true;
        enqueue(int(i));
      }
      continue;
    }
    dtCrowdAgent* ag = crowdAgent(s);
    const dtQueryFilter& f = filterFor(s.mask);
    const bool lost = ag->state == DT_CROWDAGENT_STATE_WALKING && !mesh->isValidPolyRef(ag->corridor.getFirstPoly());
    if (ag->state == DT_CROWDAGENT_STATE_INVALID || lost) {
      // Its tile went or was rebuilt: onto the new mesh under it, or off the mesh.
      float out[3];
      if (lost) {
        // Its corridor went with the tile; the path is searched again below.
        layers[size_t(s.layer)]->crowd()->resetMoveTarget(s.index);
        stopSteering(*ag);
      }
      if (const dtPolyRef ref = placeOnMesh(ag->npos, f, out)) {
        ag->corridor.reset(ref, out);
        dtVcopy(ag->npos, out);
        ag->boundary.reset();
        ag->state = DT_CROWDAGENT_STATE_WALKING;
      } else {
        ag->corridor.reset(0, ag->npos);
        ag->boundary.reset();
        ag->state = DT_CROWDAGENT_STATE_INVALID;
      }
    }
    if (!s.hasDestination || !(s.hasPath || s.pending)) continue;
    bool valid = !lost && mesh->isValidPolyRef(s.destRef);
    const dtPolyRef* path = ag->corridor.getPath();
    for (int k = 0; valid && k < ag->corridor.getPathCount(); ++k) valid = mesh->isValidPolyRef(path[k]);
    for (size_t k = 0; valid && k < s.rest.size(); ++k) valid = mesh->isValidPolyRef(s.rest[k]);
    if (!valid) {
      s.pending = true;
      enqueue(int(i));
    }
  }
}

void NavigationWorld::Impl::settleArrivals(int layer) {
  nav::CrowdLayer& crowd = *layers[size_t(layer)];
  for (int i = 0; i < crowd.used(); ++i) {
    const dtCrowdAgent* ag = crowd.agent(i);
    if (!ag->active || !ag->params.userData) continue;
    Slot& s = agents[size_t(reinterpret_cast<uintptr_t>(ag->params.userData) - 1)];
    if (s.agent && s.layer == layer && s.index == i) checkArrival(s);
  }
}

void NavigationWorld::Impl::checkArrival(Slot& s) {
  dtCrowdAgent* ag = crowdAgent(s);
  const NavMeshAgent& a = *s.agent;
  if (!s.hasPath || !s.rest.empty() || ag->state != DT_CROWDAGENT_STATE_WALKING ||
      ag->targetState != DT_CROWDAGENT_TARGET_VALID) {
    return;
  }
  bool endSeen = false;
  float d = 0;
  if (ag->ncorners == 0) {
    endSeen = true;
    d = dist(ag->npos, s.pathEnd);
  } else if (ag->cornerFlags[ag->ncorners - 1] & DT_STRAIGHTPATH_END) {
    endSeen = true;
    d = dist(ag->npos, ag->cornerVerts);
    for (int k = 1; k < ag->ncorners; ++k) d += dist(&ag->cornerVerts[(k - 1) * 3], &ag->cornerVerts[k * 3]);
  }
  float threshold = std::max(a.stoppingDistance, kArriveDistance);
  // The crowd brakes within two radii of the end; without braking the path
  // is done before that and the agent runs on at its own deceleration.
  if (!a.autoBraking) threshold = std::max(threshold, 2.0f * ag->params.radius);
  if (endSeen && d <= threshold) arrive(s);
}

void NavigationWorld::Impl::afterStep() {
  for (auto& s : agents) {
    if (!s.agent || s.index < 0) continue;
    const float dt = layerStepDt[size_t(s.layer)];
    if (dt >= 0) writeTransform(s, dt);
  }
}

void NavigationWorld::Impl::placeGhosts() {
  float range = 0;
  size_t near = 0;
  for (const Slot& s : agents) {
    if (!s.agent || s.index < 0 || isFarLayer(s.layer)) continue;
    ++near;
    range = std::max(range, s.applied.collisionQueryRange);
  }
  // Agents a region's own may reach from anywhere inside it, or just beyond.
  const float margin = range + kRegionHysteresis, size = crowdSettings.regionSize;
  const int reach = 1 + int(margin / size);
  // Each region gathers its ghosts from the crowds around it: side by side,
  // as nothing is stepped yet and each writes only its own list.
  auto gather = [&](size_t r) {
    std::vector<nav::Ghost>& out = ghostsFor[r];
    out.clear();
    if (!layers[size_t(farLayers) + r]->busy()) return;
    const Region& home = regions[r];
    const float x0 = float(home.x) * size, z0 = float(home.z) * size;
    for (int dx = -reach; dx <= reach; ++dx) {
      for (int dz = -reach; dz <= reach; ++dz) {
        if (dx == 0 && dz == 0) continue;
        const auto it = regionLayers.find(regionKey(home.x + dx, home.z + dz));
        if (it == regionLayers.end()) continue;
        nav::CrowdLayer& from = *layers[size_t(it->second)];
        for (int i = 0; i < from.used(); ++i) {
          const dtCrowdAgent* ag = from.agent(i);
          if (!ag->active || !ag->params.userData) continue;  // ghosts and parked places
          const float* p = ag->npos;
          const float ex = std::max({x0 - p[0], 0.0f, p[0] - (x0 + size)});
          const float ez = std::max({z0 - p[2], 0.0f, p[2] - (z0 + size)});
          if (ex * ex + ez * ez > margin * margin) continue;
          nav::Ghost& g = out.emplace_back();
          copy3(g.pos, p);
          copy3(g.vel, ag->vel);
          copy3(g.dvel, ag->dvel);
          g.radius = ag->params.radius;
          g.height = ag->params.height;
        }
      }
    }
  };
  constexpr size_t kAlone = 256;  // near agents gathered faster here than the threads wake
  if (pathWorkers && regions.size() > 1 && near > kAlone) {
    pathWorkers->run(regions.size(), [&](size_t r, dtNavMeshQuery&, std::vector<dtPolyRef>&) { gather(r); });
  } else {
    for (size_t r = 0; r < regions.size(); ++r) gather(r);
  }
}

void NavigationWorld::Impl::stepCrowds(float dt) {
  std::fill(layerStepDt.begin(), layerStepDt.end(), -1.0f);
  for (size_t l = size_t(farLayers); l < layers.size(); ++l) layerStepDt[l] = dt;
  const int turns = crowdSettings.farUpdateInterval;
  for (float& t : farDt) t += dt;
  const int turn = int(frame % uint64_t(turns));
  for (int l = 0; l < farLayers; ++l) {
    if (farTurnNow(l)) layerStepDt[size_t(l)] = farDt[size_t(turn)];
  }
  farDt[size_t(turn)] = 0;
  placeGhosts();
  // Every crowd steps on its own: the largest first, so the threads finish together.
  dueLayers.clear();
  for (size_t l = 0; l < layers.size(); ++l) {
    if (layerStepDt[l] >= 0 && layers[l]->busy()) dueLayers.push_back(int(l));
  }
  std::stable_sort(dueLayers.begin(), dueLayers.end(),
                   [&](int a, int b) { return layers[size_t(a)]->live() > layers[size_t(b)]->live(); });
  // Regions with nobody to step let their last ghosts go here; the others
  // place theirs as their step begins.
  for (size_t r = 0; r < regions.size(); ++r) {
    const size_t l = size_t(farLayers) + r;
    if (!layers[l]->busy()) layers[l]->setGhosts(ghostsFor[r]);
  }
  if (pathWorkers && !dueLayers.empty()) {
    if (layerFlags < layers.size()) {
      layerFlags = layers.size();
      layerStepped = std::make_unique<std::atomic<bool>[]>(layerFlags);
    }
    for (size_t l = 0; l < layers.size(); ++l) layerStepped[l].store(false, std::memory_order_relaxed);
    layerLanded.assign(layers.size(), 0);
    stepInFlight = true;  // before the threads start: they read it
    pathWorkers->start(dueLayers.size(), [this](size_t i, dtNavMeshQuery&, std::vector<dtPolyRef>&) { stepLayer(i); });
  } else {
    for (size_t i = 0; i < dueLayers.size(); ++i) stepLayer(i);
    afterStep();
  }
}

void NavigationWorld::Impl::stepLayer(size_t due) {
  const int l = dueLayers[due];
  if (!isFarLayer(l)) layers[size_t(l)]->setGhosts(ghostsFor[size_t(l - farLayers)]);
  layers[size_t(l)]->update(layerStepDt[size_t(l)]);
  settleArrivals(l);
  if (stepInFlight) {
    layerStepped[size_t(l)].store(true, std::memory_order_release);
    layerStepped[size_t(l)].notify_all();
  }
}

void NavigationWorld::Impl::settle() {
  if (!stepInFlight) return;
  pathWorkers->finish();
  stepInFlight = false;
  for (size_t l = 0; l < layers.size(); ++l) {
    if (layerStepDt[l] >= 0 && !layerLanded[l]) land(int(l));
  }
}

void NavigationWorld::Impl::settle(const Slot& s) {
  if (!stepInFlight || s.index < 0) return;
  const size_t l = size_t(s.layer);
  if (layerStepDt[l] < 0 || layerLanded[l]) return;  // not stepped this frame, or landed
  // Help with crowds nobody has taken yet, then wait for the one that has this agent.
  while (!layerStepped[l].load(std::memory_order_acquire)) {
    if (!pathWorkers->helpOne()) {
      layerStepped[l].wait(false, std::memory_order_acquire);
      break;
    }
  }
  land(int(l));
}

void NavigationWorld::Impl::land(int layer) {
  layerLanded[size_t(layer)] = 1;
  const float dt = layerStepDt[size_t(layer)];
  nav::CrowdLayer& crowd = *layers[size_t(layer)];
  for (int i = 0; i < crowd.used(); ++i) {
    const dtCrowdAgent* ag = crowd.agent(i);
    if (!ag->active || !ag->params.userData) continue;
    Slot& s = agents[size_t(reinterpret_cast<uintptr_t>(ag->params.userData) - 1)];
    if (s.agent && s.layer == layer && s.index == i) writeTransform(s, dt);
  }
}

void NavigationWorld::Impl::step(float dt) {
  settle();
  ++frame;
  integrate(false);
  syncLinks();
  if (meshChanged) meshWasChanged();
  syncAgents();
  servePaths();
  refillCorridors();
  if (!(dt > 0)) return;
  stepCrowds(dt);
}

}  // namespace engine
