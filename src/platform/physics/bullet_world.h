#pragma once
#ifndef AMBLE_BUILDING_PLATFORM_PHYSICS
#error "platform/physics/bullet_world.h is internal to platform_physics: include its public headers"
#endif
// Private to the physics library: the Bullet side of colliders, bodies and casts.
// Public headers only forward-declare what is here.
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionShapes/btEmptyShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/core/handle.h"
#include "platform/core/world.h"
#include "platform/physics/physics.h"

namespace engine::detail {

inline btVector3 toBt(Vector3 v) { return {v.x, v.y, v.z}; }
inline Vector3 fromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion toBt(Quaternion q) { return {q.x, q.y, q.z, q.w}; }
inline Quaternion fromBt(const btQuaternion& q) { return Quaternion(q.w(), q.x(), q.y(), q.z()); }
inline btTransform toBt(Vector3 p, Quaternion q) { return btTransform(toBt(q), toBt(p)); }

enum class ShapeKind { box, sphere, capsule, mesh, controller };

// What a collider's shape is built from (with the object's scale).
struct ShapeDesc {
  ShapeKind kind = ShapeKind::box;
  Vector3 center{0};
  Vector3 size{0};
  float radius = 0;
  float height = 0;
  int direction = 1;
  const TriangleMesh* mesh = nullptr;
  bool operator==(const ShapeDesc&) const = default;
};

// Tags on btCollisionObject::userIndex, saying what userPointer holds.
inline constexpr int kColliderTag = 1;  // ColliderState
inline constexpr int kBodyTag = 2;      // BodyState

// One search tree per mesh, shared by the colliders that hold it.
struct MeshData {
  std::shared_ptr<const TriangleMesh> mesh;
  std::unique_ptr<btTriangleIndexVertexArray> triangles;
  std::unique_ptr<btBvhTriangleMeshShape> shape;
};

class PhysicsImpl;
struct BodyState;
struct ColliderState;
// The collider's handle, made once: making one looks into the component.
const Handle<Collider>& handleOf(ColliderState& s);

struct ColliderState {
  PhysicsImpl* impl = nullptr;
  Collider* collider = nullptr;
  size_t slot = 0;      // index in PhysicsImpl::colliders
  uint32_t holder = 0;  // its transform's slot index, for PhysicsImpl::holders_
  bool isController = false;

  // The shape as built.
  ShapeDesc desc;
  Vector3 scale{1};
  std::shared_ptr<MeshData> mesh;
  std::unique_ptr<btCollisionShape> shape;  // null: nothing to collide with
  Vector3 offset{0};                        // centre in object axes, scaled

  // Where it lives: its own object in the world, or a part of a body.
  std::unique_ptr<btCollisionObject> object;
  BodyState* body = nullptr;     // part of this body's shape
  BodyState* follows = nullptr;  // standalone on an object that has a body
  bool trigger = false;          // as placed
  int layer = 0;                 // as placed
  Vector3 position{0};           // object pose when last read
  Quaternion rotation{1, 0, 0, 0};
  uintptr_t placedAfter = 0;     // the collision pass its object was last posed after
  Handle<Collider> handle;       // made on first need: a trigger pair names its sides each step
};

struct BodyState {
  PhysicsImpl* impl = nullptr;
  Rigidbody* rigidbody = nullptr;
  size_t slot = 0;
  uint32_t holder = 0;  // its transform's slot index, for PhysicsImpl::holders_
  std::vector<ColliderState*> parts;  // compound child i is parts[i]
  btCompoundShape compound{true, 0};
  btEmptyShape empty;  // the shape while there are no parts
  std::unique_ptr<btRigidBody> body;
  // Settings as applied.
  float mass = 0;
  bool kinematic = false;
  uint32_t constraints = 0;
  Vector3 gravity{0};
  int layer = 0;
  // The transform's pose as last read or written: a difference is a teleport.
  Vector3 position{0};
  Quaternion rotation{1, 0, 0, 0};
  bool moved = false;  // a movePosition/moveRotation target was taken this step
};

// Which side of a pair a Bullet object is, for the meeting rules.
struct Party {
  GameObject* object = nullptr;
  int layer = 0;
  bool trigger = false;
  bool moving = false;   // a body, a controller, or on an object with a body
  bool dynamic = false;  // a dynamic body
};

class FilteringDispatcher final : public btCollisionDispatcher {
 public:
  FilteringDispatcher(btCollisionConfiguration* config, PhysicsImpl& impl)
      : btCollisionDispatcher(config), impl_(impl) {}
  bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override;
  PhysicsImpl& impl() { return impl_; }

