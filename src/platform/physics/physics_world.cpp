#include "platform/physics/physics_world.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "platform/core/game_object.h"
#include "platform/core/scene.h"
#include "platform/jobs/jobs.h"
#include "platform/physics/bullet_world.h"

namespace engine {

void PhysicsSettings::setLayersCollide(int a, int b, bool collide) {
  a &= 31;
  b &= 31;
  if (collide) {
    matrix_[a] |= 1u << b;
    matrix_[b] |= 1u << a;
  } else {
    matrix_[a] &= ~(1u << b);
    matrix_[b] &= ~(1u << a);
  }
  ++revision_;
}

GameObject* RaycastHit::gameObject() const {
  Collider* c = collider.get();
  return c ? &c->gameObject() : nullptr;
}

Transform* RaycastHit::transform() const {
  Collider* c = collider.get();
  return c ? &c->transform() : nullptr;
}

namespace detail {
namespace {

// Casts are clipped to this length: Bullet's single precision gives up long before.
constexpr float kMaxCastLength = 1e5f;
// Fewer than this go in one by one, as Bullet adds them: a block hangs one
// more level at the top of the tree until it is tidied.
constexpr size_t kLeastBlock = 16;
// Pieces the top of the static tree is rebuilt over when it is tidied.
constexpr size_t kTidyPieces = 256;
constexpr float kLeafLead = 3.0f;

bool sameSpot(Vector3 a, Vector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool sameTurn(Quaternion a, Quaternion b) { return a.w == b.w && a.x == b.x && a.y == b.y && a.z == b.z; }

btDbvtNode* newTreeNode() { return new (btAlignedAlloc(sizeof(btDbvtNode), 16)) btDbvtNode(); }

btVector3 centreOf(const btDbvtNode* n) { return n->volume.Center(); }

// A subtree over the given nodes (leaves or whole subtrees), split top-down
// at the median of their centres along the widest spread.
btDbvtNode* buildTree(btDbvtNode** first, btDbvtNode** last) {
  const ptrdiff_t n = last - first;
  if (n == 1) return *first;
  btVector3 lo = centreOf(*first), hi = lo;
  for (btDbvtNode** i = first + 1; i != last; ++i) {
    lo.setMin(centreOf(*i));
    hi.setMax(centreOf(*i));
  }
  const int axis = (hi - lo).maxAxis();
  btDbvtNode** middle = first + n / 2;
  std::nth_element(first, middle, last,
                   [axis](const btDbvtNode* a, const btDbvtNode* b) { return centreOf(a)[axis] < centreOf(b)[axis]; });
  btDbvtNode* node = newTreeNode();
  node->childs[0] = buildTree(first, middle);
  node->childs[1] = buildTree(middle, last);
  node->childs[0]->parent = node;
  node->childs[1]->parent = node;
  Merge(node->childs[0]->volume, node->childs[1]->volume, node->volume);
  return node;
}

void forEachLiveComponent(GameObject& o, const auto& fn) {
  std::vector<Handle<Component>> targets;
  targets.reserve(o.components().size());
  for (const auto& c : o.components()) targets.emplace_back(c.get());
  for (auto& h : targets) {
    Component* c = h.get();
    if (c && c->isActiveAndEnabled()) fn(*c);
  }
}

}  // namespace

bool FilteringDispatcher::needsCollision(const btCollisionObject* a, const btCollisionObject* b) {
  return btCollisionDispatcher::needsCollision(a, b) && impl_.meets(a, b);
}

bool PairFilter::needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const {
  return impl_.meets(static_cast<const btCollisionObject*>(a->m_clientObject),
                     static_cast<const btCollisionObject*>(b->m_clientObject));
}

// ---- pairs ----

namespace {

// Offers the pair cache every leaf that overlaps the seeker's (it asks the filter).
struct OfferPairs : btDbvt::ICollide {
  btDbvtProxy* seeker;
  btOverlappingPairCache* cache;
  OfferPairs(btDbvtProxy* s, btOverlappingPairCache* c) : seeker(s), cache(c) {}
  void Process(const btDbvtNode* leaf) override {
    auto* other = static_cast<btDbvtProxy*>(leaf->data);
    if (other != seeker) cache->addOverlappingPair(seeker, other);
  }
};

}  // namespace

bool DynamicsWorld::seeksPairs(const btCollisionObject* o) {
  if (o->getUserIndex() == kColliderTag) return static_cast<const ColliderState*>(o->getUserPointer())->trigger;
  if (o->getUserIndex() == kBodyTag) return !static_cast<const BodyState*>(o->getUserPointer())->kinematic;
  return false;
}

void DynamicsWorld::refreshSeekers() {
  const btCollisionObjectArray& objects = getCollisionObjectArray();
  if (objects.size() == counted_) return;
  counted_ = objects.size();
  seekers_.clear();
  for (int i = 0; i < objects.size(); ++i) {
    if (seeksPairs(objects[i])) seekers_.push_back({objects[i], true});
  }
}

void DynamicsWorld::updateAabbs() {
  // Kinematic bodies are static to Bullet and not in this list: they are
  // refreshed where they are moved, as colliders are.
  for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
    btRigidBody* b = m_nonStaticRigidBodies[i];
    if (b->isActive()) updateSingleAabb(b);
  }
}

void DynamicsWorld::saveKinematicState(btScalar dt) {
  for (btRigidBody* b : rigidBodies_) {
    if (b->isKinematicObject() && b->getActivationState() != ISLAND_SLEEPING) b->saveKinematicState(dt);
  }
}

void DynamicsWorld::solveConstraints(btContactSolverInfo& info) {
  solving_.clear();
  for (btRigidBody* b : rigidBodies_) {
    if (!b->isStaticOrKinematicObject()) solving_.push_back(b);
  }
  pushing_.clear();
  for (int i = 0, n = m_dispatcher1->getNumManifolds(); i < n; ++i) {
    btPersistentManifold* m = m_dispatcher1->getManifoldByIndexInternal(i);
    if (m_dispatcher1->needsResponse(m->getBody0(), m->getBody1())) pushing_.push_back(m);
  }
  btTypedConstraint** constraints = m_constraints.size() ? &m_constraints[0] : nullptr;
  m_constraintSolver->prepareSolve(int(solving_.size()), int(pushing_.size()));
  if (!solving_.empty()) {
    m_constraintSolver->solveGroup(solving_.data(), int(solving_.size()), pushing_.data(), int(pushing_.size()),
                                   constraints, m_constraints.size(), info, m_debugDrawer, m_dispatcher1);
  }
  m_constraintSolver->allSolved(info, m_debugDrawer);
}

void DynamicsWorld::computeOverlappingPairs() {
  refreshSeekers();
  btOverlappingPairCache* cache = broadphase_.getOverlappingPairCache();
  btDbvt& moving = broadphase_.m_sets[btDbvtBroadphase::DYNAMIC_SET];
  btDbvt& resting = broadphase_.m_sets[btDbvtBroadphase::FIXED_SET];
  auto lookAround = [&](btDbvtProxy* proxy) {
    OfferPairs offer(proxy, cache);
    moving.collideTVNoStackAlloc(moving.m_root, proxy->leaf->volume, stack_, offer);
    resting.collideTVNoStackAlloc(resting.m_root, proxy->leaf->volume, stack_, offer);
  };
  for (Seeker& s : seekers_) {
    if (!s.fresh) continue;
    s.fresh = false;
    if (auto* proxy = static_cast<btDbvtProxy*>(s.object->getBroadphaseHandle())) lookAround(proxy);
  }
  for (btDbvtProxy* proxy : broadphase_.changed) lookAround(proxy);
  broadphase_.changed.clear();
  // The broadphase's own pass without its pairing: it keeps the trees in
  // shape, moves what stopped moving into the resting set, and drops a share
  // of the pairs whose leaves came apart each step.
  broadphase_.m_deferedcollide = false;
  broadphase_.calculateOverlappingPairs(m_dispatcher1);
  broadphase_.m_deferedcollide = true;
}

PhysicsImpl::PhysicsImpl(World& w)
    : world(w),
      dispatcher(&config, *this),
      dynamics(&dispatcher, &broadphase, &solver, &config),
      pairFilter(*this),
      moved_(w.transformChanges(), TransformChangeLog::Follows::watched) {
  dynamics.setGravity(toBt(settings.gravity));
  dispatcher.setNearCallback(&PhysicsImpl::nearCallback);
  // Static colliders only move when game code moves them; we update those ourselves.
  dynamics.setForceUpdateAllAabbs(false);
  dynamics.getPairCache()->setOverlapFilterCallback(&pairFilter);
  // New proxies find their pairs in the next step's one pass over the trees,
  // not each with a query of its own as it goes in (a district is thousands).
  broadphase.m_deferedcollide = true;
  // A moving leaf is grown ahead of its motion by this share of its size, so
  // that a walker leaves it every few dozen steps rather than every other one
  // (each time it goes down the tree again). Only triggers and bodies pair
  // with what the leaves overlap, so larger leaves cost little.
  broadphase.setVelocityPrediction(kLeafLead);
  matrixRevision_ = settings.matrixRevision();
}

PhysicsImpl::~PhysicsImpl() {
  for (auto& b : bodies) {
    dynamics.removeRigidBody(b->body.get());
    b->rigidbody->state_ = nullptr;
  }
  for (auto& s : colliders) {
    if (inWorld(*s)) dynamics.removeCollisionObject(s->object.get());
    s->collider->state_ = nullptr;
  }
}

// ---- meeting rules ----

Party PhysicsImpl::party(const btCollisionObject* o) const {
  Party p;
  if (o->getUserIndex() == kColliderTag) {
    const auto* s = static_cast<const ColliderState*>(o->getUserPointer());
    p.object = &s->collider->gameObject();
    p.trigger = s->trigger;
    p.moving = s->isController || s->follows;
  } else {
    const auto* b = static_cast<const BodyState*>(o->getUserPointer());
    p.object = &b->rigidbody->gameObject();
    p.moving = true;
    p.dynamic = !b->kinematic;
  }
  p.layer = p.object->layer;
  return p;
}

namespace {

// A pair's side as placed: its owner (the transform slot of its object), layer
// and kind, read from the state alone. The broadphase asks for every pair it
// finds, each step: reaching the components and objects would cost a cache
// miss each. (Placing and each step's sync keep these up to date.)
struct Side {
  uint32_t owner = 0;
  int layer = 0;
  bool trigger = false, moving = false, dynamic = false;
};

Side sideOf(const btCollisionObject* o) {
  if (o->getUserIndex() == kColliderTag) {
    const auto* s = static_cast<const ColliderState*>(o->getUserPointer());
    return {s->holder, s->layer, s->trigger, s->isController || s->follows != nullptr, false};
  }
  const auto* b = static_cast<const BodyState*>(o->getUserPointer());
  return {b->holder, b->layer, false, true, !b->kinematic};
}

}  // namespace

bool PhysicsImpl::meets(const btCollisionObject* a, const btCollisionObject* b) const {
  Side x = sideOf(a), y = sideOf(b);
  if (x.owner == y.owner) return false;
  if (!settings.layersCollide(x.layer, y.layer)) return false;
  if (x.trigger || y.trigger) return x.moving || y.moving;
  return x.dynamic || y.dynamic;
}

Collider* PhysicsImpl::colliderAt(const btCollisionObject* o, int child) const {
  if (o->getUserIndex() == kColliderTag) return static_cast<const ColliderState*>(o->getUserPointer())->collider;
  const auto* b = static_cast<const BodyState*>(o->getUserPointer());
  if (b->parts.empty()) return nullptr;
  if (child < 0 || size_t(child) >= b->parts.size()) child = 0;
  return b->parts[size_t(child)]->collider;
}

// ---- shapes and placement ----

std::shared_ptr<MeshData> PhysicsImpl::meshData(const std::shared_ptr<const TriangleMesh>& mesh) {
  if (auto it = meshes_.find(mesh.get()); it != meshes_.end()) {
    if (auto data = it->second.lock()) return data;
  }
  std::erase_if(meshes_, [](const auto& e) { return e.second.expired(); });
  auto data = std::make_shared<MeshData>();
  data->mesh = mesh;
  static_assert(sizeof(Vector3) == 3 * sizeof(btScalar), "mesh vertices are handed to Bullet as they are");
  // Bullet only reads through these pointers.
  data->triangles = std::make_unique<btTriangleIndexVertexArray>(
      int(mesh->indices.size() / 3), reinterpret_cast<int*>(const_cast<uint32_t*>(mesh->indices.data())),
      int(3 * sizeof(uint32_t)), int(mesh->vertices.size()),
      const_cast<btScalar*>(reinterpret_cast<const btScalar*>(mesh->vertices.data())), int(sizeof(Vector3)));
  data->shape = std::make_unique<btBvhTriangleMeshShape>(data->triangles.get(), true);
  meshes_[mesh.get()] = data;
  return data;
}

void PhysicsImpl::buildShape(ColliderState& s) {
  Collider& c = *s.collider;
  c.describeShape(s.desc);
  s.scale = c.transform().lossyScale();
  const ShapeDesc& d = s.desc;
  const Vector3 a = glm::abs(s.scale);
  s.offset = d.center * s.scale;
  s.mesh.reset();
  s.shape.reset();
  constexpr float kTiny = 1e-4f;
  switch (d.kind) {
    case ShapeKind::box: {
      Vector3 half = glm::max(glm::abs(d.size) * a * 0.5f, Vector3(kTiny));
      auto box = std::make_unique<btBoxShape>(toBt(half));
      // Bullet rounds box edges by the margin, which casts see: keep it to a millimetre.
      box->setMargin(std::min(0.001f, std::min({half.x, half.y, half.z})));
      s.shape = std::move(box);
      break;
    }
    case ShapeKind::sphere:
      s.shape = std::make_unique<btSphereShape>(std::max(std::abs(d.radius) * std::max({a.x, a.y, a.z}), kTiny));
      break;
    case ShapeKind::capsule:
    case ShapeKind::controller: {
      int axis = d.kind == ShapeKind::controller ? 1 : std::clamp(d.direction, 0, 2);
      float across = axis == 0 ? std::max(a.y, a.z) : axis == 1 ? std::max(a.x, a.z) : std::max(a.x, a.y);
      float r = std::max(std::abs(d.radius) * across, kTiny);
      float h = std::abs(d.height) * a[axis];
      float straight = std::max(0.0f, h - 2 * r);
      if (axis == 0) s.shape = std::make_unique<btCapsuleShapeX>(r, straight);
      else if (axis == 1) s.shape = std::make_unique<btCapsuleShape>(r, straight);
      else s.shape = std::make_unique<btCapsuleShapeZ>(r, straight);
      break;
    }
    case ShapeKind::mesh: {
      const auto& mesh = static_cast<const MeshCollider&>(c).mesh();
      if (!mesh || mesh->indices.empty()) break;
      s.mesh = meshData(mesh);
      s.shape = std::make_unique<btScaledBvhTriangleMeshShape>(s.mesh->shape.get(), toBt(s.scale));
      break;
    }
  }
}

BodyState* PhysicsImpl::bodyOf(const GameObject& o) const {
  for (const auto& c : o.components()) {
    if (auto* r = dynamic_cast<Rigidbody*>(c.get()); r && r->state_) return r->state_;
  }
  return nullptr;
}

const Handle<Collider>& handleOf(ColliderState& s) {
  if (!s.handle.id()) s.handle = Handle<Collider>(s.collider);
  return s.handle;
}

void PhysicsImpl::setPose(ColliderState& s) {
  s.placedAfter = passes_;
  Quaternion q = s.isController ? identityRotation() : s.rotation;
  s.object->setWorldTransform(toBt(s.position + s.rotation * s.offset, q));
  s.object->setInterpolationWorldTransform(s.object->getWorldTransform());
  if (inWorld(s)) dynamics.updateSingleAabb(s.object.get());
}

void PhysicsImpl::unplace(ColliderState& s) {
  if (s.object) {
    if (inWorld(s)) dynamics.removeCollisionObject(s.object.get());
    s.object.reset();
  }
  if (BodyState* b = s.body) {
    std::erase(b->parts, &s);
    s.body = nullptr;
    rebuildParts(*b);
  }
  s.follows = nullptr;
}

void PhysicsImpl::place(ColliderState& s) {
  Collider& c = *s.collider;
  s.trigger = c.isTrigger && !s.isController;
  s.layer = c.gameObject().layer;
  BodyState* body = bodyOf(c.gameObject());
  bool part = body && !s.trigger &&
              (s.desc.kind == ShapeKind::box || s.desc.kind == ShapeKind::sphere || s.desc.kind == ShapeKind::capsule);
  if (!s.shape || (part && s.body != body) || (!part && s.body) || (s.object && part)) unplace(s);
  if (!s.shape) return;
  if (part) {
    if (!s.body) {
      s.body = body;
      body->parts.push_back(&s);
      rebuildParts(*body);
    }
    return;
  }
  s.follows = body;
  if (!s.object) {
    makeObject(s);
    if (s.isController || s.follows) {
      dynamics.addCollisionObject(s.object.get());
    } else if (insertNow_) {
      block_.push_back(&s);
    } else {
      pending_.emplace_back(&c);
    }
  }
  // Static scenery sleeps, so Bullet neither refreshes its bounds each step nor
  // pairs it with other sleepers; whatever moves stays awake.
  s.object->forceActivationState(s.isController || s.follows ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
}

void PhysicsImpl::makeObject(ColliderState& s) {
  Collider& c = *s.collider;
  s.object = std::make_unique<btCollisionObject>();
  s.object->setCollisionShape(s.shape.get());
  s.object->setUserPointer(&s);
  s.object->setUserIndex(kColliderTag);
  int flags = s.isController ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
  if (s.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  s.object->setCollisionFlags(flags);
  s.position = c.transform().position();
  s.rotation = c.transform().rotation();
  Quaternion q = s.isController ? identityRotation() : s.rotation;
  s.object->setWorldTransform(toBt(s.position + s.rotation * s.offset, q));
  s.object->setInterpolationWorldTransform(s.object->getWorldTransform());
}

void PhysicsImpl::rebuildParts(BodyState& b) {
  while (b.compound.getNumChildShapes() > 0) b.compound.removeChildShapeByIndex(b.compound.getNumChildShapes() - 1);
  for (ColliderState* s : b.parts) {
    b.compound.addChildShape(btTransform(btQuaternion::getIdentity(), toBt(s->offset)), s->shape.get());
  }
  b.compound.recalculateLocalAabb();
  btCollisionShape* want = b.parts.empty() ? static_cast<btCollisionShape*>(&b.empty) : &b.compound;
  if (b.body->getCollisionShape() != want) {
    // A new shape kind needs fresh collision algorithms: go out and back in.
    dynamics.removeRigidBody(b.body.get());
    b.body->setCollisionShape(want);
    dynamics.addRigidBody(b.body.get());
  } else {
    dynamics.updateSingleAabb(b.body.get());
  }
  massProps(b);
}

void PhysicsImpl::massProps(BodyState& b) {
  if (b.kinematic) {
    b.body->setMassProps(0, btVector3(0, 0, 0));
  } else {
    btVector3 inertia(0, 0, 0);
    if (b.parts.empty()) {
      inertia = btVector3(1, 1, 1) * (0.1f * b.mass);  // a half-metre ball
    } else {
      b.compound.calculateLocalInertia(b.mass, inertia);
    }
    b.body->setMassProps(b.mass, inertia);
  }
  b.body->updateInertiaTensor();
}

// ---- registration ----

bool PhysicsImpl::holdsForJoin(const Collider& c) const {
  const Scene* scene = c.gameObject().scene();
  if (!scene || scene->isLoaded) return false;
  // Only scenery waits: what moves (bodies, controllers) must not fall through it.
  return dynamic_cast<const CharacterController*>(&c) == nullptr && bodyOf(c.gameObject()) == nullptr;
}

void PhysicsImpl::add(Collider& c) {
  if (c.state_) return;
  if (holdsForJoin(c)) {
    joining_.emplace_back(&c);
    return;
  }
  registerNow(c);
}

void PhysicsImpl::registerNow(Collider& c) {
  auto state = std::make_unique<ColliderState>();
  ColliderState& s = *state;
  s.impl = this;
  s.collider = &c;
  s.slot = colliders.size();
  s.isController = dynamic_cast<CharacterController*>(&c) != nullptr;
  controllers_ += s.isController;
  hold(s.holder, c);
  own(s.holder, {&s, nullptr});
  c.state_ = &s;
  colliders.push_back(std::move(state));
  buildShape(s);
  s.position = c.transform().position();
  s.rotation = c.transform().rotation();
  place(s);
}

void PhysicsImpl::remove(Collider& c, bool notify) {
  ColliderState* s = c.state_;
  if (!s) return;
  unplace(*s);
  c.state_ = nullptr;
  controllers_ -= s->isController;
  release(s->holder);
  size_t slot = s->slot;
  if (slot + 1 != colliders.size()) {
    std::swap(colliders[slot], colliders.back());
    colliders[slot]->slot = slot;
  }
  colliders.pop_back();

  // Its overlaps end: the others hear of it now, while it still exists.
  Handle<Collider> gone(&c);
  std::vector<Handle<Collider>> others;
  std::erase_if(touching_, [&](const TriggerPair& p) {
    if (p.a == gone) others.push_back(p.b);
    else if (p.b == gone) others.push_back(p.a);
    else return false;
    return true;
  });
  if (!notify || shuttingDown) return;
  for (auto& other : others) deliver(other, gone, false);
}

void PhysicsImpl::add(Rigidbody& r) {
  if (r.state_) return;
  auto state = std::make_unique<BodyState>();
  BodyState& b = *state;
  b.impl = this;
  b.rigidbody = &r;
  b.slot = bodies.size();
  b.kinematic = r.isKinematic;
  b.mass = std::max(r.mass, 1e-6f);
  btRigidBody::btRigidBodyConstructionInfo info(b.kinematic ? 0 : b.mass, nullptr, &b.empty);
  b.body = std::make_unique<btRigidBody>(info);
  b.body->setUserPointer(&b);
  b.body->setUserIndex(kBodyTag);
  b.body->setFlags(b.body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
  b.body->setDamping(0, 0);  // drag is ours, see step()
  b.body->forceActivationState(DISABLE_DEACTIVATION);
  if (b.kinematic) b.body->setCollisionFlags(b.body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
  b.position = r.transform().position();
  b.rotation = r.transform().rotation();
  b.body->setWorldTransform(toBt(b.position, b.rotation));
  b.body->setInterpolationWorldTransform(b.body->getWorldTransform());
  b.layer = r.gameObject().layer;
  hold(b.holder, r);
  own(b.holder, {nullptr, &b});
  r.state_ = &b;
  bodies.push_back(std::move(state));
  dynamics.addRigidBody(b.body.get());
  applySettings(b);
  b.body->setLinearVelocity(toBt(r.velocity_) * b.body->getLinearFactor());
  b.body->setAngularVelocity(toBt(r.angularVelocity_) * b.body->getAngularFactor());
  // The object's solid primitives become its shape; its other colliders follow it.
  for (Collider* c : r.gameObject().getComponents<Collider>()) {
    if (c->state_) place(*c->state_);
  }
  rebuildParts(b);
}

void PhysicsImpl::remove(Rigidbody& r) {
  BodyState* b = r.state_;
  if (!b) return;
  r.velocity_ = fromBt(b->body->getLinearVelocity());
  r.angularVelocity_ = fromBt(b->body->getAngularVelocity());
  r.state_ = nullptr;
  release(b->holder);
  for (Collider* c : r.gameObject().getComponents<Collider>()) {
    if (c->state_ && (c->state_->body == b || c->state_->follows == b)) place(*c->state_);
  }
  dynamics.removeRigidBody(b->body.get());
  size_t slot = b->slot;
  if (slot + 1 != bodies.size()) {
    std::swap(bodies[slot], bodies.back());
    bodies[slot]->slot = slot;
  }
  bodies.pop_back();
}

// ---- keeping up with transforms and fields ----

void PhysicsImpl::syncCollider(ColliderState& s, bool moved) {
  Collider& c = *s.collider;
  ShapeDesc d;
  c.describeShape(d);
  // The transform only when it may have moved: reaching it costs a cache miss.
  if (!(d == s.desc) || (moved && !sameSpot(c.transform().lossyScale(), s.scale))) {
    // The old shape stays alive until Bullet has let go of it.
    auto oldShape = std::move(s.shape);
    auto oldMesh = std::move(s.mesh);
    buildShape(s);
    if (!s.shape) {
      unplace(s);
    } else if (s.body) {
      rebuildParts(*s.body);
    } else if (inWorld(s)) {
      dynamics.removeCollisionObject(s.object.get());
      s.object->setCollisionShape(s.shape.get());
      dynamics.addCollisionObject(s.object.get());
      setPose(s);
    } else if (s.object) {
      s.object->setCollisionShape(s.shape.get());
      setPose(s);
    }
    place(s);
  }
  bool trigger = c.isTrigger && !s.isController;
  if (trigger != s.trigger) {
    unplace(s);
    place(s);
  }
  if (c.gameObject().layer != s.layer) {
    s.layer = c.gameObject().layer;
    if (inWorld(s)) dynamics.refreshBroadphaseProxy(s.object.get());
  }
  if (!moved) return;
  Transform& t = c.transform();
  Vector3 p = t.position();
  Quaternion q = t.rotation();
  if (!sameSpot(p, s.position) || !sameTurn(q, s.rotation)) {
    s.position = p;
    s.rotation = q;
    if (s.object) setPose(s);
  }
}

void PhysicsImpl::applySettings(BodyState& b) {
  Rigidbody& r = *b.rigidbody;
  btRigidBody& body = *b.body;
  float mass = std::max(r.mass, 1e-6f);
  if (r.isKinematic != b.kinematic) {
    dynamics.removeRigidBody(&body);
    b.kinematic = r.isKinematic;
    int flags = body.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT;
    if (b.kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    body.setCollisionFlags(flags);
    if (b.kinematic) {
      body.setLinearVelocity(btVector3(0, 0, 0));
      body.setAngularVelocity(btVector3(0, 0, 0));
    }
    b.mass = mass;
    massProps(b);
    dynamics.addRigidBody(&body);
  } else if (mass != b.mass) {
    b.mass = mass;
    massProps(b);
  }
  if (r.constraints != b.constraints) {
    b.constraints = r.constraints;
    auto on = [&](uint32_t bit) { return (b.constraints & bit) ? 0.0f : 1.0f; };
    btVector3 linear(on(kFreezePositionX), on(kFreezePositionY), on(kFreezePositionZ));
    btVector3 angular(on(kFreezeRotationX), on(kFreezeRotationY), on(kFreezeRotationZ));
    body.setLinearFactor(linear);
    body.setAngularFactor(angular);
    body.setLinearVelocity(body.getLinearVelocity() * linear);
    body.setAngularVelocity(body.getAngularVelocity() * angular);
  }
  Vector3 g = r.useGravity ? settings.gravity : Vector3(0);
  if (!sameSpot(g, b.gravity)) {
    b.gravity = g;
    body.setGravity(toBt(g));
  }
  if (r.gameObject().layer != b.layer) {
    b.layer = r.gameObject().layer;
    dynamics.refreshBroadphaseProxy(&body);
  }
}

void PhysicsImpl::syncBody(BodyState& b) {
  applySettings(b);
  Transform& t = b.rigidbody->transform();
  Vector3 p = t.position();
  Quaternion q = t.rotation();
  if (sameSpot(p, b.position) && sameTurn(q, b.rotation)) return;
  // Moved by game code. A kinematic body gets there with the matching velocity
  // (Bullet derives it from the last two poses); a dynamic one is placed there.
  b.position = p;
  b.rotation = q;
  b.body->setWorldTransform(toBt(p, q));
  if (!b.kinematic) b.body->setInterpolationWorldTransform(b.body->getWorldTransform());
  dynamics.updateSingleAabb(b.body.get());
}

void PhysicsImpl::syncWorldSettings() {
  if (settings.matrixRevision() != matrixRevision_) {
    // Pairs the old matrix kept apart may exist now: pair everything afresh.
    matrixRevision_ = settings.matrixRevision();
    auto& objects = dynamics.getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) dynamics.refreshBroadphaseProxy(objects[i]);
  }
  if (!sameSpot(fromBt(dynamics.getGravity()), settings.gravity)) dynamics.setGravity(toBt(settings.gravity));
}

void PhysicsImpl::flushPending() {
  if (pending_.empty()) return;
  for (const Handle<Collider>& h : pending_) {
    Collider* c = h.get();
    ColliderState* s = c ? c->state_ : nullptr;
    // Gone, moved into a body or already in since it was queued.
    if (!s || s->impl != this || !s->object || inWorld(*s)) continue;
    block_.push_back(s);
  }
  pending_.clear();
  closeBlock();
  tidyStaticTree();
}

void PhysicsImpl::closeBlock() {
  if (block_.empty()) return;
  if (block_.size() < kLeastBlock) {
    for (ColliderState* s : block_) {
      if (s->object && !inWorld(*s)) dynamics.addCollisionObject(s->object.get());
    }
    block_.clear();
    return;
  }
  // What btCollisionWorld::addCollisionObject and the broadphase's
  // createProxy do for each object, less the walk down the tree: the proxy
  // goes straight into the static set, where a resting object ends up anyway.
  btCollisionObjectArray& objects = dynamics.getCollisionObjectArray();
  btDbvtProxy*& fixedStage = broadphase.m_stageRoots[btDbvtBroadphase::STAGECOUNT];
  std::vector<btDbvtNode*> leaves;
  leaves.reserve(block_.size());
  for (ColliderState* s : block_) {
    btCollisionObject* o = s->object.get();
    if (!o || o->getBroadphaseHandle()) continue;
    btVector3 lo, hi;
    o->getCollisionShape()->getAabb(o->getWorldTransform(), lo, hi);
    // The filter btDiscreteDynamicsWorld::addCollisionObject gives, which queries test.
    auto* proxy = new (btAlignedAlloc(sizeof(btDbvtProxy), 16))
        btDbvtProxy(lo, hi, o, btBroadphaseProxy::StaticFilter, btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    proxy->stage = btDbvtBroadphase::STAGECOUNT;
    proxy->m_uniqueId = ++broadphase.m_gid;
    proxy->links[1] = fixedStage;
    if (fixedStage) fixedStage->links[0] = proxy;
    fixedStage = proxy;
    btDbvtNode* leaf = newTreeNode();
    leaf->volume = btDbvtVolume::FromMM(lo, hi);
    leaf->childs[1] = nullptr;
    leaf->data = proxy;
    proxy->leaf = leaf;
    o->setBroadphaseHandle(proxy);
    o->setWorldArrayIndex(objects.size());
    objects.push_back(o);
    leaves.push_back(leaf);
  }
  block_.clear();
  if (leaves.empty()) return;
  btDbvtNode* subtree = buildTree(leaves.data(), leaves.data() + leaves.size());
  btDbvt& tree = broadphase.m_sets[btDbvtBroadphase::FIXED_SET];
  if (tree.m_root) {
    btDbvtNode* top = newTreeNode();
    top->childs[0] = tree.m_root;
    top->childs[1] = subtree;
    tree.m_root->parent = top;
    subtree->parent = top;
    Merge(tree.m_root->volume, subtree->volume, top->volume);
    subtree = top;
  }
  subtree->parent = nullptr;
  tree.m_root = subtree;
  tree.m_leaves += int(leaves.size());
  broadphase.m_needcleanup = true;
  ++blocksSinceTidy_;
}

void PhysicsImpl::tidyStaticTree() {
  if (blocksSinceTidy_ < 2) return;
  blocksSinceTidy_ = 0;
  btDbvt& tree = broadphase.m_sets[btDbvtBroadphase::FIXED_SET];
  if (!tree.m_root || tree.m_root->isleaf()) return;
  // Opens the largest nodes first: the chain's nodes, then the blocks and
  // the older parts of the tree, down to a few hundred pieces.
  auto size = [](const btDbvtNode* n) {
    const btVector3 e = n->volume.Lengths();
    return e.x() * e.y() + e.y() * e.z() + e.z() * e.x();
  };
  auto smaller = [&](const btDbvtNode* a, const btDbvtNode* b) { return size(a) < size(b); };
  std::vector<btDbvtNode*> open{tree.m_root}, pieces;
  while (!open.empty() && open.size() + pieces.size() < kTidyPieces) {
    std::pop_heap(open.begin(), open.end(), smaller);
    btDbvtNode* n = open.back();
    open.pop_back();
    for (btDbvtNode* child : n->childs) {
      if (child->isleaf()) {
        pieces.push_back(child);
      } else {
        open.push_back(child);
        std::push_heap(open.begin(), open.end(), smaller);
      }
    }
    btAlignedFree(n);
  }
  pieces.insert(pieces.end(), open.begin(), open.end());
  tree.m_root = buildTree(pieces.data(), pieces.data() + pieces.size());
  tree.m_root->parent = nullptr;
}

size_t PhysicsImpl::joiningLeft() const { return joining_.size() - joiningNext_ + (tidyOwed_ ? 1 : 0); }

size_t PhysicsImpl::integrate(const WorkBudget& budget) {
  size_t done = 0;
  insertNow_ = true;
  double perItem = 0;  // seconds a collider took in this slice's last run
  while (joiningNext_ < joining_.size() && !budget.spent(done)) {
    size_t run = std::min(kJoiningRun, joining_.size() - joiningNext_);
    if (budget.items != 0) run = std::min(run, budget.items - done);
    double runStart = 0;
    if (budget.clock) {
      // Runs fit what is left of the budget at the cost measured so far, so
      // that a slow run (a busy machine) does not carry the slice past it.
      runStart = budget.clock->now();
      run = runThatFits(runStart, budget.deadline, perItem, kFirstJoiningRun, run);
    }
    const size_t reached = registerJoining(joiningNext_, joiningNext_ + run, budget);
    run = reached - joiningNext_;
    joiningNext_ = reached;
    done += run;
    if (budget.clock) perItem = (budget.clock->now() - runStart) / double(run);
  }
  insertNow_ = false;
  closeBlock();
  if (joiningNext_ == joining_.size()) {
    joining_.clear();
    joiningNext_ = 0;
    tidyOwed_ = tidyOwed_ || blocksSinceTidy_ > 1;
  }
  // The tidy takes a good part of a frame's budget: it opens a slice of its own.
  if (tidyOwed_ && joining_.empty() && done == 0) {
    tidyStaticTree();
    tidyOwed_ = false;
    ++done;
  }
  return done;
}

void PhysicsImpl::hold(uint32_t& holder, const Component& c) {
  // The transform's slot outlives every component on its object, so the
  // count is right until the last of them goes.
  holder = c.transform().objectId().index;
  if (holder >= holders_.size()) holders_.resize(std::max<size_t>(holder + 1, holders_.size() * 2));
  ++holders_[holder];
  moved_.watch(c.transform());
}

void PhysicsImpl::own(uint32_t holder, SoleOwner owner) {
  if (holder >= soleOwner_.size()) soleOwner_.resize(std::max<size_t>(holder + 1, soleOwner_.size() * 2));
  soleOwner_[holder] = holders_[holder] == 1 ? owner : SoleOwner{};
}

void PhysicsImpl::syncObject(Transform& t) {
  const uint32_t slot = t.objectId().index;
  if (slot < soleOwner_.size()) {
    const SoleOwner& sole = soleOwner_[slot];
    if (sole.collider) return syncCollider(*sole.collider);
    if (sole.body) return syncBody(*sole.body);
  }
  // The transform comes first and is neither; stop once every registered one is found.
  size_t left = holders_[slot];
  const auto& components = t.gameObject().components();
  for (size_t i = 1; i < components.size() && left > 0; ++i) {
    Component* c = components[i].get();
    if (auto* collider = dynamic_cast<Collider*>(c)) {
      if (collider->state_ && collider->state_->impl == this) {
        syncCollider(*collider->state_);
        --left;
      }
    } else if (auto* r = dynamic_cast<Rigidbody*>(c)) {
      if (r->state_ && r->state_->impl == this) {
        syncBody(*r->state_);
        --left;
      }
    }
  }
}

namespace {

// Below these counts the passes run as plain loops: each item is a few cache
// misses (state, component, transform, Bullet object), well under a microsecond.
constexpr size_t kParallelMoves = 2048;
constexpr size_t kParallelFields = 4096;
constexpr size_t kMovesPerBatch = 64;
constexpr size_t kFieldsPerBatch = 256;

}  // namespace

bool PhysicsImpl::fieldsAsPlaced(const ColliderState& s) {
  const Collider& c = *s.collider;
  ShapeDesc d;
  c.describeShape(d);
  return d == s.desc && (c.isTrigger && !s.isController) == s.trigger && c.gameObject().layer == s.layer;
}

void PhysicsImpl::syncMoved() {
  flushPending();
  moves_.clear();
  // The log asks about each entry's slot just before it hands over the
  // transform: keeping it spares a look at the transform here, where every
  // look is a cache miss in turn (the parallel pass reads it instead).
  uint32_t slot = 0;
  auto wanted = [&](uint32_t s) {
    slot = s;
    return holds(s);
  };
  bool complete = moved_.readWanted(wanted, [&](Transform& t) {
    if (ColliderState* s = slot < soleOwner_.size() ? soleOwner_[slot].collider : nullptr) {
      moves_.push_back({s, &t});
    } else {
      syncObject(t);
    }
  });
  if (!complete) {
    moves_.clear();
    for (size_t i = 0; i < colliders.size(); ++i) syncCollider(*colliders[i]);
    for (size_t i = 0; i < bodies.size(); ++i) syncBody(*bodies[i]);
    return;
  }
  placeMoves();
}

void PhysicsImpl::placeMove(Move& m) const {
  ColliderState& s = *m.state;
  const Transform& t = *m.transform;
  if (!sameSpot(t.lossyScale(), s.scale)) {
    m.resync = true;
    return;
  }
  const Vector3 p = t.position();
  const Quaternion q = t.rotation();
  if (sameSpot(p, s.position) && sameTurn(q, s.rotation)) return;
  s.position = p;
  s.rotation = q;
  if (!s.object) return;
  s.placedAfter = passes_;
  const btTransform pose = toBt(p + q * s.offset, s.isController ? identityRotation() : q);
  s.object->setWorldTransform(pose);
  s.object->setInterpolationWorldTransform(pose);
  if (!inWorld(s)) return;
  // Bounds as btCollisionWorld::updateSingleAabb makes them.
  s.object->getCollisionShape()->getAabb(pose, m.lo, m.hi);
  const btVector3 slack(gContactBreakingThreshold, gContactBreakingThreshold, gContactBreakingThreshold);
  m.lo -= slack;
  m.hi += slack;
  m.proxy = s.object->getBroadphaseHandle();
}

void PhysicsImpl::placeMoves() {
  // Each index touches only its own state, Bullet object and slot here, and
  // reads transforms nothing writes meanwhile. Fields are left to the step's
  // comparison, as for colliders that did not move.
  parallelFor(
      moves_.size(), kMovesPerBatch,
      [this](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
          // Each move is a few scattered objects: ask for those of the moves ahead.
          if (i + 8 < end) {
            __builtin_prefetch(moves_[i + 8].state);
            __builtin_prefetch(moves_[i + 8].transform);
          }
          if (i + 4 < end) __builtin_prefetch(moves_[i + 4].state->object.get());
          placeMove(moves_[i]);
        }
      },
      ParallelFrom{kParallelMoves});
  const size_t n = moves_.size();
  for (size_t i = 0; i < n; ++i) {
    if (i + 4 < n && moves_[i + 4].proxy) __builtin_prefetch(moves_[i + 4].proxy);
    if (i + 2 < n && moves_[i + 2].proxy) __builtin_prefetch(static_cast<btDbvtProxy*>(moves_[i + 2].proxy)->leaf);
    Move& m = moves_[i];
    if (m.resync) {
      syncCollider(*m.state);
    } else if (m.proxy) {
      // A moving thing this large has lost its way (updateSingleAabb's rule).
      if ((m.hi - m.lo).length2() < btScalar(1e12)) broadphase.setAabb(m.proxy, m.lo, m.hi, &dispatcher);
      else m.state->object->setActivationState(DISABLE_SIMULATION);
    }
  }
  moves_.clear();
}

void PhysicsImpl::syncForStep() {
  syncWorldSettings();
  syncMoved();
  // Fields are plain members that may change at any time: compare them (the
  // cheap part; placements came from the log) in a parallel pass, and sync
  // the few that changed here.
  const size_t n = colliders.size();
  fieldsChanged_.resize(n);
  parallelFor(
      n, kFieldsPerBatch,
      [this](size_t begin, size_t end) {
        // Each collider is three scattered objects (state, component, game
        // object): ask for the ones a few slots ahead while comparing this one.
        for (size_t i = begin; i < end; ++i) {
          if (i + 8 < end) __builtin_prefetch(colliders[i + 8].get());
          if (i + 4 < end) __builtin_prefetch(colliders[i + 4]->collider);
          if (i + 2 < end) __builtin_prefetch(&colliders[i + 2]->collider->gameObject());
          fieldsChanged_[i] = !fieldsAsPlaced(*colliders[i]);
        }
      },
      ParallelFrom{kParallelFields});
  for (size_t i = 0; i < n; ++i) {
    if (fieldsChanged_[i]) syncCollider(*colliders[i], false);
  }
  for (size_t i = 0; i < bodies.size(); ++i) syncBody(*bodies[i]);
}

void PhysicsImpl::syncAll() {
  syncWorldSettings();
  flushPending();
  moved_.read([](Transform&) {});  // all of it is looked at below
  for (size_t i = 0; i < colliders.size(); ++i) syncCollider(*colliders[i]);
  for (size_t i = 0; i < bodies.size(); ++i) syncBody(*bodies[i]);
}

void PhysicsImpl::beforeQuery() {
  if (settings.autoSyncTransforms) {
    syncMoved();
  } else {
    flushPending();
  }
}

// ---- the step ----

void PhysicsImpl::step(float dt) {
  syncForStep();
  for (auto& state : bodies) {
    BodyState& b = *state;
    Rigidbody& r = *b.rigidbody;
    b.moved = r.targetPosition_ || r.targetRotation_;
    if (b.moved) {
      btTransform now = b.body->getWorldTransform();
      btTransform target(r.targetRotation_ ? toBt(*r.targetRotation_) : now.getRotation(),
                         r.targetPosition_ ? toBt(*r.targetPosition_) : now.getOrigin());
      r.targetPosition_.reset();
      r.targetRotation_.reset();
      b.body->setWorldTransform(target);
      if (!b.kinematic) b.body->setInterpolationWorldTransform(target);
      // The step refreshes dynamic bodies' bounds only (kinematic ones count as static there).
      else dynamics.updateSingleAabb(b.body.get());
    }
    if (!b.kinematic) {
      // Drag as a damping that can never reverse the motion, whatever its size.
      b.body->setLinearVelocity(b.body->getLinearVelocity() / (1 + std::max(r.drag, 0.0f) * dt));
      b.body->setAngularVelocity(b.body->getAngularVelocity() / (1 + std::max(r.angularDrag, 0.0f) * dt));
    }
  }
  primitiveTouches_.clear();
  ++passes_;
  if (!bodies.empty()) {
    dynamics.stepSimulation(dt, 0, dt);
  } else if (controllers_ > 0) {
    // Nothing to simulate, but controllers may stand in triggers.
    dynamics.performDiscreteCollisionDetection();
  } else {
    // With neither, nothing can meet anything: scenery alone costs no Bullet
    // step, and what it moved need not look for pairs (what comes looks for its own).
    broadphase.changed.clear();
  }
  for (auto& state : bodies) {
    BodyState& b = *state;
    if (b.kinematic && !b.moved) continue;
    Transform& t = b.rigidbody->transform();
    const btTransform& pose = b.body->getWorldTransform();
    t.setPositionAndRotation(fromBt(pose.getOrigin()), fromBt(pose.getRotation()));
    b.position = t.position();
    b.rotation = t.rotation();
  }
  dispatchTriggers();
}

// ---- triggers ----

bool PhysicsImpl::registered(const Handle<Collider>& h) const {
  Collider* c = h.get();
  return c && c->state_ && c->state_->impl == this;
}

void PhysicsImpl::deliver(const Handle<Collider>& self, const Handle<Collider>& other, bool enter) {
  Collider* me = self.get();
  if (!me || !other) return;
  forEachLiveComponent(me->gameObject(), [&](Component& c) {
    Collider* o = other.get();
    if (!o) return;
    if (enter) c.onTriggerEnter(*o);
    else c.onTriggerExit(*o);
  });
}

void PhysicsImpl::dispatchTriggers() {
  std::vector<TriggerPair> now;
  now.swap(primitiveTouches_);
  auto isTrigger = [](const btCollisionObject* o) {
    return o->getUserIndex() == kColliderTag && static_cast<const ColliderState*>(o->getUserPointer())->trigger;
  };
  for (int i = 0, n = dispatcher.getNumManifolds(); i < n; ++i) {
    const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
    const btCollisionObject* o0 = m->getBody0();
    const btCollisionObject* o1 = m->getBody1();
    if (!isTrigger(o0) && !isTrigger(o1)) continue;
    for (int j = 0; j < m->getNumContacts(); ++j) {
      const btManifoldPoint& pt = m->getContactPoint(j);
      if (pt.getDistance() > 0) continue;
      Collider* c0 = colliderAt(o0, pt.m_index0);
      Collider* c1 = colliderAt(o1, pt.m_index1);
      if (!c0 || !c1 || c0 == c1) continue;
      TriggerPair p{c0, c1};
      if (TriggerPair::key(p.b) < TriggerPair::key(p.a)) std::swap(p.a, p.b);
      now.push_back(p);
    }
  }
  std::sort(now.begin(), now.end());
  now.erase(std::unique(now.begin(), now.end()), now.end());

  std::vector<TriggerPair> ended, began;
  std::set_difference(touching_.begin(), touching_.end(), now.begin(), now.end(), std::back_inserter(ended));
  std::set_difference(now.begin(), now.end(), touching_.begin(), touching_.end(), std::back_inserter(began));
  std::vector<TriggerPair> kept;
  std::set_difference(touching_.begin(), touching_.end(), ended.begin(), ended.end(), std::back_inserter(kept));
  touching_ = std::move(kept);

  for (const TriggerPair& p : ended) {
    deliver(p.a, p.b, false);
    deliver(p.b, p.a, false);
  }
  auto stillTouching = [&](const TriggerPair& p) { return std::binary_search(touching_.begin(), touching_.end(), p); };
  for (const TriggerPair& p : began) {
    // A callback may have switched either side off meanwhile.
    if (!registered(p.a) || !registered(p.b) || stillTouching(p)) continue;
    touching_.insert(std::upper_bound(touching_.begin(), touching_.end(), p), p);
    deliver(p.a, p.b, true);
    if (stillTouching(p)) deliver(p.b, p.a, true);
  }
}

// ---- casts ----

namespace {

struct CastFilter {
  const PhysicsImpl& impl;
  uint32_t mask;
  bool triggers;
  bool accepts(const btCollisionObject* o) const {
    Party p = impl.party(o);
    if (!(mask & layerBit(p.layer))) return false;
    return triggers || !p.trigger;
  }
};

Vector3 worldNormal(const btCollisionWorld::LocalRayResult& r, bool inWorld) {
  btVector3 n = inWorld ? r.m_hitNormalLocal : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
  return fromBt(n.normalized());
}

int childOf(const btCollisionWorld::LocalShapeInfo* info) { return info ? info->m_triangleIndex : -1; }

class ClosestRay final : public btCollisionWorld::RayResultCallback {
 public:
  explicit ClosestRay(CastFilter f) : filter_(f) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return filter_.accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool inWorld) override {
    Collider* c = filter_.impl.colliderAt(r.m_collisionObject, childOf(r.m_localShapeInfo));
    if (!c) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    collider = c;
    normal = worldNormal(r, inWorld);
    return r.m_hitFraction;
  }
  Collider* collider = nullptr;
  Vector3 normal{0};

 private:
  CastFilter filter_;
};

class AllRays final : public btCollisionWorld::RayResultCallback {
 public:
  explicit AllRays(CastFilter f) : filter_(f) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return filter_.accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool inWorld) override {
    Collider* c = filter_.impl.colliderAt(r.m_collisionObject, childOf(r.m_localShapeInfo));
    if (!c) return m_closestHitFraction;
    m_collisionObject = r.m_collisionObject;
    // One hit per collider: a mesh reports each triangle on the ray.
    auto it = std::find_if(hits.begin(), hits.end(), [&](const Hit& h) { return h.collider == c; });
    if (it == hits.end()) hits.push_back({c, r.m_hitFraction, worldNormal(r, inWorld)});
    else if (r.m_hitFraction < it->fraction) *it = {c, r.m_hitFraction, worldNormal(r, inWorld)};
    return m_closestHitFraction;
  }
  struct Hit {
    Collider* collider;
    float fraction;
    Vector3 normal;
  };
  std::vector<Hit> hits;

 private:
  CastFilter filter_;
};

struct Ray {
  Vector3 from, dir;
  float length = 0;
  bool valid = false;
};

Ray makeRay(Vector3 origin, Vector3 direction, float maxDistance) {
  Ray r;
  float len = glm::length(direction);
  if (!(len > 1e-12f) || !(maxDistance > 0) || !std::isfinite(len)) return r;
  r.from = origin;
  r.dir = direction / len;
  r.length = std::min(maxDistance, kMaxCastLength);
  r.valid = true;
  return r;
}

}  // namespace

unsigned PhysicsImpl::rayFlags() const {
  // GJK casts are exact to float precision; the default subsimplex ones are off by millimetres.
  unsigned flags = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
  if (!settings.queriesHitBackfaces) flags |= btTriangleRaycastCallback::kF_FilterBackfaces;
  return flags;
}

RaycastHit PhysicsImpl::raycast(Vector3 origin, Vector3 direction, float maxDistance, uint32_t mask,
                                QueryTriggers triggers) {
  Ray ray = makeRay(origin, direction, maxDistance);
  if (!ray.valid) return {};
  beforeQuery();
  ClosestRay cb({*this, mask, hitTriggers(triggers)});
  cb.m_flags = rayFlags();
  dynamics.rayTest(toBt(ray.from), toBt(ray.from + ray.dir * ray.length), cb);
  if (!cb.collider) return {};
  RaycastHit hit;
  hit.collider = cb.collider;
  hit.distance = cb.m_closestHitFraction * ray.length;
  hit.point = ray.from + ray.dir * hit.distance;
  hit.normal = cb.normal;
  return hit;
}

std::vector<RaycastHit> PhysicsImpl::raycastAll(Vector3 origin, Vector3 direction, float maxDistance, uint32_t mask,
                                                QueryTriggers triggers) {
  Ray ray = makeRay(origin, direction, maxDistance);
  if (!ray.valid) return {};
  beforeQuery();
  AllRays cb({*this, mask, hitTriggers(triggers)});
  cb.m_flags = rayFlags();
  dynamics.rayTest(toBt(ray.from), toBt(ray.from + ray.dir * ray.length), cb);
  std::sort(cb.hits.begin(), cb.hits.end(), [](const auto& a, const auto& b) { return a.fraction < b.fraction; });
  std::vector<RaycastHit> out;
  out.reserve(cb.hits.size());
  for (const auto& h : cb.hits) {
    RaycastHit hit;
    hit.collider = h.collider;
    hit.distance = h.fraction * ray.length;
    hit.point = ray.from + ray.dir * hit.distance;
    hit.normal = h.normal;
    out.push_back(hit);
  }
  return out;
}

}  // namespace detail

// ---- PhysicsWorld ----

namespace {
World& currentWorld() {
  World* w = World::current();
  assert(w && "PhysicsWorld() needs a world: add it with world.addModule<PhysicsWorld>()");
  return *w;
}
}  // namespace

PhysicsWorld::PhysicsWorld() : PhysicsWorld(currentWorld()) {}

PhysicsWorld::PhysicsWorld(World& world) : impl_(std::make_unique<detail::PhysicsImpl>(world)) {
  // Whatever is already enabled joins now; later ones join from onEnable.
  for (GameObject* o : world.objects()) {
    for (Rigidbody* r : o->getComponents<Rigidbody>()) {
      if (r->isActiveAndEnabled()) impl_->add(*r);
    }
  }
  for (GameObject* o : world.objects()) {
    for (Collider* c : o->getComponents<Collider>()) {
      if (c->isActiveAndEnabled()) impl_->add(*c);
    }
  }
}

PhysicsWorld::~PhysicsWorld() = default;

PhysicsSettings& PhysicsWorld::settings() { return impl_->settings; }
const PhysicsSettings& PhysicsWorld::settings() const { return impl_->settings; }

RaycastHit PhysicsWorld::raycast(Vector3 origin, Vector3 direction, float maxDistance, uint32_t layerMask,
                                 QueryTriggers triggers) {
  return impl_->raycast(origin, direction, maxDistance, layerMask, triggers);
}

std::vector<RaycastHit> PhysicsWorld::raycastAll(Vector3 origin, Vector3 direction, float maxDistance,
                                                 uint32_t layerMask, QueryTriggers triggers) {
  return impl_->raycastAll(origin, direction, maxDistance, layerMask, triggers);
}

RaycastHit PhysicsWorld::linecast(Vector3 start, Vector3 end, uint32_t layerMask, QueryTriggers triggers) {
  return impl_->raycast(start, end - start, glm::length(end - start), layerMask, triggers);
}

void PhysicsWorld::syncTransforms() { impl_->syncAll(); }

size_t PhysicsWorld::waitingColliderCount() const { return impl_->pending_.size(); }
void PhysicsWorld::addWaitingColliders() { impl_->flushPending(); }

size_t PhysicsWorld::pendingIntegration() const { return impl_->joiningLeft(); }
size_t PhysicsWorld::integrate(World&, const WorkBudget& budget) { return impl_->integrate(budget); }

size_t PhysicsWorld::colliderCount() const { return impl_->colliders.size(); }
size_t PhysicsWorld::bodyCount() const { return impl_->bodies.size(); }

void PhysicsWorld::fixedStep(World& world, float dt) {
  assert(&world == &impl_->world && "a PhysicsWorld serves the world it was made for");
  (void)world;
  if (impl_->shuttingDown) return;
  impl_->step(dt);
}

void PhysicsWorld::shutdown(World&) { impl_->shuttingDown = true; }

}  // namespace engine
