/*
 * Turns JSON into a FlowchartAsset and refuses data whose parts do not fit together, so that
 * mistakes show on loading and not in the middle of a conversation. A Reader takes variables and
 * characters first, because commands are checked against them, then the blocks, and last the block
 * targets, which may point forward. The first problem is thrown as a DataError and becomes a
 * failed Result in readFlowchart. Files and inline text both go through that function. The name
 * lookups and evaluate at the end also serve the running flowchart.
 */
#include "platform/flowchart/flowchart_asset.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/core/asset_loader.h"
#include "platform/resources/json_file.h"
#include "platform/core/reflect_registry.h"

namespace engine {
namespace {

using json = nlohmann::json;

// Thrown inside Reader and caught in readFlowchart. The message is already complete, with file,
// line and block.
struct DataError {
  std::string message;
};

// Walks one file; every error names the file, the line of the offending value
// and, inside a block, the block.
class Reader {
 public:
  // Keeps references to both arguments, so the document and the asset must outlive the Reader.
  Reader(const JsonFile& doc, FlowchartAsset& out) : doc_(doc), out_(out), lines_(doc.text) {}

  void read() {
    const json& root = doc_.value;
    allowOnly(root, "", {"kind", "variables", "characters", "blocks"});
    if (root.contains("variables")) readVariables(root["variables"]);
    if (root.contains("characters")) readCharacters(root["characters"]);
    if (!root.contains("blocks")) throw error("", "no \"blocks\"");
    readBlocks(root["blocks"]);
    block_.clear();
    for (const Target& t : targets_) {
      if (!out_.block(t.name)) {
        // error() takes the block's name from block_, which was cleared after the last block. Put
        // back the block that holds the command, not the one it looks for.
        block_ = t.block;
        throw error(t.pointer, "target block \"" + t.name + "\" does not exist");
      }
    }
  }

 private:
  // A reference to check later: the block holding the command, the block it names, and the place
  // in the document for the error's line.
  struct Target {
    std::string block, name, pointer;
  };

  // Builds the error and leaves the throw to the caller. An empty pointer means the whole
  // document, as in JSON Pointer.
  DataError error(const std::string& pointer, const std::string& what) const {
    std::string m = fileAndLine(doc_.file, lineOfPointer(doc_.text, pointer)) + ": ";
    if (!block_.empty()) m += "block \"" + block_ + "\": ";
    return {m + what};
  }
  // Every command records its line: look them up in one index, not a scan each.
  size_t lineOf(const std::string& pointer) const { return lines_.lineOf(pointer); }

  // Escapes the key the way JSON Pointer asks: a variable named "a/b" gives "/variables/a~1b",
  // where a bare slash would be taken as two steps and the line would not be found.
  static std::string child(const std::string& pointer, std::string_view key) {
    std::string p = pointer + "/";
    for (char c : key) {
      if (c == '~') p += "~0";
      else if (c == '/') p += "~1";
      else p += c;
    }
    return p;
  }
  static std::string child(const std::string& pointer, size_t index) { return pointer + "/" + std::to_string(index); }

