/*
 * Reads scenario text into commands and plays them against a world, counting the checks that pass
 * and fail. Each line is split by words, looked up in kVerbs and vetted by that verb's check
 * function; ScenarioRunner::run vets it again and calls the verb's run function. Those functions
 * share one State and advance the game through State::frame. A check that does not hold is tallied
 * and the run goes on, while an error Status ends it. Arguments keep their quotes until a function
 * unquotes them, because the quotes separate text from numbers.
 */
#include "app/scenario.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/field_path.h"
#include "platform/core/log.h"
#include "platform/core/reflect_registry.h"
#include "platform/input/key_code.h"
#include "platform/resources/json_file.h"
#include "platform/resources/value_json.h"
#include "platform/scene/scene_manager.h"
#include "platform/store/key_value_store.h"
#include "platform/ui/widgets.h"

namespace amble {

using engine::fail;
using engine::Status;

// What the commands of a run share. run() resets the result and the output file, while the log and
// dt carry over if the same runner plays again.
struct ScenarioRunner::State {
  // Held by reference, so the world must outlive the runner.
  engine::World& world;
  // A hook may be empty when the run lacks that facility; need() turns this into an error for the
  // commands that depend on it.
  ScenarioHooks hooks;
  std::function<void(float)> step;
  float dt = 1.f / 60.f;
  // Log lines captured while run() is active, oldest first; the log commands search them.
  std::vector<std::string> log;
  std::FILE* out = stdout;
  ScenarioResult result;

  // One frame, unless the game was asked to end: then false, and the run stops.
  bool frame() {
    // Once stopped, the first test settles it: the hook is not asked again and no later call steps
    // the game.
    if (result.stopped || (hooks.stopRequested && hooks.stopRequested())) {
      result.stopped = true;
      return false;
    }
    step(dt);
    return true;
  }
  // Counts a failure without returning it, so one wrong value does not hide the results of the
  // commands after it.
  void tally(bool ok, const std::string& what) {
    ++result.checks;
    if (!ok) ++result.failed;
    std::fprintf(out, "%s %s\n", ok ? "ok  " : "FAIL", oneLine(what).c_str());
  }
  // Values with line breaks print as they are written in scenarios.
  static std::string oneLine(const std::string& s) {
    // Keeps one result to one output line: a text of a, line break, b prints as a\nb. Other
    // characters pass unchanged.
    std::string o;
    for (char c : s) o += c == '\n' ? std::string("\\n") : std::string(1, c);
    return o;
  }
};

namespace {

using State = ScenarioRunner::State;
using Args = std::vector<std::string>;

constexpr int64_t kMaxFrames = 10'000'000;  // about two days of frames at 60 a second
constexpr double kMaxSeconds = 86'400;
// Counted in frames, not wall time: at the default dt this is 100 seconds of game time.
constexpr int kSceneLoadFrames = 6000;  // a scene that takes longer counts as stuck

// The length test matters for a lone quote character, whose front and back are the same quote.
bool quoted(const std::string& s) { return s.size() >= 2 && s.front() == '"' && s.back() == '"'; }
// Removes just the outer pair. The escapes inside were already resolved by words().
std::string unquote(const std::string& s) { return quoted(s) ? s.substr(1, s.size() - 2) : s; }

// Splits a line into words. A "double quoted" word may hold spaces and the
// escapes \n, \t, \" and \\; it keeps its quotes so that values compare as written.
struct Word {
  // The word with its escapes resolved, so its length can differ from end - begin, which count
  // characters of the raw line.
  std::string text;
  size_t begin = 0, end = 0;  // where it stands in the line
};

// Gives an empty list for a blank or comment line. A quote opens a quoted word only at the word's
// start, and the closing quote ends the word: "a"b becomes two words, while a"b stays one.
engine::Result<std::vector<Word>> words(const std::string& line) {
  std::vector<Word> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    // A # starts a comment only where a word would begin, so a#b is an ordinary word and a #
    // inside quotes is text.
    if (i >= line.size() || line[i] == '#') break;
    const size_t begin = i;
    std::string w;
    if (line[i] == '"') {
      w += '"';
      for (++i;; ++i) {
        if (i >= line.size()) return fail("unterminated quote");
        char c = line[i];
        // Tested before escapes are resolved, so the quote of a \" pair is added to the word and
        // does not end it.
        if (c == '"') break;
        if (c == '\\') {
          if (++i >= line.size()) return fail("unterminated quote");
          switch (line[i]) {
            case 'n': c = '\n'; break;
            case 't': c = '\t'; break;
            case '"': c = '"'; break;
            case '\\': c = '\\'; break;
            default: return fail(std::string("unknown escape \\") + line[i] + " (use \\n, \\t, \\\" or \\\\)");
          }
        }
        w += c;
      }
      w += '"';
      ++i;
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) w += line[i++];
    }
    // `end` is one past the word's last character, closing quote included; parseScenario cuts the
    // raw line with these offsets.
    out.push_back({std::move(w), begin, i});
  }
  return out;
}

