#pragma once
// The game frame's world (registry, settings, sound, clock) with a HUD and
// activatable objects built in code.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agents/agent_component.h"
#include "frame/frame_fixture.h"
#include "interaction/activatable.h"
#include "interaction/context_menu.h"
#include "interaction/player_hud.h"
#include "interaction/raycast.h"
#include "platform/audio/audio_module.h"
#include "platform/core/game_object.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/transform.h"
#include "platform/physics/colliders.h"
#include "platform/physics/physics_world.h"
#include "platform/render/camera.h"
#include "platform/window/window.h"
#include "platform/ui/canvas.h"
#include "platform/ui/event_system.h"
#include "platform/ui/graphic.h"
#include "platform/ui/rect_layout.h"
#include "platform/ui/widgets.h"
#include "player/rig/smart_camera.h"

namespace amble::testing {

// A behaviour offering one entry labelled `label` (none when empty); its action
// writes "<label>(<requester name>)" into the journal.
class Offer final : public EventComponent {
 public:
  std::string label;
  std::vector<std::string>* journal = nullptr;

  void FunctionToUse(std::vector<ContextEvent>& events, engine::GameObject* request) override {
    if (label.empty()) return;
    engine::Handle<Offer> self(this);
    CreateEvent(events, request, label, [self](engine::GameObject* go) {
      if (self && self->journal) self->journal->push_back(self->label + "(" + (go ? go->name : "null") + ")");
    });
  }
};

class InteractionFixture : public FrameFixture {
 protected:
  InteractionFixture() {
    // The click is loaded from the content folder when the sound manager is created.
    fs::copy(fs::path(AMBLE_TEST_CONTENT) / "Audio", content.root() / "Audio", fs::copy_options::recursive);
    makeRegistry();
    w.frames(1);
  }
  template <class T>
  T& child(engine::GameObject& parent, const std::string& name) {
    engine::GameObject& go = w->createObject(name, &parent.transform());
    return go.addComponent<T>();
  }

  // A HUD with every element; `optional` false leaves time, fps and fov unset.
  PlayerHUDComponent& makeHud(bool optional = true, const std::string& name = "HUD") {
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& go = w->createObject(name);
    auto& hud = go.addComponent<PlayerHUDComponent>();
    hud.contextBox = &w->createObject("ContextBox", &go.transform());
    hud.contextBox->setActive(false);
    hud.contextText = &child<engine::Text>(go, "ContextText");
    hud.alertText = &child<engine::Text>(go, "AlertText");
    hud.sliderLoading = &child<engine::Slider>(go, "SliderLoading");
    hud.pointer = &child<engine::UiImage>(go, "Pointer");
    if (!menu) menu = &hud.contextBox->addComponent<ContextMenuUI>();
    if (optional) {
      hud.time = &child<engine::Text>(go, "Time");
      hud.fps = &child<engine::Text>(go, "Fps");
      hud.fov = &child<engine::Text>(go, "Fov");
    }
    return hud;
  }

  // An activatable object whose FunctionGameobjects is `targets` (itself when empty).
  ActivatableComponent& makeActivatable(const std::string& name, std::vector<engine::GameObject*> targets = {}) {
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& go = w->createObject(name);
    auto& a = go.addComponent<ActivatableComponent>();
    a.ObjectName = name;
    if (targets.empty()) targets.push_back(&go);
    for (engine::GameObject* t : targets) a.FunctionGameobjects.emplace_back(t);
    return a;
  }
  Offer& addOffer(engine::GameObject& go, const std::string& label) {
    auto& o = go.addComponent<Offer>();
    o.label = label;
    o.journal = &journal;
    return o;
  }

  static std::vector<std::string> labels(const std::vector<ContextEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.ActionName);
    return out;
  }
  // Records each broadcast of the message into the journal.
  void listen(const std::string& message) {
    w->messages().subscribe(message, [this, message] { journal.push_back(message); });
  }
  size_t clicksPlayed() {
    size_t n = 0;
    for (const auto& s : w->module<engine::AudioModule>()->headless()->history()) n += s.info.clip == "Audio/click";
    return n;
  }

  // What an activation opened, read off the first HUD's context menu.
  void forgetMenu() {
    if (menu) menu->ContextEventsOwner = nullptr;
  }
  bool menuOpened() const { return menu && menu->ContextEventsOwner; }
  engine::Vector3 menuPoint() const { return menu->contextPos; }

  std::vector<std::string> journal;
  engine::Handle<ContextMenuUI> menu;  // on the first HUD's context box, without a button template
};

// The pointing side of play on a 1920 × 1080 screen: physics, the camera rig
// at the origin with its head camera looking along +z, an event system (mouse
// off), the pointer state on "Player", the player's body and a HUD. The three
// pointer systems come with attachSystems().
class PointerFixture : public InteractionFixture {
 protected:
  PointerFixture() {
    render->window().setSize(1920, 1080);
    w->addModule<engine::PhysicsWorld>(*w);
    {
      engine::World::ActivationBatch batch(*w);
      engine::GameObject& rigObject = w->createObject("Rig");
      engine::GameObject& head = w->createObject("Head", &rigObject.transform());
      head.tag = "MainCamera";
      camera = &head.addComponent<engine::Camera>();
      rig = &rigObject.addComponent<SmartCameraComponent>();
      events = &w->createObject("EventSystem").addComponent<engine::EventSystem>();
      events->mouseInput = false;
      pointer = &w->createObject("Player").addComponent<RaycastComponent>();
      player = &w->createObject("Body").addComponent<AIComponent>();
      player->TurnOnStart = true;
    }
    hud = &makeHud();
    w.frames(1);
  }
  ~PointerFixture() override {
    AIComponent::AIs.clear();
    AIComponent::playerCharacter = nullptr;
  }

