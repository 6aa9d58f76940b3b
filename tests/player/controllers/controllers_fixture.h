#pragma once
// Worlds for the controller tests: the registry (for the interaction sound),
// physics, a floor, the project's layer names, and builders for each kind of
// player with its humanoid, the things it looks at and the panels it clicks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame/frame_fixture.h"
#include "platform/anim/anim_fixture.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio_module.h"
#include "platform/audio/headless_audio_device.h"
#include "platform/core/game_object.h"
#include "platform/core/reflect.h"
#include "platform/core/reflect_registry.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/material.h"
#include "platform/render/renderer.h"
#include "platform/resources/layer_names.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"
#include "platform/ui/rect_layout.h"
#include "platform/ui/widgets.h"
#include "player/controllers/player_controller.h"
#include "player/controllers/vr_character_controller.h"
#include "player/controllers/vr_player_controller.h"

namespace amble::testing {

using engine::GameObject;
using engine::Vector3;

// Answers the "Activate" message as the doors and switches do.
struct ActivateCounter : engine::Component {
  int activations = 0;
  void Activate(GameObject*) { ++activations; }
  static void describe(engine::Describe<ActivateCounter>& d) { d.op("Activate", &ActivateCounter::Activate); }
};

enum class Kind { flat, rigidHeadMounted, characterHeadMounted, smallest };

inline const char* kindName(Kind k) {
  switch (k) {
    case Kind::flat: return "PlayerController";
    case Kind::rigidHeadMounted: return "VRPlayerController";
    case Kind::characterHeadMounted: return "VRPlayerControllerNew";
    case Kind::smallest: return "VR_character_controller";
  }
  return "";
}

// The walkers whose body's forward faces away from the head carry their model
// turned half round, so that at yaw 180 the head looks along +z.
inline bool facesAway(Kind k) { return k == Kind::flat || k == Kind::rigidHeadMounted; }

class ControllerFixture : public FrameFixture {
 protected:
  static constexpr float kDt = engine::testing::TestWorld::kDt;
  static constexpr float kEyeHeight = 1.8f;  // the built humanoid's head bone, about

  ControllerFixture() {
    engine::registerComponent<ActivateCounter>("ActivateCounter");
    content.write("Settings/Layers.json", R"({"layers": {"WorldUI": 8, "Player": 9, "GroundProbeIgnored": 10}})");
    fs::copy(fs::path(AMBLE_TEST_CONTENT) / "Audio", content.root() / "Audio", fs::copy_options::recursive);
    physics = &w->addModule<engine::PhysicsWorld>();
    makeRegistry();
  }

  // A floor whose top is at `top`.
  GameObject& makeFloor(float top = 0, const std::string& name = "Floor") {
    GameObject& go = w->createObject(name);
    go.transform().setPosition({0, top - 0.5f, 0});
    go.addComponent<engine::BoxCollider>().size = {200, 1, 200};
    return go;
  }

  // The player of `kind` standing at the origin, its head looking along +z.
  GameObject& makePlayer(Kind kind) {
    // The smallest walker wants its animator on the player object itself.
    GameObject& go = kind == Kind::smallest ? engine::anim_testing::buildHumanoid(*w, "Player") : w->createObject("Player");
    go.setActive(false);
    go.tag = "Player";
    GameObject& body = kind == Kind::smallest ? go : engine::anim_testing::buildHumanoid(*w, "Body");
    if (&body != &go) body.transform().setParent(&go.transform(), false);
    animator = &body.addComponent<engine::Animator>();
    headBone = animator->getBoneTransform(engine::HumanBodyBones::Head);
    if (facesAway(kind)) {
      go.transform().setEulerAngles({0, 180, 0});
      body.transform().setLocalEulerAngles({0, 180, 0});
    }
    GameObject& eye = w->createObject("Eye");
    eye.tag = "MainCamera";
    camera = &eye.addComponent<engine::Camera>();
    switch (kind) {
      case Kind::flat: {
        rigid = &go.addComponent<engine::Rigidbody>();
        addCapsule(go);
        eye.transform().setParent(headBone, false);
        auto& c = go.addComponent<VR::PlayerController>();
        c.eventcamera = camera;
        c.anim = animator;
        head = &headBone->gameObject().addComponent<VR::headniv>();
        flat = &c;
        break;
      }
      case Kind::rigidHeadMounted: {
        rigid = &go.addComponent<engine::Rigidbody>();
        addCapsule(go);
        eye.transform().setParent(headBone, false);
        headMounted = rigidWalker = &go.addComponent<VR::VRPlayerController>();
        break;
      }
      case Kind::characterHeadMounted:
      case Kind::smallest: {
        controller = &go.addComponent<engine::CharacterController>();
        controller->center = {0, 1, 0};
        controller->radius = 0.3f;
        GameObject& rig = w->createObject("Camrig");
        eye.transform().setParent(&rig.transform(), false);
        GameObject& eyes = w->createObject("Eyes", headBone);
        eyes.transform().setLocalPosition({0, 0.08f, 0.1f});
        if (kind == Kind::characterHeadMounted) {
          auto& c = go.addComponent<VR::VRPlayerControllerNew>();
          c.Camrig = &rig.transform();
          c.eyes = &eyes.transform();
          headMounted = characterWalker = &c;
        } else {
          smallest = &go.addComponent<VR_character_controller>();
          smallest->Camrig = &rig.transform();
          smallest->eyes = &eyes.transform();
        }
        rig.transform().setPosition(eyes.transform().position());
        break;
      }
    }
    player = &go;
    go.setActive(true);
    return go;
  }

