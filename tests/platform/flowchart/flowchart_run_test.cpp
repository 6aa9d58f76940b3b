// The flowchart runtime: a conversation from message to choice, variables,
// conditions, waits in game time, block flow, calls into scene components,
// messages to every flowchart, and how blocks stop with their component.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "flow_probe.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/flowchart/flowchart.h"
#include "support/test_world.h"
#include "platform/core/reflect_registry.h"

namespace engine::testing {

// Runs during static initialisation, before any test, because parsing a "call" command already
// looks up the component type and rejects one it does not know.
static const Register<FlowProbe> registerFlowProbe("FlowProbe");

namespace {

using Strings = std::vector<std::string>;

class FlowchartRun : public ::testing::Test {
 protected:
  // The JSON is assigned after the component has been added, so the flowchart may only read it
  // later, on first use. Several tests rely on this by using the result without running a frame.
  Flowchart& addFlowchart(const std::string& name, const std::string& json) {
    GameObject& o = tw->createObject(name);
    auto& f = o.addComponent<Flowchart>();
    f.json = json;
    return f;
  }
  // The default name is the object that the "call" commands in the test flowcharts look for.
  FlowProbe& addProbe(const std::string& name = "Bridge") { return tw->createObject(name).addComponent<FlowProbe>(); }

  // Declared before the world, so it is built first and destroyed last and can catch messages from
  // the world's own set-up and tear-down.
  LogCapture log;
  TestWorld tw;
};

// Buying adds 5 to 10 coins, calls the probe, then sends "Bought", which starts "Cheer" in this
// same flowchart. "Greet" counts its runs in "Visits", which shows whether it was started again.
const char* kBakery = R"json({
  "kind": "flowchart",
  "variables": { "Coins": 10, "Visits": 0 },
  "characters": [ { "id": "baker", "nameText": "Baker", "color": "#FFCC00" } ],
  "blocks": [
    { "name": "Greet", "message": "Baker", "commands": [
      { "command": "add", "variable": "Visits", "value": 1 },
      { "command": "say", "character": "baker", "text": "Fresh bread!" },
      { "command": "menu", "text": "Buy a loaf", "target": "Buy" },
      { "command": "menu", "text": "Bye", "target": "Bye" } ] },
    { "name": "Buy", "commands": [
      { "command": "add", "variable": "Coins", "value": 5 },
      { "command": "call", "object": "Bridge", "component": "FlowProbe", "operation": "TurnLoading", "argument": 3 },
      { "command": "send", "message": "Bought" } ] },
    { "name": "Bye", "commands": [ { "command": "say", "character": "baker", "text": "See you." } ] },
    { "name": "Cheer", "message": "Bought", "commands": [
      { "command": "call", "object": "Bridge", "component": "FlowProbe", "operation": "Note", "argument": "cheer" } ] }
  ]
})json";