// A whole number within [lo, hi], every character of it.
engine::Result<int64_t> wholeNumber(const std::string& s, int64_t lo, int64_t hi, const char* what) {
  // Tells two failures apart for the message: with a range of 0 to 10, "11" and a number too big
  // for 64 bits are out of range, while "1.5" stops at the dot and is not a whole number.
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc::result_out_of_range || (ec == std::errc() && p == s.data() + s.size() && (v < lo || v > hi))) {
    return fail(std::string(what) + " \"" + s + "\" is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
  }
  if (ec != std::errc() || p != s.data() + s.size()) return fail(std::string(what) + " \"" + s + "\" is not a whole number");
  return v;
}

// A finite number within [lo, hi], every character of it.
engine::Result<double> number(const std::string& s, double lo, double hi, const char* what) {
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars accepts "inf" and "nan". NaN has to be caught here, because both range comparisons
  // below are false for it and would let it through.
  if (ec == std::errc() && p == s.data() + s.size() && !std::isfinite(v)) {
    return fail(std::string(what) + " \"" + s + "\" is not a finite number");
  }
  // %g prints at most 13 characters for a double, so both limits and the words around them fit in
  // 96.
  char range[96];
  std::snprintf(range, sizeof range, " is out of range (%g to %g)", lo, hi);
  if (ec == std::errc::result_out_of_range || (ec == std::errc() && p == s.data() + s.size() && (v < lo || v > hi))) {
    return fail(std::string(what) + " \"" + s + "\"" + range);
  }
  if (ec != std::errc() || p != s.data() + s.size()) return fail(std::string(what) + " \"" + s + "\" is not a number");
  return v;
}

// Pulls the numbers out of a value: "[1, 2.5]" becomes 1 and 2.5 with allNumeric true. One word
// that is no number clears the flag, and so does a text without words. A quoted "5" is not numeric
// either, since its quotes are still there, so it compares as text.
std::vector<double> numbersIn(const std::string& s, bool& allNumeric) {
  std::vector<double> out;
  allNumeric = true;
  std::string cleaned;
  for (char c : s) cleaned += (c == '[' || c == ']' || c == ',') ? ' ' : c;
  std::istringstream in(cleaned);
  std::string w;
  while (in >> w) {
    double d = 0;
    auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), d);
    if (ec != std::errc() || p != w.data() + w.size()) {
      allNumeric = false;
      continue;
    }
    out.push_back(d);
  }
  if (out.empty()) allNumeric = false;
  return out;
}

// These must match the operators valuesMatch handles.
constexpr const char* kOperators[] = {"==", "!=", "<", ">", "<=", ">=", "~=", "contains"};

// Refuses a mistyped operator early; valuesMatch answers false for one it does not know, which
// would look like a failed check.
Status knownOperator(const std::string& op) {
  for (const char* o : kOperators) {
    if (op == o) return {};
  }
  return fail("unknown comparison \"" + op + "\" (use ==, !=, <, >, <=, >=, ~= or contains)");
}

// A value of `set`, as in scene files; a quoted text is a string whatever it holds.
engine::Result<nlohmann::json> sceneValue(const std::string& text) {
  // Built directly and not parsed as JSON: the escapes are already resolved, and a raw line break
  // inside a JSON string would not parse.
  if (quoted(text)) return nlohmann::json(unquote(text));
  // The false turns exceptions off, so bad input comes back as a discarded value.
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail("\"" + text + "\" is not a value (numbers, true, [1, 2, 3], \"text\")");
  return value;
}

// A store value: a 32-bit integer or a quoted text.
Status storeValue(const std::string& text) {
  if (quoted(text)) return {};
  // The bounds are those of int32_t because runStoreSet narrows the number to that type:
  // 2147483648 is refused here.
  auto n = wholeNumber(text, INT32_MIN, INT32_MAX, "store value");
  if (!n) return fail(n.error() + " (store values are 32-bit integers or \"quoted text\")");
  return {};
}

Status keyName(const std::string& name) {
  if (!engine::keyCodeFromName(unquote(name))) return fail("unknown key \"" + unquote(name) + "\"");
  return {};
}

// References in "set" values name objects by their path in the world.
class WorldResolver final : public engine::ValueResolver {
 public:
  explicit WorldResolver(engine::World& w) : w_(w) {}
  engine::Result<engine::GameObject*> object(std::string_view id) override {
    // A missing object becomes an error with its path, so the resolver does not hand out a null
    // pointer.
    if (auto* go = w_.find(id, true)) return go;
    return fail("no object \"" + std::string(id) + "\"");
  }

 private:
  engine::World& w_;
};

// Keeps only the verdict of a parse. The check functions need no value, and the run functions
// parse the argument again.
template <class T>
Status statusOf(const engine::Result<T>& r) {
  return r ? Status{} : fail(r.error());
}

