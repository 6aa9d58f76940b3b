/*
 * Looks up each listed system name in the type registry when the component starts, and adds the
 * types it finds to its own object in list order.
 */
#include "frame/systems_container.h"

#include <string>

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/reflect_registry.h"

namespace amble {

const std::array<std::string_view, 10>& SystemContainter::systemNames() {
  static const std::array<std::string_view, 10> names = {
      "PlayerMovementSystem",          "GraphicRaycasterSystem", "ObjectActivateSystem",
      "PhysicsRaycasterSystem",        "LazyBodySynchroniaztionSystem", "LazyCameraHeadSystem",
      "GameSettingsSystem",            "AIAnimatorSystem",       "AgentTypeBehaviourSystem",
      "PlayerPostitionRelativeSystem",
  };
  return names;
}

void SystemContainter::start() {
  for (std::string_view name : systemNames()) {
    const engine::ComponentType* type = engine::TypeRegistry::instance().find(name);
    // A type registered without a create function counts as missing; the loop goes on, so one gap
    // does not stop the later systems.
    if (!type || !type->create) {
      engine::log("SystemContainter: no system named " + std::string(name));
      continue;
    }
    gameObject().addComponent(*type);
  }
}

}  // namespace amble
