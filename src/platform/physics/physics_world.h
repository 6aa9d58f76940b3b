#pragma once
// Physics on Bullet: colliders, trigger volumes, rigid bodies, character
// controllers, ray and line casts. The game adds one PhysicsWorld to its World:
//
//   world.addModule<PhysicsWorld>();
//
// Colliders, rigid bodies and controllers find it with world().module<PhysicsWorld>();
// without one they stay inert (controllers do not move, forces are dropped).
// Components already enabled when it is added join at once.
//
// Each physics step, after the components' fixedUpdate:
//   1. colliders and bodies whose transforms changed (moved or teleported by
//      game code, by a parent, by re-parenting or by animation) read their
//      placement and scale, and every collider's fields are compared;
//   2. Bullet steps the rigid bodies;
//   3. dynamic bodies write their poses back to their transforms;
//   4. trigger enter/exit callbacks go out, once per pair, to the enabled
//      components of both objects.
//
// Who meets whom (and the layer matrix of PhysicsSettings must allow it):
//   - solid colliders push each other only when one side is a dynamic Rigidbody;
//   - a trigger reports another collider only when one of the two belongs to a
//     Rigidbody (kinematic too) or is a CharacterController: static scenery never
//     fires triggers, so a trigger volume may overlap walls and floors freely;
//   - a collider that is disabled or destroyed while overlapping sends
//     onTriggerExit to the colliders it overlapped as soon as that takes effect
//     (its onDisable); its own object gets nothing.
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "platform/core/handle.h"
#include "platform/core/object.h"
#include "platform/core/world.h"
#include "platform/math/math.h"

namespace engine {

class Collider;
class GameObject;
class Transform;

namespace detail {
class PhysicsImpl;
}

inline constexpr int kIgnoreRaycastLayer = 2;
inline constexpr uint32_t kAllLayers = 0xFFFFFFFFu;
// Every layer but "Ignore Raycast".
inline constexpr uint32_t kDefaultRaycastLayers = kAllLayers & ~(1u << kIgnoreRaycastLayer);
inline constexpr uint32_t layerBit(int layer) { return 1u << (layer & 31); }
inline constexpr float kInfiniteDistance = std::numeric_limits<float>::infinity();

// Whether a cast reports trigger volumes.
enum class QueryTriggers { useGlobal, ignore, collide };

struct PhysicsSettings {
  Vector3 gravity{0, -9.81f, 0};    // metres per second squared
  bool queriesHitTriggers = true;   // casts report trigger volumes unless the call says otherwise
  bool queriesHitBackfaces = false; // casts report mesh triangles seen from behind
  // Casts and controller moves first bring colliders up to date with the
  // transforms that changed since (physics steps always do); that costs what
  // moved, not what exists. Field changes wait for the next step or for
  // syncTransforms(), which brings everything up to date on demand.
  bool autoSyncTransforms = true;

  // The layer collision matrix; every pair of layers collides until told otherwise.
  void setLayersCollide(int a, int b, bool collide);
  bool layersCollide(int a, int b) const { return (matrix_[a & 31] >> (b & 31)) & 1u; }
  uint64_t matrixRevision() const { return revision_; }

 private:
  static constexpr std::array<uint32_t, 32> allLayers() {
    std::array<uint32_t, 32> m{};
    for (auto& row : m) row = kAllLayers;
    return m;
  }
  std::array<uint32_t, 32> matrix_ = allLayers();
  uint64_t revision_ = 0;
};

// What a cast found. `collider` is empty when nothing was hit, and reads empty
// once the collider is destroyed, so a hit may be kept across frames.
struct RaycastHit {
  Handle<Collider> collider;
  Vector3 point{0};   // world
  Vector3 normal{0};  // world, unit, facing the ray
  float distance = 0; // metres from the origin along the ray

  explicit operator bool() const { return collider.alive(); }
  GameObject* gameObject() const;
  Transform* transform() const;
};

class PhysicsWorld final : public WorldModule {
 public:
  // For World::addModule: serves the world being built (World::current()).
  PhysicsWorld();
  explicit PhysicsWorld(World& world);
  ~PhysicsWorld() override;
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  PhysicsSettings& settings();
  const PhysicsSettings& settings() const;

  // The nearest collider along the ray within maxDistance metres. A ray that
  // starts inside a convex collider does not report that collider.
  RaycastHit raycast(Vector3 origin, Vector3 direction, float maxDistance = kInfiniteDistance,
                     uint32_t layerMask = kDefaultRaycastLayers, QueryTriggers triggers = QueryTriggers::useGlobal);
  // Every collider along the ray, one hit each, nearest first.
  std::vector<RaycastHit> raycastAll(Vector3 origin, Vector3 direction, float maxDistance = kInfiniteDistance,
                                     uint32_t layerMask = kDefaultRaycastLayers,
                                     QueryTriggers triggers = QueryTriggers::useGlobal);
  // The first collider on the segment from start to end.
  RaycastHit linecast(Vector3 start, Vector3 end, uint32_t layerMask = kDefaultRaycastLayers,
                      QueryTriggers triggers = QueryTriggers::useGlobal);

  // Brings every collider and body up to date with its transform and fields now.
  void syncTransforms();

  // Colliders without a rigid body wait after they are enabled and go into
  // Bullet together before the next cast, controller move or step (trigger
  // pairs are found as they go in, as for any collider). A loader that wants
  // that cost inside its own time budget puts them in with addWaitingColliders().
  size_t waitingColliderCount() const;  // counting any that went away while waiting
  void addWaitingColliders();

  // Static colliders of a scene still joining the world (Scene::isLoaded
  // false) are not even registered when enabled: casts and moves do not see
  // them until the scene's streamer puts them in, a slice a frame, through
  // integrate(). Colliders of bodies and controllers go in at once.
  size_t pendingIntegration() const override;
  size_t integrate(World& world, const WorkBudget& budget) override;

  size_t colliderCount() const;  // enabled colliders on active objects
  size_t bodyCount() const;      // enabled rigid bodies on active objects

  void fixedStep(World& world, float dt) override;
  void shutdown(World& world) override;

 private:
  friend class Collider;
  friend class Rigidbody;
  friend class CharacterController;
  detail::PhysicsImpl& impl() { return *impl_; }
  std::unique_ptr<detail::PhysicsImpl> impl_;
};

}  // namespace engine