// Works for whatever tests as true or false, here the function hooks and the store.
template <class Hook>
Status need(const Hook& hook, const char* what) {
  if (!hook) return fail(std::string("this run has no ") + what);
  return {};
}

// ---- checks made when the file is read ----

Status checkNothing(const Args&) { return {}; }
Status checkFrames(const Args& a) { return statusOf(wholeNumber(a[0], 0, kMaxFrames, "frame count")); }
Status checkSeconds(const Args& a) { return statusOf(number(a[0], 0, kMaxSeconds, "time")); }
// The lower limit keeps dt above zero; with a zero step the game clock could stand still and
// runSeconds would wait for it.
Status checkDt(const Args& a) { return statusOf(number(a[0], 1e-4, 1, "frame time")); }
Status checkKey(const Args& a) { return keyName(a[0]); }
Status checkTwoNumbers(const Args& a) {
  if (auto x = number(a[0], -1e6, 1e6, "number"); !x) return fail(x.error());
  return statusOf(number(a[1], -1e6, 1e6, "number"));
}
// Looks at the value alone. The axis name goes to the hook, which returns its own Status.
Status checkAxis(const Args& a) { return statusOf(number(a[1], -1e3, 1e3, "axis value")); }
// Only the operator can be judged now. The path is read when the command's turn comes, since
// earlier commands may create the object.
Status checkCompare(const Args& a) { return knownOperator(a[1]); }
Status checkSet(const Args& a) { return statusOf(sceneValue(a[1])); }
// An unquoted argument that reads as a number must be a usable one; other words are text.
Status checkCall(const Args& a) {
  // Whether the operation takes an argument is not known until it is looked up in runCall.
  if (a.size() < 2 || quoted(a[1])) return {};
  double v = 0;
  auto [p, ec] = std::from_chars(a[1].data(), a[1].data() + a[1].size(), v);
  // "12abc" is read only in part and so counts as text; "1e999" is read whole but overflows, and
  // number() then refuses it.
  if (p != a[1].data() + a[1].size() || (ec != std::errc() && ec != std::errc::result_out_of_range)) return {};
  return statusOf(number(a[1], -1e9, 1e9, "argument"));
}
Status checkScreenshot(const Args& a) {
  // Plain file names only: they are written into the data directory.
  std::filesystem::path file(unquote(a[0]));
  // A path with a folder part differs from its own filename, so "a/b.png" is refused. So is ".png"
  // alone, which has no extension by the library's rules.
  if (file.filename() != file || file.extension() != ".png") {
    return fail("screenshot \"" + unquote(a[0]) + "\": give a plain file name ending in .png");
  }
  return {};
}
Status checkStoreSet(const Args& a) { return storeValue(a[1]); }
Status checkStoreCompare(const Args& a) {
  if (auto s = knownOperator(a[1]); !s) return s;
  // Unquoted, absent stands for a missing key; "absent" in quotes is an ordinary text value.
  return a[2] == "absent" ? Status{} : storeValue(a[2]);
}
Status checkLoadScene(const Args& a) {
  if (a.size() == 2 && a[1] != "single" && a[1] != "additive") {
    return fail("load mode \"" + a[1] + "\": use single or additive");
  }
  return {};
}
Status checkCount(const Args& a) {
  // The operator is checked first, then the count, which cannot be negative.
  if (auto s = knownOperator(a[1]); !s) return s;
  return statusOf(wholeNumber(a[2], 0, INT32_MAX, "count"));
}

// ---- the commands ----

Status runFrames(State& s, const Args& a) {
  // checkFrames has applied the same limits, so the result holds a value. The two places must
  // change together.
  int64_t n = *wholeNumber(a[0], 0, kMaxFrames, "");
  std::fprintf(s.out, "step %" PRId64 " frames\n", n);
  // The count is tested before frame(), so exactly n frames run. A stop ends the loop early and
  // still returns success; run() notices it through the result.
  for (int64_t i = 0; i < n && s.frame(); ++i) {
  }
  return {};
}

// The wall time the frames take, drawing included: how fast this build plays.
Status runTimeFrames(State& s, const Args& a) {
  int64_t n = *wholeNumber(a[0], 1, kMaxFrames, "");
  // A steady clock, so a change of the system time does not distort the measurement.
  const auto start = std::chrono::steady_clock::now();
  int64_t played = 0;
  while (played < n && s.frame()) ++played;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Averages over the frames really played, which may be fewer than asked for; a stop before the
  // first frame would otherwise divide by zero.
  std::fprintf(s.out, "%" PRId64 " frames took %.1f ms of wall time, %.2f ms a frame\n", played, ms,
               played > 0 ? ms / double(played) : 0.0);
  return {};
}

Status runSeconds(State& s, const Args& a) {
  double n = *number(a[0], 0, kMaxSeconds, "");
  std::fprintf(s.out, "step %.3g s\n", n);
  // The small slack absorbs rounding in the summed frame times, so a clock that lands a hair short
  // of the goal does not cost one more frame. With 0 seconds the goal is already behind and no
  // frame runs.
  double end = s.world.time().time + n - 1e-9;
  while (s.world.time().time < end && s.frame()) {
  }
  return {};
}

