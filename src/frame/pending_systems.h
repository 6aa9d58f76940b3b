// Per-frame systems whose work belongs to other parts of the game. Each is
// registered under its name (frame_types.cpp) so that SystemContainter attaches
// the full set; the part that implements one deletes its stand-in from this
// file and registers the real system under the same name.
#pragma once
#include "platform/core/component.h"

namespace amble {

// Culls far agents and drives the visible ones' animations.
class AIAnimatorSystem final : public engine::Component {};
// Steps every agent's type behaviour.
class AgentTypeBehaviourSystem final : public engine::Component {};

}  // namespace amble
