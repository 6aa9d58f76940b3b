/*
 * Gives flowcharts something to call and keeps a text record of what arrived. Each operation
 * appends its name and its argument as one string, so a test can compare both the values and the
 * order of calls.
 */
#pragma once
// A scene component whose operations flowcharts call in the tests; it writes
// down every call ("TurnLoading 3"). Registered as "FlowProbe" in flowchart_run_test.cpp.
#include <string>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/reflect.h"

namespace engine::testing {

class FlowProbe : public Component {
 public:
  std::vector<std::string> calls;
  Component* switchOff = nullptr;  // SwitchOff disables it

  void LoadLevel(int level) { calls.push_back("LoadLevel " + std::to_string(level)); }
  void TurnLoading(int seconds) { calls.push_back("TurnLoading " + std::to_string(seconds)); }
  // Keeps four characters of the six-decimal text: 1.5 becomes "1.500000" and then "1.50".
  void Speed(float f) { calls.push_back("Speed " + std::to_string(f).substr(0, 4)); }
  void Note(std::string text) { calls.push_back("Note " + text); }
  void Flag(bool b) { calls.push_back(std::string("Flag ") + (b ? "true" : "false")); }
  void Poke() { calls.push_back("Poke"); }
  void Hand(GameObject* o) { calls.push_back("Hand " + (o ? o->name : std::string("none"))); }
  void SwitchOff() {
    // Recorded before the target is disabled, so the call shows up even when it ends the calling
    // block.
    calls.push_back("SwitchOff");
    if (switchOff) switchOff->setEnabled(false);
  }

  // The strings are the operation names that the JSON uses.
  static void describe(Describe<FlowProbe>& d) {
    d.op("LoadLevel", &FlowProbe::LoadLevel)
        .op("TurnLoading", &FlowProbe::TurnLoading)
        .op("Speed", &FlowProbe::Speed)
        .op("Note", &FlowProbe::Note)
        .op("Flag", &FlowProbe::Flag)
        .op("Poke", &FlowProbe::Poke)
        .op("Hand", &FlowProbe::Hand)
        .op("SwitchOff", &FlowProbe::SwitchOff);
  }
};

}  // namespace engine::testing