  // Attaches the pointer systems by name, in the systems container's order.
  void attachSystems() {
    if (systems) return;
    systems = &w->createObject("Systems");
    for (const char* name : {"GraphicRaycasterSystem", "ObjectActivateSystem", "PhysicsRaycasterSystem"}) {
      const engine::ComponentType* type = engine::TypeRegistry::instance().find(name);
      EXPECT_NE(type, nullptr) << name << " is not registered";
      if (type) systems->addComponent(*type);
    }
  }

  HumanoidCharacter& body() { return *player->humanBody; }
  // Turns the head camera; in flat play the head pose turns it each frame, so turn that too.
  void turnHead(engine::Quaternion rotation) {
    xr->headPose().setRotation(rotation);
    camera->transform().setLocalRotation(rotation);
  }
  void holdButton(bool held) { settings().isButtonPushing = held; }

  // A 1 m square 0.1 m deep whose face is `distance` metres ahead of the head camera.
  engine::GameObject& block(const std::string& name, float distance) {
    engine::GameObject& go = w->createObject(name);
    go.transform().setPosition({0, 0, distance + 0.05f});
    go.addComponent<engine::BoxCollider>().size = {1, 1, 0.1f};
    return go;
  }
  // An activatable block offering one entry.
  ActivatableComponent& activatableBlock(const std::string& name, float distance, const std::string& label) {
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& go = block(name, distance);
    auto& a = go.addComponent<ActivatableComponent>();
    a.ObjectName = name;
    a.FunctionGameobjects.emplace_back(&go);
    addOffer(go, label);
    return a;
  }

  // A world panel of 100 × 100 units (1 m) at `position`, facing the rig from
  // the yaw `yaw`, filled by one element carrying a raycast image.
  engine::GameObject& panel(const std::string& name, engine::Vector3 position, float yaw = 0) {
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& canvasObject = w->createObject(name + " Canvas");
    canvasObject.transform().setPosition(position);
    canvasObject.transform().setEulerAngles({0, yaw, 0});
    canvasObject.transform().setLocalScale(engine::Vector3(0.01f));
    auto& canvas = canvasObject.addComponent<engine::Canvas>();
    canvas.renderMode = engine::RenderMode::worldSpace;
    canvas.size = {100, 100};
    engine::GameObject& element = w->createObject(name, &canvasObject.transform());
    element.addComponent<engine::RectLayout>().stretchToParent();
    element.addComponent<engine::UiImage>();
    return element;
  }
  // A panel that is a button; each click writes "click <name>" into the journal.
  engine::Button& worldButton(const std::string& name, engine::Vector3 position, float yaw = 0) {
    engine::Button& b = panel(name, position, yaw).addComponent<engine::Button>();
    b.onClick.addListener([this, name] { journal.push_back("click " + name); });
    return b;
  }

  // The context menu on the HUD's box. The HUD becomes a canvas covering the
  // screen, or a 4 m panel `worldAt` metres ahead of the rig. The box stacks its
  // 100 × 20 unit buttons from its top, pivoted on the middle of the first one,
  // and the hidden button template is its child, labelled by a text that takes
  // no part in raycasts.
  ContextMenuUI& makeMenu(std::optional<float> worldAt = {}) {
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& hudObject = hud->gameObject();
    auto& canvas = hudObject.addComponent<engine::Canvas>();
    hudObject.addComponent<engine::RectLayout>();
    if (worldAt) {
      canvas.renderMode = engine::RenderMode::worldSpace;
      canvas.size = {400, 400};
      hudObject.transform().setPosition({0, 0, *worldAt});
      hudObject.transform().setLocalScale(engine::Vector3(0.01f));
    }
    engine::GameObject& box = *hud->contextBox;
    auto& area = box.addComponent<engine::RectLayout>();
    area.sizeDelta = {100, 60};
    area.pivot = {0.5f, 50.f / 60.f};
    box.addComponent<engine::VerticalLayoutGroup>();
    ContextMenuUI& menu = *this->menu;
    box.addComponent<ClampContextUI>();

    engine::GameObject& button = w->createObject("ButtonTemplate", &box.transform());
    button.setActive(false);
    button.addComponent<engine::RectLayout>().sizeDelta = {100, 20};
    button.addComponent<engine::UiImage>();
    menu.ButtonTemplate = &button.addComponent<engine::Button>();
    engine::GameObject& label = w->createObject("Label", &button.transform());
    label.addComponent<engine::RectLayout>().stretchToParent();
    label.addComponent<engine::Text>().raycastTarget = false;
    return menu;
  }
  static std::vector<std::string> buttonLabels(const ContextMenuUI& menu) {
    std::vector<std::string> out;
    for (const auto& b : menu.buttons) {
      engine::Text* t = b ? b->gameObject().getComponentInChildren<engine::Text>(true) : nullptr;
      out.push_back(t ? t->text : "<gone>");
    }
    return out;
  }

  engine::Camera* camera = nullptr;
  SmartCameraComponent* rig = nullptr;
  engine::EventSystem* events = nullptr;
  RaycastComponent* pointer = nullptr;
  AIComponent* player = nullptr;
  PlayerHUDComponent* hud = nullptr;
  engine::GameObject* systems = nullptr;
};

}  // namespace amble::testing