 private:
  PhysicsImpl& impl_;
};

class PairFilter final : public btOverlapFilterCallback {
 public:
  explicit PairFilter(const PhysicsImpl& impl) : impl_(impl) {}
  bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override;

 private:
  const PhysicsImpl& impl_;
};

// Bullet's broadphase, noting the proxies that came or whose leaves changed: a
// pair can only begin there, so those are what look for new pairs, not every
// moving proxy every step.
class NotingBroadphase final : public btDbvtBroadphase {
 public:
  void setAabb(btBroadphaseProxy* proxy, const btVector3& lo, const btVector3& hi, btDispatcher* d) override {
    auto* p = static_cast<btDbvtProxy*>(proxy);
    // btDbvtBroadphase::setAabb remakes the leaf exactly when it no longer holds the bounds.
    if (p->stage == STAGECOUNT || !p->leaf->volume.Contain(btDbvtVolume::FromMM(lo, hi))) changed.push_back(p);
    btDbvtBroadphase::setAabb(proxy, lo, hi, d);
  }
  btBroadphaseProxy* createProxy(const btVector3& lo, const btVector3& hi, int shapeType, void* owner, int group,
                                 int mask, btDispatcher* d) override {
    btBroadphaseProxy* proxy = btDbvtBroadphase::createProxy(lo, hi, shapeType, owner, group, mask, d);
    changed.push_back(static_cast<btDbvtProxy*>(proxy));
    return proxy;
  }
  void destroyProxy(btBroadphaseProxy* proxy, btDispatcher* d) override {
    std::erase(changed, static_cast<btDbvtProxy*>(proxy));
    btDbvtBroadphase::destroyProxy(proxy, d);
  }
  std::vector<btDbvtProxy*> changed;  // since the last collision pass
};

// Bullet's dynamics world, pairing only what can meet. Every pair the meeting
// rules let through has a trigger or a dynamic body on one side ("seekers"),
// so a crowd's controllers walking over the floor and past each other are never
// paired, where Bullet's own pass pairs each with the floor and its
// neighbours, every step, to have the filter refuse them. New pairs are looked
// for by proxies whose leaves changed, and by every seeker once whenever
// objects came or went (scenery put in by the block goes straight into the
// resting tree, with no look of its own). Bounds are refreshed each step for
// bodies only: everything else has its bounds refreshed as it is placed.
class DynamicsWorld final : public btDiscreteDynamicsWorld {
 public:
  DynamicsWorld(btDispatcher* dispatcher, NotingBroadphase* broadphase, btConstraintSolver* solver,
                btCollisionConfiguration* config)
      : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, config), broadphase_(*broadphase) {}

  // Rigid bodies come in through here too.
  void addCollisionObject(btCollisionObject* o, int group = btBroadphaseProxy::StaticFilter,
                          int mask = btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter) override {
    ++counted_;
    if (seeksPairs(o)) seekers_.push_back({o, false});  // its proxy looks around as it is made
    btDiscreteDynamicsWorld::addCollisionObject(o, group, mask);
  }
  void addRigidBody(btRigidBody* b) override {
    rigidBodies_.push_back(b);
    btDiscreteDynamicsWorld::addRigidBody(b);
  }
  void addRigidBody(btRigidBody* b, int group, int mask) override {
    rigidBodies_.push_back(b);
    btDiscreteDynamicsWorld::addRigidBody(b, group, mask);
  }
  // Rigid bodies go out through here (removeCollisionObject hands them on).
  void removeRigidBody(btRigidBody* b) override {
    forget(b);
    std::erase(rigidBodies_, b);
    btDiscreteDynamicsWorld::removeRigidBody(b);
  }
  void removeCollisionObject(btCollisionObject* o) override {
    if (!btRigidBody::upcast(o)) forget(o);
    btDiscreteDynamicsWorld::removeCollisionObject(o);
  }
  // Whether pairs with o can meet at all, whatever the other side: see PhysicsImpl::meets.
  static bool seeksPairs(const btCollisionObject* o);
  void updateAabbs() override;
  void computeOverlappingPairs() override;

 protected:
  // Bullet looks through every object for kinematic bodies: the bodies are known.
  void saveKinematicState(btScalar dt) override;
  // Bodies never sleep (placing keeps them awake), so there are no islands to
  // find: Bullet's island passes look at every object, scenery too. Every
  // dynamic body is solved in one group with the contacts that push.
  void calculateSimulationIslands() override {}
  void solveConstraints(btContactSolverInfo& info) override;

