// The game's own start-menu and world scenes, played from the content folder.
#include <cmath>
#include <string>

#include "agents/agent_component.h"
#include "frame/systems_container.h"
#include "interaction/activatable.h"
#include "interaction/context_menu.h"
#include "interaction/door.h"
#include "interaction/player_hud.h"
#include "interaction/raycast.h"
#include "platform/nav/nav_components.h"
#include "platform/physics/character_controller.h"
#include "platform/render/camera.h"
#include "platform/render/vignette.h"
#include "player/rig/smart_camera.h"
#include "frame_fixture.h"
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"

namespace amble::testing {
namespace {

class ContentTest : public FrameFixture {
 protected:
  ContentTest() { engine::Resources::setRoot(AMBLE_TEST_CONTENT); }

  void loadMenu() {
    auto menu = scenes->loadSceneNow("StartMenu", engine::LoadSceneMode::single);
    ASSERT_TRUE(menu.ok()) << menu.error();
    w.frames(1);
  }
  // The button at `path` as the player clicks it with the mouse.
  void clickButton(const char* path) {
    engine::GameObject* button = w->find(path);
    ASSERT_NE(button, nullptr) << path;
    ASSERT_TRUE(button->getComponent<engine::Button>()->click());
  }
  // The start button as the player clicks it, then the world scene.
  void startTheGame() {
    clickButton("Canvas/StartButton");
    if (HasFatalFailure()) return;
    w.frames(1);
    // Until the build list names the world at index 1, load it by name.
    if (!w->sceneByName("World")) {
      auto world = scenes->loadSceneNow("World", engine::LoadSceneMode::single);
      ASSERT_TRUE(world.ok()) << world.error();
    }
    w.frames(1);
  }
};

TEST_F(ContentTest, TheStartMenuSetsUpThePersistentServices) {
  loadMenu();
  ASSERT_TRUE(Managers::instance);
  Managers& m = registry();
  EXPECT_TRUE(m.TimeManager);
  EXPECT_TRUE(m.GameSettingsManager);
  EXPECT_TRUE(m.AudioEventManager);
  EXPECT_TRUE(m.AudioSource);
  EXPECT_TRUE(m.dynamicCulling);
  EXPECT_TRUE(m.gameObject().scene()->persistent);
  EXPECT_TRUE(m.AudioEventManager->audioSourceTemplate);
  EXPECT_EQ(m.TimeManager->skybox.size(), 4u);
  EXPECT_TRUE(ads::S);
  EXPECT_TRUE(logs.hasLine("Player prefs doesn't exist"));
  EXPECT_FALSE(w->find("Canvas/Coins"));           // hidden when the menu starts
  EXPECT_TRUE(w->find("Canvas/Coins", true));
  EXPECT_FALSE(w->find("Canvas/RewardButton"));
  EXPECT_FALSE(w->find("Canvas/RewardLoading"));
  EXPECT_EQ(render->settings().skybox, m.TimeManager->skybox[3]);  // 10:00 is day

  // A pooled click is a copy of the scene's template.
  PoolAudioSource* p = m.AudioEventManager->PlaySound(m.AudioEventManager->click, &m.transform(), 0, 10);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->aSource);
  EXPECT_EQ(&p->aSource->gameObject(), &p->gameObject());
}

TEST_F(ContentTest, StartingTheGameEntersTheWorld) {
  loadMenu();
  registry().playerManager.setCoins(40);
  startTheGame();
  ASSERT_FALSE(HasFatalFailure()) << "the world did not load";
  EXPECT_TRUE(store->hasKey("year"));
  EXPECT_EQ(store->getInt("Money"), 40);
  ASSERT_TRUE(FlowchartSynchornizer::S);
  FlowchartSynchornizer& bridge = *FlowchartSynchornizer::S;
  EXPECT_EQ(bridge.flow->getIntegerVariable("Coins"), 40);
  EXPECT_EQ(settings().sceneFlow.get(), bridge.flow.get());
  EXPECT_TRUE(settings()._isLoading);

  engine::GameObject* systems = w->find("Systems");
  ASSERT_NE(systems, nullptr);
  EXPECT_EQ(systems->getComponents<GameSettingsSystem>().size(), 1u);
  EXPECT_EQ(systems->components().size(), 12u);  // transform, container, ten systems

  // Day: the stall is out, the lamps are off.
  EXPECT_TRUE(w->find("Market stall"));
  EXPECT_FALSE(w->find("Lamp glow"));
  DateTime before = clock().Date;
  w.seconds(3.5);
  EXPECT_FALSE(settings()._isLoading);
  EXPECT_NE(clock().Date, before);  // the clock runs in the world

  clock().Date = {2007, 6, 1, 23, 0, 0};
  clock().SetLight();
  EXPECT_FALSE(w->find("Market stall"));
  EXPECT_TRUE(w->find("Lamp glow"));
  EXPECT_TRUE(w->find("Bakery window glow"));
}

// The menu with the phone in the viewer: the viewer button switches the viewer
// on, the menu turns into a panel in front of the player, and looking at a
// button while holding the button chooses it.
class ViewerMenuTest : public ContentTest {
 protected:
  bool shown(const char* path) { return w->find(path) != nullptr; }
  engine::Canvas& canvas() { return *w->find("Canvas")->getComponent<engine::Canvas>(); }
  // Looks `units` canvas units above the panel's middle (below when negative)
  // and holds the button until it clicked once.
  void chooseAt(float units) {
    const float panelUnitsAway = 1.5f / 0.001f;
    xr->headPose().setRotation(engine::euler(-std::atan(units / panelUnitsAway) * 180 / 3.14159265f, 0, 0));
    w.frames(2);
    script->holdButton(true);
    w.frames(2);
    script->holdButton(false);
    w.frames(6);
  }
  void enterViewer() {
    clickButton("Canvas/ViewerButton");
    if (HasFatalFailure()) return;
    w.frames(6);
    ASSERT_TRUE(xr->enabled());
  }
};

TEST_F(ViewerMenuTest, TheViewerButtonSwitchesTheViewerOnAndTheGazeSwitchesItBack) {
  loadMenu();
  EXPECT_TRUE(shown("Canvas/ViewerButton"));
  EXPECT_FALSE(shown("Canvas/FlatButton"));
  EXPECT_FALSE(shown("PointerCanvas"));
  EXPECT_EQ(canvas().renderMode, engine::RenderMode::screenSpaceOverlay);

  enterViewer();
  EXPECT_EQ(xr->loadedDeviceName(), "cardboard");
  EXPECT_FALSE(shown("Canvas/ViewerButton"));
  EXPECT_TRUE(shown("Canvas/FlatButton")) << "in its place";
  EXPECT_TRUE(shown("PointerCanvas"));
  EXPECT_EQ(canvas().renderMode, engine::RenderMode::worldSpace);

  chooseAt(-40);  // the way back sits just below the middle
  EXPECT_FALSE(xr->enabled());
  EXPECT_EQ(canvas().renderMode, engine::RenderMode::screenSpaceOverlay);
  EXPECT_TRUE(shown("Canvas/ViewerButton"));
  EXPECT_FALSE(shown("PointerCanvas"));
  EXPECT_FALSE(store->hasKey("year")) << "the game did not start";
}

TEST_F(ViewerMenuTest, LookingAtStartAndHoldingTheButtonStartsTheGame) {
  loadMenu();
  enterViewer();
  chooseAt(40);
  EXPECT_TRUE(xr->enabled());
  EXPECT_TRUE(store->hasKey("year")) << "saved on the way into the world";
  EXPECT_TRUE(settings()._isLoading);
}

TEST_F(ContentTest, TheWorldHasThePlayerTheRigThePointerAndTheMenu) {
  loadMenu();
  startTheGame();
  ASSERT_FALSE(HasFatalFailure()) << "the world did not load";
  w.frames(2);

  // The player's body, with its controller, agent and bones, holds the pointer state.
  AIComponent* player = AIComponent::playerCharacter.get();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->gameObject().name, "Player");
  EXPECT_TRUE(player->gameObject().compareTag("Player"));
  EXPECT_TRUE(player->chController);
  EXPECT_TRUE(player->navigation.agent);
  ASSERT_TRUE(player->humanBody);
  EXPECT_TRUE(player->humanBody->head && player->humanBody->neck);
  ASSERT_TRUE(RaycastComponent::S);
  EXPECT_EQ(&RaycastComponent::S->gameObject(), &player->gameObject()) << "the player requests every activation";