TEST_F(FlowchartRun, ConversationFromMessageToChoice) {
  Flowchart& flow = addFlowchart("Flow", kBakery);
  FlowProbe& bridge = addProbe();
  GameObject& bakerObject = tw->createObject("Baker");
  bakerObject.transform().setPosition({3, 0, 4});
  auto& baker = bakerObject.addComponent<Character>();
  baker.nameText = "Baker";
  tw.frames(1);

  ASSERT_EQ(Flowchart::broadcastMessage(*tw, "Baker"), 1);
  // No frame has run since the broadcast: the block goes ahead inside that call until it reaches a
  // command that waits, here the "say".
  EXPECT_EQ(flow.getIntegerVariable("Visits"), 1);
  SayDialog& say = flow.sayDialog();
  EXPECT_EQ(SayDialog::activeSayDialog(), &say);
  EXPECT_TRUE(say.isActiveAndEnabled());
  EXPECT_EQ(say.text(), "Fresh bread!");
  EXPECT_EQ(say.speakerName(), "Baker");
  EXPECT_EQ(say.speakingCharacter(), &baker);
  EXPECT_FALSE(flow.menuDialog().isActive());
  EXPECT_TRUE(flow.isExecuting("Greet"));

  tw.frames(5);  // a line waits for the player, however long
  EXPECT_TRUE(say.isActive());
  EXPECT_EQ(Flowchart::broadcastMessage(*tw, "Baker"), 0) << "a running block is not started again";

  // The click alone does not move the block on; the next frame picks it up, closes the line and
  // opens the menu.
  say.continueClicked();
  tw.frames(1);
  EXPECT_FALSE(say.isActive());
  MenuDialog& menu = flow.menuDialog();
  EXPECT_EQ(MenuDialog::activeMenuDialog(), &menu);
  EXPECT_TRUE(menu.isActiveAndEnabled());
  EXPECT_EQ(menu.options(), (Strings{"Buy a loaf", "Bye"}));
  EXPECT_EQ(menu.speakingCharacter(), &baker) << "the menu belongs to the last speaker";
  // Two options have the indexes 0 and 1, so 2 is refused, and the menu stays open for the valid
  // choice below.
  EXPECT_FALSE(menu.choose(2));

  ASSERT_TRUE(menu.choose(0));
  EXPECT_FALSE(menu.choose(1)) << "one choice per menu";
  // One frame carries out the whole choice: "Buy" brings the coins to 10 + 5 = 15, calls the probe
  // and sends "Bought", and "Cheer" runs to its end as well.
  tw.frames(1);
  EXPECT_FALSE(menu.isActive());
  EXPECT_EQ(flow.getIntegerVariable("Coins"), 15);
  // The order matters: "TurnLoading" comes before the send, so the note from "Cheer" must be last.
  EXPECT_EQ(bridge.calls, (Strings{"TurnLoading 3", "Note cheer"}));
  EXPECT_FALSE(flow.hasExecutingBlocks());
  EXPECT_EQ(say.speakingCharacter(), nullptr) << "the conversation is over";
  // The streamed text is evaluated only when the check fails, and then there is a first line to
  // print.
  EXPECT_TRUE(log.lines.empty()) << log.lines.front();
}

TEST_F(FlowchartRun, ContinueWhileNothingIsShownDoesNothing) {
  Flowchart& flow = addFlowchart("Flow", kBakery);
  // No line is open at this point, so the click has to be dropped and not kept for the "say" that
  // follows.
  flow.sayDialog().continueClicked();
  ASSERT_TRUE(flow.executeBlock("Greet"));
  tw.frames(3);
  EXPECT_TRUE(flow.sayDialog().isActive()) << "an earlier click must not continue a later line";
}

TEST_F(FlowchartRun, VariablesGetAndSet) {
  Flowchart& flow = addFlowchart("Flow", kBakery);
  // No frame has run yet, so the read itself must load the JSON to find the starting value.
  EXPECT_EQ(flow.getIntegerVariable("Coins"), 10) << "read before the component started";
  flow.setIntegerVariable("Coins", 40);
  EXPECT_EQ(flow.getIntegerVariable("Coins"), 40);
  EXPECT_TRUE(flow.hasIntegerVariable("Visits"));

  // Reading an unknown name gives 0 and logs it; the repeat checks that the same name is not
  // logged again.
  EXPECT_EQ(flow.getIntegerVariable("Gold"), 0);
  EXPECT_EQ(flow.getIntegerVariable("Gold"), 0);
  flow.setIntegerVariable("Gems", 3);
  flow.setIntegerVariable("Gems", 4);
  EXPECT_FALSE(flow.hasIntegerVariable("Gems")) << "setting an unknown name creates nothing";
  EXPECT_EQ(log.lines, (Strings{"Flow (inline flowchart): no integer variable \"Gold\" (read as 0)",
                                "Flow (inline flowchart): no integer variable \"Gems\" (not set)"}))
      << "each unknown name is logged once";
}

