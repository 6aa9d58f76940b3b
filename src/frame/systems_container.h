#pragma once
// Attaches the ten per-frame systems to its own object before its first frame,
// in this order (the sixth runs after all per-frame work):
//   PlayerMovementSystem, GraphicRaycasterSystem, ObjectActivateSystem,
//   PhysicsRaycasterSystem, LazyBodySynchroniaztionSystem, LazyCameraHeadSystem,
//   GameSettingsSystem, AIAnimatorSystem, AgentTypeBehaviourSystem,
//   PlayerPostitionRelativeSystem.
// Systems are found by their registered names, so each can live with the part
// of the game it serves; a name nobody registered is logged and skipped.
#include <array>
#include <string_view>

#include "platform/core/component.h"

namespace amble {

class SystemContainter final : public engine::Component {
 public:
  static const std::array<std::string_view, 10>& systemNames();

 protected:
  void start() override;
};

}  // namespace amble