  // Also serves as the type check: once it returns, v is an object and its fields can be looked
  // up. An unknown field is an error, so a misspelt "mesage" is reported at its own line and not
  // silently ignored.
  void allowOnly(const json& v, const std::string& pointer, std::initializer_list<std::string_view> fields) const {
    if (!v.is_object()) throw error(pointer, "expected an object, found " + describeJson(v));
    for (auto it = v.begin(); it != v.end(); ++it) {
      bool known = false;
      for (std::string_view f : fields) known = known || it.key() == f;
      if (!known) throw error(child(pointer, it.key()), "unknown field \"" + it.key() + "\"");
    }
  }
  const json& need(const json& v, const std::string& pointer, const char* field) const {
    // The test has to come first, because operator[] on a const json must not be given a missing
    // key. A missing field has no line, so the error points to the object around it.
    if (!v.contains(field)) throw error(pointer, std::string("missing \"") + field + "\"");
    return v[field];
  }
  // An empty string is refused unless the caller allows it, which only the text of a say command
  // does.
  std::string needString(const json& v, const std::string& pointer, const char* field, bool nonEmpty = true) const {
    const json& s = need(v, pointer, field);
    if (!s.is_string()) throw error(child(pointer, field), std::string("\"") + field + "\" must be a string, found " + describeJson(s));
    if (nonEmpty && s.get_ref<const std::string&>().empty()) throw error(child(pointer, field), std::string("\"") + field + "\" is empty");
    return s.get<std::string>();
  }
  int toInt(const json& v, const std::string& pointer, std::string_view what) const {
    // The parser stores 5 as an integer but 5.0 as a floating number, so 5.0 is refused as not
    // whole.
    if (v.is_number_integer()) {
      // Compared in the type the value is stored in, before it is narrowed: 3000000000 is reported
      // as out of range and does not wrap to a negative int. A huge unsigned value is not mistaken
      // for a negative one either.
      if (v.is_number_unsigned() ? v.get<uint64_t>() <= uint64_t(std::numeric_limits<int>::max())
                                 : (v.get<int64_t>() >= std::numeric_limits<int>::min() &&
                                    v.get<int64_t>() <= std::numeric_limits<int>::max())) {
        return int(v.get<int64_t>());
      }
      throw error(pointer, std::string(what) + " is out of the integer range");
    }
    throw error(pointer, std::string(what) + " must be a whole number, found " + describeJson(v));
  }
  int needInt(const json& v, const std::string& pointer, const char* field) const {
    return toInt(need(v, pointer, field), child(pointer, field), std::string("\"") + field + "\"");
  }

  void readVariables(const json& vars) {
    if (!vars.is_object()) throw error("/variables", "\"variables\" must be an object of names and whole numbers");
    // The json object keeps its keys sorted, so the variables come out in name order and not in
    // the order of the text.
    for (auto it = vars.begin(); it != vars.end(); ++it) {
      if (it.key().empty()) throw error("/variables", "a variable has an empty name");
      int v = toInt(it.value(), child("/variables", it.key()), "variable \"" + it.key() + "\"");
      out_.variables.push_back({it.key(), v});
    }
  }

  Color readColor(const json& v, const std::string& pointer) const {
    Color c;
    if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
      // Pointers to the parts let one loop fill three or four of them. With three, alpha keeps the
      // value Color starts with. The numbers are stored as given, without the division used for
      // hex digits.
      float* parts[] = {&c.r, &c.g, &c.b, &c.a};
      for (size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_number()) throw error(child(pointer, i), "a colour part must be a number");
        *parts[i] = v[i].get<float>();
      }
      return c;
    }
    if (v.is_string()) {
      const std::string& s = v.get_ref<const std::string&>();
      // Length 7 is "#" and three pairs of digits, 9 adds a pair for alpha. Every character is
      // checked to be a hex digit first, so stoi below has nothing to throw on.
      if ((s.size() == 7 || s.size() == 9) && s[0] == '#' &&
          s.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos) {
        // Turns the two digits at i into 0 to 1. "#FF8000" gives 255/255 = 1, 128/255 = about 0.5
        // and 0, with alpha 1 because there is no fourth pair.
        auto byte = [&](size_t i) { return float(std::stoi(s.substr(i, 2), nullptr, 16)) / 255.0f; };
        c = {byte(1), byte(3), byte(5), s.size() == 9 ? byte(7) : 1.0f};
        return c;
      }
    }
    throw error(pointer, "a colour is [r, g, b], [r, g, b, a] or \"#RRGGBB\", found " + describeJson(v));
  }

  void readCharacters(const json& chars) {
    if (!chars.is_array()) throw error("/characters", "\"characters\" must be a list");
    for (size_t i = 0; i < chars.size(); ++i) {
      std::string p = child("/characters", i);
      const json& c = chars[i];
      allowOnly(c, p, {"id", "nameText", "color"});
      FlowchartCharacter ch;
      ch.id = needString(c, p, "id");
      ch.nameText = needString(c, p, "nameText");
      if (c.contains("color")) ch.color = readColor(c["color"], child(p, "color"));
      // Ids must be unique because a say command finds its character by id. Two characters may
      // share a nameText. Commands store the position in this list, so its order must not change
      // afterwards.
      for (const auto& other : out_.characters) {
        if (other.id == ch.id) throw error(child(p, "id"), "character \"" + ch.id + "\" is defined twice");
      }
      out_.characters.push_back(std::move(ch));
    }
  }