TEST_F(FlowchartRun, IfElseComparisons) {
  struct Case {
    int left;
    const char* compare;
    int right;
    int branch;  // 1 then, 2 else
  };
  // Each of the six comparisons gets one case that holds and one that fails. Equal numbers
  // separate "<" from "<=" and ">" from ">=".
  const Case cases[] = {
      {5, "==", 5, 1}, {4, "==", 5, 2}, {4, "!=", 5, 1}, {5, "!=", 5, 2}, {4, "<", 5, 1},  {5, "<", 5, 2},
      {6, ">", 5, 1},  {5, ">", 5, 2},  {5, "<=", 5, 1}, {6, "<=", 5, 2}, {5, ">=", 5, 1}, {4, ">=", 5, 2},
  };
  for (const Case& c : cases) {
    // "R" starts at 0, so a result of 0 would mean that neither branch ran. The case {4, "<", 5,
    // 1} sets X to 4, compares it with 5 and should leave R at 1.
    std::string json = R"({"kind": "flowchart", "variables": {"X": )" + std::to_string(c.left) +
                       R"(, "R": 0}, "blocks": [{"name": "B", "commands": [
        {"command": "if", "variable": "X", "compare": ")" + c.compare + R"(", "value": )" + std::to_string(c.right) +
                       R"(, "then": [{"command": "set", "variable": "R", "value": 1}],
         "else": [{"command": "set", "variable": "R", "value": 2}]}]}]})";
    Flowchart& flow = addFlowchart("Flow", json);
    ASSERT_TRUE(flow.executeBlock("B"));
    EXPECT_EQ(flow.getIntegerVariable("R"), c.branch) << c.left << " " << c.compare << " " << c.right;
  }
}

TEST_F(FlowchartRun, AddStopsAtTheLimitsOfAWholeNumber) {
  constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  struct Case {
    int start, add, expected;
    bool logged;
  };
  // A sum beyond the range is held at the nearest limit and logged. Landing exactly on a limit, as
  // kMax - 1 + 1 does, is not logged, and neither is kMax + kMin, which is exactly -1.
  const Case cases[] = {
      {kMax - 1, 1, kMax, false}, {kMax, 1, kMax, true},   {kMax - 5, kMax, kMax, true},
      {kMin + 1, -1, kMin, false}, {kMin, -1, kMin, true}, {-2, kMin, kMin, true},
      {kMax, kMin, -1, false},     {kMin, kMax, -1, false},
  };
  for (const Case& c : cases) {
    // Several cases stop at the same number; without clearing, the third could pass on the message
    // left by the second.
    log.lines.clear();
    std::string json = R"({"kind": "flowchart", "variables": {"Coins": )" + std::to_string(c.start) +
                       R"(}, "blocks": [{"name": "Pay", "commands": [
        {"command": "add", "variable": "Coins", "value": )" + std::to_string(c.add) + "}]}]}";
    Flowchart& flow = addFlowchart("Flow", json);
    ASSERT_TRUE(flow.executeBlock("Pay"));
    EXPECT_EQ(flow.getIntegerVariable("Coins"), c.expected) << c.start << " + " << c.add;
    // Compared with the flag, so the check also fails when a message appears that should not.
    EXPECT_EQ(log.contains("\"Coins\" stops at " + std::to_string(c.expected)), c.logged) << c.start << " + " << c.add;
  }
}

TEST_F(FlowchartRun, MenuOptionsInsideConditionsJoinTheMenu) {
  const char* json = R"json({"kind": "flowchart", "variables": {"Coins": 0}, "blocks": [
    {"name": "Shop", "commands": [
      {"command": "menu", "text": "Look", "target": "End"},
      {"command": "if", "variable": "Coins", "compare": ">=", "value": 5,
       "then": [{"command": "menu", "text": "Buy", "target": "End"}]},
      {"command": "menu", "text": "Leave", "target": "End"}]},
    {"name": "End", "commands": []}]})json";
  // The condition is ">= 5", so 4 is the last value without "Buy" and 5 the first with it.
  for (int coins : {4, 5}) {
    Flowchart& flow = addFlowchart("Shop", json);
    // Replaces the 0 from the JSON before the block runs, so one text serves both rounds.
    flow.setIntegerVariable("Coins", coins);
    ASSERT_TRUE(flow.executeBlock("Shop"));
    // The option from the "then" branch takes the place where the "if" stands, between its
    // neighbours, not the end of the list.
    Strings expected = coins >= 5 ? Strings{"Look", "Buy", "Leave"} : Strings{"Look", "Leave"};
    EXPECT_EQ(flow.menuDialog().options(), expected) << coins << " coins";
    // A menu with no line before it still makes this flowchart's boxes the active ones.
    ASSERT_NE(SayDialog::activeSayDialog(), nullptr);
    EXPECT_FALSE(SayDialog::activeSayDialog()->isActive());
    EXPECT_TRUE(MenuDialog::activeMenuDialog()->isActive());
    // "End" has no commands, so a choice and one frame finish the block and close the menu before
    // the next round adds its own flowchart.
    flow.menuDialog().choose(0);
    tw.frames(1);
    EXPECT_FALSE(flow.hasExecutingBlocks());
  }
}

