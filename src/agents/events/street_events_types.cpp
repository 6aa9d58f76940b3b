/*
 * Makes the three street event components known to the engine by name, after registering the
 * agents' and scenes' types, so one call covers the whole set.
 */
#include "agents/events/street_events_types.h"

#include "agents/agents_types.h"
#include "agents/events/ne_football.h"
#include "agents/events/ne_police.h"
#include "agents/events/ne_school_running_action.h"
#include "platform/core/reflect_registry.h"
#include "scenes/scenes_types.h"

namespace amble {

void registerStreetEventsTypes() {
  registerAgentsTypes();
  registerScenesTypes();
  engine::registerComponent<NEFootball>("NEFootball");
  engine::registerComponent<NEPolice>("NEPolice");
  engine::registerComponent<NESchoolRunningAction>("NESchoolRunningAction");
}

}  // namespace amble