Status runDt(State& s, const Args& a) {
  // Stays in force until the next dt command, also for the frames that press and load-scene run.
  s.dt = float(*number(a[0], 1e-4, 1, ""));
  return {};
}

Status runButton(State& s, const std::string& verb) {
  if (auto ok = need(s.hooks.setButton, "button input"); !ok) return ok;
  std::fprintf(s.out, "%s the button\n", verb.c_str());
  if (verb == "press") {
    // The game sees the button down for one frame. The release follows even if frame() refused to
    // step, so the button is not left held.
    s.hooks.setButton(true);
    s.frame();
    s.hooks.setButton(false);
  } else {
    // hold and release only change the state and run no frame; the effect shows in the frames of
    // later commands.
    s.hooks.setButton(verb == "hold");
  }
  return {};
}
Status runHold(State& s, const Args&) { return runButton(s, "hold"); }
Status runRelease(State& s, const Args&) { return runButton(s, "release"); }
Status runPress(State& s, const Args&) { return runButton(s, "press"); }

Status runKey(State& s, const Args& a) {
  if (auto ok = need(s.hooks.pressKey, "key input"); !ok) return ok;
  std::fprintf(s.out, "press key %s\n", unquote(a[0]).c_str());
  // Unlike press for the button, this runs no frame. A refusal by the hook ends the run.
  return s.hooks.pressKey(unquote(a[0]));
}

Status holdKey(State& s, const Args& a, bool held) {
  if (auto ok = need(s.hooks.holdKey, "key input"); !ok) return ok;
  std::fprintf(s.out, "%s key %s\n", held ? "hold" : "release", unquote(a[0]).c_str());
  // A held key needs its own key-up command, as nothing here releases it at the end.
  return s.hooks.holdKey(unquote(a[0]), held);
}
Status runKeyDown(State& s, const Args& a) { return holdKey(s, a, true); }
Status runKeyUp(State& s, const Args& a) { return holdKey(s, a, false); }

Status runHead(State& s, const Args& a) {
  if (auto ok = need(s.hooks.setHead, "head input"); !ok) return ok;
  float yaw = float(*number(a[0], -1e6, 1e6, "")), pitch = float(*number(a[1], -1e6, 1e6, ""));
  std::fprintf(s.out, "turn the head to yaw %g pitch %g\n", double(yaw), double(pitch));
  s.hooks.setHead(yaw, pitch);
  return {};
}

Status runMouse(State& s, const Args& a) {
  if (auto ok = need(s.hooks.moveMouse, "mouse input"); !ok) return ok;
  s.hooks.moveMouse(float(*number(a[0], -1e6, 1e6, "")), float(*number(a[1], -1e6, 1e6, "")));
  return {};
}

Status runAxis(State& s, const Args& a) {
  if (auto ok = need(s.hooks.setAxis, "axis input"); !ok) return ok;
  return s.hooks.setAxis(unquote(a[0]), float(*number(a[1], -1e3, 1e3, "")));
}

Status runCheck(State& s, const Args& a) {
  auto value = readPath(s.world, unquote(a[0]));
  // A path that cannot be read is an error and ends the run; only a value that differs counts as a
  // failed check.
  if (!value) return fail(value.error());
  // The expected value goes in with its quotes, because valuesMatch compares text as written.
  s.tally(valuesMatch(*value, a[1], a[2]), a[0] + " " + a[1] + " " + a[2] + " (is " + *value + ")");
  return {};
}

Status runPrint(State& s, const Args& a) {
  auto value = readPath(s.world, unquote(a[0]));
  if (!value) return fail(value.error());
  std::fprintf(s.out, "%s = %s\n", a[0].c_str(), State::oneLine(*value).c_str());
  return {};
}

// Searches all lines captured so far for the text anywhere within a line.
bool logHas(const State& s, const std::string& text) {
  for (const auto& l : s.log) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}
Status runLog(State& s, const Args& a) {
  s.tally(logHas(s, unquote(a[0])), "log has \"" + unquote(a[0]) + "\"");
  return {};
}
Status runNoLog(State& s, const Args& a) {
  // Judges only the lines logged up to this command; a matching line that comes later does not
  // count against it.
  s.tally(!logHas(s, unquote(a[0])), "log lacks \"" + unquote(a[0]) + "\"");
  return {};
}
Status runLogLine(State& s, const Args& a) {
  std::string text = unquote(a[0]);
  bool seen = false;
  // The whole line must equal the text, where logHas is content with a part of it.
  for (const auto& l : s.log) seen = seen || l == text;
  s.tally(seen, "log has the line \"" + text + "\"");
  return {};
}
// Each text in a later line than the one before.
Status runLogOrder(State& s, const Args& a) {
  // Walks the log once, taking the earliest line that fits each text. For log lines A, B, A the
  // texts A, A match the first and third line, and B, A the second and third.
  size_t at = 0;
  std::string missing;
  for (const auto& w : a) {
    std::string text = unquote(w);
    while (at < s.log.size() && s.log[at].find(text) == std::string::npos) ++at;
    if (at == s.log.size()) {
      missing = text;
      break;
    }
    // Moves past the matched line, so two texts found in the same line do not satisfy the order.
    ++at;
  }
  std::string what = "log has in order";
  for (const auto& w : a) what += " \"" + unquote(w) + "\"";
  s.tally(missing.empty(), what + (missing.empty() ? "" : " (not after the ones before: \"" + missing + "\")"));
  return {};
}

