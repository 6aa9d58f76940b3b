#pragma once
// Small scene components that populate and exercise scenes: an object that
// jumps to a random spot of a ground rectangle every 15 seconds, and physics
// test cubes that take turns to spin themselves.
#include <vector>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"
#include "platform/core/routine.h"

namespace engine {
class Rigidbody;
}

namespace amble {

class RandomPosition final : public engine::Component {
 public:
  // World coordinates, metres; each pair in either order, bounds included.
  float RandomX1 = 0, RandomX2 = 0;
  float RandomZ1 = 0, RandomZ2 = 0;

  static constexpr float kInterval = 15;  // seconds of game time between moves

  static void describe(engine::Describe<RandomPosition>& d);

 protected:
  void start() override;

 private:
  void SetRandomPosition();
  engine::Routine reposition();
};

// Every four frames a cube takes a turn, if one is free, and spins itself.
// At most kTurns cubes of one world hold a turn at once.
class testcube final : public engine::Component {
 public:
  static std::vector<engine::Handle<testcube>> testcubes;  // enabled cubes, all worlds
  static constexpr int kTurns = 25;

  float degrees = 0;  // set in scenes; nothing reads it

  // Turns free in this cube's world: kTurns less those its cubes hold.
  int used() const;
  bool holdsTurn() const { return holdsTurn_; }

  static void describe(engine::Describe<testcube>& d);

 protected:
  void awake() override;
  void onEnable() override;
  void onDisable() override;

 private:
  engine::Routine takeTurns();

  engine::Handle<engine::Rigidbody> rb;
  bool holdsTurn_ = false;
};

}  // namespace amble
