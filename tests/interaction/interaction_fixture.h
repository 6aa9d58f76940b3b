#pragma once
// The game frame's world (registry, settings, sound, clock) with a HUD and
// activatable objects built in code, and the links to the context menu and the
// agents replaced by recorders.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/frame_fixture.h"
#include "interaction/activatable.h"
#include "interaction/player_hud.h"
#include "platform/audio/audio_module.h"
#include "platform/core/game_object.h"
#include "platform/ui/graphic.h"
#include "platform/ui/widgets.h"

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
    ActivatableComponent::contextMenuLinks() = {};
    EventComponent::agentLinks() = {};
    ActivatableComponent::contextMenuLinks().open = [this](engine::GameObject& box, engine::Vector3 at,
                                                           ActivatableComponent& owner) {
      ++menuOpens;
      menuBox = &box;
      menuPoint = at;
      menuList = &owner.ContextEvents;
    };
    // The click is loaded from the content folder when the sound manager is created.
    fs::copy(fs::path(AMBLE_TEST_CONTENT) / "Audio", content.root() / "Audio", fs::copy_options::recursive);
    makeRegistry();
    w.frames(1);
  }
  ~InteractionFixture() override {
    ActivatableComponent::contextMenuLinks() = {};
    EventComponent::agentLinks() = {};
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

  std::vector<std::string> journal;
  int menuOpens = 0;
  engine::GameObject* menuBox = nullptr;
  engine::Vector3 menuPoint{0, 0, 0};
  std::vector<ContextEvent>* menuList = nullptr;
};

}  // namespace amble::testing