Status runScreenshot(State& s, const Args& a) {
  // Without a display the run goes on: the checks are what count there.
  std::string name = unquote(a[0]);
  if (!s.hooks.screenshot) {
    std::fprintf(s.out, "no screenshot %s: nothing is drawn\n", name.c_str());
    return {};
  }
  // With a display, a screenshot that fails is an error and ends the run.
  if (auto ok = s.hooks.screenshot(name); !ok) return ok;
  std::fprintf(s.out, "screenshot %s\n", name.c_str());
  return {};
}

Status runBroadcast(State& s, const Args& a) {
  std::fprintf(s.out, "broadcast %s\n", unquote(a[0]).c_str());
  s.world.messages().broadcast(unquote(a[0]));
  return {};
}

// set Object/Component.field VALUE, the value written as in scene files.
Status runSet(State& s, const Args& a) {
  WorldResolver resolver(s.world);
  // checkSet has already parsed this text, so the dereference finds a value. The resolver turns
  // object paths inside it into objects of this world.
  if (auto ok = writePath(s.world, unquote(a[0]), *sceneValue(a[1]), resolver); !ok) return ok;
  std::fprintf(s.out, "set %s = %s\n", a[0].c_str(), a[1].c_str());
  return {};
}

// call Object/Component.Operation [argument]
Status runCall(State& s, const Args& a) {
  auto target = splitPath(s.world, unquote(a[0]));
  if (!target) return fail(target.error());
  if (!target->component) return fail("call needs a registered component");
  // splitPath leaves the part after the component in fieldPath; here it names an operation and not
  // a field.
  const auto* op = target->component->type()->operation(target->fieldPath);
  if (!op) return fail("no operation \"" + target->fieldPath + "\"");
  engine::OpArg arg;
  arg.kind = op->arg;
  if (op->arg != engine::ArgKind::none) {
    // Could not be checked when the file was read, because only the component's type knows what
    // the operation takes.
    if (a.size() < 2) return fail("operation \"" + op->name + "\" takes an argument");
    std::string text = unquote(a[1]);
    // Fills each form the text can take, and kind tells which one the operation expects. As a
    // bool, only the exact word true counts as true.
    arg.s = text;
    arg.b = text == "true";
    // An unquoted 2.9 gives f = 2.9 and i = 2, since the cast drops the fraction. The limit of 1e9
    // keeps the value within int. A quoted "5" leaves f and i at their defaults.
    if (auto f = number(text, -1e9, 1e9, ""); f && !quoted(a[1])) {
      arg.f = float(*f);
      arg.i = int(*f);
    }
  }
  std::fprintf(s.out, "call %s%s\n", a[0].c_str(), a.size() > 1 ? (" " + State::oneLine(a[1])).c_str() : "");
  op->invoke(*target->component, arg);
  return {};
}

// As the gaze pointer clicks: only a button that is shown and interactable.
Status runClick(State& s, const Args& a) {
  std::string path = unquote(a[0]);
  engine::GameObject* go = s.world.find(path, true);
  if (!go) return fail("no object \"" + path + "\"");
  auto* button = go->getComponent<engine::Button>();
  if (!button) return fail("object \"" + path + "\" has no Button");
  // The order matters: click() acts on the button, so it comes last and is not reached for a
  // hidden object or a disabled button. Its own result decides the rest.
  bool clicked = go->activeInHierarchy() && button->enabled() && button->click();
  s.tally(clicked, "click " + path + (clicked ? "" : " (hidden or not interactable)"));
  return {};
}

Status needStore(const State& s) { return need(s.hooks.store, "save store"); }

// The store's value as text: 40, "text", or absent.
std::string storeText(const engine::KeyValueStore& store, const std::string& key) {
  // Asked first, because a missing key would also return the two different fallbacks below and
  // pass for text.
  if (!store.hasKey(key)) return "absent";
  // A key of the other type reads as the fallback: two fallbacks tell the types apart.
  int32_t a = store.getInt(key, 0), b = store.getInt(key, 1);
  // A stored 40 reads as 40 both times. A text key reads as 0 and then 1, so the two differ.
  if (a == b) return std::to_string(a);
  // The added quotes keep the text "40" apart from the number 40 and the text "absent" apart from
  // a missing key.
  return "\"" + store.getString(key) + "\"";
}

