// Per-frame systems whose work belongs to other parts of the game. Each is
// registered here under its name so that SystemContainter attaches the full
// set; the part that implements one deletes its stand-in from this file and
// registers the real system under the same name.
#include "platform/core/component.h"
#include "platform/core/reflect.h"

namespace amble {
namespace {

// Culls far agents and drives the visible ones' animations.
class AIAnimatorSystem final : public engine::Component {};
// Steps every agent's type behaviour.
class AgentTypeBehaviourSystem final : public engine::Component {};
// Works out every agent's distance and facing relative to the player.
class PlayerPostitionRelativeSystem final : public engine::Component {};

const engine::Register<AIAnimatorSystem> r8("AIAnimatorSystem");
const engine::Register<AgentTypeBehaviourSystem> r9("AgentTypeBehaviourSystem");
const engine::Register<PlayerPostitionRelativeSystem> r10("PlayerPostitionRelativeSystem");

}  // namespace
}  // namespace amble
