#include "agents/ai_animator_system.h"

#include <algorithm>

#include "agents/agent_component.h"
#include "platform/anim/animator.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/nav/nav_components.h"
#include "platform/render/render_module.h"
#include "platform/render/renderer.h"

namespace amble {

bool AIAnimatorSystem::culls(float distance, float cameraDot) {
  if (distance > kAlwaysCulled) return true;
  return distance > kNeverCulled && cameraDot > kBehindCamera;
}

void AIAnimatorSystem::update() {
  // Culling switches animators and renderers: walk a copy, through handles.
  visiting_.assign(AIComponent::AIs.begin(), AIComponent::AIs.end());
  engine::World& here = world();
  const float dt = here.time().deltaTime;
  // Only where something draws do the renderers' flags tell who was seen.
  const bool drawn = here.module<engine::RenderModule>() != nullptr;
  for (const engine::Handle<AIComponent>& h : visiting_) {
    AIComponent* agent = h.get();
    if (!agent || &agent->world() != &here || !agent->humanBody) continue;
    if (culls(agent->playerRelative.distance, agent->playerRelative.cameraDot)) {
      agent->CullingOn();
      continue;
    }
    // Its renderers were off last frame: nothing could have seen it yet.
    const bool seenKnown = drawn && !agent->culled();
    agent->CullingOff();
    if (agent->playerControlled()) {
      animatePlayer(*agent);
    } else {
      animateTownsperson(*agent, dt);
      restUnseen(*agent, seenKnown);
    }
  }
}

void AIAnimatorSystem::restUnseen(AIComponent& agent, bool seenKnown) {
  engine::Animator* anim = agent.humanBody->anim.get();
  if (!anim) return;
  bool seen = !seenKnown;
  for (const auto& r : agent.renderers) {
    const engine::Renderer* renderer = r.get();
    seen = seen || (renderer && renderer->isVisible());
  }
  // Out of every camera's view a townsperson's animator rests: it costs its
  // culling test and poses nothing. Its body keeps up with its navigation
  // agent meanwhile, as the body mover would, so that it is where it should
  // be when it comes into view.
  anim->cullingMode = engine::AnimatorCullingMode::cullCompletely;
  anim->visible = seen;
  engine::NavMeshAgent* nav = agent.navigation.agent.get();
  if (!seen && nav && nav->isActiveAndEnabled()) agent.transform().setPosition(nav->nextPosition());
}

void AIAnimatorSystem::animatePlayer(AIComponent& agent) {
  const HumanoidCharacter& body = *agent.humanBody;
  engine::Animator* anim = body.anim.get();
  if (!anim) return;
  anim->setBool("isGrounded", body.isGrounded);
  anim->setBool("isSitting", body.isSitting);
  // Without a navigation agent the player counts as a walker.
  const engine::NavMeshAgent* nav = agent.navigation.agent.get();
  const float speed = nav ? nav->speed : 0.f;
  const bool walking = body.isMoving && speed < kRunningSpeed;
  const bool running = body.isMoving && !walking && speed < kPlayerNoGait;
  anim->setBool("isWalking", walking);
  anim->setBool("isRunning", running);
}

void AIAnimatorSystem::animateTownsperson(AIComponent& agent, float dt) {
  engine::NavMeshAgent* nav = agent.navigation.agent.get();
  if (!nav || !nav->isActiveAndEnabled()) return;
  const engine::Transform& t = agent.transform();
  // The crowd steps after this pass and the body mover then puts the body on
  // the agent: where the agent goes next is one frame of its velocity on.
  const engine::Vector3 next = nav->nextPosition() + nav->velocity() * dt;
  const engine::Vector3 offset = next - t.position();
  engine::Vector2 direction(glm::dot(offset, t.right()), glm::dot(offset, t.forward()));
  const float length = glm::length(direction);
  direction = length > kTiny ? direction / length : engine::Vector2(0);
  const float blend = std::clamp(std::min(1.f, dt / kSmoothing), 0.f, 1.f);
  agent.smootDeltaPosition += (direction - agent.smootDeltaPosition) * blend;
  if (dt > kTiny) agent.velocity = agent.smootDeltaPosition / dt;
  const bool moving = glm::length(agent.velocity) > kMovingSpeed && nav->remainingDistance() > nav->radius;
  agent.humanBody->isMoving = moving;
  engine::Animator* anim = agent.humanBody->anim.get();
  if (!anim) return;
  const bool runner = nav->speed >= kRunningSpeed;
  anim->setBool("isRunning", runner && moving);
  anim->setBool("isWalking", !runner && moving);
}

}  // namespace amble