 private:
  void refreshSeekers();
  void forget(btCollisionObject* o) {
    if (o->getWorldArrayIndex() >= 0) --counted_;  // a miscount only costs a search
    std::erase_if(seekers_, [o](const Seeker& s) { return s.object == o; });
  }
  NotingBroadphase& broadphase_;
  struct Seeker {
    btCollisionObject* object;
    bool fresh;  // not yet looked for among what rests
  };
  std::vector<Seeker> seekers_;
  std::vector<btRigidBody*> rigidBodies_;  // in the world, kinematic ones too
  std::vector<btCollisionObject*> solving_;
  std::vector<btPersistentManifold*> pushing_;
  // Objects that came and went through the calls above. Scenery put in by
  // the block comes in past them: then the seekers are found again, and each
  // looks around once.
  int counted_ = 0;
  btNodeStack stack_;
};

// A trigger pair, ordered by handle so that each pair has one spelling.
struct TriggerPair {
  Handle<Collider> a, b;
  static uint64_t key(const Handle<Collider>& h) { return (uint64_t(h.id().index) << 32) | h.id().generation; }
  friend bool operator<(const TriggerPair& x, const TriggerPair& y) {
    return key(x.a) != key(y.a) ? key(x.a) < key(y.a) : key(x.b) < key(y.b);
  }
  friend bool operator==(const TriggerPair& x, const TriggerPair& y) { return x.a == y.a && x.b == y.b; }
};

class PhysicsImpl {
 public:
  explicit PhysicsImpl(World& world);
  ~PhysicsImpl();
  PhysicsImpl(const PhysicsImpl&) = delete;
  PhysicsImpl& operator=(const PhysicsImpl&) = delete;

  void add(Collider& c);
  void remove(Collider& c, bool notify = true);
  void add(Rigidbody& r);
  void remove(Rigidbody& r);

  // Everything, fields and placements, now.
  void syncAll();
  // What moved since the last look (and static colliders waiting to go in): before casts.
  void syncMoved();
  // Moved things, and the fields of every collider and body: before a step.
  void syncForStep();
  // Before casts and controller sweeps: what moved, if settings ask for it.
  void beforeQuery();
  // moved: its transform may have changed (else only its fields are compared).
  void syncCollider(ColliderState& s, bool moved = true);
  void step(float dt);

  RaycastHit raycast(Vector3 origin, Vector3 direction, float maxDistance, uint32_t mask, QueryTriggers triggers);
  std::vector<RaycastHit> raycastAll(Vector3 origin, Vector3 direction, float maxDistance, uint32_t mask,
                                     QueryTriggers triggers);

  // Moves a controller's capsule; fills the touches in the order they happened.
  CollisionFlags moveController(CharacterController& cc, Vector3 displacement,
                                std::vector<ControllerColliderHit>& touches);

  Party party(const btCollisionObject* o) const;
  bool meets(const btCollisionObject* a, const btCollisionObject* b) const;
  Collider* colliderAt(const btCollisionObject* o, int child) const;
  unsigned rayFlags() const;
  bool hitTriggers(QueryTriggers q) const {
    return q == QueryTriggers::useGlobal ? settings.queriesHitTriggers : q == QueryTriggers::collide;
  }
  // Places a standalone object at its collider's pose.
  void setPose(ColliderState& s);
  // Puts the waiting scenery into Bullet, in one pass.
  void flushPending();
  // Scenery waiting to go into Bullet: before the next cast, move or step.
  std::vector<Handle<Collider>> pending_;
  // Scenery of scenes still joining the world, not yet registered at all: it
  // goes in a slice at a time through integrate(), never before a cast.
  std::vector<Handle<Collider>> joining_;
  size_t joiningNext_ = 0;  // the first entry not yet taken
  size_t joiningLeft() const;
  size_t integrate(const WorkBudget& budget);

  World& world;
  PhysicsSettings settings;
  bool shuttingDown = false;

  btDefaultCollisionConfiguration config;
  FilteringDispatcher dispatcher;
  NotingBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  DynamicsWorld dynamics;
  PairFilter pairFilter;

  std::vector<std::unique_ptr<ColliderState>> colliders;
  std::vector<std::unique_ptr<BodyState>> bodies;

