// Navigation: the crowd step per agent against a bare DetourCrowd update of the
// same agents on the same mesh, walking and standing idle, how long until every
// agent has its full path, and building the mesh of a 200 m square town.
//
// The town: a 200 by 200 m floor with a 10 by 10 grid of 8 m blocks (12 m
// streets) and 1,500 posts, trees and benches on the streets. Agents start on
// the streets and walk to random street points, most of them over 100 m away. Our crowd has its focus (the player) in the
// middle, so about an eighth of the agents are near.
#include <benchmark/benchmark.h>

#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <memory>
#include <random>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/nav/nav_components.h"
#include "platform/nav/nav_testing.h"
#include "platform/nav/navigation.h"

namespace engine {
namespace {

constexpr float kDt = 0.02f;
constexpr float kHalf = 100;  // metres from the centre to the town's edge

bool inBlock(float x, float z, float margin) {
  auto inside = [&](float v) {
    const float local = v + kHalf - 20 * std::floor((v + kHalf) / 20);  // 0..20 within a period
    return local > 6 - margin && local < 14 + margin;
  };
  return inside(x) && inside(z);
}

NavGeometry town() {
  NavGeometry g;
  g.boxes.push_back({{0, -0.1f, 0}, identityRotation(), {kHalf, 0.1f, kHalf}});
  for (int i = 0; i < 10; ++i) {
    for (int k = 0; k < 10; ++k) {
      g.boxes.push_back({{-90.0f + 20.0f * float(i), 3, -90.0f + 20.0f * float(k)}, identityRotation(), {4, 3, 4}});
    }
  }
  std::mt19937 rng(1500);
  std::uniform_real_distribution<float> u(-kHalf + 1, kHalf - 1), turn(0, 90), size(0.2f, 0.8f);
  for (int placed = 0; placed < 1500;) {
    const float x = u(rng), z = u(rng);
    if (inBlock(x, z, 1.5f)) continue;
    g.boxes.push_back({{x, 1, z}, euler(0, turn(rng), 0), {size(rng), 1, size(rng)}});
    ++placed;
  }
  return g;
}

struct Trip {
  Vector3 from, to;
};

std::vector<Trip> trips(int n) {
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<float> u(-kHalf + 2, kHalf - 2);
  auto street = [&] {
    for (;;) {
      const Vector3 p{u(rng), 0, u(rng)};
      if (!inBlock(p.x, p.z, 1)) return p;  // a post in the way is walked round to the nearest free point
    }
  };
  std::vector<Trip> out;
  for (int i = 0; i < n; ++i) out.push_back({street(), street()});
  return out;
}

// One world with the town's mesh, shared by the crowd benchmarks.
struct Town {
  Town() : world(std::make_unique<ManualClock>()) {
    nav = &world.addModule<NavigationWorld>();
    const NavGeometry g = town();
    nav->build(g.triangles, g.boxes);
    nav->waitForBuilds();
  }
  World world;
  NavigationWorld* nav = nullptr;
};

Town& sharedTown() {
  static Town t;
  return t;
}

// Our agents for a run; gone again at its end.
struct OurCrowd {
  OurCrowd(Town& t, int n, bool focus, bool walk = true) : town(t) {
    if (focus) {
      t.nav->setFocus({0, 0, 0});
    } else {
      t.nav->clearFocus();
    }
    for (const Trip& trip : trips(n)) {
      GameObject& o = t.world.createObject("Agent");
      o.transform().setPosition(trip.from);
      auto& a = o.addComponent<NavMeshAgent>();
      a.radius = 0.3f;
      if (walk) a.setDestination(trip.to);
      agents.push_back(&a);
    }
  }
  ~OurCrowd() {
    for (NavMeshAgent* a : agents) town.world.destroyImmediate(a->gameObject());
    town.nav->clearFocus();
  }
  bool allFullPaths() const {
    for (const NavMeshAgent* a : agents) {
      if (a->pathPending() || a->pathStatus() != NavMeshPathStatus::complete) return false;
    }
    return true;
  }
  void step() { town.world.step(kDt); }
  Town& town;
  std::vector<NavMeshAgent*> agents;
};

// The same agents in a dtCrowd of their own, every option on.
struct BareCrowd {
  BareCrowd(Town& t, int n, unsigned char flags, bool walk = true) {
    dtNavMesh* mesh = navtest::detourMesh(*t.nav);
    crowd = dtAllocCrowd();
    crowd->init(n, 1.0f, mesh);
    dtObstacleAvoidanceParams p = *crowd->getObstacleAvoidanceParams(0);
    p.velBias = 0.5f;
    p.adaptiveDivs = 7;
    p.adaptiveRings = 3;
    p.adaptiveDepth = 3;
    crowd->setObstacleAvoidanceParams(3, &p);
    query = dtAllocNavMeshQuery();
    query->init(mesh, 2048);
    dtCrowdAgentParams ap{};
    ap.radius = 0.3f;
    ap.height = 2;
    ap.maxAcceleration = 8;
    ap.maxSpeed = 3.5f;
    ap.collisionQueryRange = ap.radius * 12;
    ap.pathOptimizationRange = ap.radius * 30;
    ap.separationWeight = 2;
    ap.updateFlags = flags;
    ap.obstacleAvoidanceType = 3;
    const float ext[3] = {10, 20, 10};
    dtQueryFilter filter;
    for (const Trip& trip : trips(n)) {
      const float from[3] = {trip.from.x, trip.from.y, trip.from.z}, to[3] = {trip.to.x, trip.to.y, trip.to.z};
      const int idx = crowd->addAgent(from, &ap);
      dtPolyRef ref = 0;
      float at[3];
      query->findNearestPoly(to, ext, &filter, &ref, at);
      if (walk && idx >= 0 && ref) crowd->requestMoveTarget(idx, ref, at);
    }
  }
  ~BareCrowd() {
    dtFreeNavMeshQuery(query);
    dtFreeCrowd(crowd);
  }
  bool allFullPaths() {
    for (int i = 0; i < crowd->getAgentCount(); ++i) {
      const dtCrowdAgent* ag = crowd->getAgent(i);
      if (!ag->active) continue;
      if (ag->targetState != DT_CROWDAGENT_TARGET_VALID || ag->corridor.getLastPoly() != ag->targetRef) return false;
    }
    return true;
  }
  double partialShare() {
    int partial = 0, n = 0;
    for (int i = 0; i < crowd->getAgentCount(); ++i) {
      const dtCrowdAgent* ag = crowd->getAgent(i);
      if (!ag->active) continue;
      ++n;
      partial += ag->targetState != DT_CROWDAGENT_TARGET_VALID || ag->corridor.getLastPoly() != ag->targetRef;
    }
    return n ? double(partial) / n : 0;
  }
  void step() { crowd->update(kDt, nullptr); }
  dtCrowd* crowd = nullptr;
  dtNavMeshQuery* query = nullptr;
};

constexpr unsigned char kAllOptions = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                                      DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
constexpr int kWarmUpFrames = 25;

void perAgent(benchmark::State& state, int n) {
  state.counters["agents"] = n;
  state.counters["per_agent"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}

// One frame of our navigation step (level of detail, crowds, transforms), once
// every agent has its path: the searches are timed on their own below.
void BM_CrowdStep_Ours(benchmark::State& state) {
  const int n = int(state.range(0));
  OurCrowd c(sharedTown(), n, state.range(1) != 0);
  for (int i = 0; i < kWarmUpFrames || (i < 1000 && !c.allFullPaths()); ++i) c.step();
  for (auto _ : state) c.step();
  const NavStats s = c.town.nav->stats();
  state.counters["near"] = s.nearAgents;
  perAgent(state, n);
}

// One dtCrowd::update of the same agents, every option on.
void BM_CrowdStep_BareDetour(benchmark::State& state) {
  const int n = int(state.range(0));
  BareCrowd c(sharedTown(), n, kAllOptions);
  for (int i = 0; i < kWarmUpFrames; ++i) c.step();
  for (auto _ : state) c.step();
  perAgent(state, n);
}

// The same agents standing where they are, nowhere to go, against the bare crowd.
void BM_CrowdStepIdle_Ours(benchmark::State& state) {
  const int n = int(state.range(0));
  OurCrowd c(sharedTown(), n, true, false);
  for (int i = 0; i < kWarmUpFrames; ++i) c.step();
  for (auto _ : state) c.step();
  state.counters["idle"] = c.town.nav->stats().idleAgents;
  perAgent(state, n);
}

void BM_CrowdStepIdle_BareDetour(benchmark::State& state) {
  const int n = int(state.range(0));
  BareCrowd c(sharedTown(), n, kAllOptions, false);
  for (int i = 0; i < kWarmUpFrames; ++i) c.step();
  for (auto _ : state) c.step();
  perAgent(state, n);
}

// Simulated time until every agent has a path all the way to its destination.
template <class Crowd>
void timeToFullPaths(benchmark::State& state, Crowd& c, int maxFrames) {
  int frames = 0;
  double partialAt15 = -1;
  for (auto _ : state) {
    while (frames < maxFrames && !c.allFullPaths()) {
      c.step();
      ++frames;
      if constexpr (requires { c.partialShare(); }) {
        if (frames == int(15 / kDt)) partialAt15 = c.partialShare();
      }
    }
  }
  const bool done = c.allFullPaths();
  state.counters["frames"] = done ? frames : -1;
  state.counters["sim_s"] = done ? frames * kDt : -1;
  if (partialAt15 >= 0) state.counters["partial_at_15s"] = partialAt15;
}

void BM_TimeToFullPaths_Ours(benchmark::State& state) {
  OurCrowd c(sharedTown(), int(state.range(0)), true);
  timeToFullPaths(state, c, int(30 / kDt));
}

// Steering options off: they do not change the crowd's path queue, only the run time.
void BM_TimeToFullPaths_BareDetour(benchmark::State& state) {
  BareCrowd c(sharedTown(), int(state.range(0)), 0);
  timeToFullPaths(state, c, int(20 / kDt));
}

// Building the town's mesh from scratch; threads 0 picks the default.
void BM_BuildTown200m(benchmark::State& state) {
  NavMeshBuildSettings settings;
  settings.buildThreads = int(state.range(0));
  World world(std::make_unique<ManualClock>());
  NavigationWorld& nav = world.addModule<NavigationWorld>(settings);
  const NavGeometry g = town();
  for (auto _ : state) {
    const NavigationWorld::GeometryId id = nav.build(g.triangles, g.boxes);
    nav.waitForBuilds();
    state.PauseTiming();
    state.counters["tiles"] = nav.stats().tiles;
    nav.remove(id);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_CrowdStep_Ours)
    ->ArgNames({"agents", "focus"})
    ->Args({100, 1})->Args({1000, 1})->Args({5000, 1})
    ->Args({1000, 0})
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrowdStep_BareDetour)
    ->ArgName("agents")
    ->Arg(100)->Arg(1000)->Arg(5000)
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrowdStepIdle_Ours)->ArgName("agents")->Arg(1000)->Arg(5000)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrowdStepIdle_BareDetour)->ArgName("agents")->Arg(1000)->Arg(5000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeToFullPaths_Ours)->ArgName("agents")->Arg(100)->Arg(1000)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeToFullPaths_BareDetour)->ArgName("agents")->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildTown200m)->ArgName("threads")->Arg(1)->Arg(0)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace engine

BENCHMARK_MAIN();