Status runStoreSet(State& s, const Args& a) {
  if (auto ok = needStore(s); !ok) return ok;
  std::string key = unquote(a[0]);
  // The quotes choose the stored type: "40" is saved as text, 40 as an integer.
  if (quoted(a[1])) s.hooks.store->setString(key, unquote(a[1]));
  else s.hooks.store->setInt(key, int32_t(*wholeNumber(a[1], INT32_MIN, INT32_MAX, "")));
  std::fprintf(s.out, "store %s = %s\n", key.c_str(), State::oneLine(a[1]).c_str());
  return {};
}

Status runStoreCheck(State& s, const Args& a) {
  if (auto ok = needStore(s); !ok) return ok;
  std::string key = unquote(a[0]), value = storeText(*s.hooks.store, key);
  s.tally(valuesMatch(value, a[1], a[2]), "store " + key + " " + a[1] + " " + a[2] + " (is " + value + ")");
  return {};
}

Status runStorePrint(State& s, const Args& a) {
  if (auto ok = needStore(s); !ok) return ok;
  std::string key = unquote(a[0]);
  std::fprintf(s.out, "store %s = %s\n", key.c_str(), State::oneLine(storeText(*s.hooks.store, key)).c_str());
  return {};
}

Status runLoadScene(State& s, const Args& a) {
  std::string name = unquote(a[0]);
  // Without a second argument the mode is single.
  auto mode = a.size() == 2 && a[1] == "additive" ? engine::LoadSceneMode::additive : engine::LoadSceneMode::single;
  auto op = engine::SceneManager::of(s.world).loadSceneAsync(name, mode);
  // The load is polled once per frame while the game keeps stepping. An operation that is already
  // done uses no frame at all.
  int frames = 0;
  while (!op->isDone() && frames < kSceneLoadFrames && s.frame()) ++frames;
  // Tested before isDone(), so a run that was asked to end in mid-load is not reported as a stuck
  // scene.
  if (s.result.stopped) return {};
  if (!op->isDone()) return fail("scene \"" + name + "\" still loading after " + std::to_string(frames) + " frames");
  // Done does not mean loaded: a failed operation also counts as done and carries its error.
  if (op->failed()) return fail("scene \"" + name + "\" did not load: " + op->error());
  std::fprintf(s.out, "loaded scene %s in %d frames\n", name.c_str(), frames);
  return {};
}

Status runScenes(State& s, const Args&) {
  for (const engine::Scene* scene : engine::SceneManager::of(s.world).loadedScenes()) {
    std::fprintf(s.out, "scene %s (build index %d)\n", scene->name.c_str(), scene->buildIndex);
  }
  return {};
}

// The loaded scenes, in any order, are exactly those named (the survivors' scene aside).
Status runCheckScenes(State& s, const Args& a) {
  std::vector<std::string> want, have;
  for (const std::string& name : a) want.push_back(unquote(name));
  for (const engine::Scene* scene : engine::SceneManager::of(s.world).loadedScenes()) have.push_back(scene->name);
  // Sorting both lists makes the order irrelevant but keeps duplicates, so a scene loaded twice
  // has to be named twice.
  std::sort(want.begin(), want.end());
  std::sort(have.begin(), have.end());
  auto join = [](const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
  };
  s.tally(want == have, "loaded scenes " + join(want) + " (are " + join(have) + ")");
  return {};
}

Status runCheckAbsent(State& s, const Args& a) {
  std::string path = unquote(a[0]);
  // Finding nothing is the success here, so no error is raised for the missing object.
  s.tally(s.world.find(path, true) == nullptr, path + " is absent");
  return {};
}

Status runCheckCount(State& s, const Args& a) {
  std::string name = unquote(a[0]);
  // Turned into text so that valuesMatch can apply the same operators as for field values.
  std::string n = std::to_string(countNamed(s.world, name));
  s.tally(valuesMatch(n, a[1], a[2]), "objects named \"" + name + "\" " + a[1] + " " + a[2] + " (are " + n + ")");
  return {};
}

Status runDigest(State& s, const Args&) {
  // Padded to 16 hex digits, the full width of 64 bits, so digests of different runs line up and
  // compare as text.
  std::fprintf(s.out, "digest %016" PRIx64 "\n", stateDigest(s.world));
  return {};
}

// Larger than any argument index, and tested for by name before it is used in arithmetic, where
// adding 1 would wrap to 0.
constexpr size_t kNoRest = SIZE_MAX;

// One command of the scenario language. Both functions may index arguments up to minArgs without a
// test, because validate() checks the count first; arguments beyond that need a size test.
struct Verb {
  const char* name;
  size_t minArgs, maxArgs;
  size_t restFrom;                      // this argument takes the rest of the line ("[1, 2, 3]" has spaces)
  Status (*check)(const Args&);         // when the file is read
  Status (*run)(State&, const Args&);   // when its turn comes
};

