// Dialogue flowcharts: any text gives a flowchart whose every name resolves
// (target blocks, characters, variables, operations) or an error naming the file.
#include <cmath>
#include <string>

#include "fuzz_target.h"
#include "platform/core/game_object.h"
#include "platform/core/reflect_registry.h"
#include "platform/flowchart/flowchart_asset.h"

namespace {

using namespace amble::fuzz;
using engine::FlowCommand;

// Operations of every argument kind for "call" commands to name.
struct FlowFuzzBridge : engine::Component {
  // The bodies are empty because checkCommands() only looks operations up and compares argument
  // kinds; it never calls them.
  void Ping() {}
  void Toggle(bool) {}
  void TurnLoading(int) {}
  void Fade(float) {}
  void Say(std::string) {}
  void Follow(engine::GameObject*) {}
  static void describe(engine::Describe<FlowFuzzBridge>& d) {
    d.op("Ping", &FlowFuzzBridge::Ping)
        .op("Toggle", &FlowFuzzBridge::Toggle)
        .op("TurnLoading", &FlowFuzzBridge::TurnLoading)
        .op("Fade", &FlowFuzzBridge::Fade)
        .op("Say", &FlowFuzzBridge::Say)
        .op("Follow", &FlowFuzzBridge::Follow);
  }
};
// Registers the type during static initialisation, before the first input runs, so that "call"
// commands can find it.
const engine::Register<FlowFuzzBridge> registerBridge("FlowFuzzBridge");

// Walks the list depth first: each command is checked, then its two nested lists, which may be
// empty. The recursion goes as deep as the input nests its commands.
void checkCommands(const engine::FlowchartAsset& f, const std::vector<FlowCommand>& commands) {
  using K = FlowCommand::Kind;
  for (const FlowCommand& c : commands) {
    switch (c.kind) {
      case K::say:
        // -1 passes as well as a real index: with a cast of two, -1, 0 and 1 are accepted and 2 is
        // not.
        expect(c.character >= -1 && c.character < int(f.characters.size()), "a speaker is in the cast");
        break;
      case K::menu:
      case K::jump:
      case K::runBlock: expect(f.block(c.target) != nullptr, "target block \"" + c.target + "\" exists"); break;
      case K::set:
      case K::add:
      case K::branch: expect(f.variable(c.variable) != nullptr, "variable \"" + c.variable + "\" exists"); break;
      // Infinity would pass the >= 0 test alone, hence isfinite().
      case K::wait: expect(std::isfinite(c.seconds) && c.seconds >= 0, "a wait lasts at least 0 s"); break;
      case K::call: {
        const engine::ComponentType* type = engine::TypeRegistry::instance().find(c.component);
        // An unknown component leaves op null, so it is reported by the same check as an unknown
        // operation.
        const engine::OperationDesc* op = type ? type->operation(c.operation) : nullptr;
        expect(op != nullptr, "operation " + c.component + "." + c.operation + " exists");
        // In the replay build the check above returns even when op is null. The !op test avoids
        // reading through it and reporting the same fault twice.
        expect(!op || op->arg == c.argKind, "a call's argument fits its operation");
        break;
      }
      case K::send:
      case K::stop: break;
    }
    // Applies to every kind, since each case breaks out of the switch to here; lines count from 1,
    // so 0 fails.
    expect(c.line >= 1, "a command knows its line");
    checkCommands(f, c.then);
    checkCommands(f, c.otherwise);
  }
}

void fuzzOne(Bytes bytes) {
  QuietLog quiet;
  auto r = engine::parseFlowchart(text(bytes), "flowcharts/Fuzz.json");
  if (!r.ok()) {
    expect(startsWith(r.error(), "flowcharts/Fuzz.json") || startsWith(r.error(), "not a "),
           "a refusal names the file: " + r.error());
    return;
  }
  const engine::FlowchartAsset& f = *r.value();
  // A flowchart without blocks passes, as there is nothing to check.
  for (const engine::FlowBlock& b : f.blocks) {
    expect(!b.name.empty(), "a block has a name");
    checkCommands(f, b.commands);
  }
}

}  // namespace

AMBLE_FUZZ_TARGET("flowchart", fuzzOne)