TEST_F(FlowchartRun, AMenuIsShownWhereItsRunEnds) {
  Flowchart& flow = addFlowchart("Flow", R"json({"kind": "flowchart", "variables": {"X": 0}, "blocks": [
    {"name": "Ask", "commands": [
      {"command": "menu", "text": "Yes", "target": "Yes"},
      {"command": "menu", "text": "No", "target": "No"},
      {"command": "set", "variable": "X", "value": 99},
      {"command": "menu", "text": "Later", "target": "No"}]},
    {"name": "Yes", "commands": [{"command": "add", "variable": "X", "value": 1}]},
    {"name": "No", "commands": [{"command": "add", "variable": "X", "value": 2}]}]})json");
  ASSERT_TRUE(flow.executeBlock("Ask"));
  // "Later" also targets a block but comes after the "set", so it is not part of this menu.
  EXPECT_EQ(flow.menuDialog().options(), (Strings{"Yes", "No"})) << "the set ends the run of menus";
  EXPECT_EQ(flow.getIntegerVariable("X"), 0) << "nothing after the menu runs before the choice";
  tw.frames(2);
  flow.menuDialog().choose(1);
  tw.frames(1);
  // "No" adds 2 to the untouched 0. Had the "set" to 99 run before the jump, the result would be
  // 101.
  EXPECT_EQ(flow.getIntegerVariable("X"), 2) << "the choice jumps: the rest of the block is left";
  EXPECT_FALSE(flow.hasExecutingBlocks());
}

TEST_F(FlowchartRun, WaitCountsGameTime) {
  Flowchart& flow = addFlowchart("Flow", R"json({"kind": "flowchart", "variables": {"S": 0}, "blocks": [
    {"name": "B", "commands": [
      {"command": "set", "variable": "S", "value": 1},
      {"command": "wait", "seconds": 1.5},
      {"command": "set", "variable": "S", "value": 2}]}]})json");
  tw.frames(1);
  ASSERT_TRUE(flow.executeBlock("B"));
  EXPECT_EQ(flow.getIntegerVariable("S"), 1);
  // Moves only the clock, without running game frames, so the 1.5 second wait must not notice it.
  tw.clock_->advance(60);  // real time does not count
  // 1.4 seconds is short of the 1.5 and a further 0.2 makes 1.6. Both checks stay clear of the
  // exact limit, where adding up steps of 0.1 could round either way.
  tw.seconds(1.4, 0.1f);
  EXPECT_EQ(flow.getIntegerVariable("S"), 1);
  tw.seconds(0.2, 0.1f);
  EXPECT_EQ(flow.getIntegerVariable("S"), 2);
  EXPECT_FALSE(flow.hasExecutingBlocks());
}

TEST_F(FlowchartRun, JumpRunBlockAndStop) {
  Flowchart& flow = addFlowchart("Flow", R"json({"kind": "flowchart", "variables": {"X": 0}, "blocks": [
    {"name": "A", "commands": [
      {"command": "set", "variable": "X", "value": 1},
      {"command": "runBlock", "block": "B"},
      {"command": "add", "variable": "X", "value": 100},
      {"command": "jump", "block": "C"},
      {"command": "add", "variable": "X", "value": 1000}]},
    {"name": "B", "commands": [{"command": "add", "variable": "X", "value": 10}]},
    {"name": "C", "commands": [
      {"command": "add", "variable": "X", "value": 5},
      {"command": "stop"},
      {"command": "add", "variable": "X", "value": 7}]}]})json");
  ASSERT_TRUE(flow.executeBlock("A"));
  // 1, then 10 from "B", then 100 after "B" returns, then 5 from "C" makes 116. The jump does not
  // come back, so 1000 is skipped, and the stop skips the 7.
  EXPECT_EQ(flow.getIntegerVariable("X"), 116);
  EXPECT_FALSE(flow.hasExecutingBlocks());
  EXPECT_FALSE(flow.executeBlock("Missing"));
  EXPECT_TRUE(log.hasLine("Flow (inline flowchart): no block \"Missing\""));
}

