// Per-frame systems whose work belongs to other parts of the game. Each is
// registered here under its name so that SystemContainter attaches the full
// set; the part that implements one deletes its stand-in from this file and
// registers the real system under the same name.
#include "platform/core/component.h"
#include "platform/core/reflect.h"

namespace amble {
namespace {

// Walks the player forward while the button is held.
class PlayerMovementSystem final : public engine::Component {};
// Clicks world-space interface buttons the player looks at.
class GraphicRaycasterSystem final : public engine::Component {};
// Activates the pointed object when the button is held.
class ObjectActivateSystem final : public engine::Component {};
// Casts the view ray and keeps what it hits.
class PhysicsRaycasterSystem final : public engine::Component {};
// Turns the player's body lazily after the head.
class LazyBodySynchroniaztionSystem final : public engine::Component {};
// Places the camera rig at the head, after all per-frame work.
class LazyCameraHeadSystem final : public engine::Component {};
// Culls far agents and drives the visible ones' animations.
class AIAnimatorSystem final : public engine::Component {};
// Steps every agent's type behaviour.
class AgentTypeBehaviourSystem final : public engine::Component {};
// Works out every agent's distance and facing relative to the player.
class PlayerPostitionRelativeSystem final : public engine::Component {};

const engine::Register<PlayerMovementSystem> r1("PlayerMovementSystem");
const engine::Register<GraphicRaycasterSystem> r2("GraphicRaycasterSystem");
const engine::Register<ObjectActivateSystem> r3("ObjectActivateSystem");
const engine::Register<PhysicsRaycasterSystem> r4("PhysicsRaycasterSystem");
const engine::Register<LazyBodySynchroniaztionSystem> r5("LazyBodySynchroniaztionSystem");
const engine::Register<LazyCameraHeadSystem> r6("LazyCameraHeadSystem");
const engine::Register<AIAnimatorSystem> r8("AIAnimatorSystem");
const engine::Register<AgentTypeBehaviourSystem> r9("AgentTypeBehaviourSystem");
const engine::Register<PlayerPostitionRelativeSystem> r10("PlayerPostitionRelativeSystem");

}  // namespace
}  // namespace amble
