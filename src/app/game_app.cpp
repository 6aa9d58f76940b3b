#include "app/game_app.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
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
#include "platform/input/sdl_input_source.h"
#include "platform/audio/sdl_audio_device.h"
#include "platform/render/render_module.h"
#include "platform/ui/ui_module.h"
#include "platform/viewer/xr_settings.h"
#include "player/smart_camera.h"
#include "platform/window/window.h"
#include "platform/physics/physics.h"
#include "platform/services/advertising.h"
#include "platform/services/application.h"
#include "platform/services/crash_reports.h"
#include "platform/store/key_value_store.h"
#include "frame/game_store.h"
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

// Hands the gyroscope's attitude (or its mouse stand-in) to the viewer layer each frame.
class HeadPoseFeed final : public engine::WorldModule {
 public:
  HeadPoseFeed(engine::Input& input, engine::XRSettings& xr) : input_(input), xr_(xr) {}
  void input(engine::World&) override { xr_.headPose().setRotation(input_.gyroAttitude()); }

 private:
  engine::Input& input_;
  engine::XRSettings& xr_;
};

// Desktop habits: F11 or Alt+Enter toggles fullscreen, Print Screen writes a
// timestamped PNG into the data directory, losing focus pauses and mutes.
class DesktopKeys final : public engine::Component {
 public:
  engine::Window* window = nullptr;
  engine::RenderModule* render = nullptr;
  engine::AudioModule* audio = nullptr;
  std::filesystem::path dataDir;

 protected:
  void update() override {
    auto* in = world().module<engine::Input>();
    if (!in) return;
    bool alt = in->getKey(engine::KeyCode::LeftAlt) || in->getKey(engine::KeyCode::RightAlt);
    if (window && (in->getKeyDown(engine::KeyCode::F11) || (alt && in->getKeyDown(engine::KeyCode::Return)))) {
      window->setFullscreen(!window->fullscreen());
    }
    if (render && in->getKeyDown(engine::KeyCode::Print)) {
      std::time_t now = std::time(nullptr);
      char name[64];
      std::strftime(name, sizeof name, "screenshot-%Y%m%d-%H%M%S.png", std::localtime(&now));
      std::error_code ec;
      std::filesystem::create_directories(dataDir, ec);
      auto file = dataDir / name;
      if (auto st = render->screenshot(file); st) engine::log("Screenshot saved to " + file.string());
      else engine::log(st.error());
    }
    if (audio && in->hasFocus() != focused_) {
      focused_ = in->hasFocus();
      audio->setApplicationFocus(focused_);
    }
  }

 private:
  bool focused_ = true;
};

}  // namespace

