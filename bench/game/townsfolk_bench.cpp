// Townspeople at the scale of a town: the whole game frame (the ten systems with
// physics, navigation and animation around them) with 100 to 10,000 wandering,
// animated townspeople in the world scene, beside the same crowd standing idle;
// and the frame thread's render submission for the same crowds, with what it
// draws.
//
// Rows, side by side in one run:
//   BM_Frame_Wandering/N      citizens walking to random points over the 36 m square round
//                             the player, animated, culled: every one of them near
//   BM_Frame_WanderingTown/N  the same spread over the whole town (160 by 100 m), as a
//                             town's people are: those far from the player steer less
//   BM_Frame_Idle/N           the square's crowd as plain agents that never move (the anchor)
//   BM_Render_Wandering/N     the renderer's frame alone, headless: gathering and culling
//   BM_Render_Wandering_GL/N  the same drawn with GL into a hidden window (run under Xvfb or
//                             a display; skipped without one): draw calls (crowd_draw_calls:
//                             those the crowd adds to the scene's) and the frame thread's
//                             submission time; _EachDrawn: instancing off, every body part
//                             drawn on its own (the anchor)
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "agents/agent_type.h"
#include "agents/townsfolk.h"
#include "platform/render/material.h"
#include "platform/render/render_module.h"
#include "platform/window/window.h"
#include "platform/jobs/jobs.h"
#include "support/frame_split.h"
#include "support/game_frame.h"

namespace {

using amble::bench::GameFrame;

const char* const kLooks[] = {"Baker", "Teacher", "Student", "Grocer", "Postman", "Runner"};

// The world scene with `n` townspeople placed by a crowd over the town.
enum class Spread { square, town };

struct Town {
  explicit Town(int n, bool wandering, Spread spread = Spread::square) : game(0) {
    engine::GameObject& go = game.world().createObject("Townsfolk");
    auto& crowd = go.addComponent<amble::Townsfolk>();
    crowd.count = 0;
    crowd.area = {36, 36};
    if (spread == Spread::town) {
      go.transform().setPosition({60, 0, -10});
      crowd.area = {160, 100};
    }
    for (const char* look : kLooks) {
      crowd.looks.push_back({std::string("templates/Townsperson") + look,
                             engine::Resources::load<engine::Template>(std::string("templates/Townsperson") + look)});
    }
    game.step(1);
    crowd.Populate(n);
    if (!wandering) {
      for (auto& h : amble::AIComponent::AIs) {
        if (amble::AIComponent* ai = h.get(); ai && !ai->playerControlled()) ai->type = std::make_shared<amble::AgentType>();
      }
    }
    game.step(120);  // two seconds: paths found, walks under way
    this->crowd = &crowd;
  }
  GameFrame game;
  amble::Townsfolk* crowd = nullptr;
};

void counters(benchmark::State& state, const Town& t, int n) {
  state.counters["agents"] = n;
  state.counters["moving"] = t.crowd->moving();
  state.counters["culled"] = t.crowd->culled();
  state.counters["per_agent"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}

void frameRow(benchmark::State& state, bool wandering, Spread spread = Spread::square) {
  const int n = int(state.range(0));
  engine::LogSinkGuard quiet([](std::string_view) {}, false);
  Town t(n, wandering, spread);
  {
    amble::bench::ProfiledFrames split(t.game.world());
    const std::size_t passes = engine::parallelPassesRun();
    for (auto _ : state) t.game.step(1);
    amble::bench::reportFrameSplit(state, split.profile());
    // Each one wakes the job workers.
    state.counters["parallel_passes"] =
        benchmark::Counter(double(engine::parallelPassesRun() - passes), benchmark::Counter::kAvgIterations);
  }
  counters(state, t, n);
  state.counters["near"] = t.game.navStats().nearAgents;
  // Townspeople whose behaviour has something to do this frame (a new point to choose).
  int work = 0;
  for (const auto& h : amble::AIComponent::AIs) {
    if (const amble::AIComponent* ai = h.get(); ai && ai->type && ai->type->HasWork(*ai)) ++work;
  }
  state.counters["behaviour_work"] = work;
}

void BM_Frame_Wandering(benchmark::State& state) { frameRow(state, true); }
void BM_Frame_WanderingTown(benchmark::State& state) { frameRow(state, true, Spread::town); }
void BM_Frame_Idle(benchmark::State& state) { frameRow(state, false); }

void BM_Render_Wandering(benchmark::State& state) {
  const int n = int(state.range(0));
  engine::LogSinkGuard quiet([](std::string_view) {}, false);
  Town t(n, true);
  auto& render = t.game.world().addModule<engine::RenderModule>();
  for (auto _ : state) {
    state.PauseTiming();
    t.game.step(1);  // the crowd moves on between the timed submissions
    state.ResumeTiming();
    render.render(t.game.world());
  }
  counters(state, t, n);
  state.counters["drawn"] = render.stats().renderersDrawn;
  state.counters["draw_calls"] = render.stats().drawCalls;
}

// The townspeople's materials with instancing on or off (they are shared assets).
void instancing(bool on) {
  for (const char* name : {"SkinLight", "SkinMid", "SkinDark", "ShirtRed", "ShirtGreen", "ShirtYellow", "ShirtWhite",
                           "ShirtPurple", "ShirtOrange", "TrousersNavy", "TrousersBrown", "TrousersGrey", "TrousersBlack"}) {
    if (auto m = engine::Resources::load<engine::Material>(std::string("Materials/Townsfolk/") + name)) {
      m->enableInstancing = on;
    }
  }
}

void renderGl(benchmark::State& state, bool instanced) {
  const int n = int(state.range(0));
  engine::LogSinkGuard quiet([](std::string_view) {}, false);
  engine::WindowSettings settings;
  settings.hidden = true;
  settings.swapInterval = 0;
  auto window = engine::createSdlWindow(settings);
  if (!window) {
    state.SkipWithError(("no GL window: " + window.error()).c_str());
    return;
  }
  Town t(n, true);
  instancing(instanced);
  auto& render = t.game.world().addModule<engine::RenderModule>(*window.value());
  for (auto _ : state) {
    state.PauseTiming();
    t.game.step(1);
    state.ResumeTiming();
    render.render(t.game.world());
  }
  counters(state, t, n);
  state.counters["drawn"] = render.stats().renderersDrawn;
  state.counters["draw_calls"] = render.stats().drawCalls;
  state.counters["instances"] = render.stats().instancesDrawn;
  // The same view without the crowd: what is left of the draws is the crowd's own.
  const int withCrowd = render.stats().drawCalls;
  t.crowd->gameObject().setActive(false);
  render.render(t.game.world());
  state.counters["crowd_draw_calls"] = withCrowd - render.stats().drawCalls;
  instancing(true);
}
void BM_Render_Wandering_GL(benchmark::State& state) { renderGl(state, true); }
void BM_Render_Wandering_GL_EachDrawn(benchmark::State& state) { renderGl(state, false); }

BENCHMARK(BM_Frame_Wandering)->ArgName("townspeople")->Arg(100)->Arg(1000)->Arg(5000)->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_WanderingTown)->ArgName("townspeople")->Arg(100)->Arg(1000)->Arg(5000)->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_Idle)->ArgName("townspeople")->Arg(100)->Arg(1000)->Arg(5000)->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render_Wandering)->ArgName("townspeople")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render_Wandering_GL)->ArgName("townspeople")->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render_Wandering_GL_EachDrawn)->ArgName("townspeople")->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
