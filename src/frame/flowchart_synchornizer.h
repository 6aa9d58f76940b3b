#pragma once
// The dialogue flowchart bridge of a world scene: attaches the world's
// flowchart to the settings manager (so that the coins live in its variable
// "Coins"), switches the day-only and night-only objects with the lighting,
// and gives the flowchart two commands, LoadLevel and TurnLoading. While it
// exists the game clock runs and agents register with it.
#include <vector>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"

namespace engine {
class Flowchart;
}

namespace amble {

class AIComponent;

class FlowchartSynchornizer final : public engine::Component {
 public:
  static engine::Handle<FlowchartSynchornizer> S;

  engine::Handle<engine::Flowchart> flow;                      // the world's flowchart
  std::vector<engine::Handle<engine::GameObject>> NightDisableObjects;  // shown by day, hidden at night
  std::vector<engine::Handle<engine::GameObject>> NightEnableObjects;   // shown at night, hidden by day
  std::vector<engine::Handle<AIComponent>> Characters;  // agents add and remove themselves

  // Shows or hides the two object arrays of the registered bridge by the clock's night flag.
  void EventsSetup();
  // Flowchart command: moves the player to the exit of portal `level`. The
  // portals sit above the frame: this sets travelLevel and broadcasts
  // "LOADLEVEL", and the portals' travel, listening, reads the number here.
  void LoadLevel(int level);
  static constexpr const char* kLoadLevelMessage = "LOADLEVEL";
  int travelLevel = 0;
  // Flowchart command: raises the loading gate for `seconds` seconds.
  void TurnLoading(int seconds);

  static void describe(engine::Describe<FlowchartSynchornizer>& d);

 protected:
  void awake() override;
  void start() override;
};

}  // namespace amble
