// Scenario scripts: any text gives a list of commands that each name a known
// verb with the right number of words, or an error naming the file and line.
// What parses is then played for a few frames on a tiny world: every command
// runs or stops the run with an error naming its line, and the tally adds up.
#include <memory>
#include <string>
#include <vector>

#include "app/scenario.h"
#include "fuzz_target.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/time.h"
#include "platform/core/world.h"
#include "platform/resources/resources.h"
#include "platform/scene/scene_manager.h"
#include "platform/store/key_value_store.h"
#include "platform/ui/widgets.h"

namespace {

using namespace amble::fuzz;

constexpr int kFrameBudget = 8;  // frames a script may play before it is stopped

// A component with a field of each kind a script reaches, and ways to change them.
struct FuzzSign final : engine::Component {
  std::string text = "Fresh bread";
  float speed = 1;
  int count = 2;
  bool lit = true;
  engine::Vector3 offset{0, 1, 0};
  engine::Color tint{1, 1, 1, 1};
  std::vector<engine::Vector3> points{{1, 2, 3}};
  engine::Handle<FuzzSign> next;
  void Light(bool on) { lit = on; }
  void Count(int n) { count = n; }
  void Say(std::string s) { text = std::move(s); }
  int doubled() const { return count * 2; }
  void update() override { speed += 0.5f; }
  static void describe(engine::Describe<FuzzSign>& d) {
    d.field("text", &FuzzSign::text)
        .field("speed", &FuzzSign::speed)
        .field("count", &FuzzSign::count)
        .field("lit", &FuzzSign::lit)
        .field("offset", &FuzzSign::offset)
        .field("tint", &FuzzSign::tint)
        .field("points", &FuzzSign::points)
        .field("next", &FuzzSign::next)
        .reading("doubled", &FuzzSign::doubled)
        .op("Light", &FuzzSign::Light)
        .op("Count", &FuzzSign::Count)
        .op("Say", &FuzzSign::Say);
  }
};
const engine::Register<FuzzSign> registerFuzzSign("FuzzSign");

// One store for the whole run: opening one per input would cost more than the input.
engine::KeyValueStore* fuzzStore() {
  static auto store = engine::KeyValueStore::openTemporary();
  return store.ok() ? store->get() : nullptr;
}

void play(const std::vector<amble::ScenarioCommand>& commands) {
  // Scene loads look in an empty content folder: they fail, with their line.
  engine::Resources::setRoot(scratchDir() / "scenario_content");
  engine::World world(std::make_unique<engine::ManualClock>());
  engine::SceneManager::of(world);
  auto& stall = world.createObject("Market stall");
  auto& sign = stall.addComponent<FuzzSign>();
  auto& other = world.createObject("Sign", &stall.transform()).addComponent<FuzzSign>();
  sign.next = &other;
  world.createObject("Sign", &stall.transform());
  auto& panel = world.createObject("Panel");
  world.createObject("Ok", &panel.transform()).addComponent<engine::Button>();

  int frames = 0;
  amble::ScenarioHooks hooks;
  hooks.setButton = [](bool) {};
  hooks.pressKey = [](const std::string&) { return engine::Status{}; };
  hooks.holdKey = [](const std::string&, bool) { return engine::Status{}; };
  hooks.setHead = [](float, float) {};
  hooks.moveMouse = [](float, float) {};
  hooks.setAxis = [](const std::string&, float) { return engine::Status{}; };
  hooks.stopRequested = [&frames] { return frames >= kFrameBudget; };
  hooks.store = fuzzStore();
  amble::ScenarioRunner runner(world, hooks, [&](float dt) {
    ++frames;
    world.step(dt);
  });
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (!sink) return;
  auto r = runner.run(commands, sink);
  std::fclose(sink);
  expect(frames <= kFrameBudget, "no frame is played once the run is asked to stop");
  if (!r.ok()) {
    expect(startsWith(r.error(), "line "), "a command that cannot run names its line: " + r.error());
    return;
  }
  expect(r->failed >= 0 && r->failed <= r->checks, "failed checks are among the checks made");
  expect(!r->stopped || frames == kFrameBudget, "a run stops early only when asked to");
}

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
  play(r.value());
}

}  // namespace

AMBLE_FUZZ_TARGET("scenario", fuzzOne)
