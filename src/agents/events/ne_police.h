#pragma once
// Police officers who patrol the streets and chase the player they see close
// by; one who reaches the player sends them back to portal 1.
#include <vector>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"

namespace engine {
class Transform;
}

namespace amble {

class AIComponent;

class NEPolice final : public engine::Component {
 public:
  std::vector<engine::Handle<engine::Transform>> points;  // patrol points
  std::vector<engine::Handle<AIComponent>> cops;          // filled in the scene

  static constexpr float kDecisionStep = 0.5f;  // seconds between an officer's decisions
  static constexpr float kPatrolSpeed = 2;      // metres per second
  static constexpr float kChaseSpeed = 3;
  static constexpr float kPatrolNudge = 0.1f;   // × forward, added to the velocity of a sent officer
  static constexpr float kSightDistance = 6;    // metres: nearer players are looked for
  static constexpr float kAlwaysSeen = 2.5f;    // metres: seen whatever the facing
  static constexpr float kSeenAhead = 5;        // metres: seen within kFieldOfView of the facing
  static constexpr float kFieldOfView = 50;     // degrees either side of the facing
  static constexpr float kCatchDistance = 1;    // metres
  static constexpr int kCatchPortal = 1;

  // One decision for one officer: patrol when standing, then look for the player.
  void Step(AIComponent& cop);

  // Whether an officer at distance d (metres) whose facing is `angle` degrees
  // from the player-to-officer direction reacts: always below 2.5 m, below 5 m
  // when the player stands within 50 degrees of the facing (angle above 130).
  static bool reacts(float d, float angle);
  // The officer's view of the player: the first solid collider on the line
  // from the officer's head to the player's head belongs to the player's body.
  static bool seesPlayer(AIComponent& cop, AIComponent& player);

  static void describe(engine::Describe<NEPolice>& d);

 protected:
  void update() override;

 private:
  void patrol(AIComponent& cop, float speed);
  void chase(AIComponent& cop, AIComponent& player);
  void catchPlayer(AIComponent& cop, AIComponent& player);
};

}  // namespace amble
