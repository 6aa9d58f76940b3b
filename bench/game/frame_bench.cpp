// One whole game frame in the world scene: the ten per-frame systems with the
// engine's physics, navigation and animation around them, with the player
// alone and with a crowd of idle townspeople standing on the square; and the
// same crowd unseen, whose animators rest (culled completely).
#include <benchmark/benchmark.h>

#include <cstdio>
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

namespace {

constexpr float kDt = 1.f / 60.f;

// The world scene as the game enters it, headless, with `townspeople` idle
// agents (the humanoid body, controller and navigation agent) on a grid.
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
    nav_->waitForBuilds();
    addTownspeople(townspeople);
    step(30);  // everything has started and settled
  }

  // Every townsperson's animator culled completely and out of sight.
  void hideTownspeople() {
    for (engine::Animator* a : world_.findObjectsOfType<engine::Animator>()) {
      if (a->gameObject().parent() && a->gameObject().parent()->tag == "NPC") {
        a->cullingMode = engine::AnimatorCullingMode::cullCompletely;
        a->visible = false;
      }
    }
  }
  engine::NavStats navStats() const { return nav_->stats(); }

  void step(int frames) {
    for (int i = 0; i < frames; ++i) {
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
    auto body = engine::Resources::load<engine::Template>("templates/Humanoid");
    if (!body) std::abort();
    engine::World::ActivationBatch batch(world_);
    const int side = 100;  // a 100 × 100 grid 0.35 m apart, on the 40 m square
    for (int i = 0; i < n; ++i) {
      engine::GameObject& go = world_.createObject("Townsperson " + std::to_string(i));
      go.tag = "NPC";
      go.transform().setPosition({-17.5f + 0.35f * float(i % side), 0.05f, -17.5f + 0.35f * float(i / side)});
      go.addComponent<engine::CharacterController>();
      go.addComponent<engine::NavMeshAgent>();
      go.addComponent<engine::Character>();
      go.addComponent<amble::AIComponent>();
      if (!engine::instantiate(*body, &go.transform())) std::abort();
    }
  }

  engine::ManualClock* clock_ = nullptr;
  std::unique_ptr<engine::KeyValueStore> store_;
  engine::World world_;
  engine::NavigationWorld* nav_ = nullptr;
};

void frameRows(benchmark::State& state, bool unseen) {
  const int townspeople = int(state.range(0));
  engine::LogSinkGuard quiet([](std::string_view) {}, false);
  GameFrame game(townspeople);
  if (unseen) game.hideTownspeople();
  for (auto _ : state) game.step(1);
  state.counters["agents"] = townspeople;
  const engine::NavStats nav = game.navStats();
  state.counters["near"] = nav.nearAgents;
  state.counters["idle"] = nav.idleAgents;
  if (townspeople > 0) {
    // Seconds of frame per townsperson.
    state.counters["per_agent"] = benchmark::Counter(
        double(townspeople), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  }
}
void BM_GameFrame(benchmark::State& state) { frameRows(state, false); }
BENCHMARK(BM_GameFrame)->Arg(0)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_GameFrame_Unseen(benchmark::State& state) { frameRows(state, true); }
BENCHMARK(BM_GameFrame_Unseen)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