TEST_F(FlowchartRun, BlocksJumpingInACircleAreStopped) {
  Flowchart& flow = addFlowchart("Flow", R"json({"kind": "flowchart", "blocks": [
    {"name": "A", "commands": [{"command": "jump", "block": "B"}]},
    {"name": "B", "commands": [{"command": "jump", "block": "A"}]}]})json");
  // True means that the block was started. The endless circle is cut off inside this same call, so
  // nothing is left executing afterwards.
  ASSERT_TRUE(flow.executeBlock("A"));
  EXPECT_FALSE(flow.hasExecutingBlocks());
  EXPECT_TRUE(log.contains("commands without waiting: stopped"));

  // Here the block waits on every level, so the limit on commands without waiting does not apply
  // and the limit on nesting has to stop it.
  Flowchart& deep = addFlowchart("Deep", R"json({"kind": "flowchart", "blocks": [
    {"name": "A", "commands": [{"command": "wait", "seconds": 0}, {"command": "runBlock", "block": "A"}]}]})json");
  ASSERT_TRUE(deep.executeBlock("A"));
  // More frames than the 64 levels allowed, so there is room for one level per frame.
  tw.frames(70);
  EXPECT_FALSE(deep.hasExecutingBlocks());
  EXPECT_TRUE(log.contains("block \"A\": blocks run inside each other more than 64 deep: stopped"));
}

TEST_F(FlowchartRun, CallPassesEachKindOfArgument) {
  FlowProbe& bridge = addProbe();
  // The object that "Hand" looks up by its name; a JSON null passes no object and is recorded as
  // "none".
  tw->createObject("Parcel");
  struct Case {
    const char* operation;
    const char* argument;  // JSON, or empty for none
    const char* call;
  };
  // The arguments are raw JSON, so strings bring their own quotes. "Speed" appears with 1.5 and
  // with 2 because a whole number is accepted for a float, and the note checks that punctuation
  // arrives unchanged.
  const Case cases[] = {
      {"LoadLevel", "2", "LoadLevel 2"},          {"Speed", "1.5", "Speed 1.50"},   {"Speed", "2", "Speed 2.00"},
      {"Note", "\"a;b & $(c)\"", "Note a;b & $(c)"}, {"Flag", "true", "Flag true"}, {"Poke", "", "Poke"},
      {"Hand", "\"Parcel\"", "Hand Parcel"},      {"Hand", "null", "Hand none"},
  };
  for (const Case& c : cases) {
    // An empty argument leaves the field out altogether. "Poke" takes none, and a flowchart that
    // gives it one is rejected when it is read.
    std::string arg = *c.argument ? std::string(R"(, "argument": )") + c.argument : "";
    Flowchart& flow = addFlowchart("Flow", std::string(R"({"kind": "flowchart", "blocks": [{"name": "B", "commands": [
        {"command": "call", "object": "Bridge", "component": "FlowProbe", "operation": ")") +
                                               c.operation + "\"" + arg + "}]}]}");
    // The probe serves every case, so its record is emptied to let the comparison demand exactly
    // one call.
    bridge.calls.clear();
    ASSERT_TRUE(flow.executeBlock("B")) << c.call;
    EXPECT_EQ(bridge.calls, Strings{c.call});
  }
  EXPECT_TRUE(log.lines.empty()) << log.lines.front();
}

TEST_F(FlowchartRun, CallOnAMissingObjectIsLoggedAndTheBlockGoesOn) {
  // Both calls parse, because the type and the operation exist; whether the object is there is
  // only found out when the command runs.
  Flowchart& flow = addFlowchart("Flow", R"json({"kind": "flowchart", "variables": {"X": 0}, "blocks": [
    {"name": "B", "commands": [
      {"command": "call", "object": "World/Nobody", "component": "FlowProbe", "operation": "Poke"},
      {"command": "call", "object": "Plain", "component": "FlowProbe", "operation": "Poke"},
      {"command": "set", "variable": "X", "value": 1}]}]})json");
  tw->createObject("Plain");
  ASSERT_TRUE(flow.executeBlock("B"));
  EXPECT_EQ(flow.getIntegerVariable("X"), 1);
  // The 3 is the line of the first call within the inline JSON. Only active objects are looked
  // for, as the message says.
  EXPECT_TRUE(log.hasLine("Flow (inline flowchart):3: block \"B\": no active object \"World/Nobody\" to call FlowProbe.Poke on"))
      << (log.lines.empty() ? "" : log.lines.front());
  EXPECT_TRUE(log.contains("block \"B\": \"Plain\" has no FlowProbe to call FlowProbe.Poke on"));
}

