#pragma once
// Numbered portals: an agent walking into one is moved to the exit of the
// portal its toPortalNumber names. For the player a move also saves the game,
// holds the loading gate up for a second and re-applies the clock's lighting;
// a townsperson is warped and keeps walking to where it was going.
//
// The portals of a world are found by number in its PortalRegistry. A portal
// whose object is gone counts as absent, and a new portal with a taken
// number takes the slot over, so portals of unloaded scenes are never used.
#include <cstdint>
#include <unordered_map>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"
#include "platform/core/world.h"

namespace engine {
class NavMeshLink;
class Transform;
}  // namespace engine

namespace amble {

class AIComponent;
class Portal;

// One portal per number, per world. Ask for it (of) when the world is made:
// modules must not be added while the world steps them. A world without one
// gets it when its first portal or scene controller starts.
//
// It also carries the dialogue's travel: on "LOADLEVEL" it moves the player
// character to the exit of the bridge's travelLevel.
class PortalRegistry final : public engine::WorldModule {
 public:
  explicit PortalRegistry(engine::World& world);
  ~PortalRegistry() override;
  PortalRegistry(const PortalRegistry&) = delete;
  PortalRegistry& operator=(const PortalRegistry&) = delete;

  static PortalRegistry& of(engine::World& world);
  static PortalRegistry* find(const engine::World& world) { return world.module<PortalRegistry>(); }

  // The live portal with that number, or null.
  Portal* portal(int number) const;
  // `portal` takes the slot of its number, from any earlier holder.
  void enter(Portal& portal);
  // Frees the slot only if `portal` still holds it.
  void leave(const Portal& portal);
  size_t size() const;  // live portals

 private:
  engine::World& world_;
  engine::ListenerId travelListener_ = 0;
  std::unordered_map<int32_t, engine::Handle<Portal>> slots_;
};

class Portal final : public engine::Component {
 public:
  bool portalActive = true;   // moves agents that enter it; off: its light beam is off too
  int32_t portalNumber = 0;   // its slot in the registry
  int32_t toPortalNumber = 0;  // the portal whose exit an entering agent is moved to
  engine::Handle<engine::Transform> portalExit;  // where agents arrive at this portal
  engine::Handle<engine::NavMeshLink> offmesh;   // the link on this object, from here to the exit

  // Moves `agent` to the exit of portal `to` when `portalActive` is true. The
  // player is placed there with its facing kept (saved first; the gate goes up
  // for one second and the lighting is re-applied, also when no portal `to`
  // exists, which logs "Portal doesn't exist"). Another agent is warped there
  // and re-pathed to the destination it had; with no portal `to` it stays put.
  static void Teleport(engine::World& world, int to, AIComponent& agent, bool portalActive);

  static constexpr const char* kMissingPortalLog = "Portal doesn't exist";

  static void describe(engine::Describe<Portal>& d);

  void onTriggerEnter(engine::Collider& other) override;

 protected:
  void awake() override;
  void start() override;
  void onDestroy() override;

 private:
  bool registered_ = false;
  void enterRegistry();
};

}  // namespace amble
