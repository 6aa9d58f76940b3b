#include "app/game_app.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/field_path.h"
#include "app/scenario.h"
#include "platform/anim/animation_system.h"
#include "platform/audio/audio_module.h"
#include "platform/core/log.h"
#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/nav/navigation.h"
#include "platform/input/scripted_input_source.h"
#include "platform/physics/physics.h"
#include "platform/services/advertising.h"
#include "platform/services/application.h"
#include "platform/services/crash_reports.h"
#include "platform/resources/resources.h"
#include "platform/scene/scene_manager.h"

namespace amble {
namespace {

constexpr float kFrameSeconds = 1.f / 60.f;

// --content, else $AMBLE_CONTENT, else the content/ this build was made from.
std::filesystem::path contentRoot(const AppOptions& o) {
  if (!o.contentDir.empty()) return o.contentDir;
  if (const char* env = std::getenv("AMBLE_CONTENT"); env && *env) return env;
  return AMBLE_DEFAULT_CONTENT;
}

int inspect(engine::World& world, const std::string& path) {
  engine::GameObject* go = world.find(path, true);
  if (!go) {
    std::fprintf(stderr, "no object \"%s\"\n", path.c_str());
    return 1;
  }
  std::printf("%s (tag %s, layer %d, %s)\n", go->path().c_str(), go->tag.c_str(), go->layer,
              go->activeInHierarchy() ? "active" : "inactive");
  auto p = go->transform().position();
  auto e = go->transform().eulerAngles();
  std::printf("  Transform: position [%g, %g, %g], rotation [%g, %g, %g]\n", p.x, p.y, p.z, e.x, e.y, e.z);
  for (const auto& c : go->components()) {
    const engine::ComponentType* t = c->type();
    if (!t) continue;
    std::printf("  %s%s\n", t->name.c_str(), c->enabled() ? "" : " (disabled)");
    for (const auto& f : t->fields) {
      std::printf("    %s = %s\n", f.name.c_str(), formatValue({f.access(t->fieldsOf(*c)), f.type}).c_str());
    }
  }
  return 0;
}

}  // namespace

int runGame(const AppOptions& o) {
  engine::Resources::setRoot(contentRoot(o));
  if (auto s = engine::installCrashHandler(o.dataDir); !s) engine::log(s.error());
  engine::World world;
  // Modules first: components look for them when they wake.
  auto scripted = std::make_unique<engine::ScriptedInputSource>();
  engine::ScriptedInputSource* script = scripted.get();
  world.addModule<engine::Input>(std::move(scripted));
  world.addModule<engine::AudioModule>();
  world.addModule<engine::PhysicsWorld>();
  auto& nav = world.addModule<engine::NavigationWorld>();  // crowds step before animation
  world.addModule<engine::AnimationSystem>();
  auto ads = engine::loadAdSettings("Settings/Ads");
  world.addModule<engine::AdvertisingModule>(ads ? *ads : engine::AdSettings{});
  engine::SceneManager& scenes = engine::SceneManager::of(world);
  // Each scene brings its navigation mesh and takes it away again.
  scenes.sceneLoaded.add([&nav](engine::Scene& s) { nav.buildForScene(s); });
  scenes.sceneUnloading.add([&nav](engine::Scene& s) { nav.removeScene(s); });

  auto first = o.scene.empty() ? scenes.loadSceneNow(0) : scenes.loadSceneNow(o.scene, engine::LoadSceneMode::single);
  if (!first) return 1;  // the loader has logged what was wrong
  // Headless runs are stepped far faster than real time: they wait for the
  // background work of each frame, so that every run plays the same.
  const bool deterministic = o.headless || !o.scenario.empty() || !o.inspect.empty();
  auto step = [&](float dt) {
    if (deterministic) {
      scenes.finishBackgroundWork();
      nav.waitForBuilds();
    }
    world.step(dt);
  };

  if (!o.inspect.empty()) {
    step(kFrameSeconds);
    return inspect(world, o.inspect);
  }
  if (!o.scenario.empty()) {
    auto commands = loadScenario(o.scenario);
    if (!commands) {
      std::fprintf(stderr, "%s\n", commands.error().c_str());
      return 2;
    }
    ScenarioInput input;
    input.setButton = [script](bool held) { script->holdButton(held); };
    input.pressKey = [script](const std::string& key) {
      if (auto s = script->pressKey(key); !s) engine::log(s.error());
    };
    input.setHead = [script](float yaw, float pitch) { script->setHeadYawPitch(yaw, pitch); };
    input.moveMouse = [script](float dx, float dy) { script->moveMouse(dx, dy); };
    input.setAxis = [script](const std::string& axis, float v) {
      if (auto s = script->setAxis(axis, v); !s) engine::log(s.error());
    };
    ScenarioRunner runner(world, input, step);
    auto result = runner.run(*commands, stdout);
    if (!result) {
      std::fprintf(stderr, "%s\n", result.error().c_str());
      return 2;
    }
    return result->failed ? 1 : 0;
  }
  int frames = o.frames >= 0 ? o.frames : 300;
  if (o.demo) {
    std::printf("Ambletown headless demo: scene \"%s\", %d frames of %.1f ms, no window and no sound.\n",
                (*first)->name.c_str(), frames, double(kFrameSeconds * 1000));
  }
  for (int i = 0; i < frames && !engine::Application::isQuitting(); ++i) step(kFrameSeconds);
  if (o.demo) {
    std::printf("Played %llu frames, %.2f s of game time, %zu objects.\n",
                static_cast<unsigned long long>(world.time().frameCount), world.time().time, world.objects().size());
  }
  return 0;
}

}  // namespace amble
