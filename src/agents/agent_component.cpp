/*
 * Ties a character's body to its animator, navigation agent and controller, and decides who moves
 * it. awake has to run first: it creates humanBody, which restrict and both GoTo calls use
 * unchecked, and attaches OnAnMove to the animator's object. The agent only works out a path;
 * OnAnMove then copies the agent's next position to the body unless the player is in control. The
 * list of bodies, the player's handle and the head camera are static, so all characters share
 * them.
 */
#include "agents/agent_component.h"

#include <algorithm>

#include "agents/agent_type.h"

#include "frame/flowchart_synchornizer.h"
#include "frame/managers.h"
#include "platform/anim/animator.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/flowchart/dialog.h"
#include "platform/nav/nav_components.h"
#include "platform/physics/character_controller.h"
#include "platform/render/renderer.h"
#include "world/audio_events_manager.h"
#include "platform/core/reflect_registry.h"

namespace amble {

// Filled in awake and emptied in onDestroy, so the order is that of waking.
std::vector<engine::Handle<AIComponent>> AIComponent::AIs;
// Losing control does not clear this handle; ask the body's playerControlled() whether the player
// still drives it.
engine::Handle<AIComponent> AIComponent::playerCharacter;

// Reads anim, which must be set before the call. Without an animator the bone handles keep the
// values they had.
void HumanoidCharacter::LockBones() {
  engine::Animator* a = anim.get();
  if (!a) return;
  using B = engine::HumanBodyBones;
  head = a->getBoneTransform(B::Head);
  neck = a->getBoneTransform(B::Neck);
  lefteye = a->getBoneTransform(B::LeftEye);
  righteye = a->getBoneTransform(B::RightEye);
  chest = a->getBoneTransform(B::Chest);
  righthandObject = a->getBoneTransform(B::RightHand);
  lefthandObject = a->getBoneTransform(B::LeftHand);
}

void AIComponent::playerControlled(bool value) {
  if (value) {
    // A repeated call changes nothing, so playerCharacter is not written again and "Disabled" is
    // logged only on a real change.
    if (_isPlayer) return;
    _isPlayer = true;
    playerCharacter = this;
  } else if (_isPlayer) {
    // playerCharacter keeps naming this body until another one takes over.
    _isPlayer = false;
    engine::log("Disabled");
  }
}

void AIComponent::awake() {
  AIs.emplace_back(this);
  // playerControlled(true) points playerCharacter at this body, which the log line then
  // dereferences, so the two must stay in this order.
  if (TurnOnStart) {
    playerControlled(true);
    engine::log(playerCharacter->gameObject().name);
  }
  thisCharacter = getComponent<engine::Character>();
  humanAnimator = gameObject().getComponentInChildren<engine::Animator>(true);
  humanBody = std::make_unique<HumanoidCharacter>();
  // The animator is handed over before LockBones, which would otherwise find none and leave the
  // bones unset.
  humanBody->anim = humanAnimator;
  humanBody->LockBones();
  chController = getComponent<engine::CharacterController>();
  // Starts from an empty list so that no renderer is held twice; culling works from this list, and
  // renderers added to the body later are not in it.
  renderers.clear();
  for (engine::Renderer* r : gameObject().getComponentsInChildren<engine::Renderer>(true)) renderers.emplace_back(r);
  engine::GameObject& rigsObject = world().createObject("rigs", &transform());
  rigs = &rigsObject.transform();
  if (engine::Animator* a = humanAnimator.get()) {
    // Added only when missing: a second OnAnMove would copy the position again and double the step
    // sounds' handlers.
    if (!a->getComponent<OnAnMove>()) a->gameObject().addComponent<OnAnMove>();
  }
  engine::NavMeshAgent* nav = getComponent<engine::NavMeshAgent>();
  navigation.agent = nav;
  // The body is moved by OnAnMove or by the player movement, never by the agent itself.
  if (nav) nav->updatePosition = false;
  // Controller and agent get the same radius, so the width that collides is the width paths are
  // planned for.
  if (engine::CharacterController* c = chController.get()) c->radius = 0.3f;
  if (nav) nav->radius = 0.3f;
}

void AIComponent::start() {
  // Without a bridge at this moment the body is simply not listed, which onDestroy allows for.
  if (FlowchartSynchornizer* bridge = FlowchartSynchornizer::S.get()) bridge->Characters.emplace_back(this);
}

// Undoes awake and start. Each entry is looked up before it is erased, because a body may go
// before start has listed it, and erasing the end iterator is undefined.
void AIComponent::onDestroy() {
  engine::Handle<AIComponent> self(this);
  auto it = std::find(AIs.begin(), AIs.end(), self);
  if (it != AIs.end()) AIs.erase(it);
  if (FlowchartSynchornizer* bridge = FlowchartSynchornizer::S.get()) {
    auto& list = bridge->Characters;
    auto c = std::find(list.begin(), list.end(), self);
    if (c != list.end()) list.erase(c);
  }
}

// Puts the body under the agent's orders. Control has to be taken from the player because OnAnMove
// does not move a body that is player controlled.
void AIComponent::restrict() {
  humanBody->isMoving = true;
  humanBody->isResticted = true;
  if (gameObject().compareTag("Player")) playerControlled(false);
}

// The rotation is ignored. The body is restricted even when the agent is missing or off the mesh,
// in which case destination and speed stay as they were.
void AIComponent::GoTo(engine::Vector3 position, engine::Quaternion /*rotation*/, float speed) {
  restrict();
  engine::NavMeshAgent* nav = navigation.agent.get();
  if (nav && nav->isOnNavMesh()) {
    nav->setDestination(position);
    nav->speed = speed;
  }
}

// The target's position is read once, so a target that walks on afterwards is not followed.
void AIComponent::GoTo(engine::GameObject& target, float speed) {
  restrict();
  if (engine::NavMeshAgent* nav = navigation.agent.get()) {
    nav->setDestination(target.transform().position());
    nav->speed = speed;
  }
}

// The flag makes repeated calls harmless. No earlier state is remembered: CullingOff enables
// whatever is in the list, including a renderer that was disabled before culling began.
void AIComponent::CullingOn() {
  if (_Culling) return;
  for (auto& r : renderers) {
    // The list was gathered in awake, so a handle may no longer lead to a renderer.
    if (engine::Renderer* renderer = r.get()) renderer->setEnabled(false);
  }
  if (engine::Animator* a = humanAnimator.get()) a->setEnabled(false);
  _Culling = true;
}

void AIComponent::CullingOff() {
  if (!_Culling) return;
  for (auto& r : renderers) {
    if (engine::Renderer* renderer = r.get()) renderer->setEnabled(true);
  }
  if (engine::Animator* a = humanAnimator.get()) a->setEnabled(true);
  _Culling = false;
}

// Lets a faster walker push a slower one aside. Nothing happens if the other object is no
// character, has no body yet or is kinematic, or if either side lacks an agent.
void AIComponent::onControllerColliderHit(const engine::ControllerColliderHit& hit) {
  AIComponent* other = hit.gameObject().getComponent<AIComponent>();
  if (!other || other == this || !other->humanBody || other->humanBody->isKinematic) return;
  engine::NavMeshAgent* mine = navigation.agent.get();
  engine::NavMeshAgent* theirs = other->navigation.agent.get();
  if (!mine || !theirs) return;
  // Strictly slower, so two agents of equal speed do not push each other.
  if (theirs->speed < mine->speed) {
    engine::Vector3 away = other->transform().position() - transform().position();
    // The offset is not normalised, so its length counts. Bodies 0.6 apart with a frame of 0.02
    // give 0.6 * 0.02 * 3 = 0.036 of movement; scaling by deltaTime keeps the push from depending
    // on the frame rate.
    theirs->move(away * world().time().deltaTime * 3.0f);
  }
}

void HumanoidCharacter::describe(engine::Describe<HumanoidCharacter>& d) {
  d.field("isResticted", &HumanoidCharacter::isResticted)
      .field("isRecentering", &HumanoidCharacter::isRecentering)
      .field("isBodySync", &HumanoidCharacter::isBodySync)
      .field("syncingSpeed", &HumanoidCharacter::syncingSpeed)
      .field("isKinematic", &HumanoidCharacter::isKinematic)
      .field("isSitting", &HumanoidCharacter::isSitting)
      .field("isMoving", &HumanoidCharacter::isMoving)
      .field("isGrounded", &HumanoidCharacter::isGrounded)
      .field("isTalking", &HumanoidCharacter::isTalking)
      .field("anim", &HumanoidCharacter::anim);
}

void AgentNaviagion::describe(engine::Describe<AgentNaviagion>& d) {
  d.field("agent", &AgentNaviagion::agent).field("target", &AgentNaviagion::target);
}

void AgentAction::describe(engine::Describe<AgentAction>& d) {
  d.field("target", &AgentAction::target).field("state", &AgentAction::state);
}

void AgentIntents::describe(engine::Describe<AgentIntents>& d) {
  d.field("hearFire", &AgentIntents::hearFire).field("enemy", &AgentIntents::enemy);
}

void PlayerRelative::describe(engine::Describe<PlayerRelative>& d) {
  d.field("distance", &PlayerRelative::distance)
      .field("playerDot", &PlayerRelative::playerDot)
      .field("cameraDot", &PlayerRelative::cameraDot);
}

// The cast is needed because playerControlled is overloaded: it picks the const getter, not the
// setter. The plus before the lambdas turns them into plain function pointers.
void AIComponent::describe(engine::Describe<AIComponent>& d) {
  d.field("navigation", &AIComponent::navigation)
      .field("action", &AIComponent::action)
      .field("intents", &AIComponent::intents)
      .field("type", &AIComponent::type)
      .field("playerRelative", &AIComponent::playerRelative)
      .field("TurnOnStart", &AIComponent::TurnOnStart)
      .field("NowEvent", &AIComponent::NowEvent)
      // Only the game writes these: the runner and the inspector read them.
      .reading("humanBody", &AIComponent::bodyStates)
      .reading("playerControlled", static_cast<bool (AIComponent::*)() const>(&AIComponent::playerControlled))
      .reading("culled", &AIComponent::culled)
      .reading("playerCharacter", +[] { return AIComponent::playerCharacter; })
      .reading("AIs", +[] { return AIComponent::AIs; })
      .op("CullingOn", &AIComponent::CullingOn)
      .op("CullingOff", &AIComponent::CullingOff);
}

// One listening point for all characters; while it is unset, step plays nothing.
engine::Handle<engine::Transform> OnAnMove::headCamera;

// Looks upwards because this component sits on the animator's object, which may be a child of the
// one with the agent.
void OnAnMove::onEnable() {
  agent = gameObject().getComponentInParent<engine::NavMeshAgent>(true);
  aIControl = gameObject().getComponentInParent<AIComponent>(true);
}

// Moves the object that holds the agent, not the animator's own. This is what makes the body walk,
// since awake turned off the agent's own position updates.
void OnAnMove::onAnimatorMove() {
  AIComponent* ai = aIControl.get();
  engine::NavMeshAgent* nav = agent.get();
  if (!ai || ai->playerControlled() || !nav) return;
  nav->transform().setPosition(nav->nextPosition());
}

// Plays a footstep only within 10 units of the head camera; at exactly 10 it is already silent.
// The count goes up only when PlaySound reports success, so stepsPlayed leaves out steps that were
// too far away or had no sound manager.
void OnAnMove::step() {
  engine::Transform* cam = headCamera.get();
  if (!cam) return;
  if (glm::distance(transform().position(), cam->position()) >= 10.0f) return;
  Managers* registry = Managers::instance.get();
  AudioEventsManager* sound = registry ? registry->AudioEventManager.get() : nullptr;
  if (sound && sound->PlaySound(sound->stepSound, &transform(), 1, 10.0f)) ++stepsPlayed_;
}

void OnAnMove::describe(engine::Describe<OnAnMove>& d) {
  d.reading("stepsPlayed", &OnAnMove::stepsPlayed).op("step", &OnAnMove::step);
}

}  // namespace amble