  // The rig: the head camera below the calibration rig, the yaw rig beside it, the vignette on the camera.
  ASSERT_TRUE(SmartCameraComponent::S);
  SmartCameraComponent& rig = *SmartCameraComponent::S;
  ASSERT_TRUE(rig.mCam && rig.cameraCalibrationRig && rig.cameraYRig);
  EXPECT_EQ(rig.mCam.get(), engine::Camera::main());
  EXPECT_TRUE(rig.mCam->transform().isChildOf(*rig.cameraCalibrationRig));
  EXPECT_FALSE(rig.mCam->transform().isChildOf(*rig.cameraYRig));
  ASSERT_TRUE(rig.vignette);
  EXPECT_EQ(&rig.vignette->gameObject(), &rig.mCam->gameObject());
  EXPECT_EQ(rig.vignette->watched.get(), &player->transform());

  // The context menu sits on the HUD's context box, with its template; the house's door is usable.
  ASSERT_TRUE(PlayerHUDComponent::S && PlayerHUDComponent::S->contextBox);
  engine::GameObject& box = *PlayerHUDComponent::S->contextBox;
  EXPECT_FALSE(box.activeSelf()) << "shown by the first activation";
  ContextMenuUI* menu = box.getComponent<ContextMenuUI>();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->ButtonTemplate);
  EXPECT_TRUE(box.getComponent<ClampContextUI>());
  engine::GameObject* panel = w->find("House/Door/Hinge/DoorPanel");
  ASSERT_NE(panel, nullptr);
  ActivatableComponent* door = panel->getComponent<ActivatableComponent>();
  ASSERT_NE(door, nullptr);
  EXPECT_EQ(door->ObjectName, "Door");
  ASSERT_EQ(door->FunctionalComponents.size(), 1u);
  EXPECT_TRUE(dynamic_cast<Door*>(door->FunctionalComponents[0].get()));
}

