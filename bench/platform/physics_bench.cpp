// Ray casts against a town's worth of static boxes (the pointer ray is one 2 m
// cast per frame; line casts and ground probes are the same call), and the
// per-frame cost of bringing colliders up to date with their transforms, which
// the physics step pays once per step and casts once per frame; and physics'
// share of a frame with a walking crowd, beside bare Bullet doing the same.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/physics/physics.h"

namespace {

using namespace engine;

// Boxes of 0.5 to 4 m on a 6 m grid, so a bigger town is a wider one, not a denser one.
struct Town {
  explicit Town(int boxes) : world(std::make_unique<ManualClock>()), physics(world.addModule<PhysicsWorld>()) {
    int side = 1;
    while (side * side < boxes) ++side;
    const float spacing = 6, half = spacing * float(side) / 2;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> across(-half, half), size(0.5f, 4), turn(0, 360), unit(-1, 1);
    for (int i = 0; i < boxes; ++i) {
      GameObject& o = world.createObject("Box");
      o.transform().setPosition({-half + spacing * float(i % side), 1, -half + spacing * float(i / side)});
      o.transform().setEulerAngles({0, turn(rng), 0});
      World::ActivationBatch batch(world);
      o.addComponent<BoxCollider>().size = {size(rng), size(rng), size(rng)};
    }
    for (int i = 0; i < 1024; ++i) {
      origins.push_back({across(rng), 1.6f, across(rng)});
      directions.push_back(normalized(Vector3{unit(rng), unit(rng) * 0.1f, unit(rng)}));
    }
    world.step(0.02f);  // one physics step, as a running game has had
  }
  World world;
  PhysicsWorld& physics;
  std::vector<Vector3> origins, directions;
};

void rays(benchmark::State& state, float length) {
  Town town(int(state.range(0)));
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    RaycastHit hit = town.physics.raycast(town.origins[i & 1023], town.directions[i & 1023], length);
    hits += hit ? 1 : 0;
    benchmark::DoNotOptimize(hit);
    ++i;
  }
  state.SetItemsProcessed(int64_t(i));
  state.counters["hit share"] = double(hits) / double(i);
}

void BM_Raycast50m(benchmark::State& state) { rays(state, 50); }
void BM_PointerRay2m(benchmark::State& state) { rays(state, 2); }

