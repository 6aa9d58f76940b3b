#pragma once
// What the self-contained controllers share: the gaze highlight, the ground
// probe, the crosshair point, the body-and-head turn, the button state and the
// interaction sound.
#include <cstdint>
#include <vector>

#include "platform/core/handle.h"
#include "platform/math/math.h"
#include "platform/ui/event_system.h"

namespace engine {
class Camera;
class GameObject;
class Renderer;
class Rigidbody;
class Transform;
class World;
struct Shader;
}  // namespace engine

namespace amble::VR {

inline constexpr int kPlayerLayer = 9;             // the controllers put their player here
inline constexpr int kGroundProbeIgnoredLayer = 10;  // the ground probe passes through it
inline constexpr uint32_t kGroundProbeLayers = ~(1u << kGroundProbeIgnoredLayer);
inline constexpr float kViewRayReach = 1.5f;       // metres, to tagged objects
inline constexpr float kInterfaceReach = 2.5f;     // metres, player to a "WorldUI" element
inline constexpr float kTurnRate = 20;             // per second: the share of the body-head gap closed
// The ground probe reaches this far below the feet, so that a body resting on
// its contact margin still counts as standing.
inline constexpr float kGroundAllowance = 0.05f;   // metres

// Tagged objects lit by the gaze. Each keeps the shader its renderer's first
// material had before, which restoreAll puts back.
class Highlight {
 public:
  // Lights `object`'s renderer with `shader` unless it is already lit.
  void add(engine::GameObject& object, const engine::Shader& shader);
  void restoreAll();
  bool empty() const { return lit_.empty(); }
  size_t size() const { return lit_.size(); }

 private:
  struct Lit {
    engine::Handle<engine::GameObject> object;
    engine::Handle<engine::Renderer> renderer;
    const engine::Shader* previous;
  };
  std::vector<Lit> lit_;
};

// A ray straight down from `startHeight` above `player`'s position, `length`
// long, against `layers`; on a hit the player stands on the hit point.
bool probeGround(engine::Transform& player, float startHeight, float length, uint32_t layers);

// The crosshair point on `camera`'s image, (w div 2 − size div 4, size div 2 + h div 2).
engine::Vector3 crosshairPoint(const engine::Camera& camera, int size);

// Body and head turn towards each other by dt × kTurnRate of their gap: the
// body's yaw towards the head's plus headOffset (180 when the body's forward
// faces away from the head, 0 when it faces with it), the head's yaw back
// towards the new body yaw plus headOffset. The body stays level.
void turnBodyAndHead(engine::Transform& body, engine::Transform& head, float dt, float headOffset);

// A walker's rigid body of `mass`: it does not spin or tumble (a large angular
// drag, turned only about y) and comes to rest soon after a push.
void keepUpright(engine::Rigidbody& body, float mass);

// Any key or button held / gone down in this frame.
bool buttonHeld(const engine::World& world);
bool buttonDown(const engine::World& world);
void lockCursor(engine::World& world);

// The walkers whose head follows the main camera need the display layer to turn
// that camera in flat play too. Returns whether this call switched it on, so
// that only the one who did switches it off again (the camera rig does the same).
bool holdFlatHeadTracking(engine::World& world);
void releaseFlatHeadTracking(engine::World& world, bool held);

// The interaction sound of the registry's sound manager, when there is one.
void playInteract();

// The interface elements under `point`, front-most first.
void raycastInterface(engine::World& world, const engine::PointerEventData& pointer,
                      std::vector<engine::RaycastResult>& results);
// Whether `object` is a "WorldUI" element within kInterfaceReach of `from`.
bool nearWorldUi(const engine::GameObject& object, engine::Vector3 from);
// The interface's selection, when there is an event system.
void select(engine::GameObject* object);

}  // namespace amble::VR
