/*
 * Drives agents through a small in-memory world and checks how an agent sets itself up, who holds
 * player control, and how it travels, is culled, pushes others and makes footsteps. The fixture
 * builds each body inactive, fills in its values and then wakes it. Tests that need a walkable
 * mesh, an animation clip or a head camera call the matching helper before they create the agent.
 * The agent list and the current player are static, so the fixture clears them after tearing down
 * its world. Frames are stepped by hand, and several callbacks are called directly so that one
 * effect can be measured alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/agent_component.h"
#include "agents/ai_animator_system.h"
#include "frame/flowchart_synchornizer.h"
#include "frame/managers.h"
#include "platform/anim/animation_system.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio_clip.h"
#include "platform/core/game_object.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/flowchart/dialog.h"
#include "platform/nav/nav_components.h"
#include "platform/nav/navigation.h"
#include "platform/physics/character_controller.h"
#include "platform/render/renderer.h"
#include "platform/anim/anim_fixture.h"
#include "agents/humanoid_controller.h"
#include "support/test_world.h"
#include "world/audio_events_manager.h"

namespace amble {
namespace {

using engine::GameObject;
using engine::Vector3;

// Every field has a default, so a test names just the fields it changes. Designated initializers
// must keep the declaration order: name, turnOnStart, humanoid, tag.
struct AgentSetup {
  std::string name = "Agent";
  bool turnOnStart = false;
  bool humanoid = true;
  std::string tag = "NPC";
};

// Shared base of the tests below. It owns the world and the log capture, and resets the static
// agent state that would otherwise carry over from one test to the next.
class AgentTest : public ::testing::Test {
 protected:
  ~AgentTest() override {
    // The world goes first because destroyed agents take themselves off the static list. Clearing
    // the list and the player afterwards means the next test starts with no agents, whatever the
    // teardown left behind.
    w.world.reset();
    AIComponent::AIs.clear();
    AIComponent::playerCharacter = nullptr;
  }

  // An agent as the scene has it: dialogue character, controller, navigation
  // agent and a humanoid body, with the scene's values set before it wakes.
  AIComponent& makeAgent(const AgentSetup& setup = {}) {
    // The humanoid body brings a skeleton with named bones. The plain object has none, and it gets
    // no Animator below either, so humanoid = false gives an agent without both.
    GameObject& go = setup.humanoid ? engine::anim_testing::buildHumanoid(*w, setup.name) : w->createObject(setup.name);
    // Components added to an inactive object do not wake yet. AIComponent looks up its siblings
    // when it wakes, so everything it needs, and TurnOnStart too, must be in place before
    // setActive(true).
    go.setActive(false);
    go.tag = setup.tag;
    // The controller is read here, once. A test that wants animation has to fill the fixture's
    // controller before calling makeAgent; otherwise the animator gets an empty reference.
    if (setup.humanoid) go.addComponent<engine::Animator>().controller = controller;
    go.addComponent<engine::Character>();
    go.addComponent<engine::CharacterController>();
    go.addComponent<engine::NavMeshAgent>();
    auto& ai = go.addComponent<AIComponent>();
    ai.TurnOnStart = setup.turnOnStart;
    go.setActive(true);
    return ai;
  }

  // A baked walkable floor 20 m square around the origin.
  void floor() {
    // Adds the navigation module, so call this once per world, before the agents that are to stand
    // on the mesh.
    auto& nav = w->addModule<engine::NavigationWorld>(engine::NavMeshBuildSettings{}, engine::CrowdSettings{});
    engine::Scene& level = w->createScene("Level");
    GameObject& o = w->createObjectInScene("Floor", level);
    // The slab is 0.2 m thick and centred at -0.1 m, so its upper face lies at -0.1 + 0.1 = 0, the
    // height at which agents are created.
    o.transform().setPosition({0, -0.1f, 0});
    auto& source = o.addComponent<engine::NavMeshSource>();
    source.size = {20, 0.2f, 20};
    nav.buildForScene(level);
    // Waits until the bake has finished. Without this, an agent made straight afterwards could
    // find no mesh and fail the isOnNavMesh checks.
    nav.waitForBuilds();
  }

  // Animated characters: one looping state whose clip has a footfall at 0.1 s.
  void animate() {
    // Call this before makeAgent, which hands the controller to the animator.
    w->addModule<engine::AnimationSystem>();
    using namespace engine::anim_testing;
    // The clip event carries a function name, and "step" is the method of OnAnMove that it calls.
    // With a looping clip of 1 s, one footfall comes in each second of play.
    controller = refTo(controllerFrom(R"({"kind": "animatorController", "states": [{"name": "Walk", "clip": "Walk"}]})",
                                      {{"Walk", clipFrom(R"({"kind": "animationClip", "length": 1, "loop": true,
                                          "events": [{"time": 0.1, "function": "step"}],
                                          "bones": {"Head": [{"t": 0, "euler": [0, 0, 0]}]}})")}}));
  }

  // Empty unless animate() or a test fills it, in which case agents made earlier keep the
  // reference they were given.
  engine::AssetRef<engine::AnimatorController> controller;
  // Declared before the world, so it exists while the world is built and is still there when the
  // world is destroyed.
  engine::testing::LogCapture logs;
  engine::testing::TestWorld w;
};

// --- creation -------------------------------------------------------------

TEST_F(AgentTest, CreationFindsTheBodyPartsAndSetsUpTheAgent) {
  // makeAgent adds no OnAnMove and fills none of the references checked here, so whatever they
  // hold was found or made by the agent itself while waking.
  AIComponent& ai = makeAgent();
  GameObject& go = ai.gameObject();
  EXPECT_EQ(ai.thisCharacter.get(), go.getComponent<engine::Character>());
  EXPECT_EQ(ai.chController.get(), go.getComponent<engine::CharacterController>());
  ASSERT_NE(ai.humanAnimator.get(), nullptr);
  ASSERT_TRUE(ai.humanBody);
  EXPECT_EQ(ai.humanBody->anim.get(), ai.humanAnimator.get());
  ASSERT_NE(ai.rigs.get(), nullptr);
  EXPECT_EQ(ai.rigs->gameObject().name, "rigs");
  EXPECT_EQ(ai.rigs->parent(), &go.transform());
  auto* nav = go.getComponent<engine::NavMeshAgent>();
  EXPECT_EQ(ai.navigation.agent.get(), nav);
  EXPECT_FALSE(nav->updatePosition) << "the body is moved by its mover, not by the agent";
  // The path agent and the collision body are expected to share one radius of 0.3 m, so that a
  // route the agent can take is also wide enough for the controller.
  EXPECT_FLOAT_EQ(nav->radius, 0.3f);
  EXPECT_FLOAT_EQ(ai.chController->radius, 0.3f);
  auto* mover = go.getComponent<OnAnMove>();
  ASSERT_NE(mover, nullptr) << "the animator's object gets a body mover";
  EXPECT_EQ(mover->aIControl.get(), &ai);
  EXPECT_EQ(mover->agent.get(), nav);
  EXPECT_FALSE(ai.culled());
  EXPECT_FALSE(ai.playerControlled());
  EXPECT_EQ(ai.smootDeltaPosition, engine::Vector2(0));
}

TEST_F(AgentTest, FlagsOfANewBodyAreAllClear) {
  HumanoidCharacter& b = *makeAgent().humanBody;
  // The braces copy the flags into a list of bools. A failure therefore shows that some flag was
  // set but not which one.
  for (bool flag : {b.isResticted, b.isRecentering, b.isBodySync, b.isKinematic, b.isSitting, b.isMoving,
                    b.isGrounded, b.isTalking}) {
    EXPECT_FALSE(flag);
  }
  EXPECT_EQ(b.syncingSpeed, 0.0f);
}

TEST_F(AgentTest, LockBonesFindsTheSevenBonesOfTheSkeleton) {
  AIComponent& ai = makeAgent();
  HumanoidCharacter& b = *ai.humanBody;
  struct Case {
    // A pointer to member lets one loop read seven different fields of the same body; (b.*c.field)
    // below picks the field for the row.
    engine::Handle<engine::Transform> HumanoidCharacter::*field;
    const char* bone;
  };
  const Case cases[] = {{&HumanoidCharacter::head, "Head"},         {&HumanoidCharacter::neck, "Neck"},
                        {&HumanoidCharacter::lefteye, "LeftEye"},   {&HumanoidCharacter::righteye, "RightEye"},
                        {&HumanoidCharacter::chest, "Chest"},       {&HumanoidCharacter::righthandObject, "RightHand"},
                        {&HumanoidCharacter::lefthandObject, "LeftHand"}};
  for (const Case& c : cases) {
    engine::Transform* t = (b.*c.field).get();
    ASSERT_NE(t, nullptr) << c.bone;
    EXPECT_EQ(t->gameObject().name, c.bone);
  }
}

TEST_F(AgentTest, AgentWithoutAnimatorHasNoBonesAndNoMover) {
  // The body record exists even without an animator, which is why humanBody can be dereferenced
  // here while its bone handles read null.
  AIComponent& ai = makeAgent({.humanoid = false});
  EXPECT_EQ(ai.humanAnimator.get(), nullptr);
  EXPECT_EQ(ai.humanBody->head.get(), nullptr);
  EXPECT_EQ(ai.gameObject().getComponent<OnAnMove>(), nullptr);
}

TEST_F(AgentTest, AgentsAreListedInCreationOrderAndLeaveWhenDestroyed) {
  AIComponent& a = makeAgent({.name = "A"});
  AIComponent& b = makeAgent({.name = "B"});
  AIComponent& c = makeAgent({.name = "C"});
  ASSERT_EQ(AIComponent::AIs.size(), 3u);
  EXPECT_EQ(AIComponent::AIs[0].get(), &a);
  EXPECT_EQ(AIComponent::AIs[1].get(), &b);
  EXPECT_EQ(AIComponent::AIs[2].get(), &c);
  // Two ways of switching an agent off, through its object and through the component alone.
  // Neither may take it off the list; only destruction does.
  c.gameObject().setActive(false);
  b.setEnabled(false);
  w.frames(1);
  EXPECT_EQ(AIComponent::AIs.size(), 3u) << "disabled agents stay listed";
  // destroy takes effect with the next frame, so a frame is stepped before the list is read.
  // Removing B from the middle must leave A and C in their order.
  w->destroy(b.gameObject());
  w.frames(1);
  ASSERT_EQ(AIComponent::AIs.size(), 2u);
  EXPECT_EQ(AIComponent::AIs[0].get(), &a);
  EXPECT_EQ(AIComponent::AIs[1].get(), &c);
}

// --- player control -------------------------------------------------------

TEST_F(AgentTest, TurnOnStartMakesThePlayerAndLogsItsName) {
  AIComponent& a = makeAgent({.name = "Body1", .turnOnStart = true});
  EXPECT_TRUE(logs.hasLine("Body1"));
  AIComponent& b = makeAgent({.name = "Body2", .turnOnStart = true});
  EXPECT_TRUE(logs.hasLine("Body2"));
  // Being player-controlled is a flag on each body, while playerCharacter is one shared reference.
  // A second player takes over the reference without clearing the first one's flag.
  EXPECT_TRUE(a.playerControlled());
  EXPECT_TRUE(b.playerControlled());
  EXPECT_EQ(AIComponent::playerCharacter.get(), &b) << "the last one created is the player";
  // destroyImmediate needs no frame, so the shared handle must already read empty on the next
  // line. It does not fall back to the first body, although that one is still player-controlled.
  w->destroyImmediate(b.gameObject());
  EXPECT_FALSE(AIComponent::playerCharacter) << "a destroyed body is no player";
}

TEST_F(AgentTest, WritingPlayerControlled) {
  AIComponent& a = makeAgent({.name = "A"});
  AIComponent& b = makeAgent({.name = "B"});
  a.playerControlled(true);
  EXPECT_EQ(AIComponent::playerCharacter.get(), &a);
  b.playerControlled(true);
  EXPECT_EQ(AIComponent::playerCharacter.get(), &b);
  // If this call ran its full course, the reference would move back to A. That it still names B
  // shows the early return for a body whose flag is already set.
  a.playerControlled(true);  // already player-controlled: nothing changes
  EXPECT_EQ(AIComponent::playerCharacter.get(), &b);

  logs.clear();
  b.playerControlled(false);
  EXPECT_FALSE(b.playerControlled());
  // Clearing logs "Disabled" once. The same call repeated below must log nothing, which is how the
  // test sees that the second clear had no effect.
  EXPECT_EQ(logs.count("Disabled"), 1u);
  EXPECT_EQ(AIComponent::playerCharacter.get(), &b) << "clearing does not hand the player on";

  logs.clear();
  b.playerControlled(false);
  EXPECT_TRUE(logs.lines.empty()) << "clearing a non-player body does nothing";
}

TEST_F(AgentTest, PlayerCharacterReadsEmptyOnceDestroyed) {
  AIComponent& a = makeAgent({.turnOnStart = true});
  // The deferred form of destruction: the handle is checked after the frame that carries it out.
  w->destroy(a.gameObject());
  w.frames(1);
  EXPECT_FALSE(AIComponent::playerCharacter);
}

// --- GoTo -----------------------------------------------------------------

TEST_F(AgentTest, GoToHoldsTheBodyAndDropsPlayerControlOfThePlayerTag) {
  struct Case {
    const char* tag;
    bool toObject;
    bool stillPlayer;
  };
  // Covers both forms of GoTo with both tags. Each form must mark the body as moving and
  // restricted, but only the "Player" tag costs the body its player control.
  const Case cases[] = {{"Player", false, false}, {"Player", true, false}, {"NPC", false, true}, {"NPC", true, true}};
  for (const Case& c : cases) {
    AIComponent& ai = makeAgent({.tag = c.tag});
    // Control is given by hand, so an NPC body starts out as the player too. Otherwise there would
    // be nothing for GoTo to keep or drop.
    ai.playerControlled(true);
    GameObject& target = w->createObject("Target");
    target.transform().setPosition({4, 0, 2});
    auto* nav = ai.navigation.agent.get();
    // No floor is baked in this test, so the agent is off the mesh. The position form then leaves
    // the speed as it was, while the object form sets it to 3 regardless.
    float before = nav->speed;
    if (c.toObject) {
      ai.GoTo(target, 3);
      EXPECT_FLOAT_EQ(nav->speed, 3.0f) << c.tag << ": the object form skips the mesh test";
    } else {
      ai.GoTo({4, 0, 2}, engine::Quaternion(1, 0, 0, 0), 3);
      EXPECT_FLOAT_EQ(nav->speed, before) << c.tag << ": off the mesh the speed stays";
    }
    EXPECT_TRUE(ai.humanBody->isMoving) << c.tag;
    EXPECT_TRUE(ai.humanBody->isResticted) << c.tag;
    EXPECT_EQ(ai.playerControlled(), c.stillPlayer) << c.tag << " object form " << c.toObject;
  }
}

TEST_F(AgentTest, GoToOnTheMeshSetsDestinationAndSpeed) {
  floor();
  AIComponent& ai = makeAgent();
  // The first frame places the agent on the mesh. The position form of GoTo needs that to set the
  // destination and the speed.
  w.frames(1);
  auto* nav = ai.navigation.agent.get();
  ASSERT_TRUE(nav->isOnNavMesh());
  ai.GoTo({4, 0, 2}, engine::Quaternion(1, 0, 0, 0), 3);
  EXPECT_FLOAT_EQ(nav->speed, 3.0f);
  // The destination is compared within 0.2 m, since a point on a baked mesh need not match the
  // requested point exactly.
  EXPECT_NEAR(glm::distance(nav->destination(), Vector3(4, 0, 2)), 0, 0.2f);
  EXPECT_EQ(ai.transform().rotation(), engine::Quaternion(1, 0, 0, 0)) << "the rotation is not applied";
}

// --- culling --------------------------------------------------------------

TEST_F(AgentTest, CullingSwitchesRenderersAndAnimator) {
  AIComponent& ai = makeAgent();
  auto& r1 = ai.gameObject().addComponent<engine::MeshRenderer>();
  auto& child = w->createObject("Hat", &ai.transform());
  auto& r2 = child.addComponent<engine::MeshRenderer>();
  // These renderers were added after the agent woke, so its own search could not have found them.
  // The list is set by hand.
  ai.renderers = {&r1, &r2};
  ai.CullingOn();
  EXPECT_TRUE(ai.culled());
  EXPECT_FALSE(r1.enabled());
  EXPECT_FALSE(r2.enabled());
  EXPECT_FALSE(ai.humanAnimator->enabled());
  // Turned on behind the agent's back as a probe: a second CullingOn that did any work would
  // switch it off again.
  r1.setEnabled(true);
  ai.CullingOn();  // already culled: nothing happens
  EXPECT_TRUE(r1.enabled());
  ai.CullingOff();
  EXPECT_FALSE(ai.culled());
  EXPECT_TRUE(r2.enabled());
  EXPECT_TRUE(ai.humanAnimator->enabled());
  // The same probe the other way round. CullingOff on a visible agent must not switch the renderer
  // back on.
  r2.setEnabled(false);
  ai.CullingOff();  // not culled: nothing happens
  EXPECT_FALSE(r2.enabled());
}

TEST_F(AgentTest, CullingWithoutRenderersStillTurnsTheAnimatorBackOn) {
  AIComponent& ai = makeAgent();
  // With nothing in the list, the renderer loop has no work, but the animator must still be
  // switched off and on again.
  ai.renderers.clear();
  ai.CullingOn();
  EXPECT_FALSE(ai.humanAnimator->enabled());
  ai.CullingOff();
  EXPECT_TRUE(ai.humanAnimator->enabled());
}

TEST_F(AgentTest, RenderersAreFoundOnTheObjectAndItsChildren) {
  // Built by hand instead of with makeAgent, because the renderers must be there before the agent
  // wakes and searches for them. One on the root and one on the child make the expected 2.
  GameObject& go = engine::anim_testing::buildHumanoid(*w, "Agent");
  go.setActive(false);
  go.addComponent<engine::Animator>();
  go.addComponent<engine::MeshRenderer>();
  w->createObject("Hat", &go.transform()).addComponent<engine::MeshRenderer>();
  go.addComponent<engine::CharacterController>();
  go.addComponent<engine::NavMeshAgent>();
  auto& ai = go.addComponent<AIComponent>();
  go.setActive(true);
  EXPECT_EQ(ai.renderers.size(), 2u);
}

// --- bridge ---------------------------------------------------------------

TEST_F(AgentTest, AgentsRegisterWithTheBridgeAndLeaveIt) {
  GameObject& bridgeObject = w->createObject("Bridge");
  auto& bridge = bridgeObject.addComponent<FlowchartSynchornizer>();
  // The bridge publishes itself in the static S as soon as it is added, before a frame has run. It
  // is therefore in place before the agents look for it.
  ASSERT_EQ(FlowchartSynchornizer::S.get(), &bridge);
  AIComponent& a = makeAgent({.name = "A"});
  AIComponent& b = makeAgent({.name = "B"});
  EXPECT_TRUE(bridge.Characters.empty()) << "agents register before their first frame, not at creation";
  w.frames(1);
  ASSERT_EQ(bridge.Characters.size(), 2u);
  EXPECT_EQ(bridge.Characters[0].get(), &a);
  a.setEnabled(false);
  w.frames(1);
  EXPECT_EQ(bridge.Characters.size(), 2u) << "a disabled agent stays registered";
  // Destruction, unlike disabling, takes the agent out of the bridge's own list as well as out of
  // AIs.
  w->destroy(a.gameObject());
  w.frames(1);
  ASSERT_EQ(bridge.Characters.size(), 1u);
  EXPECT_EQ(bridge.Characters[0].get(), &b);
  // The bridge goes before its last agent, so B has to leave while S no longer refers to a live
  // object.
  w->destroy(bridgeObject);
  w.frames(1);
  w->destroy(b.gameObject());
  w.frames(1);  // no bridge: destruction only leaves the list
  EXPECT_TRUE(AIComponent::AIs.empty());
}

TEST_F(AgentTest, WithoutBridgeAgentsRegisterNowhere) {
  makeAgent();
  // The first frame is when an agent would register. With no bridge in the world that step must
  // pass quietly, and the agent stays in the static list.
  w.frames(2);
  EXPECT_EQ(AIComponent::AIs.size(), 1u);
}

// --- pushing aside --------------------------------------------------------

class PushTest : public AgentTest {
 protected:
  // `walker` touches `touched` from one metre away.
  PushTest() { floor(); }
  // Returns how far the touched agent's next position moves during one collision callback. The hit
  // is built by hand and no frame runs between the two readings, so neither walking nor avoidance
  // adds to the result.
  Vector3 push(float walkerSpeed, float touchedSpeed, bool kinematic) {
    AIComponent& walker = makeAgent({.name = "Walker"});
    AIComponent& touched = makeAgent({.name = "Touched"});
    touched.transform().setPosition({1, 0, 0});
    walker.navigation.agent->speed = walkerSpeed;
    touched.navigation.agent->speed = touchedSpeed;
    touched.humanBody->isKinematic = kinematic;
    // One frame puts both agents on the mesh and gives the world the frame time that the push is
    // measured against.
    w.frames(1);
    EXPECT_TRUE(touched.navigation.agent->isOnNavMesh());
    Vector3 before = touched.navigation.agent->nextPosition();
    engine::ControllerColliderHit hit;
    hit.controller = walker.chController.get();
    hit.collider = touched.chController.get();
    walker.onControllerColliderHit(hit);
    return touched.navigation.agent->nextPosition() - before;
  }
};

TEST_F(PushTest, OnlyASlowerNonKinematicAgentIsPushedAway) {
  struct Case {
    float walker, touched;
    bool kinematic, pushed;
  };
  // The walker must be strictly faster: 3 against 1 pushes, 3 against 3 does not. A kinematic body
  // stays put even when it is the slower one.
  const Case cases[] = {{3, 1, false, true}, {3, 3, false, false}, {1, 3, false, false}, {3, 1, true, false}};
  for (const Case& c : cases) {
    Vector3 moved = push(c.walker, c.touched, c.kinematic);
    if (c.pushed) {
      // The walker stands at x = 0 and the touched agent at x = 1, so the push points along +x.
      // Its length is a speed of 3 times the frame time; a frame of 0.02 s would give 0.06 m.
      EXPECT_NEAR(moved.x, w->time().deltaTime * 3.0f, 1e-4f) << c.walker << " vs " << c.touched;
      EXPECT_NEAR(moved.y, 0, 1e-5f);
    } else {
      EXPECT_EQ(moved, Vector3(0)) << c.walker << " vs " << c.touched << " kinematic " << c.kinematic;
    }
  }
}

TEST_F(PushTest, TouchingSomethingThatIsNoAgentDoesNothing) {
  AIComponent& walker = makeAgent();
  GameObject& wall = w->createObject("Wall");
  // The wall has a CharacterController, so the hit carries a valid collider, but there is no
  // AIComponent on its object to push.
  auto& collider = wall.addComponent<engine::CharacterController>();
  engine::ControllerColliderHit hit;
  hit.controller = walker.chController.get();
  hit.collider = &collider;
  walker.onControllerColliderHit(hit);  // must not crash
  SUCCEED();
}

// --- body mover -----------------------------------------------------------

TEST_F(AgentTest, MoverPlacesATownspersonAtItsAgentsNextPositionButNotThePlayer) {
  floor();
  for (bool player : {false, true}) {
    AIComponent& ai = makeAgent();
    ai.playerControlled(player);
    w.frames(1);
    auto* nav = ai.navigation.agent.get();
    ASSERT_TRUE(nav->isOnNavMesh());
    // Moves the path agent away from the body. The body does not follow by itself because
    // updatePosition is off; onAnimatorMove has to carry it over.
    nav->setNextPosition({2, 0, 5});
    // Guards the comparison below: if the agent had stayed at the origin, a body that moved and
    // one that did not would look the same.
    ASSERT_GT(glm::length(nav->nextPosition()), 1.0f);
    Vector3 next = nav->nextPosition();
    ai.transform().setPosition({0, 0, 0});
    // Called directly, since this test adds no animation system to call it.
    ai.gameObject().getComponent<OnAnMove>()->onAnimatorMove();
    if (player) {
      EXPECT_EQ(ai.transform().position(), Vector3(0)) << "the player's body is moved by the player movement";
    } else {
      EXPECT_EQ(ai.transform().position(), next);
    }
  }
}

// Adds a sound manager and a camera object to the agent tests. Whether a step was heard is read
// from the manager's pool of audio sources.
class FootstepTest : public AgentTest {
 protected:
  FootstepTest() {
    // The registry's sound manager plays the steps.
    GameObject& go = w->createObject("Managers");
    // Kept inactive until both components are added, so the registry wakes with the sound manager
    // already beside it.
    go.setActive(false);
    sound = &go.addComponent<AudioEventsManager>();
    go.addComponent<Managers>();
    go.setActive(true);
    sound->stepSound.asset = engine::AudioClip::silence("step", 0.1);
    cameraObject = &w->createObject("HeadCamera");
  }

  // The camera rig hands its head camera to the agents as it wakes.
  void withCamera() { OnAnMove::headCamera = &cameraObject->transform(); }

  engine::Handle<AudioEventsManager> sound;
  GameObject* cameraObject = nullptr;
};

TEST_F(FootstepTest, AStepNearTheHeadCameraPlaysPositionally) {
  withCamera();
  AIComponent& ai = makeAgent();
  auto* mover = ai.gameObject().getComponent<OnAnMove>();
  struct Case {
    float distance;
    bool heard;
  };
  // The limit itself is out of range: a step at 9.99 m is heard, one at exactly 10 m is not.
  const Case cases[] = {{0, true}, {9.99f, true}, {10, false}, {25, false}};
  for (const Case& c : cases) {
    // Frees the sources used by the previous case. Otherwise its sound would still count as
    // working and the 10 m case would seem to have played.
    for (auto& p : sound->audioPool) p->release();
    cameraObject->transform().setPosition(ai.transform().position() + Vector3(c.distance, 0, 0));
    mover->step();
    bool played = false;
    for (auto& p : sound->audioPool) {
      if (!p->isWorking) continue;
      played = true;
      EXPECT_EQ(p->is3d, 1);
      EXPECT_FLOAT_EQ(p->radius, 10);
      EXPECT_EQ(p->targetTransform.get(), &mover->transform());
    }
    EXPECT_EQ(played, c.heard) << c.distance;
  }
}

TEST_F(FootstepTest, AnimatedTownspersonFollowsItsAgentAndStepsUntilCulled) {
  floor();
  animate();
  withCamera();
  AIComponent& ai = makeAgent();
  w.frames(1);
  auto* nav = ai.navigation.agent.get();
  ASSERT_TRUE(nav->isOnNavMesh());
  nav->setNextPosition({2, 0, 3});
  Vector3 next = nav->nextPosition();
  // During this frame the animator runs and calls the mover, which brings the body to the agent's
  // position.
  w.frames(1);
  EXPECT_NEAR(glm::distance(ai.transform().position(), next), 0, 1e-4f);
  // A full second covers the whole clip, so the footfall at 0.1 s is passed. The camera is at the
  // origin and the body near (2, 0, 3), about 3.6 m away and so within hearing.
  w.seconds(1);
  EXPECT_FALSE(sound->audioPool.empty()) << "the footfall event reaches step";

  for (auto& p : sound->audioPool) p->release();
  ai.CullingOn();
  Vector3 culledAt = ai.transform().position();
  nav->setNextPosition({-3, 0, -2});
  // Longer than one loop of the clip, so an animator that was still running would have reached a
  // footfall and also carried the body to the new position.
  w.seconds(1.5);
  EXPECT_EQ(ai.transform().position(), culledAt) << "a culled body's animator does not move it";
  for (auto& p : sound->audioPool) EXPECT_FALSE(p->isWorking) << "nor does it step";
}

TEST_F(FootstepTest, ThePlayersWalkDrivesTheWalkAnimationWhoseFootfallsPlaySteps) {
  w->addModule<engine::AnimationSystem>();
  controller = testing::humanoidController();
  ASSERT_TRUE(controller);
  withCamera();
  // This system turns the body's isMoving flag into the animator's parameters. Without it the flag
  // set below would never reach the state machine.
  w->createObject("Systems").addComponent<AIAnimatorSystem>();
  AIComponent& player = makeAgent({.name = "Player", .turnOnStart = true, .tag = "Player"});
  player.navigation.agent->speed = 1.4f;
  auto working = [&] {
    int n = 0;
    // Adds one for each source that is in use and attached to the player's transform, so sounds
    // from elsewhere are not counted.
    for (auto& p : sound->audioPool) n += p->isWorking && p->targetTransform.get() == &player.transform();
    return n;
  };
  w.seconds(1);
  EXPECT_EQ(player.humanAnimator->currentState(), "Idle");
  EXPECT_EQ(working(), 0) << "standing makes no footfalls";
  player.humanBody->isMoving = true;  // as the player movement sets it while the button is held
  w.seconds(1);
  EXPECT_EQ(player.humanAnimator->currentState(), "Walk");
  EXPECT_GT(working(), 0) << "the walk's footfalls play steps";
  player.humanBody->isMoving = false;
  w.seconds(1);
  EXPECT_EQ(player.humanAnimator->currentState(), "Idle");
}

TEST_F(FootstepTest, NoCameraRigNoFootstep) {
  AIComponent& ai = makeAgent();
  ai.gameObject().getComponent<OnAnMove>()->step();  // an earlier test's camera is gone with its world
  EXPECT_TRUE(sound->audioPool.empty());
  withCamera();
  // Removes the camera while the handle still refers to it. The step must treat that like a camera
  // that was never set and take no source from the pool.
  w->destroyImmediate(*cameraObject);
  ai.gameObject().getComponent<OnAnMove>()->step();
  EXPECT_TRUE(sound->audioPool.empty());
}

}  // namespace
}  // namespace amble
