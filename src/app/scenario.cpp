#include "app/scenario.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/field_path.h"
#include "platform/resources/value_json.h"
#include "platform/core/log.h"
#include "platform/core/reflect.h"

namespace amble {
namespace {

using engine::fail;

// Splits a line into words; "double quoted" words may hold spaces.
engine::Result<std::vector<std::string>> words(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size() || line[i] == '#') break;
    std::string w;
    if (line[i] == '"') {
      size_t end = line.find('"', i + 1);
      if (end == std::string::npos) return fail("unterminated quote");
      w = line.substr(i, end - i + 1);  // keep the quotes: values compare as written
      i = end + 1;
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) w += line[i++];
    }
    out.push_back(std::move(w));
  }
  return out;
}

std::string unquote(const std::string& s) {
  return s.size() >= 2 && s.front() == '"' && s.back() == '"' ? s.substr(1, s.size() - 2) : s;
}

bool parseFloat(const std::string& s, float& out) {
  try {
    size_t n = 0;
    out = std::stof(s, &n);
    return n == s.size();
  } catch (...) {
    return false;
  }
}

std::vector<double> numbersIn(const std::string& s, bool& allNumeric) {
  std::vector<double> out;
  allNumeric = true;
  std::string cleaned;
  for (char c : s) cleaned += (c == '[' || c == ']' || c == ',') ? ' ' : c;
  std::istringstream in(cleaned);
  std::string w;
  while (in >> w) {
    try {
      size_t n = 0;
      double d = std::stod(w, &n);
      if (n != w.size()) allNumeric = false;
      out.push_back(d);
    } catch (...) {
      allNumeric = false;
    }
  }
  if (out.empty()) allNumeric = false;
  return out;
}

struct Verb {
  const char* name;
  size_t minArgs, maxArgs;
};
constexpr Verb kVerbs[] = {
    {"frames", 1, 1}, {"seconds", 1, 1}, {"dt", 1, 1},       {"hold", 0, 0},    {"release", 0, 0},
    {"press", 0, 0},  {"key", 1, 1},     {"head", 2, 2},     {"mouse", 2, 2},   {"axis", 2, 2},
    {"check", 3, 3},  {"print", 1, 1},   {"log", 1, 1},      {"no-log", 1, 1},  {"broadcast", 1, 1},
    {"call", 1, 2},   {"set", 2, 2},     {"screenshot", 1, 1},
};

// References in "set" values name objects by their path in the world.
class WorldResolver final : public engine::ValueResolver {
 public:
  explicit WorldResolver(engine::World& w) : w_(w) {}
  engine::Result<engine::GameObject*> object(std::string_view id) override {
    if (auto* go = w_.find(id, true)) return go;
    return fail("no object \"" + std::string(id) + "\"");
  }

 private:
  engine::World& w_;
};

}  // namespace

engine::Result<std::vector<ScenarioCommand>> parseScenario(const std::string& text, const std::string& fileName) {
  std::vector<ScenarioCommand> out;
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    auto w = words(line);
    if (!w) return fail(fileName + ":" + std::to_string(n) + ": " + w.error());
    if (w->empty()) continue;
    ScenarioCommand c{n, (*w)[0], {w->begin() + 1, w->end()}};
    // The value of a check or set is the rest of the line: "[1, 2, 3]" has spaces.
    if ((c.verb == "check" && c.args.size() > 3) || (c.verb == "set" && c.args.size() > 2)) {
      size_t keep = c.verb == "check" ? 3 : 2;
      for (size_t i = keep; i < c.args.size(); ++i) c.args[keep - 1] += " " + c.args[i];
      c.args.resize(keep);
    }
    const Verb* verb = nullptr;
    for (const auto& v : kVerbs) {
      if (c.verb == v.name) verb = &v;
    }
    if (!verb) return fail(fileName + ":" + std::to_string(n) + ": unknown command \"" + c.verb + "\"");
    if (c.args.size() < verb->minArgs || c.args.size() > verb->maxArgs) {
      return fail(fileName + ":" + std::to_string(n) + ": \"" + c.verb + "\" takes " + std::to_string(verb->minArgs) +
                  (verb->maxArgs != verb->minArgs ? "-" + std::to_string(verb->maxArgs) : "") + " arguments");
    }
    out.push_back(std::move(c));
  }
  return out;
}