constexpr Verb kVerbs[] = {
    {"frames", 1, 1, kNoRest, checkFrames, runFrames},
    {"time-frames", 1, 1, kNoRest, checkFrames, runTimeFrames},
    {"seconds", 1, 1, kNoRest, checkSeconds, runSeconds},
    {"dt", 1, 1, kNoRest, checkDt, runDt},
    {"hold", 0, 0, kNoRest, checkNothing, runHold},
    {"release", 0, 0, kNoRest, checkNothing, runRelease},
    {"press", 0, 0, kNoRest, checkNothing, runPress},
    {"key", 1, 1, kNoRest, checkKey, runKey},
    {"key-down", 1, 1, kNoRest, checkKey, runKeyDown},
    {"key-up", 1, 1, kNoRest, checkKey, runKeyUp},
    {"head", 2, 2, kNoRest, checkTwoNumbers, runHead},
    {"mouse", 2, 2, kNoRest, checkTwoNumbers, runMouse},
    {"axis", 2, 2, kNoRest, checkAxis, runAxis},
    {"check", 3, 3, 2, checkCompare, runCheck},
    {"print", 1, 1, kNoRest, checkNothing, runPrint},
    {"log", 1, 1, kNoRest, checkNothing, runLog},
    {"no-log", 1, 1, kNoRest, checkNothing, runNoLog},
    {"log-line", 1, 1, kNoRest, checkNothing, runLogLine},
    {"log-order", 2, SIZE_MAX, kNoRest, checkNothing, runLogOrder},
    {"broadcast", 1, 1, kNoRest, checkNothing, runBroadcast},
    {"call", 1, 2, kNoRest, checkCall, runCall},
    {"set", 2, 2, 1, checkSet, runSet},
    {"screenshot", 1, 1, kNoRest, checkScreenshot, runScreenshot},
    {"click", 1, 1, kNoRest, checkNothing, runClick},
    {"store-set", 2, 2, kNoRest, checkStoreSet, runStoreSet},
    {"store-check", 3, 3, kNoRest, checkStoreCompare, runStoreCheck},
    {"store-print", 1, 1, kNoRest, checkNothing, runStorePrint},
    {"load-scene", 1, 2, kNoRest, checkLoadScene, runLoadScene},
    {"scenes", 0, 0, kNoRest, checkNothing, runScenes},
    {"check-scenes", 1, SIZE_MAX, kNoRest, checkNothing, runCheckScenes},
    {"check-absent", 1, 1, kNoRest, checkNothing, runCheckAbsent},
    {"check-count", 3, 3, kNoRest, checkCount, runCheckCount},
    {"digest", 0, 0, kNoRest, checkNothing, runDigest},
};

// Compares whole names, so frames and time-frames do not clash and the order of the table has no
// meaning.
const Verb* findVerb(const std::string& name) {
  for (const auto& v : kVerbs) {
    if (name == v.name) return &v;
  }
  return nullptr;
}

// Words the count for the error message: "1 argument", "1-2 arguments" or "2 or more arguments".
std::string arity(const Verb& v) {
  if (v.maxArgs == SIZE_MAX) return std::to_string(v.minArgs) + " or more arguments";
  if (v.maxArgs == v.minArgs) return std::to_string(v.minArgs) + (v.minArgs == 1 ? " argument" : " arguments");
  return std::to_string(v.minArgs) + "-" + std::to_string(v.maxArgs) + " arguments";
}

Status validate(const Verb& verb, const ScenarioCommand& c) {
  // The count comes first, since the check functions index into the arguments without looking at
  // the size.
  if (c.args.size() < verb.minArgs || c.args.size() > verb.maxArgs) return fail("\"" + c.verb + "\" takes " + arity(verb));
  return verb.check(c.args);
}

}  // namespace

// Stops at the first bad line and returns its message with file name and line number, so no
// command is played from a file that has an error anywhere.
engine::Result<std::vector<ScenarioCommand>> parseScenario(const std::string& text, const std::string& fileName) {
  std::vector<ScenarioCommand> out;
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines count too, so the number matches what an editor shows.
    ++n;
    auto where = [&] { return fileName + ":" + std::to_string(n) + ": "; };
    auto w = words(line);
    if (!w) return fail(where() + w.error());
    if (w->empty()) continue;
    ScenarioCommand c{n, w->front().text, {}};
    for (size_t i = 1; i < w->size(); ++i) c.args.push_back((*w)[i].text);
    const Verb* verb = findVerb(c.verb);
    if (!verb) return fail(where() + "unknown command \"" + c.verb + "\"");
    // That argument is the rest of the line as written: "[1, 2, 3]" has spaces.
    if (size_t r = verb->restFrom; r != kNoRest && c.args.size() > r + 1) {
      // Takes the raw line from that argument's start to the last word's end. For check P == [1,
      // 2, 3] there are five arguments and r is 2; words 3 to 5 are joined to "[1, 2, 3]", leaving
      // three. The index is r + 1 because the first word is the verb. A trailing comment is no
      // word and stays out.
      c.args[r] = line.substr((*w)[r + 1].begin, w->back().end - (*w)[r + 1].begin);
      c.args.resize(r + 1);
    }
    // Comes after the joining, which changes the number of arguments.
    if (auto ok = validate(*verb, c); !ok) return fail(where() + ok.error());
    out.push_back(std::move(c));
  }
  return out;
}

