// The street events in the world scene on top of an idle crowd: twenty police
// officers, twenty footballers and twenty pupils running a circuit. Whole
// frames with and without them, side by side, and the events' own work per
// frame alone (the goal: under 0.1 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "agents/events/ne_football.h"
#include "agents/events/ne_police.h"
#include "agents/events/ne_school_running_action.h"
#include "platform/physics/colliders.h"
#include "platform/physics/rigidbody.h"
#include "scenes/portal.h"
#include "support/game_frame.h"

namespace {

using amble::bench::GameFrame;

constexpr int kCast = 20;  // agents per event

struct StreetEvents {
  amble::NEPolice* police = nullptr;
  amble::NEFootball* football = nullptr;
  amble::NESchoolRunningAction* school = nullptr;

  // The three events on the square: officers on a ring round the player's
  // start, some near enough to look for the player; a match; a circuit; and
  // portal 1, where a caught player goes, in a corner of the square.
  explicit StreetEvents(GameFrame& game) {
    engine::World& world = game.world();
    engine::World::ActivationBatch batch(world);
    engine::GameObject& portal = world.createObject("Portal 1");
    engine::GameObject& exit = world.createObject("Exit", &portal.transform());
    exit.transform().setPosition({-17, 0.05f, -17});
    auto& p = portal.addComponent<amble::Portal>();
    p.portalNumber = 1;
    p.portalExit = &exit.transform();
    auto point = [&](engine::Vector3 at) {
      engine::GameObject& go = world.createObject("Point");
      go.transform().setPosition(at);
      return engine::Handle<engine::Transform>(&go.transform());
    };

    police = &world.createObject("Police").addComponent<amble::NEPolice>();
    for (engine::Vector3 at : {engine::Vector3{-12, 0, -12}, {12, 0, -12}, {12, 0, 12}, {-12, 0, 12}}) {
      police->points.push_back(point(at));
    }
    for (int i = 0; i < kCast; ++i) {
      const float angle = 0.314159f * float(i);
      const float r = 3.0f + 0.6f * float(i);
      police->cops.emplace_back(&game.addTownsperson("Officer", {r * std::cos(angle), 0.05f, -2 + r * std::sin(angle)}));
    }

    engine::GameObject& pitch = world.createObject("Pitch");
    pitch.transform().setPosition({10, 0, 10});
    auto& volume = pitch.addComponent<engine::BoxCollider>();
    volume.isTrigger = true;
    volume.size = {12, 3, 12};
    football = &pitch.addComponent<amble::NEFootball>();
    engine::GameObject& ball = world.createObject("Ball");
    ball.transform().setPosition({10, 0.2f, 10});
    ball.addComponent<engine::SphereCollider>().radius = 0.2f;
    ball.addComponent<engine::Rigidbody>().mass = 0.4f;
    football->ball = &ball;
    for (int i = 0; i < kCast; ++i) {
      football->footballplayers.emplace_back(
          &game.addTownsperson("Footballer", {5.5f + float(i % 5) * 2.2f, 0.05f, 6 + float(i / 5) * 2.5f}));
    }

    school = &world.createObject("School").addComponent<amble::NESchoolRunningAction>();
    for (engine::Vector3 at : {engine::Vector3{-15, 0, 4}, {-5, 0, 4}, {-5, 0, 14}, {-15, 0, 14}}) {
      school->points.push_back(point(at));
    }
    for (int i = 0; i < kCast; ++i) {
      school->runners.emplace_back(&game.addTownsperson("Pupil", {-15 + 0.5f * float(i), 0.05f, 4}));
    }
  }

  void setEnabled(bool on) {
    police->setEnabled(on);
    football->setEnabled(on);
    school->setEnabled(on);
  }
  // What their three per-frame loops do.
  void stepAll() {
    for (auto& cop : police->cops) police->Step(*cop);
    for (auto& player : football->footballplayers) football->Step(*player);
    for (auto& runner : school->runners) school->Step(*runner);
  }
};

// A whole frame with the crowd, with (1) or without (0) the street events.
void BM_GameFrame_StreetEvents(benchmark::State& state) {
  engine::LogSinkGuard quiet([](std::string_view) {}, false);
  GameFrame game(int(state.range(0)));
  std::unique_ptr<StreetEvents> events;
  if (state.range(1)) events = std::make_unique<StreetEvents>(game);
  game.step(120);  // the events are under way
  for (auto _ : state) game.step(1);
  state.counters["crowd"] = double(state.range(0));
  state.counters["event_agents"] = state.range(1) ? 3 * kCast : 0;
}
BENCHMARK(BM_GameFrame_StreetEvents)
    ->Args({0, 0})->Args({0, 1})->Args({1000, 0})->Args({1000, 1})
    ->Unit(benchmark::kMillisecond);

// The events' own work per frame: their three loops timed alone between
// whole frames (in which they are switched off, so nothing runs twice).
void BM_StreetEvents_OwnWork(benchmark::State& state) {
  engine::LogSinkGuard quiet([](std::string_view) {}, false);
  GameFrame game(int(state.range(0)));
  StreetEvents events(game);
  game.step(120);
  events.setEnabled(false);
  for (auto _ : state) {
    game.step(1);
    const auto start = std::chrono::steady_clock::now();
    events.stepAll();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["event_agents"] = 3 * kCast;
}
BENCHMARK(BM_StreetEvents_OwnWork)->Arg(0)->Arg(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
