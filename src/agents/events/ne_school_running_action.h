#pragma once
// Pupils running a circuit of points at the school, one point after another.
#include <vector>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"

namespace engine {
class Transform;
}

namespace amble {

class AIComponent;

class NESchoolRunningAction final : public engine::Component {
 public:
  std::vector<engine::Handle<engine::Transform>> points;  // the circuit, four points
  std::vector<engine::Handle<AIComponent>> runners;       // filled in the scene

  static constexpr float kSpeed = 3;         // metres per second
  static constexpr float kRunnerNudge = 0.3f;  // × forward, added to the velocity of a sent runner

  // Moves the agent's eventInt on to the next point of the circuit (after the
  // last comes the first) and returns it; 0 for an empty circuit.
  int nextPoint(AIComponent& agent);
  // A runner standing still is sent on to its next point.
  void Step(AIComponent& agent);

  static void describe(engine::Describe<NESchoolRunningAction>& d);

 protected:
  void start() override;
  void update() override;

 private:
  void sendOn(AIComponent& agent);
};

}  // namespace amble