  void readBlocks(const json& blocks) {
    if (!blocks.is_array()) throw error("/blocks", "\"blocks\" must be a list");
    std::set<std::string, std::less<>> names;
    for (size_t i = 0; i < blocks.size(); ++i) {
      std::string p = child("/blocks", i);
      const json& b = blocks[i];
      // Until the new block's name is known, errors must not carry the name of the block before
      // it.
      block_.clear();
      allowOnly(b, p, {"name", "message", "commands"});
      FlowBlock block;
      block.name = needString(b, p, "name");
      block_ = block.name;
      // Targets and messages find a block by its name, and the lookup returns the first match, so
      // a second block of that name could not be reached.
      if (!names.insert(block.name).second) throw error(child(p, "name"), "a second block has this name");
      if (b.contains("message")) block.message = needString(b, p, "message");
      // Commands may be left out: such a block can be started and ends at once.
      if (b.contains("commands")) block.commands = readCommands(b["commands"], child(p, "commands"));
      out_.blocks.push_back(std::move(block));
    }
  }

  std::vector<FlowCommand> readCommands(const json& list, const std::string& pointer) {
    if (!list.is_array()) throw error(pointer, "commands must be a list, found " + describeJson(list));
    std::vector<FlowCommand> out;
    out.reserve(list.size());
    // readCommand calls back here for the lists of an if, and the pointer grows along, as in
    // "/blocks/0/commands/2/then/1". That is how an error deep inside still finds its line.
    for (size_t i = 0; i < list.size(); ++i) out.push_back(readCommand(list[i], child(pointer, i)));
    return out;
  }

  // Without this check a misspelt name would pass and then read as 0 while the flowchart runs. It
  // relies on the variables being read already.
  void checkVariable(const std::string& name, const std::string& pointer) const {
    if (!out_.variable(name)) throw error(pointer, "unknown variable \"" + name + "\"");
  }

  FlowCommand readCommand(const json& c, const std::string& p) {
    // Checked on its own, because the allowed fields depend on the command's name, which has to be
    // read before allowOnly can be called.
    if (!c.is_object()) throw error(p, "a command must be an object, found " + describeJson(c));
    FlowCommand cmd;
    // Stored for the log messages of the running flowchart, which has the asset but not the text.
    cmd.line = lineOf(p);
    std::string verb = needString(c, p, "command");
    using K = FlowCommand::Kind;
    if (verb == "say") {
      allowOnly(c, p, {"command", "character", "text"});
      cmd.kind = K::say;
      cmd.text = needString(c, p, "text", false);
      if (c.contains("character")) {
        std::string id = needString(c, p, "character");
        // The id is turned into an index once, so showing a line needs no search. Without a
        // "character" field the index stays negative, which means no speaker.
        for (size_t i = 0; i < out_.characters.size(); ++i) {
          if (out_.characters[i].id == id) cmd.character = int(i);
        }
        if (cmd.character < 0) throw error(child(p, "character"), "unknown character \"" + id + "\"");
      }
    } else if (verb == "menu") {
      allowOnly(c, p, {"command", "text", "target"});
      cmd.kind = K::menu;
      cmd.text = needString(c, p, "text");
      cmd.target = needString(c, p, "target");
      targets_.push_back({block_, cmd.target, child(p, "target")});
    } else if (verb == "set" || verb == "add") {
      allowOnly(c, p, {"command", "variable", "value"});
      cmd.kind = verb == "set" ? K::set : K::add;
      cmd.variable = needString(c, p, "variable");
      checkVariable(cmd.variable, child(p, "variable"));
      cmd.value = needInt(c, p, "value");
    } else if (verb == "if") {
      allowOnly(c, p, {"command", "variable", "compare", "value", "then", "else"});
      cmd.kind = K::branch;
      cmd.variable = needString(c, p, "variable");
      checkVariable(cmd.variable, child(p, "variable"));
      std::string op = needString(c, p, "compare");
      bool found = false;
      // Matched against compareText, so the operators are spelled in one place. A new comparison
      // has to be added here, in compareText and in evaluate.
      for (FlowCompare f : {FlowCompare::equal, FlowCompare::notEqual, FlowCompare::less, FlowCompare::greater,
                            FlowCompare::lessOrEqual, FlowCompare::greaterOrEqual}) {
        if (compareText(f) == op) {
          cmd.compare = f;
          found = true;
        }
      }
      if (!found) throw error(child(p, "compare"), "unknown comparison \"" + op + "\" (== != < > <= >=)");
      cmd.value = needInt(c, p, "value");
      // Both lists are optional, and a missing one stays empty: run then carries on after the if.
      // Options and jumps inside them add to targets_ like those outside.
      if (c.contains("then")) cmd.then = readCommands(c["then"], child(p, "then"));
      if (c.contains("else")) cmd.otherwise = readCommands(c["else"], child(p, "else"));
    } else if (verb == "wait") {
      allowOnly(c, p, {"command", "seconds"});
      cmd.kind = K::wait;
      const json& s = need(c, p, "seconds");
      // The type test stands first because get<double> throws on a string. A wait of 0 is
      // accepted.
      if (!s.is_number() || !std::isfinite(s.get<double>()) || s.get<double>() < 0) {
        throw error(child(p, "seconds"), "\"seconds\" must be a number of at least 0, found " + describeJson(s));
      }
      cmd.seconds = s.get<double>();
    } else if (verb == "call") {
      allowOnly(c, p, {"command", "object", "component", "operation", "argument"});
      cmd.kind = K::call;
      readCall(c, p, cmd);
    } else if (verb == "send") {
      allowOnly(c, p, {"command", "message"});
      cmd.kind = K::send;
      // Shares the target field with jumps but is not added to targets_: a message need not have a
      // listener here, since other flowcharts receive it too.
      cmd.target = needString(c, p, "message");
    } else if (verb == "jump" || verb == "runBlock") {
      allowOnly(c, p, {"command", "block"});
      cmd.kind = verb == "jump" ? K::jump : K::runBlock;
      cmd.target = needString(c, p, "block");
      targets_.push_back({block_, cmd.target, child(p, "block")});
    } else if (verb == "stop") {
      allowOnly(c, p, {"command"});
      cmd.kind = K::stop;
    } else {
      throw error(child(p, "command"), "unknown command \"" + verb + "\"");
    }
    return cmd;
  }