TEST_F(FlowchartRun, BroadcastReachesEveryActiveFlowchart) {
  // The amounts show which blocks ran: 11 means that both "Ping" blocks ran once each, and 100 or
  // more that "Pong" was started by mistake.
  const char* listener = R"json({"kind": "flowchart", "variables": {"Heard": 0}, "blocks": [
    {"name": "Hear", "message": "Ping", "commands": [{"command": "add", "variable": "Heard", "value": 1}]},
    {"name": "Also", "message": "Ping", "commands": [{"command": "add", "variable": "Heard", "value": 10}]},
    {"name": "Other", "message": "Pong", "commands": [{"command": "add", "variable": "Heard", "value": 100}]}]})json";
  Flowchart& a = addFlowchart("A", listener);
  Flowchart& b = addFlowchart("B", listener);
  Flowchart& hidden = addFlowchart("Hidden", listener);
  // Two separate ways to be left out: this one sits on an inactive object, the next is a disabled
  // component on an active object.
  hidden.gameObject().setActive(false);
  Flowchart& off = addFlowchart("Off", listener);
  off.setEnabled(false);
  tw.frames(1);

  // The count is of blocks, not flowcharts: two active flowcharts with two "Ping" blocks each give
  // 4.
  EXPECT_EQ(Flowchart::broadcastMessage(*tw, "Ping"), 4);
  EXPECT_EQ(a.getIntegerVariable("Heard"), 11);
  EXPECT_EQ(b.getIntegerVariable("Heard"), 11);
  EXPECT_EQ(hidden.getIntegerVariable("Heard"), 0);
  EXPECT_EQ(off.getIntegerVariable("Heard"), 0);
  EXPECT_EQ(Flowchart::broadcastMessage(*tw, "Nobody listens"), 0);
}

TEST_F(FlowchartRun, BlocksStopWithTheirComponent) {
  Flowchart& flow = addFlowchart("Flow", kBakery);
  tw.frames(1);
  ASSERT_TRUE(flow.executeBlock("Greet"));
  ASSERT_TRUE(flow.sayDialog().isActive());

  // Takes effect at once: the block and its open line are gone before any frame runs.
  flow.setEnabled(false);
  EXPECT_FALSE(flow.hasExecutingBlocks());
  EXPECT_FALSE(flow.sayDialog().isActive());
  EXPECT_FALSE(flow.executeBlock("Greet"));
  EXPECT_TRUE(log.contains("is disabled"));

  flow.setEnabled(true);
  // Switching the component on again does not resume the old run, so the block has to be started
  // anew. Its second start brings "Visits" to 2, which shows that switching off did not reset the
  // variables.
  ASSERT_TRUE(flow.executeBlock("Greet"));
  EXPECT_EQ(flow.getIntegerVariable("Visits"), 2) << "variables live as long as the component";
  tw->destroy(flow.gameObject());
  // The frame lets the destruction finish before the active boxes are checked.
  tw.frames(1);
  EXPECT_EQ(SayDialog::activeSayDialog(), nullptr) << "a destroyed flowchart has no active box";
  EXPECT_EQ(MenuDialog::activeMenuDialog(), nullptr);
}