engine::Result<std::vector<ScenarioCommand>> loadScenario(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return fail("cannot read scenario " + file.string());
  std::stringstream ss;
  ss << in.rdbuf();
  return parseScenario(ss.str(), file.string());
}

bool valuesMatch(const std::string& actual, const std::string& op, const std::string& expected, double tolerance) {
  bool na = false, ne = false;
  auto a = numbersIn(actual, na);
  auto e = numbersIn(expected, ne);
  if (na && ne && a.size() == e.size()) {
    if (a.size() == 1) {
      double x = a[0], y = e[0];
      if (op == "==" || op == "~=") return std::abs(x - y) <= tolerance;
      if (op == "!=") return std::abs(x - y) > tolerance;
      if (op == "<") return x < y;
      if (op == ">") return x > y;
      if (op == "<=") return x <= y + tolerance;
      if (op == ">=") return x >= y - tolerance;
      return false;
    }
    bool same = true;
    for (size_t i = 0; i < a.size(); ++i) same = same && std::abs(a[i] - e[i]) <= tolerance;
    if (op == "==" || op == "~=") return same;
    if (op == "!=") return !same;
    return false;
  }
  if (op == "==") return actual == expected;
  if (op == "!=") return actual != expected;
  if (op == "contains") return actual.find(unquote(expected)) != std::string::npos;
  return false;
}

ScenarioRunner::ScenarioRunner(engine::World& world, ScenarioInput input, std::function<void(float)> step)
    : world_(world), input_(std::move(input)), step_(std::move(step)) {}

engine::Result<ScenarioResult> ScenarioRunner::run(const std::vector<ScenarioCommand>& commands, std::FILE* out) {
  engine::LogSinkGuard capture([this](std::string_view l) { log_.emplace_back(l); });
  ScenarioResult r;
  for (const auto& c : commands) {
    auto s = runOne(c, out, r);
    if (!s) return fail("line " + std::to_string(c.line) + ": " + s.error());
  }
  std::fprintf(out, "%d checks passed, %d failed\n", r.checks - r.failed, r.failed);
  return r;
}

