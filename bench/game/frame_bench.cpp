// One whole game frame in the world scene: the ten per-frame systems with the
// engine's physics, navigation and animation around them, with the player
// alone and with a crowd of idle townspeople standing on the square; and the
// same crowd unseen, whose animators rest (culled completely).
#include <benchmark/benchmark.h>

#include "support/game_frame.h"

namespace {

using amble::bench::GameFrame;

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
