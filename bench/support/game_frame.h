/*
 * Builds a complete headless world in one constructor, then lets a benchmark advance it frame by
 * frame. The constructor adds the modules, creates the manager object, loads the scene, waits for
 * its navigation build, and only then fills the square and runs the settling frames. After that,
 * step() moves a manual clock and the world together, so game time depends on the number of frames
 * and not on how fast the machine runs them. A failed scene or body load aborts the process, so no
 * row is measured on a half-built world.
 */
#pragma once
// The world scene as the game enters it, headless, for whole-frame benchmarks:
// the registry, the engine's modules and the world loaded, with any number of
// idle townspeople standing on the square.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "frame/game_settings.h"
#include "world/game_store.h"
#include "frame/managers.h"
#include "platform/anim/animation_system.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio_module.h"
#include "platform/audio/headless_audio_device.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/core/world.h"
#include "platform/flowchart/dialog.h"
#include "platform/input/input.h"
#include "platform/input/scripted_input_source.h"
#include "platform/nav/nav_components.h"
#include "platform/nav/navigation.h"
#include "platform/physics/character_controller.h"
#include "platform/physics/physics_world.h"
#include "platform/render/culling.h"
#include "platform/resources/resources.h"
#include "platform/scene/instantiate.h"
#include "platform/scene/scene_manager.h"
#include "platform/scene/template.h"
#include "platform/store/key_value_store.h"
#include "platform/viewer/xr_settings.h"
#include "agents/agent_component.h"
#include "world/audio_events_manager.h"
#include "world/time_manager.h"

namespace amble::bench {

// Seconds per frame, about 0.0167: the constructor's 30 settling frames cover 0.5 s of game time.
constexpr float kDt = 1.f / 60.f;

// `townspeople` idle agents (the humanoid body, controller and navigation
// agent) on a grid.
class GameFrame {
 public:
  explicit GameFrame(int townspeople) : world_(makeClock()) {
    engine::Resources::setRoot(AMBLE_CONTENT);
    store_ = std::move(engine::KeyValueStore::openTemporary()).value();
    world_.addModule<amble::GameStore>(*store_);
    world_.addModule<engine::Input>(std::make_unique<engine::ScriptedInputSource>());
    world_.addModule<engine::AudioModule>(std::make_unique<engine::HeadlessAudioDevice>());
    world_.addModule<engine::PhysicsWorld>();
    nav_ = &world_.addModule<engine::NavigationWorld>();
    world_.addModule<engine::AnimationSystem>();
    world_.addModule<engine::XRSettings>(world_);
    engine::SceneManager& scenes = engine::SceneManager::of(world_);
    // Must be subscribed before loadSceneNow() below: a handler added later would miss that load,
    // and the scene would get no navigation build from here.
    scenes.sceneLoaded.add([this](engine::Scene& s) { nav_->buildForScene(s); });

    {
      // The persistent registry object, as the start menu brings it.
      engine::World::ActivationBatch batch(world_);
      engine::GameObject& go = world_.createObject("Managers");
      go.addComponent<amble::Managers>();
      go.addComponent<amble::TimeManager>();
      go.addComponent<amble::GameSettingsManager>();
      go.addComponent<amble::AudioEventsManager>();
      go.addComponent<engine::AudioSource>().playOnAwake = false;
      go.addComponent<engine::CullingService>();
    }
    step(2);
    auto loaded = scenes.loadSceneNow("World", engine::LoadSceneMode::single);
    if (!loaded) {
      std::fprintf(stderr, "%s\n", loaded.error().c_str());
      std::abort();
    }
    // The townspeople carry navigation agents, so the builds started by the load finish before any
    // agent is created.
    nav_->waitForBuilds();
    addTownspeople(townspeople);
    step(30);  // everything has started and settled
  }

  // Every townsperson's animator culled completely and out of sight.
  void hideTownspeople() {
    for (engine::Animator* a : world_.findObjectsOfType<engine::Animator>()) {
      // addTownsperson() hangs the body under the tagged object, so the tag is looked for one
      // level above the animator. Animators without a parent, or with an untagged one, keep their
      // settings.
      if (a->gameObject().parent() && a->gameObject().parent()->tag == "NPC") {
        a->cullingMode = engine::AnimatorCullingMode::cullCompletely;
        a->visible = false;
      }
    }
  }
  engine::NavStats navStats() const { return nav_->stats(); }
  engine::World& world() { return world_; }

  // One idle townsperson standing at `feet`.
  amble::AIComponent& addTownsperson(std::string name, engine::Vector3 feet) {
    const auto body = engine::Resources::load<engine::Template>("templates/Humanoid");
    if (!body) std::abort();
    engine::GameObject& go = world_.createObject(std::move(name));
    go.tag = "NPC";
    go.transform().setPosition(feet);
    go.addComponent<engine::CharacterController>();
    go.addComponent<engine::NavMeshAgent>();
    go.addComponent<engine::Character>();
    auto& ai = go.addComponent<amble::AIComponent>();
    if (!engine::instantiate(*body, &go.transform())) std::abort();
    return ai;
  }

  void step(int frames) {
    for (int i = 0; i < frames; ++i) {
      // The clock moves first, so whatever reads it during world_.step() sees the time of the
      // frame being run and not that of the one before.
      clock_->advance(kDt);
      world_.step(kDt);
    }
  }

 private:
  std::unique_ptr<engine::Clock> makeClock() {
    auto c = std::make_unique<engine::ManualClock>();
    clock_ = c.get();
    return c;
  }

  void addTownspeople(int n) {
    engine::World::ActivationBatch batch(world_);
    const int side = 100;  // a 100 × 100 grid 0.35 m apart, on the 40 m square
    // Columns run along x and rows along z. For i = 250 the column is 50 and the row 2, giving x =
    // -17.5 + 17.5 = 0 and z = -17.5 + 0.7 = -16.8. Nothing caps n: past 10,000 the rows simply go
    // on.
    for (int i = 0; i < n; ++i) {
      addTownsperson("Townsperson " + std::to_string(i),
                     {-17.5f + 0.35f * float(i % side), 0.05f, -17.5f + 0.35f * float(i / side)});
    }
  }

  // Not owned: makeClock() hands the clock to the world and keeps this pointer for step(). It must
  // stay declared before world_, because makeClock() runs while world_ is initialised, and a later
  // nullptr initialiser would wipe what it stored.
  engine::ManualClock* clock_ = nullptr;
  // Declared before world_ and so destroyed after it, which keeps the store alive for the
  // GameStore module that was given it.
  std::unique_ptr<engine::KeyValueStore> store_;
  engine::World world_;
  engine::NavigationWorld* nav_ = nullptr;
};

}  // namespace amble::bench