TEST_F(FlowchartRun, AnOperationThatSwitchesTheFlowchartOffEndsTheBlock) {
  Flowchart& flow = addFlowchart("Flow", R"json({"kind": "flowchart", "variables": {"X": 0}, "blocks": [
    {"name": "B", "commands": [
      {"command": "call", "object": "Bridge", "component": "FlowProbe", "operation": "SwitchOff"},
      {"command": "set", "variable": "X", "value": 1}]}]})json");
  FlowProbe& bridge = addProbe();
  // The probe disables the very flowchart whose command is calling it, while the block is still in
  // the middle of its list.
  bridge.switchOff = &flow;
  tw.frames(1);
  // Still true, because the block did start; that it was cut short shows in "X", which stays 0.
  ASSERT_TRUE(flow.executeBlock("B"));
  tw.frames(1);
  EXPECT_EQ(bridge.calls, Strings{"SwitchOff"});
  EXPECT_EQ(flow.getIntegerVariable("X"), 0);
  EXPECT_FALSE(flow.hasExecutingBlocks());
}

TEST_F(FlowchartRun, ANewConversationTakesTheBoxOver) {
  Flowchart& flow = addFlowchart("Flow", R"json({"kind": "flowchart", "variables": {"X": 0}, "blocks": [
    {"name": "A", "message": "a", "commands": [
      {"command": "say", "text": "first"}, {"command": "set", "variable": "X", "value": 1}]},
    {"name": "B", "message": "b", "commands": [
      {"command": "say", "text": "second"}, {"command": "set", "variable": "X", "value": 2}]}]})json");
  tw.frames(1);
  flow.sendFlowchartMessage("a");
  // Both blocks speak through the flowchart's one box, so the second line replaces the first at
  // once. Block "A" finds out in the next frame and ends without running its "set".
  flow.sendFlowchartMessage("b");
  EXPECT_EQ(flow.sayDialog().text(), "second");
  // The "say" names no character, so the box has a text but no speaker.
  EXPECT_FALSE(flow.sayDialog().hasSpeaker()) << "narration";
  tw.frames(1);
  EXPECT_FALSE(flow.isExecuting("A")) << "the older conversation ended";
  flow.sayDialog().continueClicked();
  tw.frames(1);
  EXPECT_EQ(flow.getIntegerVariable("X"), 2);
  EXPECT_FALSE(flow.hasExecutingBlocks());
}

TEST_F(FlowchartRun, IsRegisteredWithItsFields) {
  const ComponentType* type = TypeRegistry::instance().find("Flowchart");
  // The pointer is used in the checks below, so a missing type must end the test here.
  ASSERT_NE(type, nullptr);
  ASSERT_NE(type->field("flowchart"), nullptr);
  // The field's asset kind is the same string that tryLoad takes for flowchart files.
  EXPECT_EQ(type->field("flowchart")->type->assetKind, "flowchart");
  EXPECT_NE(type->field("json"), nullptr);
  EXPECT_NE(type->operation("ExecuteBlock"), nullptr);
  const ComponentType* character = TypeRegistry::instance().find("Character");
  ASSERT_NE(character, nullptr);
  EXPECT_NE(character->field("nameText"), nullptr);

  // A flowchart called by name from a button or another flowchart.
  Flowchart& flow = addFlowchart("Flow", kBakery);
  // The block's name goes in the string member of the argument, as for an operation that takes
  // text.
  OpArg arg;
  arg.s = "Greet";
  type->operation("ExecuteBlock")->invoke(flow, arg);
  EXPECT_TRUE(flow.isExecuting("Greet"));
}

TEST_F(FlowchartRun, BadInlineDataIsLoggedOnceAndRunsNothing) {
  Flowchart& flow = addFlowchart("Flow", R"json({"kind": "flowchart", "blocks": [
    {"name": "B", "commands": [{"command": "shout"}]}]})json");
  // The failed read is remembered: the second call also returns false, but adds no second line to
  // the log.
  EXPECT_FALSE(flow.executeBlock("B"));
  EXPECT_FALSE(flow.executeBlock("B"));
  EXPECT_EQ(flow.data(), nullptr);
  EXPECT_EQ(log.lines, Strings{"Flow (inline flowchart):2: block \"B\": unknown command \"shout\""})
      << "read once, reported once";

  // Neither an asset nor inline JSON: data() is null here as well, but the message differs from
  // the one for bad data.
  GameObject& empty = tw->createObject("Empty");
  EXPECT_EQ(empty.addComponent<Flowchart>().data(), nullptr);
  EXPECT_TRUE(log.hasLine("flowchart on Empty has no flowchart"));
}

}  // namespace
}  // namespace engine::testing
