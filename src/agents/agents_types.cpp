/*
 * Enters the agents' components and records in the reflection registry under string names, after
 * the frame, navigation, physics, animation and scene types, so one call covers them all.
 */
#include "agents/agents_types.h"

#include "agents/agent_component.h"
#include "agents/agent_type.h"
#include "agents/ai_animator_system.h"
#include "agents/distance_jobs.h"
#include "agents/test_actors.h"
#include "agents/townsfolk.h"
#include "frame/frame_types.h"
#include "platform/anim/anim_types.h"
#include "platform/core/reflect_registry.h"
#include "platform/nav/nav_types.h"
#include "platform/physics/physics_types.h"
#include "platform/scene/scene_types.h"

namespace amble {

void registerAgentsTypes() {
  registerFrameTypes();
  engine::registerNavTypes();
  engine::registerPhysicsTypes();
  engine::registerAnimTypes();
  engine::registerSceneTypes();
  engine::registerComponent<AIComponent>("AIComponent");
  engine::registerComponent<OnAnMove>("OnAnMove");
  // AIComponent's type and action.state point to polymorphic records, not components, so these are
  // named apart, each under its base: Citizen under AgentType, iAgentWandererSystem under
  // AgentActionBehaviour.
  registerAgentRecordClasses();
  engine::registerComponent<AIAnimatorSystem>("AIAnimatorSystem");
  engine::registerComponent<AgentTypeBehaviourSystem>("AgentTypeBehaviourSystem");
  // The string is a separate literal that repeats the class's spelling; renaming the class alone
  // leaves the registered name unchanged.
  engine::registerComponent<PlayerPostitionRelativeSystem>("PlayerPostitionRelativeSystem");
  engine::registerComponent<DistanceSystem>("DistanceSystem");
  engine::registerComponent<CheckDistanceObject>("CheckDistanceObject");
  engine::registerComponent<RandomPosition>("RandomPosition");
  engine::registerComponent<testcube>("testcube");
  engine::registerComponent<Townsfolk>("Townsfolk");
}

}  // namespace amble