  // Checks component and operation against the registry, so component types have to be registered
  // before a flowchart that calls them is read. The object is not checked, as it is looked up in
  // the world at each call.
  void readCall(const json& c, const std::string& p, FlowCommand& cmd) const {
    cmd.object = needString(c, p, "object");
    cmd.component = needString(c, p, "component");
    cmd.operation = needString(c, p, "operation");
    const ComponentType* type = TypeRegistry::instance().find(cmd.component);
    if (!type) throw error(child(p, "component"), "unknown component type \"" + cmd.component + "\"");
    const OperationDesc* op = type->operation(cmd.operation);
    if (!op) throw error(child(p, "operation"), cmd.component + " has no operation \"" + cmd.operation + "\"");
    cmd.argKind = op->arg;
    std::string ap = child(p, "argument");
    bool has = c.contains("argument");
    const json& a = has ? c["argument"] : c;  // only read when present
    // When no argument is given there is no value to point to, so the error takes the line of the
    // command itself.
    auto wrong = [&](std::string_view wanted) {
      return error(has ? ap : p, cmd.component + "." + cmd.operation + " takes " + std::string(wanted) +
                                     (has ? ", found " + describeJson(a) : ", and no \"argument\" is given"));
    };
    cmd.argument.kind = op->arg;
    // The operation decides which type is wanted, and nothing is converted from another kind: 1 is
    // not a boolean and "3" is not an integer. A number operand may be written whole, so 2 is fine
    // for a floating one.
    switch (op->arg) {
      case ArgKind::none:
        if (has) throw error(ap, cmd.component + "." + cmd.operation + " takes no argument");
        break;
      case ArgKind::boolean:
        if (!has || !a.is_boolean()) throw wrong("true or false");
        cmd.argument.b = a.get<bool>();
        break;
      case ArgKind::integer:
        if (!has || !a.is_number_integer()) throw wrong("a whole number");
        // The kind was tested above; toInt adds the range check.
        cmd.argument.i = toInt(a, ap, "\"argument\"");
        break;
      case ArgKind::floating:
        if (!has || !a.is_number()) throw wrong("a number");
        cmd.argument.f = a.get<float>();
        break;
      case ArgKind::string:
        if (!has || !a.is_string()) throw wrong("a string");
        cmd.argument.s = a.get<std::string>();
        break;
      case ArgKind::object:
        // An object's path, or null for none.
        if (has && !a.is_string() && !a.is_null()) throw wrong("an object path or null");
        if (has && a.is_string()) cmd.argument.s = a.get<std::string>();
        break;
    }
  }

