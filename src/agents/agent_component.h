#pragma once
// The agent: every walking character, the player's body and each townsperson.
// AIComponent ties the character's navigation agent, controller, animator,
// renderers and dialogue character together and holds its HumanoidCharacter,
// the body flags and bones the player, camera and animation systems share.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"
#include "platform/math/math.h"

namespace engine {
class Animator;
class Character;
class CharacterController;
class NavMeshAgent;
class Renderer;
class Transform;
}  // namespace engine

namespace amble {

class AgentActionBehaviour;  // agents/agent_type.h
class AgentType;

struct AgentNaviagion {
  engine::Handle<engine::NavMeshAgent> agent;  // set when the agent is created
  engine::Vector3 target{0};

  static void describe(engine::Describe<AgentNaviagion>& d);
};

struct AgentAction {
  engine::Handle<engine::GameObject> target;
  std::shared_ptr<AgentActionBehaviour> state;  // the current behaviour; comes with the scene

  static void describe(engine::Describe<AgentAction>& d);
};

struct AgentIntents {
  bool hearFire = false;

  static void describe(engine::Describe<AgentIntents>& d);

 private:
  engine::Handle<engine::GameObject> enemy;
};

struct PlayerRelative {
  float distance = 0;   // agent to the player's body
  float playerDot = 0;  // agent-to-player direction against the player's forward
  float cameraDot = 0;  // agent-to-camera direction against the camera's forward; > 0: behind it

  static void describe(engine::Describe<PlayerRelative>& d);
};

struct AIStruct {
  float distance = 0;
  bool eventStarted = false;
  int eventInt = 0;  // step of the agent's street event
  float eventFloat = 0;
  float nextUpd = 0;  // running time of the next street-event decision
};

class HumanoidCharacter {
 public:
  engine::Handle<engine::Animator> anim;

  // player states
  bool isResticted = false;  // held by a script: no walking, no activating, no turning after the head
  bool isRecentering = false;
  bool isBodySync = false;  // turn the body to the head this frame
  float syncingSpeed = 0;
  bool isKinematic = false;  // never pushed aside

  // all states
  bool isSitting = false;
  bool isMoving = false;
  bool isGrounded = false;
  bool isTalking = false;

  // body parts
  engine::Handle<engine::Transform> head, neck, lefteye, righteye, chest, righthandObject, lefthandObject;

  // Looks the seven bones up in anim's humanoid skeleton.
  void LockBones();

  static void describe(engine::Describe<HumanoidCharacter>& d);
};

class AIComponent final : public engine::Component {
 public:
  // Every agent created and not yet destroyed, in creation order (disabled ones too).
  static std::vector<engine::Handle<AIComponent>> AIs;
  // The agent that most recently became player-controlled.
  static engine::Handle<AIComponent> playerCharacter;

  AgentNaviagion navigation;
  AgentAction action;
  AgentIntents intents;
  std::shared_ptr<AgentType> type;  // chosen in the scene
  PlayerRelative playerRelative;
  engine::Handle<engine::Character> thisCharacter;
  bool TurnOnStart = false;  // becomes the player's body when created

 private:
  bool _isPlayer = false;

 public:
  AIStruct aIStruct;
  std::string NowEvent;
  engine::Handle<engine::Transform> rigs;
  std::vector<engine::Handle<engine::Renderer>> renderers;
  engine::Handle<engine::CharacterController> chController;
  engine::Handle<engine::Animator> humanAnimator;
  std::unique_ptr<HumanoidCharacter> humanBody;
  engine::Vector2 smootDeltaPosition{0};
  engine::Vector2 velocity{0};

 private:
  bool _Culling = false;

 public:
  bool playerControlled() const { return _isPlayer; }
  void playerControlled(bool value);
  // The body's states; an agent without a body reads as one standing still.
  HumanoidCharacter bodyStates() const { return humanBody ? *humanBody : HumanoidCharacter{}; }

  // Sends the agent to `position` (the rotation is not applied). Marks the body
  // moving and held; a "Player"-tagged body stops being the player.
  void GoTo(engine::Vector3 position, engine::Quaternion rotation, float speed);
  void GoTo(engine::GameObject& target, float speed);

  void CullingOn();
  void CullingOff();
  bool culled() const { return _Culling; }

  static void describe(engine::Describe<AIComponent>& d);

  void onControllerColliderHit(const engine::ControllerColliderHit& hit) override;

 protected:
  void awake() override;
  void start() override;
  void onDestroy() override;

 private:
  void restrict();
};

// Moves a townsperson's body to where its navigation agent walks, in place of
// the clips' root motion, and plays footsteps for the clips' footfall events.
class OnAnMove final : public engine::Component {
 public:
  engine::Handle<engine::NavMeshAgent> agent;
  engine::Handle<AIComponent> aIControl;

  // Called by the animation clips at footfalls.
  void step();
  // Footsteps this body has made heard so far.
  int stepsPlayed() const { return stepsPlayed_; }

  // Footsteps play within 10 m of this: the head camera of the camera rig,
  // which sits above the agents and hands it in. Empty: no rig, no footsteps.
  static engine::Handle<engine::Transform> headCamera;

  static void describe(engine::Describe<OnAnMove>& d);

  void onAnimatorMove() override;

 protected:
  void onEnable() override;

 private:
  int stepsPlayed_ = 0;
};

}  // namespace amble