TEST_F(ContentTest, TheBakersConversation) {
  loadMenu();
  registry().playerManager.setCoins(7);
  startTheGame();
  ASSERT_FALSE(HasFatalFailure()) << "the world did not load";
  FlowchartSynchornizer& bridge = *FlowchartSynchornizer::S;
  engine::Flowchart& flow = *bridge.flow;
  ASSERT_EQ(engine::Flowchart::broadcastMessage(*w, "Baker"), 1);
  w.frames(1);
  ASSERT_TRUE(flow.sayDialog().isActive());
  EXPECT_EQ(flow.sayDialog().speakerName(), "Baker");
  flow.sayDialog().continueClicked();
  w.frames(1);
  ASSERT_TRUE(flow.menuDialog().isActive());
  flow.menuDialog().choose(0);  // buy a loaf
  w.frames(2);
  EXPECT_EQ(registry().playerManager.Coins(), 2);
  flow.sayDialog().continueClicked();
  w.frames(1);

  w.seconds(3.5);  // the start gate is down
  ASSERT_FALSE(settings()._isLoading);
  ASSERT_TRUE(flow.executeBlock("Rest"));
  w.frames(1);
  flow.sayDialog().continueClicked();
  w.frames(2);
  EXPECT_TRUE(settings()._isLoading);
}

}  // namespace
}  // namespace amble::testing