  const JsonFile& doc_;
  FlowchartAsset& out_;
  JsonLines lines_;
  // Name of the block being read, put in front of its errors; empty outside any block.
  std::string block_;
  std::vector<Target> targets_;
};

// The order of the tests matters: contains and the lookup are for objects that have the field. A
// kind that is not a string simply compares unequal.
bool isFlowchart(const json& v) { return v.is_object() && v.contains("kind") && v["kind"] == "flowchart"; }

// On an error the partly filled asset is dropped with the pointer, so a caller gets either a
// complete flowchart or a message.
Result<std::shared_ptr<FlowchartAsset>> readFlowchart(const JsonFile& doc) {
  auto asset = std::make_shared<FlowchartAsset>();
  asset->file = doc.file;
  try {
    Reader(doc, *asset).read();
  } catch (const DataError& e) {
    return fail(e.message);
  }
  return asset;
}

Result<std::shared_ptr<Asset>> loadFlowchartFile(const std::filesystem::path& file, std::string_view resourcePath) {
  // The resource path comes without an extension, so it is added for messages: "flowcharts/World"
  // read from World.json is shown as "flowcharts/World.json".
  std::string display = std::string(resourcePath) + file.extension().string();
  Result<JsonFile> doc = readJsonFile(file, display);
  if (!doc.ok()) return fail(doc.error());
  // Other data kinds share the extension.
  if (!isFlowchart(doc->value)) return fail("not a flowchart: " + display);
  auto parsed = readFlowchart(doc.value());
  if (!parsed.ok()) return fail(parsed.error());
  auto asset = std::move(parsed).value();
  asset->path = std::string(resourcePath);
  // The part after the last slash: in "flowcharts/World" the slash is at 10 and the name starts at
  // 11. Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
  asset->name = std::string(resourcePath.substr(resourcePath.rfind('/') + 1));
  return std::shared_ptr<Asset>(std::move(asset));
}

}  // namespace

AssetLoader flowchartLoader() { return {std::string(FlowchartAsset::kAssetKind), {".json"}, &loadFlowchartFile}; }

// The pointer leads into `blocks`, so it holds only while the asset lives and the list is
// unchanged. run keeps a shared pointer to the asset for that reason.
const FlowBlock* FlowchartAsset::block(std::string_view name) const {
  for (const auto& b : blocks) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

const FlowchartVariable* FlowchartAsset::variable(std::string_view name) const {
  for (const auto& v : variables) {
    if (v.name == name) return &v;
  }
  return nullptr;
}

// `file` is a label for messages and nothing is opened. It is not moved into the parser because
// the message below still needs it. The asset's path and name are left unset, unlike those of an
// asset loaded from a file.
Result<std::shared_ptr<FlowchartAsset>> parseFlowchart(std::string text, std::string file) {
  Result<JsonFile> doc = parseJsonText(std::move(text), file);
  if (!doc.ok()) return fail(doc.error());
  if (!isFlowchart(doc->value)) return fail("not a flowchart: " + file + " has no \"kind\": \"flowchart\"");
  return readFlowchart(doc.value());
}

std::string_view compareText(FlowCompare c) {
  switch (c) {
    case FlowCompare::equal: return "==";
    case FlowCompare::notEqual: return "!=";
    case FlowCompare::less: return "<";
    case FlowCompare::greater: return ">";
    case FlowCompare::lessOrEqual: return "<=";
    case FlowCompare::greaterOrEqual: return ">=";
  }
  // Reached only by a value outside the enum, such as one made by a cast.
  return "?";
}

// Left is the variable's current value and right the number in the command: with Coins at 40,
// "Coins >= 40" is true and "Coins > 40" is false.
bool evaluate(FlowCompare c, int left, int right) {
  switch (c) {
    case FlowCompare::equal: return left == right;
    case FlowCompare::notEqual: return left != right;
    case FlowCompare::less: return left < right;
    case FlowCompare::greater: return left > right;
    case FlowCompare::lessOrEqual: return left <= right;
    case FlowCompare::greaterOrEqual: return left >= right;
  }
  return false;
}

}  // namespace engine
