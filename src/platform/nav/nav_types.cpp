/*
 * Registers the navigation enums and components with the reflection registry under fixed names,
 * pairing the text of each enum value with its number, so these lists must follow the enum
 * declarations.
 */
#include "platform/nav/nav_types.h"

#include "platform/core/reflect_registry.h"
#include "platform/nav/nav_components.h"

namespace engine {

void registerNavTypes() {
  registerEnum<NavSourceShape>("NavSourceShape", {{"box", 0}, {"mesh", 1}});
  registerEnum<ObstacleAvoidance>("ObstacleAvoidanceType",
                                {{"none", 0}, {"low", 1}, {"medium", 2}, {"good", 3}, {"high", 4}});
  registerComponent<NavMeshSource>("NavMeshSource");
  registerComponent<NavMeshAgent>("NavMeshAgent");
  registerComponent<NavMeshLink>("NavMeshLink");
  registerComponent<OffMeshLink>("OffMeshLink");
}

}  // namespace engine