 private:
  bool holdsForJoin(const Collider& c) const;
  void registerNow(Collider& c);
  bool insertNow_ = false;  // place() puts scenery into the open block instead of the waiting list
  // Static scenery goes into the broadphase's static tree in blocks: the
  // block's leaves are built into a subtree top-down and hung under the root
  // in one step, instead of each finding its own way down the tree.
  std::vector<ColliderState*> block_;  // placed since the block opened, not yet in Bullet
  void closeBlock();
  // Hung blocks make a chain at the top of the tree: this rebuilds the top
  // over its largest pieces, so that casts do not go down every block.
  void tidyStaticTree();
  size_t blocksSinceTidy_ = 0;
  bool tidyOwed_ = false;  // one more item of integration work
  void buildShape(ColliderState& s);
  // A standalone Bullet object for the built shape, posed (not yet in the world).
  void makeObject(ColliderState& s);
  void place(ColliderState& s);
  // Registers joining_[begin, end) in order, as one block (scenery_intake.cpp).
  // A run is small enough that closing its block stays well inside what is
  // left of a frame's budget.
  static constexpr size_t kJoiningRun = 128;
  static constexpr size_t kFirstJoiningRun = 32;  // before a slice knows what one costs
  static constexpr size_t kDeadlineCheck = 8;
  // Registers joining_[begin, end) as one block, stopping early once the
  // budget's deadline has passed; returns where it stopped.
  size_t registerJoining(size_t begin, size_t end, const WorkBudget& budget);
  void unplace(ColliderState& s);
  void rebuildParts(BodyState& b);
  void syncBody(BodyState& b);
  void applySettings(BodyState& b);
  void massProps(BodyState& b);
  BodyState* bodyOf(const GameObject& o) const;
  std::shared_ptr<MeshData> meshData(const std::shared_ptr<const TriangleMesh>& mesh);
  void dispatchTriggers();
  // The collision pass's pair handler: a trigger pair of two primitives is
  // answered in closed form into primitiveTouches_, with no contact points;
  // every other pair goes to Bullet's own.
  static void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& d, const btDispatcherInfo& info);
  bool touchPrimitives(btBroadphasePair& pair);
  std::vector<TriggerPair> primitiveTouches_;  // of the last collision pass
  void deliver(const Handle<Collider>& self, const Handle<Collider>& other, bool enter);
  bool registered(const Handle<Collider>& h) const;

  std::vector<TriggerPair> touching_;  // announced pairs, sorted
  std::unordered_map<const TriangleMesh*, std::weak_ptr<MeshData>> meshes_;
  void syncWorldSettings();
  void syncObject(Transform& t);
  // Registered colliders and bodies per transform slot index: most moved
  // transforms (bones, the parts they carry) hold none, and the change log
  // passes them over without a look at them or their components.
  std::vector<uint32_t> holders_;
  void hold(uint32_t& holder, const Component& c);
  void release(uint32_t holder) {
    --holders_[holder];
    moved_.unwatch(holder);
    if (holder < soleOwner_.size()) soleOwner_[holder] = {};  // whatever is left is found the long way
  }
  // The state registered on a slot when it is the only one (most objects): a
  // moved object's collider or body found without a look at its components.
  struct SoleOwner {
    ColliderState* collider = nullptr;
    BodyState* body = nullptr;
  };
  std::vector<SoleOwner> soleOwner_;
  void own(uint32_t holder, SoleOwner owner);
  bool holds(uint32_t slot) const { return slot < holders_.size() && holders_[slot] != 0; }
  bool inWorld(const ColliderState& s) const { return s.object && s.object->getBroadphaseHandle(); }
  // Colliders, bodies and controllers moved by game code, animation or parents.
  TransformChangeLog::Reader moved_;
  // Moved colliders found alone on their objects, placed in a parallel pass:
  // each reads its transform, poses its Bullet object and works out its new
  // bounds; only the broadphase's tree, and the rare collider whose fields
  // changed too, are left to the calling thread.
  struct Move {
    ColliderState* state;
    Transform* transform;
    btBroadphaseProxy* proxy = nullptr;  // set when the bounds below are new
    btVector3 lo, hi;
    bool resync = false;  // scale changed: the whole sync, on the calling thread
  };
  std::vector<Move> moves_;
  void placeMoves();
  // One move's part of the parallel pass: touches only the move and its state.
  void placeMove(Move& m) const;
  // Whether the collider's fields still describe what was placed (syncCollider
  // does the work when they do not). Reads only: safe in a parallel pass.
  static bool fieldsAsPlaced(const ColliderState& s);
  std::vector<uint8_t> fieldsChanged_;  // by collider slot, for the step's comparison
  uint64_t matrixRevision_ = 0;
  // Collision passes so far. A trigger pair of primitives keeps the answer of
  // the pass that last tested it while neither side is posed again.
  uintptr_t passes_ = 0;
  size_t controllers_ = 0;  // registered character controllers
};

}  // namespace engine::detail