engine::Status ScenarioRunner::runOne(const ScenarioCommand& c, std::FILE* out, ScenarioResult& r) {
  auto need = [&](const auto& hook, const char* what) -> engine::Status {
    if (!hook) return fail(std::string("this build has no ") + what);
    return {};
  };
  const auto& a = c.args;
  if (c.verb == "frames" || c.verb == "seconds") {
    float n = 0;
    if (!parseFloat(a[0], n) || n < 0) return fail("\"" + a[0] + "\" is not a count");
    if (c.verb == "frames") {
      std::fprintf(out, "step %d frames\n", int(n));
      for (int i = 0; i < int(n); ++i) step_(dt_);
    } else {
      std::fprintf(out, "step %.3g s\n", double(n));
      double end = world_.time().time + n - 1e-9;
      while (world_.time().time < end) step_(dt_);
    }
    return {};
  }
  if (c.verb == "dt") {
    if (!parseFloat(a[0], dt_) || dt_ <= 0) return fail("\"" + a[0] + "\" is not a frame time");
    return {};
  }
  if (c.verb == "hold" || c.verb == "release" || c.verb == "press") {
    if (auto s = need(input_.setButton, "button input"); !s) return s;
    std::fprintf(out, "%s the button\n", c.verb.c_str());
    if (c.verb == "press") {
      input_.setButton(true);
      step_(dt_);
      input_.setButton(false);
    } else {
      input_.setButton(c.verb == "hold");
    }
    return {};
  }
  if (c.verb == "key") {
    if (auto s = need(input_.pressKey, "key input"); !s) return s;
    std::fprintf(out, "press key %s\n", a[0].c_str());
    input_.pressKey(a[0]);
    return {};
  }
  if (c.verb == "head" || c.verb == "mouse" || c.verb == "axis") {
    float x = 0, y = 0;
    if (!parseFloat(a[1], y) || (c.verb != "axis" && !parseFloat(a[0], x))) return fail("expected numbers");
    if (c.verb == "head") {
      if (auto s = need(input_.setHead, "head input"); !s) return s;
      std::fprintf(out, "turn the head to yaw %g pitch %g\n", double(x), double(y));
      input_.setHead(x, y);
    } else if (c.verb == "mouse") {
      if (auto s = need(input_.moveMouse, "mouse input"); !s) return s;
      input_.moveMouse(x, y);
    } else {
      if (auto s = need(input_.setAxis, "axis input"); !s) return s;
      input_.setAxis(a[0], y);
    }
    return {};
  }
  if (c.verb == "check") {
    auto value = readPath(world_, a[0]);
    if (!value) return fail(value.error());
    ++r.checks;
    bool ok = valuesMatch(*value, a[1], a[2]);
    if (!ok) ++r.failed;
    std::fprintf(out, "%s %s %s %s (is %s)\n", ok ? "ok  " : "FAIL", a[0].c_str(), a[1].c_str(), a[2].c_str(), value->c_str());
    return {};
  }
  if (c.verb == "print") {
    auto value = readPath(world_, a[0]);
    if (!value) return fail(value.error());
    std::fprintf(out, "%s = %s\n", a[0].c_str(), value->c_str());
    return {};
  }
  if (c.verb == "log" || c.verb == "no-log") {
    std::string text = unquote(a[0]);
    bool seen = false;
    for (const auto& l : log_) seen = seen || l.find(text) != std::string::npos;
    bool ok = (c.verb == "log") == seen;
    ++r.checks;
    if (!ok) ++r.failed;
    std::fprintf(out, "%s %s \"%s\"\n", ok ? "ok  " : "FAIL", c.verb == "log" ? "log has" : "log lacks", text.c_str());
    return {};
  }
  if (c.verb == "screenshot") {
    // Without a display the run goes on: the checks are what count there.
    std::string name = unquote(a[0]);
    if (!input_.screenshot) {
      std::fprintf(out, "no screenshot %s: nothing is drawn\n", name.c_str());
      return {};
    }
    if (auto s = input_.screenshot(name); !s) return s;
    std::fprintf(out, "screenshot %s\n", name.c_str());
    return {};
  }
  if (c.verb == "broadcast") {
    std::fprintf(out, "broadcast %s\n", unquote(a[0]).c_str());
    world_.messages().broadcast(unquote(a[0]));
    return {};
  }
  if (c.verb == "set") {
    // set Object/Component.field VALUE, the value written as in scene files.
    auto target = splitPath(world_, a[0]);
    if (!target) return fail(target.error());
    if (!target->component) return fail("set needs a registered component");
    auto field = resolveField(*target->component, target->fieldPath);
    if (!field) return fail(field.error());
    nlohmann::json value = nlohmann::json::parse(a[1], nullptr, false);
    if (value.is_discarded()) return fail("\"" + a[1] + "\" is not a value");
    WorldResolver resolver(world_);
    if (auto issue = engine::readValue(*field->type, value, field->ptr, resolver)) {
      return fail(a[0] + (issue->field.empty() ? "" : "." + issue->field) + ": " + issue->problem);
    }
    std::fprintf(out, "set %s = %s\n", a[0].c_str(), a[1].c_str());
    return {};
  }
  if (c.verb == "call") {
    // call Object/Component.Operation [argument]
    auto target = splitPath(world_, a[0]);
    if (!target) return fail(target.error());
    if (!target->component) return fail("call needs a registered component");
    const auto* op = target->component->type()->operation(target->fieldPath);
    if (!op) return fail("no operation \"" + target->fieldPath + "\"");
    engine::OpArg arg;
    arg.kind = op->arg;
    if (op->arg != engine::ArgKind::none) {
      if (a.size() < 2) return fail("operation \"" + op->name + "\" takes an argument");
      float f = 0;
      std::string s = unquote(a[1]);
      arg.s = s;
      arg.b = s == "true";
      if (parseFloat(s, f)) {
        arg.f = f;
        arg.i = int(f);
      }
    }
    std::fprintf(out, "call %s\n", a[0].c_str());
    op->invoke(*target->component, arg);
    return {};
  }
  return fail("unknown command \"" + c.verb + "\"");
}

}  // namespace amble