  void addCapsule(GameObject& go) {
    auto& capsule = go.addComponent<engine::CapsuleCollider>();
    capsule.center = {0, 1, 0};
    capsule.radius = 0.3f;
    capsule.height = 2;
  }

  // An object tagged "ActiveObject" with a box, a renderer and a counter of "Activate".
  ActivateCounter& makeTagged(Vector3 at, const std::string& name = "Door", const std::string& tag = "ActiveObject") {
    GameObject& go = w->createObject(name);
    go.tag = tag;
    go.transform().setPosition(at);
    go.addComponent<engine::BoxCollider>().size = {1, 1, 0.2f};
    go.addComponent<engine::MeshFilter>().primitive = "box";
    go.addComponent<engine::MeshRenderer>().setSharedMaterial(std::make_shared<engine::Material>());
    return go.addComponent<ActivateCounter>();
  }
  static std::string shaderOf(ActivateCounter& c) {
    return c.getComponent<engine::MeshRenderer>()->sharedMaterial()->shader().name;
  }

  // A world panel straight ahead at eye height whose button is `reach` metres
  // from the player's feet at the origin; clicks are counted.
  engine::Button& makePanelButton(float reach, const std::string& layer = "WorldUI") {
    const float ahead = std::sqrt(reach * reach - eyeHeight() * eyeHeight());
    GameObject& panel = w->createObject("Panel");
    panel.transform().setPosition({0, eyeHeight(), ahead});
    panel.transform().setLocalScale(Vector3(0.01f));
    panel.layer = engine::nameToLayer(layer);
    auto& canvas = panel.addComponent<engine::Canvas>();
    canvas.renderMode = engine::RenderMode::worldSpace;
    canvas.size = {100, 100};
    GameObject& go = w->createObject("Button", &panel.transform());
    go.layer = panel.layer;
    go.addComponent<engine::RectLayout>().sizeDelta = {100, 100};
    go.addComponent<engine::UiImage>();
    auto& button = go.addComponent<engine::Button>();
    button.onClick.addListener([this] { ++clicks; });
    return button;
  }

  float eyeHeight() const { return camera ? camera->transform().position().y : kEyeHeight; }

  // Clicks of the interaction sound so far.
  int interactSounds() {
    int n = 0;
    for (const auto& s : w->module<engine::AudioModule>()->headless()->history()) n += s.info.clip == "Audio/click";
    return n;
  }

  engine::PhysicsWorld* physics = nullptr;
  GameObject* player = nullptr;
  engine::Animator* animator = nullptr;
  engine::Transform* headBone = nullptr;
  engine::Camera* camera = nullptr;
  engine::Rigidbody* rigid = nullptr;
  engine::CharacterController* controller = nullptr;
  VR::PlayerController* flat = nullptr;
  VR::headniv* head = nullptr;
  VR::HeadMountedController* headMounted = nullptr;
  VR::VRPlayerController* rigidWalker = nullptr;
  VR::VRPlayerControllerNew* characterWalker = nullptr;
  VR_character_controller* smallest = nullptr;
  int clicks = 0;
};

}  // namespace amble::testing
