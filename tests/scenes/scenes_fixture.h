#pragma once
// A game world for the streaming tests: the frame's headless world with
// physics, a registry (clock, settings and gate, save store), the gate's
// per-frame system, and a content folder of small scenes with the project's
// scene lists:
//   World (persistent, loaded and active from the start), Square, Street, School, Room, Held; "Ghost" is listed
//   but has no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agents/agent_component.h"
#include "frame/frame_fixture.h"
#include "platform/core/transform.h"
#include "platform/physics/character_controller.h"
#include "platform/physics/colliders.h"
#include "platform/physics/physics_world.h"
#include "scenes/portal.h"
#include "scenes/scene_controller.h"
#include "scenes/scene_list.h"

namespace amble::testing {

class ScenesFixture : public FrameFixture {
 protected:
  ScenesFixture() {
    w->addModule<engine::PhysicsWorld>();
    PortalRegistry::of(*w);
    content.write("Settings/SceneControllerSettings.json", R"({"type": "SceneControllerSettingsObject",
      "scenes": ["World", "Square", "Street", "School", "Room", "Held", "Ghost"],
      "loadAtStartScenes": [], "persistentScenes": ["World"]})");
    for (const char* name : {"Square", "Street", "School", "Room", "Held"}) {
      content.write(std::string("scenes/") + name + ".json",
                    std::string(R"({"objects": [{"id": "root", "name": ")") + name + R"( ground"}]})");
    }
    // The world scene holds what the fixture makes, as in the game.
    w->setActiveScene(w->createScene("World", 1, "scenes/World.json"));
    makeRegistry();
    w->createObject("GameSettingsSystem").addComponent<GameSettingsSystem>();
  }
  ~ScenesFixture() override {
    w.world.reset();
    AIComponent::AIs.clear();
    AIComponent::playerCharacter = nullptr;
  }

  // The controller as the world scene has it; `loadAtStart` goes into the settings first.
  SceneController& makeController(std::vector<std::string> loadAtStart = {}, const std::string& name = "SceneController") {
    auto lists = ProjectSceneList::settings();
    EXPECT_TRUE(lists);
    lists->loadAtStartScenes = std::move(loadAtStart);
    engine::World::ActivationBatch batch(*w);
    auto& controller = w->createObject(name).addComponent<SceneController>();
    controller.settings.path = ProjectSceneList::kResourcePath;
    controller.settings.asset = lists;
    return controller;
  }

  // The player's body: tagged "Player", with a controller the volumes see, under control.
  AIComponent& makePlayer(engine::Vector3 at = {0, 0, 0}) {
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& go = w->createObject("Player");
    go.tag = "Player";
    go.transform().setPosition(at);
    go.addComponent<engine::CharacterController>().height = 1.8f;
    auto& ai = go.addComponent<AIComponent>();
    ai.TurnOnStart = true;
    return ai;
  }

  // Names of the loaded scenes besides the world scene, in load order.
  std::vector<std::string> loaded() const {
    std::vector<std::string> out;
    for (const engine::Scene* s : w.world->loadedScenes()) {
      if (s->name != "World") out.push_back(s->name);
    }
    return out;
  }
  std::vector<std::string> loadedSorted() const {
    std::vector<std::string> out = loaded();
    std::sort(out.begin(), out.end());
    return out;
  }
  // Steps frames, letting the background reads finish before each one.
  void streamFrames(int n) {
    for (int i = 0; i < n; ++i) {
      scenes->finishBackgroundWork();
      w.frames(1);
    }
  }
  bool gateUp() { return settings()._isLoading; }
};

}  // namespace amble::testing