int runGame(const AppOptions& o) {
  engine::Resources::setRoot(contentRoot(o));
  if (auto s = engine::installCrashHandler(o.dataDir); !s) engine::log(s.error());
  // The headless demo plays the content's demo scenario, saying what it does.
  std::string scenarioFile = o.scenario;
  if (o.demo && scenarioFile.empty() && o.scene.empty()) {
    auto demo = contentRoot(o) / "Scenarios" / "demo.scenario";
    if (std::filesystem::exists(demo)) scenarioFile = demo.string();
  }
  // Scenarios drive scripted input, in a window too (for screenshots of what they play).
  const bool scripted = !scenarioFile.empty() || !o.inspect.empty();
  const bool headless = o.headless || o.demo || !o.inspect.empty();

  // The window first: input and rendering hang on it. Without a display the
  // game falls back to the headless forms and says so.
  std::unique_ptr<engine::Window> window;
  if (!headless) {
    engine::WindowSettings ws;
    ws.width = o.width;
    ws.height = o.height;
    ws.fullscreen = o.fullscreen.value_or(false);
    auto made = engine::createSdlWindow(ws);
    if (made) window = std::move(made).value();
    else engine::log("No window (" + made.error() + "): running headless");
  }
  if (!window) window = std::make_unique<engine::HeadlessWindow>(o.width, o.height);

  // The save store lives in the data directory and outlives the world.
  auto store = scripted ? engine::KeyValueStore::openTemporary()
                        : engine::KeyValueStore::open(std::filesystem::path(o.dataDir) / "save.db");
  if (!store) {
    engine::log(store.error());
    return 1;
  }

  // Headless and scripted runs go faster than the wall clock: their real time
  // follows game time, so that timers on real time (adverts) play the same.
  engine::ManualClock* manualClock = nullptr;
  std::unique_ptr<engine::Clock> worldClock;
  if (headless || scripted) {
    auto c = std::make_unique<engine::ManualClock>();
    manualClock = c.get();
    worldClock = std::move(c);
  }
  engine::World world(std::move(worldClock));
  world.addModule<GameStore>(**store);
  // Modules first: components look for them when they wake. Order is the frame's order within a phase.
  engine::ScriptedInputSource* script = nullptr;
  std::unique_ptr<engine::InputSource> source;
  if (window->sdlWindow() && !scripted) {
    auto sdl = engine::SdlInputSource::create(window->sdlWindow());
    if (sdl) {
      (*sdl)->addEventObserver([w = window.get()](const SDL_Event& e) { w->handleEvent(e); });
      source = std::move(sdl).value();
    } else {
      engine::log(sdl.error());
    }
  }
  if (!source) {
    auto s = std::make_unique<engine::ScriptedInputSource>();
    script = s.get();
    source = std::move(s);
  }
  auto& input = world.addModule<engine::Input>(std::move(source));
  std::unique_ptr<engine::AudioDevice> device;
  if (!headless && !scripted) {
    auto sdl = engine::SdlAudioDevice::open();
    if (sdl) device = std::move(sdl).value();
    else engine::log("No sound (" + sdl.error() + ")");
  }
  auto& audio = world.addModule<engine::AudioModule>(std::move(device));
  world.addModule<engine::PhysicsWorld>();
  auto& nav = world.addModule<engine::NavigationWorld>();  // crowds step before animation
  world.addModule<engine::AnimationSystem>();
  world.addModule<engine::AdvertisingModule>(engine::loadAdSettingsOrDefaults("Settings/Ads"));
  auto& xr = world.addModule<engine::XRSettings>(world);
  world.addModule<HeadPoseFeed>(input, xr);
  // The interface's panels run before the frame is drawn; the renderer calls back to draw it.
  auto& ui = world.addModule<engine::UiModule>(*window);
  auto& render = world.addModule<engine::RenderModule>(*window);
  render.addOverlay(ui);
  engine::SceneManager& scenes = engine::SceneManager::of(world);
  // Each scene brings its navigation mesh and takes it away again.
  scenes.sceneLoaded.add([&nav](engine::Scene& s) { nav.buildForScene(s); });
  scenes.sceneUnloading.add([&nav](engine::Scene& s) { nav.removeScene(s); });

  if (o.viewer) {
    if (auto s = xr.loadDeviceByName("cardboard"); !s) engine::log(s.error());
    else if (auto e = xr.setEnabled(true); !e) engine::log(e.error());
  }
  auto& keys = world.createObject("DesktopKeys").addComponent<DesktopKeys>();
  world.dontDestroyOnLoad(keys.gameObject());
  keys.window = window->sdlWindow() ? window.get() : nullptr;
  keys.render = &render;
  keys.audio = &audio;
  keys.dataDir = o.dataDir;

  auto first = o.scene.empty() ? scenes.loadSceneNow(0) : scenes.loadSceneNow(o.scene, engine::LoadSceneMode::single);
  if (!first) return 1;  // the loader has logged what was wrong
  // Headless runs are stepped far faster than real time: they wait for the
  // background work of each frame, so that every run plays the same.
  auto step = [&](float dt) {
    if (headless || scripted) {
      scenes.finishBackgroundWork();
      nav.waitForBuilds();
    }
    if (manualClock) manualClock->advance(dt);
    // Where the camera rig plays in flat mode, the head pose (the gyroscope or
    // its mouse stand-in) turns its head camera as the viewer would.
    xr.setFlatHeadTracking(!xr.enabled() && amble::SmartCameraComponent::S.alive());
    world.step(dt);
  };
  auto finish = [&]() {
    if (!o.screenshot.empty()) {
      if (auto s = render.screenshot(o.screenshot); !s) {
        engine::log(s.error());
        return 1;
      }
    }
    return 0;
  };

  if (!o.inspect.empty()) {
    step(kFrameSeconds);
    return inspect(world, o.inspect);
  }
  if (!scenarioFile.empty()) {
    if (o.demo) std::printf("Ambletown headless demo: no window and no sound; playing %s.\n", scenarioFile.c_str());
    auto commands = loadScenario(scenarioFile);
    if (!commands) {
      std::fprintf(stderr, "%s\n", commands.error().c_str());
      return 2;
    }
    ScenarioInput hooks;
    hooks.setButton = [script](bool held) { script->holdButton(held); };
    hooks.pressKey = [script](const std::string& key) {
      if (auto s = script->pressKey(key); !s) engine::log(s.error());
    };
    hooks.setHead = [script](float yaw, float pitch) { script->setHeadYawPitch(yaw, pitch); };
    hooks.moveMouse = [script](float dx, float dy) { script->moveMouse(dx, dy); };
    hooks.setAxis = [script](const std::string& axis, float v) {
      if (auto s = script->setAxis(axis, v); !s) engine::log(s.error());
    };
    if (window->sdlWindow()) {
      // Plain file names only, written into the data directory.
      hooks.screenshot = [&render, dir = std::filesystem::path(o.dataDir)](const std::string& name) -> engine::Status {
        std::filesystem::path file(name);
        if (file.filename() != file || file.extension() != ".png") {
          return engine::fail("screenshot \"" + name + "\": give a plain file name ending in .png");
        }
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        return render.screenshot(dir / file);
      };
    }
    ScenarioRunner runner(world, hooks, step);
    auto result = runner.run(*commands, stdout);
    if (!result) {
      std::fprintf(stderr, "%s\n", result.error().c_str());
      return 2;
    }
    if (finish() != 0) return 1;
    return result->failed ? 1 : 0;
  }

  if (headless) {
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
    return finish();
  }

  // The real clock drives the window's frames; long stalls are clamped so the
  // world never jumps more than a tenth of a second at once.
  engine::SteadyClock clock;
  double last = clock.now();
  for (int i = 0; o.frames < 0 || i < o.frames; ++i) {
    if (engine::Application::isQuitting() || input.quitRequested() || window->closeRequested()) break;
    double now = clock.now();
    float dt = float(std::min(0.1, std::max(1e-4, now - last)));
    last = now;
    step(dt);
  }
  return finish();
}

}  // namespace amble
