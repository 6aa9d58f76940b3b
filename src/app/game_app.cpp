#include "app/game_app.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#include <emscripten/threading.h>
#endif


#include "app/field_path.h"
#include "app/scenario.h"
#include "platform/anim/animation_system.h"
#include "platform/audio/audio_module.h"
#include "platform/core/log.h"
#include "platform/core/random_source.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/jobs/jobs.h"
#include "platform/nav/navigation.h"
#include "platform/input/scripted_input_source.h"
#include "platform/input/sdl_input_source.h"
#include "platform/audio/sdl_audio_device.h"
#include "platform/render/render_module.h"
#include "platform/ui/ui_module.h"
#include "platform/viewer/xr_settings.h"
#include "platform/window/window.h"
#include "platform/physics/physics.h"
#include "platform/services/advertising.h"
#include "platform/services/application.h"
#include "platform/services/crash_reports.h"
#include "platform/store/key_value_store.h"
#include "world/game_store.h"
#include "frame/player_settings.h"
#include "tools/diagnostics/crashes.h"
#include "platform/resources/resources.h"
#include "platform/scene/scene_manager.h"
#include "scenes/portal.h"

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
    for (const auto& r : t->readings) {
      auto value = r.read(t->fieldsOf(*c));
      std::printf("    %s = %s (read-only)\n", r.name.c_str(), formatValue({const_cast<void*>(value.get()), r.type}).c_str());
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
// The fullscreen choice is one of the player's settings: F11 changes it there,
// and a change made on the settings panel reaches the window.
class DesktopKeys final : public engine::Component {
 public:
  engine::Window* window = nullptr;
  engine::RenderModule* render = nullptr;
  engine::AudioModule* audio = nullptr;
  PlayerSettings* settings = nullptr;
  uint64_t settingsSeen = 0;  // the settings' revision the window follows
  std::filesystem::path dataDir;

 protected:
  void update() override {
    auto* in = world().module<engine::Input>();
    if (!in) return;
    bool alt = in->getKey(engine::KeyCode::LeftAlt) || in->getKey(engine::KeyCode::RightAlt);
    if (window && (in->getKeyDown(engine::KeyCode::F11) || (alt && in->getKeyDown(engine::KeyCode::Return)))) {
      const bool full = !window->fullscreen();
      if (settings) {
        settings->edit([full](PlayerSettingsValues& v) { v.fullscreen = full; });
      } else {
        window->setFullscreen(full);
      }
    }
    if (window && settings && settings->revision() != settingsSeen) {
      settingsSeen = settings->revision();
      if (window->fullscreen() != settings->values().fullscreen) window->setFullscreen(settings->values().fullscreen);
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

// ---- ending the run ----

volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void onStopSignal(int sig) { g_stopSignal = sig; }

// SIGTERM and SIGINT end the game as closing the window does: the frame loop
// stops, the world is torn down and the store's writer finishes. A second one
// takes the default action, for a game that no longer answers.
void installStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = &onStopSignal;
  sa.sa_flags = SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
}

bool stopRequested() { return g_stopSignal != 0 || engine::Application::isQuitting(); }

// ---- what runs the world: window, store, clock, input, sound ----

struct RunMode {
  std::string scenarioFile;
  bool scripted = false;  // input from a scenario or nothing, in a window too
  bool headless = false;
};

RunMode runModeOf(const AppOptions& o) {
  RunMode m;
  m.scenarioFile = o.scenario;
  // The headless demo plays the content's demo scenario, saying what it does.
  if (o.demo && m.scenarioFile.empty() && o.scene.empty()) {
    auto demo = contentRoot(o) / "Scenarios" / "demo.scenario";
    if (std::filesystem::exists(demo)) m.scenarioFile = demo.string();
  }
  // Scenarios drive scripted input, in a window too (for screenshots of what they play).
  m.scripted = !m.scenarioFile.empty() || !o.inspect.empty();
  m.headless = o.headless || o.demo || !o.inspect.empty();
  return m;
}

struct Backends {
  std::unique_ptr<engine::Window> window;
  std::unique_ptr<engine::KeyValueStore> store;
  engine::ManualClock* manualClock = nullptr;  // owned by the world; null on the real clock
  std::unique_ptr<engine::Clock> clock;
  engine::ScriptedInputSource* script = nullptr;  // owned by the input module; null for real input
  std::unique_ptr<engine::InputSource> input;
  std::unique_ptr<engine::AudioDevice> audio;
};

engine::Result<Backends> makeBackends(const AppOptions& o, const RunMode& m) {
  Backends b;
  // The window first: input and rendering hang on it. Without a display the
  // game falls back to the headless forms and says so.
  if (!m.headless) {
    engine::WindowSettings ws;
    ws.width = o.width;
    ws.height = o.height;
    ws.fullscreen = o.fullscreen.value_or(false);
    auto made = engine::createSdlWindow(ws);
    if (made) b.window = std::move(made).value();
    else engine::log("No window (" + made.error() + "): running headless");
  }
  if (!b.window) b.window = std::make_unique<engine::HeadlessWindow>(o.width, o.height);

  // The save store lives in the data directory and outlives the world. A
  // scenario plays on it when --data-dir names one, else on a store of its own,
  // so that no script ever changes the player's saved game; an inspection only looks.
  const bool ownStore = !o.inspect.empty() || (!m.scenarioFile.empty() && !o.dataDirGiven);
  auto store = ownStore ? engine::KeyValueStore::openTemporary()
                        : engine::KeyValueStore::open(std::filesystem::path(o.dataDir) / "save.db");
  if (!store) return engine::fail(store.error());
  b.store = std::move(store).value();

  // Headless and scripted runs go faster than the wall clock: their real time
  // follows game time, so that timers on real time (adverts) play the same.
  if (m.headless || m.scripted) {
    auto c = std::make_unique<engine::ManualClock>();
    b.manualClock = c.get();
    b.clock = std::move(c);
  }
  if (b.window->sdlWindow() && !m.scripted) {
    auto sdl = engine::SdlInputSource::create(b.window->sdlWindow());
    if (sdl) {
      (*sdl)->addEventObserver([w = b.window.get()](const SDL_Event& e) { w->handleEvent(e); });
      b.input = std::move(sdl).value();
    } else {
      engine::log(sdl.error());
    }
  }
  if (!b.input) {
    auto s = std::make_unique<engine::ScriptedInputSource>();
    b.script = s.get();
    b.input = std::move(s);
  }
  if (!m.headless && !m.scripted) {
    auto sdl = engine::SdlAudioDevice::open();
    if (sdl) b.audio = std::move(sdl).value();
    else engine::log("No sound (" + sdl.error() + ")");
  }
  return b;
}

// ---- the world's modules ----

struct Modules {
  engine::Input* input = nullptr;
  engine::NavigationWorld* nav = nullptr;
  engine::XRSettings* xr = nullptr;
  engine::RenderModule* render = nullptr;
  engine::SceneManager* scenes = nullptr;
};

Modules addModules(engine::World& world, Backends& b, const AppOptions& o) {
  Modules m;
  world.addModule<GameStore>(*b.store);
  // Modules first: components look for them when they wake. Order is the frame's order within a phase.
  m.input = &world.addModule<engine::Input>(std::move(b.input));
  auto& audio = world.addModule<engine::AudioModule>(std::move(b.audio));
  world.addModule<engine::PhysicsWorld>();
  // One seed per run, so that a run (and a scenario) replays from it.
  world.addModule<engine::RandomSource>(o.seed.value_or(engine::Random::kDefaultSeed));
  engine::NavMeshBuildSettings build;
  engine::CrowdSettings crowd;
  if (o.threads > 0) {
    build.buildThreads = o.threads;
    crowd.pathThreads = o.threads - 1;
  }
  m.nav = &world.addModule<engine::NavigationWorld>(build, crowd);  // crowds step before animation
  world.addModule<engine::AnimationSystem>();
  world.addModule<engine::AdvertisingModule>(engine::loadAdSettingsOrDefaults("Settings/Ads"));
  m.xr = &world.addModule<engine::XRSettings>(world);
  world.addModule<HeadPoseFeed>(*m.input, *m.xr);
  // The interface's panels run before the frame is drawn; the renderer calls back to draw it.
  auto& ui = world.addModule<engine::UiModule>(*b.window);
  m.render = &world.addModule<engine::RenderModule>(*b.window);
  m.render->setDrawEvery(o.drawEvery);
  m.render->addOverlay(ui);
  m.scenes = &engine::SceneManager::of(world);
  PortalRegistry::of(world);  // the portals by number, and the dialogue's travel
  // Each scene brings its navigation mesh and takes it away again.
  m.scenes->sceneLoaded.add([nav = m.nav](engine::Scene& s) { nav->buildForScene(s); });
  m.scenes->sceneUnloading.add([nav = m.nav](engine::Scene& s) { nav->removeScene(s); });

  // The player's settings apply to the modules above as they are read; the
  // viewer and fullscreen choices of the last run hold unless the command line says.
  PlayerSettings& settings = PlayerSettings::of(world);
  world.addModule<CrashReportShelf>(o.dataDir);
  if (b.window->sdlWindow() && !o.fullscreen && settings.values().fullscreen) b.window->setFullscreen(true);
  if (o.viewer || settings.values().viewer) {
    if (auto s = m.xr->loadDeviceByName("cardboard"); !s) engine::log(s.error());
    else if (auto e = m.xr->setEnabled(true); !e) engine::log(e.error());
  }
  auto& keys = world.createObject("DesktopKeys").addComponent<DesktopKeys>();
  world.dontDestroyOnLoad(keys.gameObject());
  keys.window = b.window->sdlWindow() ? b.window.get() : nullptr;
  keys.render = m.render;
  keys.audio = &audio;
  keys.settings = &settings;
  keys.settingsSeen = settings.revision();
  keys.dataDir = o.dataDir;
  return m;
}

// ---- the ways to run ----

struct Game {
  const AppOptions& options;
  const RunMode& mode;
  engine::World& world;
  Backends& backends;
  Modules& modules;
  engine::Scene& first;

  // One frame. Headless runs are stepped far faster than real time: they wait
  // for the background work of each frame, so that every run plays the same.
  void step(float dt) {
    if (mode.headless || mode.scripted) {
      modules.scenes->finishBackgroundWork();
      modules.nav->waitForBuilds();
    }
    if (backends.manualClock) backends.manualClock->advance(dt);
    world.step(dt);
  }

  int finish() {
    if (options.screenshot.empty()) return 0;
    if (!modules.render->lastFrameDrawn()) modules.render->drawNow(world);
    if (auto s = modules.render->screenshot(options.screenshot); !s) {
      engine::log(s.error());
      return 1;
    }
    return 0;
  }
};

ScenarioHooks scenarioHooks(Game& g) {
  ScenarioHooks hooks;
  hooks.store = g.backends.store.get();
  hooks.stopRequested = &stopRequested;
  if (engine::ScriptedInputSource* script = g.backends.script) {
    hooks.setButton = [script](bool held) { script->holdButton(held); };
    hooks.pressKey = [script](const std::string& key) { return script->pressKey(key); };
    hooks.holdKey = [script](const std::string& key, bool held) { return script->holdKey(key, held); };
    hooks.setHead = [script](float yaw, float pitch) { script->setHeadYawPitch(yaw, pitch); };
    hooks.moveMouse = [script](float dx, float dy) { script->moveMouse(dx, dy); };
    hooks.setAxis = [script](const std::string& axis, float v) { return script->setAxis(axis, v); };
  }
  if (g.backends.window->sdlWindow()) {
    // Plain file names (the runner checks them), written into the data directory.
    hooks.screenshot = [render = g.modules.render, &world = g.world,
                        dir = std::filesystem::path(g.options.dataDir)](const std::string& name) {
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
      if (!render->lastFrameDrawn()) render->drawNow(world);
      return render->screenshot(dir / name);
    };
  }
  return hooks;
}

int runScenario(Game& g) {
  if (g.options.demo) std::printf("Ambletown headless demo: no window and no sound; playing %s.\n", g.mode.scenarioFile.c_str());
  auto commands = loadScenario(g.mode.scenarioFile);
  if (!commands) {
    std::fprintf(stderr, "%s\n", commands.error().c_str());
    return 2;
  }
  ScenarioRunner runner(g.world, scenarioHooks(g), [&g](float dt) {
    g.step(dt);
#ifdef __EMSCRIPTEN__
    // A scenario plays its frames in one go, without handing each back to the
    // browser: the worker threads' file reads, which wait on this thread, are
    // served between frames.
    emscripten_main_thread_process_queued_calls();
#endif
  });
  auto result = runner.run(*commands, stdout);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 2;
  }
  if (g.finish() != 0) return 1;
  // A scenario cut short has not shown what it checks.
  return result->failed || result->stopped ? 1 : 0;
}

int runHeadless(Game& g) {
  int frames = g.options.frames >= 0 ? g.options.frames : 300;
  if (g.options.demo) {
    std::printf("Ambletown headless demo: scene \"%s\", %d frames of %.1f ms, no window and no sound.\n",
                g.first.name.c_str(), frames, double(kFrameSeconds * 1000));
  }
  for (int i = 0; i < frames && !stopRequested(); ++i) g.step(kFrameSeconds);
  if (g.options.demo) {
    std::printf("Played %llu frames, %.2f s of game time, %zu objects.\n",
                static_cast<unsigned long long>(g.world.time().frameCount), g.world.time().time, g.world.objects().size());
  }
  return g.finish();
}

// The real clock drives the window's frames; long stalls are clamped so the
// world never jumps more than a tenth of a second at once.
struct WindowedLoop {
  Game& g;
  engine::SteadyClock clock;
  double last = clock.now();
  int frame = 0;

  bool done() const {
    return (g.options.frames >= 0 && frame >= g.options.frames) || stopRequested() ||
           g.modules.input->quitRequested() || g.backends.window->closeRequested();
  }
  void step() {
    double now = clock.now();
    float dt = float(std::min(0.1, std::max(1e-4, now - last)));
    last = now;
    g.step(dt);
    ++frame;
  }
};

int runWindowed(Game& g) {
  WindowedLoop loop{g};
#ifdef __EMSCRIPTEN__
  // The browser calls each frame from its own frame callback; this never
  // returns, and the page keeps the game (on this stack) alive.
  emscripten_set_main_loop_arg(
      [](void* p) {
        auto* l = static_cast<WindowedLoop*>(p);
        if (l->done()) {
          emscripten_cancel_main_loop();
          emscripten_force_exit(l->g.finish());
        }
        l->step();
      },
      &loop, 0, true);
#endif
  while (!loop.done()) loop.step();
  return g.finish();
}

}  // namespace

int runGame(const AppOptions& o) {
  const std::filesystem::path root = contentRoot(o);
  if (auto s = checkContentFolder(root); !s) {
    std::fprintf(stderr, "%s\n", s.error().c_str());
    return 1;
  }
  engine::Resources::setRoot(root);
  if (auto s = engine::installCrashHandler(o.dataDir); !s) engine::log(s.error());
  std::shared_ptr<void> threads;
  if (o.threads > 0) threads = engine::limitJobWorkers(size_t(o.threads));
  const RunMode mode = runModeOf(o);
  auto backends = makeBackends(o, mode);
  if (!backends) {
    engine::log(backends.error());
    return 1;
  }
  // After the window: its library sets handlers of its own.
  installStopSignals();
  engine::World world(std::move(backends->clock));
  Modules modules = addModules(world, *backends, o);
  auto first = o.scene.empty() ? modules.scenes->loadSceneNow(0) : modules.scenes->loadSceneNow(o.scene, engine::LoadSceneMode::single);
  if (!first) return 1;  // the loader has logged what was wrong
  Game game{o, mode, world, *backends, modules, **first};
  if (!o.inspect.empty()) {
    game.step(kFrameSeconds);
    return inspect(world, o.inspect);
  }
  if (!mode.scenarioFile.empty()) return runScenario(game);
  if (mode.headless) return runHeadless(game);
  return runWindowed(game);
}

}  // namespace amble
