/*
 * Holds two independent components driven by routines that loop for as long as they are kept
 * running. One moves its object at once and then after each interval. The other shares a limited
 * number of turns among the cubes of a world, using the static list of enabled cubes and each
 * cube's own flag.
 */
#include "agents/test_actors.h"

#include <algorithm>

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/random_source.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/physics/rigidbody.h"

namespace amble {

void RandomPosition::start() { startRoutine(reposition()); }

engine::Routine RandomPosition::reposition() {
  for (;;) {
    SetRandomPosition();
    co_await engine::waitSeconds(kInterval);
  }
}

void RandomPosition::SetRandomPosition() {
  engine::Random& random = engine::randomOf(world());
  const float x = random.range(RandomX1, RandomX2);
  const float z = random.range(RandomZ1, RandomZ2);
  // The height is set to 0 on every move, whatever it was before.
  transform().setPosition({x, 0, z});
}

void RandomPosition::describe(engine::Describe<RandomPosition>& d) {
  d.field("RandomX1", &RandomPosition::RandomX1)
      .field("RandomX2", &RandomPosition::RandomX2)
      .field("RandomZ1", &RandomPosition::RandomZ1)
      .field("RandomZ2", &RandomPosition::RandomZ2);
}

std::vector<engine::Handle<testcube>> testcube::testcubes;

// Counted afresh from the flags on each call, so there is no counter to fall out of step: three
// cubes holding a turn leave 22.
int testcube::used() const {
  const engine::World* mine = &world();
  int held = 0;
  for (const auto& handle : testcubes) {
    const testcube* cube = handle.get();
    if (cube && cube->holdsTurn_ && &cube->world() == mine) ++held;
  }
  return kTurns - held;
}

void testcube::awake() {
  rb = getComponent<engine::Rigidbody>();
  startRoutine(takeTurns());
}

void testcube::onEnable() { testcubes.emplace_back(this); }

void testcube::onDisable() {
  std::erase(testcubes, engine::Handle<testcube>(this));
  // Handles whose cube no longer exists are swept out as well.
  std::erase_if(testcubes, [](const engine::Handle<testcube>& c) { return !c; });
}

engine::Routine testcube::takeTurns() {
  // Holds the turn for as long as the routine's frame lives: a cube disabled
  // or destroyed mid-turn stops its routine, and with it gives the turn back.
  struct Turn {
    engine::Handle<testcube> cube;  // the frame may outlive the cube at shutdown
    explicit Turn(testcube& c) : cube(&c) { c.holdsTurn_ = true; }
    ~Turn() {
      if (testcube* c = cube.get()) c->holdsTurn_ = false;
    }
    // A copy would give the turn back when it ended, while the first still held it.
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
  };
  for (;;) {
    while (used() == 0) co_await engine::waitNextFrame();
    {
      // No wait lies between the test of used() and this line, so no other routine on this thread
      // can take the last free turn in between.
      Turn turn(*this);
      engine::log(gameObject().name);
      engine::log("StepOne");
      if (engine::Rigidbody* body = rb.get()) body->addRelativeTorque({15, 15, 15});
      co_await engine::waitNextFrame();
      engine::log("StepTwo");
      co_await engine::waitNextFrame();
      engine::log("StepFree");
    }
    // The turn is already given back here. Without this wait the cube would take it again at once,
    // before a waiting cube had its chance.
    co_await engine::waitNextFrame();
  }
}

void testcube::describe(engine::Describe<testcube>& d) {
  d.field("degrees", &testcube::degrees)
      .reading("used", &testcube::used)
      .reading("holdsTurn", &testcube::holdsTurn)
      .reading("testcubes", +[] { return testcube::testcubes; });
}

}  // namespace amble