void BM_RaycastAll50m(benchmark::State& state) {
  Town town(int(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    auto hits = town.physics.raycastAll(town.origins[i & 1023], town.directions[i & 1023], 50);
    benchmark::DoNotOptimize(hits);
    ++i;
  }
  state.SetItemsProcessed(int64_t(i));
}

// One pass over every collider; items are colliders.
void BM_SyncTransforms(benchmark::State& state) {
  Town town(int(state.range(0)));
  for (auto _ : state) town.physics.syncTransforms();
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

// The pointer's gaze ray as the first cast of a frame: whatever bookkeeping a
// new frame brings is paid here. Only the cast is timed; frames are stepped
// between casts without physics steps.
void BM_FirstRayOfFrame(benchmark::State& state) {
  Town town(int(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    town.world.step(0);
    auto start = std::chrono::steady_clock::now();
    RaycastHit hit = town.physics.raycast(town.origins[i & 1023], town.directions[i & 1023], 50);
    auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(hit);
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    ++i;
  }
  state.SetItemsProcessed(int64_t(i));
}

// The anchor of the row above: the same boxes in a bare Bullet world, the same rays.
struct BareTown {
  explicit BareTown(const Town& town) : dispatcher(&config), world(&dispatcher, &broadphase, &config) {
    for (const auto& o : town.world.objects()) {
      auto* box = o->getComponent<BoxCollider>();
      if (!box) continue;
      Vector3 p = o->transform().position();
      Quaternion q = o->transform().rotation();
      shapes.push_back(std::make_unique<btBoxShape>(btVector3(box->size.x, box->size.y, box->size.z) * 0.5f));
      objects.push_back(std::make_unique<btCollisionObject>());
      objects.back()->setCollisionShape(shapes.back().get());
      objects.back()->setWorldTransform(btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(p.x, p.y, p.z)));
      world.addCollisionObject(objects.back().get());
    }
    broadphase.optimize();
  }
  ~BareTown() {
    for (auto& o : objects) world.removeCollisionObject(o.get());
  }
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher;
  btDbvtBroadphase broadphase;
  btCollisionWorld world;
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
};

void BM_BareBulletRay(benchmark::State& state) {
  Town town(int(state.range(0)));
  BareTown bare(town);
  size_t i = 0;
  for (auto _ : state) {
    Vector3 from = town.origins[i & 1023], to = from + town.directions[i & 1023] * 50.f;
    btCollisionWorld::ClosestRayResultCallback cb(btVector3(from.x, from.y, from.z), btVector3(to.x, to.y, to.z));
    auto start = std::chrono::steady_clock::now();
    bare.world.rayTest(cb.m_rayFromWorld, cb.m_rayToWorld, cb);
    auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(cb.m_collisionObject);
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    ++i;
  }
  state.SetItemsProcessed(int64_t(i));
}

// A whole game frame of a world holding only static colliders, with one physics
// step in every frame (the worst case at 50 steps a second).
void BM_StaticColliderFrame(benchmark::State& state) {
  Town town(int(state.range(0)));
  for (auto _ : state) town.world.step(0.02f);
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

// The same with the player's character controller standing among the boxes
// (trigger checks need a collision pass then).
void BM_StaticColliderFrameWithPlayer(benchmark::State& state) {
  Town town(int(state.range(0)));
  GameObject& player = town.world.createObject("Player");
  player.transform().setPosition({3, 0.5f, 3});
  player.addComponent<CharacterController>();
  town.world.step(0.02f);
  for (auto _ : state) town.world.step(0.02f);
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

// Its anchors: the same frame with no physics facility (what the frame loop
// itself costs for these objects) and a bare Bullet step over the same boxes.
void BM_StaticFrameWithoutPhysics(benchmark::State& state) {
  Town town(int(state.range(0)));
  for (GameObject* o : town.world.objects()) {
    if (auto* box = o->getComponent<BoxCollider>()) box->setEnabled(false);
  }
  for (auto _ : state) town.world.step(0.02f);
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_BareBulletStep(benchmark::State& state) {
  Town town(int(state.range(0)));
  BareTown bare(town);
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld dynamics(&bare.dispatcher, &bare.broadphase, &solver, &bare.config);
  dynamics.setForceUpdateAllAabbs(false);
  for (auto& o : bare.objects) {
    bare.world.removeCollisionObject(o.get());
    o->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
    o->forceActivationState(ISLAND_SLEEPING);
    dynamics.addCollisionObject(o.get());
  }
  for (auto _ : state) dynamics.stepSimulation(0.02f, 0, 0.02f);
  for (auto& o : bare.objects) {
    dynamics.removeCollisionObject(o.get());
    bare.world.addCollisionObject(o.get());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

// A scene's scenery joining at once: the activation of n boxes made in one
// batch, and the first cast after it (which has them all in Bullet).
void BM_ActivateStaticColliders(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    World world(std::make_unique<ManualClock>());
    PhysicsWorld& physics = world.addModule<PhysicsWorld>();
    auto batch = std::make_unique<World::ActivationBatch>(world);
    for (int i = 0; i < n; ++i) {
      GameObject& o = world.createObject("Box");
      o.transform().setPosition({float(i % 100) * 6, 1, float(i / 100) * 6});
      o.addComponent<BoxCollider>().size = {2, 2, 2};
    }
    auto start = std::chrono::steady_clock::now();
    batch.reset();
    RaycastHit hit = physics.raycast({-3, 1, 0}, {1, 0, 0}, 10);
    auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(hit);
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

// A crowd on the square as physics sees it: townspeople are character
// controllers whose transforms their navigation agents move (about 11 in 20
// walk each frame, the rest stand), on a floor among scenery boxes, with the
// player's controller, a few trigger zones and a ball at rest. The density is
// the square's at 1,000 people (36 by 36 m), so a bigger crowd is a wider one.
struct Crowd {
  explicit Crowd(int n) : world(std::make_unique<ManualClock>()), physics(world.addModule<PhysicsWorld>()) {
    const float side = 36 * std::sqrt(float(n) / 1000), half = side / 2;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> across(-half, half), turn(0, 6.2831853f);
    World::ActivationBatch batch(world);
    GameObject& floor = world.createObject("Floor");
    floor.transform().setPosition({0, -0.5f, 0});
    floor.addComponent<BoxCollider>().size = {side + 20, 1, side + 20};
    for (int i = 0; i < n / 4; ++i) {
      GameObject& o = world.createObject("Bench");
      o.transform().setPosition({across(rng), 0.4f, across(rng)});
      o.addComponent<BoxCollider>().size = {1.6f, 0.8f, 0.5f};
    }
    for (int i = 0; i < 8; ++i) {
      GameObject& o = world.createObject("Zone");
      o.transform().setPosition({across(rng), 1, across(rng)});
      auto& zone = o.addComponent<BoxCollider>();
      zone.size = {4, 2, 4};
      zone.isTrigger = true;
    }
    GameObject& ball = world.createObject("Ball");
    ball.transform().setPosition({1, 0.25f, 1});
    ball.addComponent<Rigidbody>();
    ball.addComponent<SphereCollider>().radius = 0.25f;
    GameObject& player = world.createObject("Player");
    player.transform().setPosition({0, 1, 0});
    player.addComponent<CharacterController>();
    this->player = &player.transform();
    for (int i = 0; i < n; ++i) {
      GameObject& o = world.createObject("Townsperson");
      o.transform().setPosition({across(rng), 0.9f, across(rng)});
      auto& cc = o.addComponent<CharacterController>();
      cc.radius = 0.3f;
      cc.height = 1.8f;
      GameObject& body = world.createObject("Body");  // what carries the look
      body.transform().setParent(&o.transform(), false);
      float a = turn(rng);
      people.push_back({&o.transform(), Vector3{std::sin(a), 0, std::cos(a)} * (1.4f / 60), i % 20 < 11});
    }
    this->half = half;
  }
  // One frame of walking: the walkers step on, turning back at the edge.
  void walk() {
    for (Person& p : people) {
      if (!p.walks) continue;
      Vector3 at = p.transform->position() + p.step;
      if (std::abs(at.x) > half || std::abs(at.z) > half) p.step = -p.step;
      p.transform->setPositionAndRotation(at, lookRotation(p.step));
    }
  }
  struct Person {
    Transform* transform;
    Vector3 step;
    bool walks;
  };
  World world;
  PhysicsWorld& physics;
  Transform* player = nullptr;
  std::vector<Person> people;
  float half = 0;
};

// Physics' share of a crowd frame on the frame thread: the gaze ray (the
// frame's first cast) and one physics step, after the crowd has walked.
void BM_CrowdPhysicsFrame(benchmark::State& state) {
  Crowd crowd(int(state.range(0)));
  crowd.world.step(0.02f);
  for (auto _ : state) {
    crowd.walk();
    auto start = std::chrono::steady_clock::now();
    RaycastHit hit = crowd.physics.raycast(crowd.player->position() + Vector3{0, 0.6f, 0}, {0, -0.2f, 1}, 2);
    crowd.physics.fixedStep(crowd.world, 1.f / 60);
    auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(hit);
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["per_agent"] = benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                                                benchmark::Counter::kInvert);
}

// Its anchor: bare Bullet given the same crowd, with the same moves, one
// collision pass and the same ray: what the moves cost Bullet itself.
void BM_BareBulletCrowd(benchmark::State& state) {
  Crowd crowd(int(state.range(0)));
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btCollisionWorld bare(&dispatcher, &broadphase, &config);
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  std::vector<std::pair<btCollisionObject*, Transform*>> walkers;
  auto pose = [](const Transform& t) {
    Vector3 p = t.position();
    return btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z));
  };
  for (GameObject* o : crowd.world.objects()) {
    std::unique_ptr<btCollisionShape> shape;
    if (auto* box = o->getComponent<BoxCollider>()) {
      shape = std::make_unique<btBoxShape>(btVector3(box->size.x, box->size.y, box->size.z) * 0.5f);
    } else if (auto* cc = o->getComponent<CharacterController>()) {
      shape = std::make_unique<btCapsuleShape>(cc->radius, cc->height - 2 * cc->radius);
    } else if (auto* ball = o->getComponent<SphereCollider>()) {
      shape = std::make_unique<btSphereShape>(ball->radius);
    } else {
      continue;
    }
    objects.push_back(std::make_unique<btCollisionObject>());
    objects.back()->setCollisionShape(shape.get());
    objects.back()->setWorldTransform(pose(o->transform()));
    bare.addCollisionObject(objects.back().get());
    shapes.push_back(std::move(shape));
    if (o->name == "Townsperson") walkers.push_back({objects.back().get(), &o->transform()});
  }
  for (auto _ : state) {
    crowd.walk();
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < walkers.size(); ++i) {
      if (!crowd.people[i].walks) continue;
      walkers[i].first->setWorldTransform(pose(*walkers[i].second));
      bare.updateSingleAabb(walkers[i].first);
    }
    Vector3 from = crowd.player->position() + Vector3{0, 0.6f, 0}, to = from + normalized(Vector3{0, -0.2f, 1}) * 2.f;
    btCollisionWorld::ClosestRayResultCallback cb(btVector3(from.x, from.y, from.z), btVector3(to.x, to.y, to.z));
    bare.rayTest(cb.m_rayFromWorld, cb.m_rayToWorld, cb);
    bare.performDiscreteCollisionDetection();
    auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(cb.m_collisionObject);
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  for (auto& o : objects) bare.removeCollisionObject(o.get());
  state.counters["per_agent"] = benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                                                benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_FirstRayOfFrame)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareBulletRay)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ActivateStaticColliders)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaticColliderFrame)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StaticColliderFrameWithPlayer)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StaticFrameWithoutPhysics)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareBulletStep)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raycast50m)->Arg(1000)->Arg(10000);
BENCHMARK(BM_PointerRay2m)->Arg(1000)->Arg(10000);
BENCHMARK(BM_RaycastAll50m)->Arg(1000)->Arg(10000);
BENCHMARK(BM_SyncTransforms)->Arg(1000)->Arg(10000);
BENCHMARK(BM_CrowdPhysicsFrame)->ArgName("townspeople")->Arg(1000)->Arg(5000)->Arg(10000)->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareBulletCrowd)->ArgName("townspeople")->Arg(1000)->Arg(5000)->Arg(10000)->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
