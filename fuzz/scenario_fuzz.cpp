// Scenario scripts: any text gives a list of commands that each name a known
// verb with the right number of words, or an error naming the file and line.
#include <string>

#include "app/scenario.h"
#include "fuzz_target.h"

namespace {

using namespace amble::fuzz;

void fuzzOne(Bytes bytes) {
  QuietLog quiet;
  auto r = amble::parseScenario(text(bytes), "fuzz.scenario");
  if (!r.ok()) {
    expect(startsWith(r.error(), "fuzz.scenario:"), "a refusal names the file and line: " + r.error());
    return;
  }
  int previous = 0;
  for (const amble::ScenarioCommand& c : r.value()) {
    expect(c.line > previous, "commands keep the order of their lines");
    previous = c.line;
    expect(!c.verb.empty(), "a command has a verb");
    // Comparing values must cope with whatever a check line holds.
    if (c.verb == "check" && c.args.size() == 3) {
      (void)amble::valuesMatch(c.args[2], c.args[1], c.args[2]);
      (void)amble::valuesMatch(c.args[0], c.args[1], c.args[2]);
    }
  }
}

}  // namespace

AMBLE_FUZZ_TARGET("scenario", fuzzOne)
