#include "agents/ai_animator_system.h"

#include <algorithm>

#include "agents/agent_component.h"
#include "platform/anim/animator.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/jobs/jobs.h"
#include "platform/nav/nav_components.h"
#include "platform/render/render_module.h"
#include "platform/render/renderer.h"

namespace amble {
namespace {

// An agent's share is well under a microsecond: threads pay from some dozens.
constexpr size_t kAgentsPerBatch = 16;
constexpr engine::ParallelFrom kAgentThreadsFrom{64};

}  // namespace

bool AIAnimatorSystem::culls(float distance, float cameraDot) {
  if (distance > kAlwaysCulled) return true;
  return distance > kNeverCulled && cameraDot > kBehindCamera;
}

void AIAnimatorSystem::update() {
  // Culling switches animators and renderers: walk a copy, through handles.
  visiting_.assign(AIComponent::AIs.begin(), AIComponent::AIs.end());
  work_.assign(visiting_.size(), 0);
  engine::World& here = world();
  const float dt = here.time().deltaTime;
  // Only where something draws do the renderers' flags tell who was seen.
  const bool drawn = here.module<engine::RenderModule>() != nullptr;
  // The crowds' step has landed by now (at the latest before drawing), so the
  // agents are read side by side without waking navigation.
  engine::parallelFor(
      visiting_.size(), kAgentsPerBatch,
      [&](size_t i) {
        AIComponent* agent = visiting_[i].get();
        if (!agent || &agent->world() != &here || !agent->humanBody) return;
        uint8_t& work = work_[i];
        if (culls(agent->playerRelative.distance, agent->playerRelative.cameraDot)) {
          if (!agent->culled()) work = kCullOn;
          return;
        }
        // Its renderers were off last frame: nothing could have seen it yet.
        const bool seenKnown = drawn && !agent->culled();
        if (agent->culled()) work |= kCullOff;
        if (agent->playerControlled()) {
          work |= kPlayer;
        } else {
          work |= animateTownsperson(*agent, dt);
          work |= restUnseen(*agent, seenKnown);
        }
      },
      kAgentThreadsFrom);

  for (size_t i = 0; i < visiting_.size(); ++i) {
    const uint8_t work = work_[i];
    if (work == 0) continue;
    AIComponent* agent = visiting_[i].get();
    if (!agent) continue;  // taken down by an earlier one's switch
    if (work & kCullOn) agent->CullingOn();
    if (work & kCullOff) agent->CullingOff();
    if (work & kPlayer) animatePlayer(*agent);
    if (work & kGait) setGait(*agent);
    if (work & kPutBody) {
      engine::NavMeshAgent* nav = agent->navigation.agent.get();
      if (nav && nav->isActiveAndEnabled()) agent->transform().setPosition(nav->nextPosition());
    }
  }
}

uint8_t AIAnimatorSystem::restUnseen(AIComponent& agent, bool seenKnown) {
  engine::Animator* anim = agent.humanBody->anim.get();
  if (!anim) return 0;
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
  return seen ? 0 : kPutBody;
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

uint8_t AIAnimatorSystem::animateTownsperson(AIComponent& agent, float dt) {
  engine::NavMeshAgent* nav = agent.navigation.agent.get();
  if (!nav || !nav->isActiveAndEnabled()) return 0;
  const engine::Transform& t = agent.transform();
  // The crowd steps after this pass and the body mover then puts the body on
  // the agent: where the agent goes next is one frame of its velocity on.
  const engine::Vector3 next = nav->nextPosition() + nav->velocity() * dt;
  const engine::Vector3 offset = next - t.position();
  const engine::Quaternion facing = t.rotation();  // once, for both axes
  engine::Vector2 direction(glm::dot(offset, engine::rightOf(facing)), glm::dot(offset, engine::forwardOf(facing)));
  const float length = glm::length(direction);
  direction = length > kTiny ? direction / length : engine::Vector2(0);
  const float blend = std::clamp(std::min(1.f, dt / kSmoothing), 0.f, 1.f);
  agent.smootDeltaPosition += (direction - agent.smootDeltaPosition) * blend;
  if (dt > kTiny) agent.velocity = agent.smootDeltaPosition / dt;
  const bool moving = glm::length(agent.velocity) > kMovingSpeed && nav->remainingDistance() > nav->radius;
  agent.humanBody->isMoving = moving;
  engine::Animator* anim = agent.humanBody->anim.get();
  if (!anim) return 0;
  const bool runner = nav->speed >= kRunningSpeed;
  // By index, which logs nothing; a missing parameter is the frame thread's to report.
  const bool set = anim->setBoolAt(anim->parameterIndex("isRunning"), runner && moving) &&
                   anim->setBoolAt(anim->parameterIndex("isWalking"), !runner && moving);
  return set ? 0 : kGait;
}

void AIAnimatorSystem::setGait(AIComponent& agent) {
  const engine::NavMeshAgent* nav = agent.navigation.agent.get();
  engine::Animator* anim = agent.humanBody ? agent.humanBody->anim.get() : nullptr;
  if (!nav || !anim) return;
  const bool moving = agent.humanBody->isMoving;
  const bool runner = nav->speed >= kRunningSpeed;
  anim->setBool("isRunning", runner && moving);
  anim->setBool("isWalking", !runner && moving);
}

}  // namespace amble