engine::Result<std::vector<ScenarioCommand>> loadScenario(const std::filesystem::path& file) {
  std::error_code ec;
  auto status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::exists(status)) return fail("scenario " + file.string() + ": no such file");
  if (std::filesystem::is_directory(status)) return fail("scenario " + file.string() + ": is a folder, not a file");
  // status() follows links, so a link to a file is accepted. Pipes and devices are refused, as
  // reading them could block or never end.
  if (!std::filesystem::is_regular_file(status)) return fail("scenario " + file.string() + ": is not a regular file");
  // Borrows the size limit of JSON files, so an oversized file is not taken into memory whole.
  auto text = engine::readCappedText(file, "scenario " + file.string(), engine::JsonLimits{}.maxBytes);
  if (!text) return fail(text.error());
  return parseScenario(*text, file.string());
}

// Compares as numbers when both sides consist only of numbers and have equally many, otherwise as
// text. An operator that does not fit the kind of value gives false, such as < between texts or
// contains between numbers.
bool valuesMatch(const std::string& actual, const std::string& op, const std::string& expected, double tolerance) {
  bool na = false, ne = false;
  auto a = numbersIn(actual, na);
  auto e = numbersIn(expected, ne);
  // Lists of different length drop to the text comparison: [1, 2] against [1, 2, 3] is unequal
  // there.
  if (na && ne && a.size() == e.size()) {
    if (a.size() == 1) {
      double x = a[0], y = e[0];
      // Tolerance widens ==, <= and >= but not < and >. With a tolerance of 0.01, the value 1.005
      // is both == 1 and > 1.
      if (op == "==" || op == "~=") return std::abs(x - y) <= tolerance;
      if (op == "!=") return std::abs(x - y) > tolerance;
      if (op == "<") return x < y;
      if (op == ">") return x > y;
      if (op == "<=") return x <= y + tolerance;
      if (op == ">=") return x >= y - tolerance;
      return false;
    }
    bool same = true;
    // Every pair must be within tolerance; one that is not makes the lists unequal. Lists have no
    // order, so < and its kin give false.
    for (size_t i = 0; i < a.size(); ++i) same = same && std::abs(a[i] - e[i]) <= tolerance;
    if (op == "==" || op == "~=") return same;
    if (op == "!=") return !same;
    return false;
  }
  if (op == "==") return actual == expected;
  if (op == "!=") return actual != expected;
  // The expected text loses its quotes here, because it is searched for inside the value.
  if (op == "contains") return actual.find(unquote(expected)) != std::string::npos;
  return false;
}

// Sets the first three members of State in their declared order; the rest take their defaults.
ScenarioRunner::ScenarioRunner(engine::World& world, ScenarioHooks hooks, std::function<void(float)> step)
    : state_(std::make_unique<State>(State{world, std::move(hooks), std::move(step)})) {}

// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
ScenarioRunner::~ScenarioRunner() = default;

engine::Result<ScenarioResult> ScenarioRunner::run(const std::vector<ScenarioCommand>& commands, std::FILE* out) {
  State& s = *state_;
  // Copies each log line into the state for as long as this function runs. Lines logged before the
  // run are not seen by the log commands.
  engine::LogSinkGuard capture([&s](std::string_view l) { s.log.emplace_back(l); });
  s.out = out;
  s.result = {};
  for (const auto& c : commands) {
    const Verb* verb = findVerb(c.verb);
    if (!verb) return fail("line " + std::to_string(c.line) + ": unknown command \"" + c.verb + "\"");
    // Commands made in code skip the file's checks: make them here.
    if (auto ok = validate(*verb, c); !ok) return fail("line " + std::to_string(c.line) + ": " + ok.error());
    // An error ends the run at once and without the summary line; failed checks come back in the
    // result instead.
    if (auto ok = verb->run(s, c.args); !ok) return fail("line " + std::to_string(c.line) + ": " + ok.error());
    // Flushed after each command, so the output up to that point survives if a later command
    // brings the program down.
    std::fflush(out);
    // Asked after each command, since the run functions report a stop as success. The summary and
    // the result still follow.
    if (s.result.stopped) {
      std::fprintf(out, "stopped at line %d: the game was asked to end\n", c.line);
      break;
    }
  }
  std::fprintf(out, "%d checks passed, %d failed\n", s.result.checks - s.result.failed, s.result.failed);
  std::fflush(out);
  return s.result;
}

}  // namespace amble
