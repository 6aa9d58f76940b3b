#pragma once
// The main play mode built in code: the registry with settings and sound, a
// floor, the player's humanoid body with its controller and navigation agent,
// the camera rig (rig → calibration rig → head camera with its vignette, and
// the yaw rig beside the calibration rig), the pointer state and the HUD. The
// pieces are made one by one so that a test can leave any of them out or make
// them in another order; PlayerWorld makes the lot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/agent_component.h"
#include "frame/frame_fixture.h"
#include "interaction/context_menu.h"
#include "interaction/player_hud.h"
#include "interaction/raycast.h"
#include "platform/anim/anim_fixture.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio_module.h"
#include "platform/audio/headless_audio_device.h"
#include "platform/core/game_object.h"
#include "platform/nav/nav_components.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/vignette.h"
#include "platform/ui/graphic.h"
#include "platform/ui/widgets.h"
#include "player/movement/player_systems.h"
#include "player/rig/smart_camera.h"

namespace amble::testing {

using engine::GameObject;
using engine::Vector3;

class PlayerFixture : public FrameFixture {
 protected:
  static constexpr float kDt = engine::testing::TestWorld::kDt;
  static constexpr float kWalkSpeed = 2;  // the player's navigation agent, metres per second

  PlayerFixture() {
    // The rig's sounds are loaded from the content folder when the sound manager is created.
    fs::copy(fs::path(AMBLE_TEST_CONTENT) / "Audio", content.root() / "Audio", fs::copy_options::recursive);
    physics = &w->addModule<engine::PhysicsWorld>();
  }
  ~PlayerFixture() override {
    w.world.reset();
    AIComponent::AIs.clear();
    AIComponent::playerCharacter = nullptr;
  }

  // A floor whose top is at y = 0.
  void makeFloor() {
    engine::World::ActivationBatch batch(*w);
    GameObject& go = w->createObject("Floor");
    go.transform().setPosition({0, -0.5f, 0});
    go.addComponent<engine::BoxCollider>().size = {200, 1, 200};
  }

  // The player's body standing with its feet at `feet`.
  AIComponent& makePlayer(Vector3 feet = {0, 0, 0}, const std::string& name = "Player") {
    GameObject& go = engine::anim_testing::buildHumanoid(*w, name);
    go.setActive(false);
    go.tag = "Player";
    go.transform().setPosition(feet);
    go.addComponent<engine::Animator>();
    auto& controller = go.addComponent<engine::CharacterController>();
    controller.center = {0, 1, 0};
    go.addComponent<engine::NavMeshAgent>().speed = kWalkSpeed;
    auto& ai = go.addComponent<AIComponent>();
    ai.TurnOnStart = true;
    go.setActive(true);
    return ai;
  }

  // The rig as the world scene has it. The head camera must exist before the rig wakes.
  SmartCameraComponent& makeRig() {
    GameObject& rigObject = w->createObject("CameraRig");
    yawRig = &w->createObject("cameraYRig", &rigObject.transform()).transform();
    calibrationRig = &w->createObject("cameraCalibrationRig", &rigObject.transform()).transform();
    GameObject& cameraObject = w->createObject("HeadCamera", calibrationRig);
    cameraObject.tag = "MainCamera";
    headCamera = &cameraObject.addComponent<engine::Camera>();
    vignette = &cameraObject.addComponent<engine::ComfortVignette>();
    auto& rig = rigObject.addComponent<SmartCameraComponent>();
    rig.cameraYRig = yawRig;
    rig.cameraCalibrationRig = calibrationRig;
    return rig;
  }

  RaycastComponent& makePointer() { return w->createObject("PointerState").addComponent<RaycastComponent>(); }

  PlayerHUDComponent& makeHud() {
    engine::World::ActivationBatch batch(*w);
    GameObject& go = w->createObject("HUD");
    auto& hud = go.addComponent<PlayerHUDComponent>();
    hud.contextBox = &w->createObject("ContextBox", &go.transform());
    hud.contextBox->setActive(false);
    auto text = [&](const char* name) { return &w->createObject(name, &go.transform()).addComponent<engine::Text>(); };
    hud.contextText = text("ContextText");
    hud.alertText = text("AlertText");
    hud.sliderLoading = &w->createObject("SliderLoading", &go.transform()).addComponent<engine::Slider>();
    hud.pointer = &w->createObject("Pointer", &go.transform()).addComponent<engine::UiImage>();
    return hud;
  }

  // The three player systems, attached directly (their order is the container's).
  void makeSystems() {
    GameObject& go = w->createObject("Systems");
    go.addComponent<PlayerMovementSystem>();
    go.addComponent<LazyBodySynchroniaztionSystem>();
    headSystem = &go.addComponent<LazyCameraHeadSystem>();
  }

  // An open context menu: the pointer state reports Talking.
  void openContextMenu() {
    auto& menu = PlayerHUDComponent::S->contextBox->addComponent<ContextMenuUI>();
    menu.buttons.emplace_back(&w->createObject("Entry").addComponent<engine::Button>());
  }

  AIComponent& player() { return *AIComponent::playerCharacter; }
  HumanoidCharacter& body() { return *player().humanBody; }
  SmartCameraComponent& rig() { return *SmartCameraComponent::S; }
  engine::Text& alert() { return *PlayerHUDComponent::S->alertText; }
  bool alertShown() { return alert().gameObject().activeSelf(); }

  float playerYaw() { return player().transform().eulerAngles().y; }
  float cameraYaw() { return headCamera->transform().eulerAngles().y; }
  // Turns the head camera (below the calibration rig, which is left level at
  // yaw 0). In flat play the head pose turns it each frame: turn that too.
  void lookAt(float yaw, float pitch = 0) {
    calibrationRig->setRotation(engine::identityRotation());
    headCamera->transform().setLocalEulerAngles({pitch, yaw, 0});
    xr->headPose().setRotation(headCamera->transform().localRotation());
  }

  // Start times of every play of a clip ("Audio/count") so far.
  std::vector<double> played(const std::string& clip) {
    std::vector<double> out;
    for (const auto& s : w->module<engine::AudioModule>()->headless()->history()) {
      if (s.info.clip == clip) out.push_back(s.info.startTime);
    }
    return out;
  }

  engine::PhysicsWorld* physics = nullptr;
  engine::Transform* yawRig = nullptr;
  engine::Transform* calibrationRig = nullptr;
  engine::Camera* headCamera = nullptr;
  engine::ComfortVignette* vignette = nullptr;
  LazyCameraHeadSystem* headSystem = nullptr;
};

// Everything, in the order the world scene brings it, one frame in.
class PlayerWorld : public PlayerFixture {
 protected:
  PlayerWorld() {
    makeRegistry();
    makeFloor();
    makePlayer();
    makeRig();
    makePointer();
    makeHud();
    makeSystems();
    w.frames(1);
  }

  // Lets the body come to rest on the floor.
  void settle() {
    settings().isButtonPushing = false;
    w.frames(10);
    ASSERT_TRUE(player().chController->isGrounded());
  }
};

}  // namespace amble::testing
