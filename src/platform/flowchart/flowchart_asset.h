#pragma once
// Dialogue flowcharts as data: integer variables, a cast of characters and
// blocks of commands. Files are JSON with "kind": "flowchart":
//
//   {
//     "kind": "flowchart",
//     "variables": { "Coins": 0, "Met": 0 },
//     "characters": [ { "id": "baker", "nameText": "Baker", "color": [1, 0.8, 0.2] } ],
//     "blocks": [
//       { "name": "Greet", "message": "Baker", "commands": [
//           { "command": "say", "character": "baker", "text": "Fresh bread!" },
//           { "command": "menu", "text": "Buy a loaf", "target": "Buy" },
//           { "command": "menu", "text": "Bye", "target": "Bye" } ] },
//       { "name": "Buy", "commands": [
//           { "command": "if", "variable": "Coins", "compare": ">=", "value": 5,
//             "then": [ { "command": "add", "variable": "Coins", "value": -5 } ],
//             "else": [ { "command": "say", "character": "baker", "text": "Not enough." } ] },
//           { "command": "call", "object": "World/Bridge", "component": "FlowchartSynchornizer",
//             "operation": "TurnLoading", "argument": 3 },
//           { "command": "wait", "seconds": 1.5 },
//           { "command": "send", "message": "Bought" },
//           { "command": "jump", "block": "Bye" } ] },
//       { "name": "Bye", "commands": [ { "command": "stop" } ] } ]
//   }
//
// Commands:
//   say      character (optional: narration without one), text; waits for continue
//   menu     text, target block; consecutive menu commands make one choice menu,
//            shown before the next other command (or at the end of the block);
//            choosing jumps to the option's block
//   set/add  variable, value (integer)
//   if       variable, compare (== != < > <= >=), value, then [...], else [...] (optional)
//   wait     seconds of game time
//   call     object (path or name), component (registered type), operation,
//            argument (by the operation's kind: int, number, string, bool, or an
//            object path for operations that take an object; left out for none)
//   send     message, to every flowchart of the world
//   jump     block: this execution goes on with that block
//   runBlock block: runs that block, then carries on here
//   stop     ends this execution
//
// Every mistake (unknown command or field, missing target block, unknown
// character or variable, an operation that does not exist) is an error naming
// the file, the line and the block.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/asset.h"
#include "platform/core/reflect.h"
#include "platform/core/result.h"
#include "platform/math/math.h"

namespace engine {

struct FlowchartCharacter {
  std::string id;        // how commands name the character
  std::string nameText;  // the display name; scene Character components are matched by it
  Color color;
};

struct FlowchartVariable {
  std::string name;
  int initial = 0;
};

enum class FlowCompare { equal, notEqual, less, greater, lessOrEqual, greaterOrEqual };

struct FlowCommand {
  enum class Kind { say, menu, set, add, branch, wait, call, send, jump, runBlock, stop };
  Kind kind = Kind::stop;
  size_t line = 0;  // in the file, for runtime messages

  // say: character index into FlowchartAsset::characters, -1 for narration
  int character = -1;
  std::string text;      // say, menu option
  std::string target;    // menu, jump, runBlock: block name; send: message
  std::string variable;  // set, add, branch
  int value = 0;         // set, add, branch
  FlowCompare compare = FlowCompare::equal;
  std::vector<FlowCommand> then, otherwise;  // branch
  double seconds = 0;                        // wait, game time

  // call: resolved against the type registry when the file is read
  std::string object, component, operation;
  ArgKind argKind = ArgKind::none;
  OpArg argument;  // for object arguments, `argument.s` holds the object's path
};

struct FlowBlock {
  std::string name;
  std::string message;  // empty: started only by other blocks or by name
  std::vector<FlowCommand> commands;
};

class FlowchartAsset : public Asset {
 public:
  static constexpr std::string_view kAssetKind = "flowchart";
  std::string_view kind() const override { return kAssetKind; }

  std::string file;  // as messages name it, "flowcharts/World.json"
  std::vector<FlowchartVariable> variables;
  std::vector<FlowchartCharacter> characters;
  std::vector<FlowBlock> blocks;

  const FlowBlock* block(std::string_view name) const;
  const FlowchartVariable* variable(std::string_view name) const;
};

// Reads a flowchart from JSON text; `file` is how messages name it. Text that is
// not a flowchart at all (no "kind": "flowchart") gives an error starting "not a ".
Result<std::shared_ptr<FlowchartAsset>> parseFlowchart(std::string text, std::string file);

// The written form of a comparison ("<=") and back.
std::string_view compareText(FlowCompare c);
bool evaluate(FlowCompare c, int left, int right);

}  // namespace engine
