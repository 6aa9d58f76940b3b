/*
 * Turns controller JSON into an AnimatorController, checking it on the way, and answers name
 * lookups on the result. loadAnimatorController reads the file and builds a clip source confined
 * to the content folder; parseAnimatorController checks the kind and runs the readers, which fill
 * the controller in dependency order. Names are resolved to indices while reading, so parameters
 * and states must keep their order afterwards. The readers report bad data by throwing through
 * aj::fail, and parseAnimatorController turns that into a failed Result, so a caller gets a whole
 * controller or an error text.
 */
#include "platform/anim/animator_controller.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <system_error>

#include "platform/anim/anim_json.h"

namespace engine {
namespace {

using anim_json::Json;
namespace aj = anim_json;

// Reserved as the "from" of a transition that may start in any state; readStates refuses it as a
// state name so the two cannot be confused.
constexpr std::string_view kAny = "Any";

// Cuts at the last dot: "Base.Run" gives "Run". Both "Run" and "Base." give an empty view, which
// stateIndex takes as nothing to try. The result points into the argument.
std::string_view stripLayer(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

int findState(const AnimatorController& c, std::string_view name) {
  for (size_t i = 0; i < c.states.size(); ++i) {
    if (c.states[i].name == name) return int(i);
  }
  return -1;
}

// For references that must resolve: an unknown name ends the read, so the index returned is a
// valid one.
int stateRef(const AnimatorController& c, const Json& v, std::string_view src, const std::string& where) {
  std::string name = aj::string(v, src, where);
  int i = findState(c, name);
  if (i < 0) aj::fail(src, where, "no state named '" + name + "'");
  return i;
}

void readParameters(AnimatorController& c, const Json& root, std::string_view src) {
  if (root.contains("parameters")) {
    const Json& params = root["parameters"];
    aj::expectObject(params, src, "parameters");
    for (const auto& [name, value] : params.items()) {
      std::string at = aj::child("parameters", name);
      if (name.empty()) aj::fail(src, "parameters", "empty parameter name");
      c.parameters.push_back({name, aj::boolean(value, src, at)});
    }
  }
  if (root.contains("aliases")) {
    const Json& aliases = root["aliases"];
    aj::expectObject(aliases, src, "aliases");
    for (const auto& [name, target] : aliases.items()) {
      std::string at = aj::child("aliases", name);
      // parameterIndex looks at parameters and at the aliases read so far, so an alias can hide
      // neither.
      if (c.parameterIndex(name) >= 0) aj::fail(src, at, "already names a parameter");
      std::string to = aj::string(target, src, at);
      int index = -1;
      // Searches the parameters alone, not through parameterIndex, so an alias cannot point at
      // another alias.
      for (size_t i = 0; i < c.parameters.size(); ++i) {
        if (c.parameters[i].name == to) index = int(i);
      }
      if (index < 0) aj::fail(src, at, "no parameter named '" + to + "'");
      c.aliases.emplace_back(name, index);
    }
  }
}

void readStates(AnimatorController& c, const Json& root, std::string_view src, const ClipSource& clips) {
  const Json& states = aj::required(root, "states", src, "");
  aj::expectArray(states, src, "states");
  if (states.empty()) aj::fail(src, "states", "needs at least one state");
  for (size_t i = 0; i < states.size(); ++i) {
    std::string at = aj::child("states", i);
    const Json& s = states[i];
    aj::expectObject(s, src, at);
    aj::allowKeys(s, {"name", "clip", "speed", "loop"}, src, at);
    AnimatorState state;
    state.name = aj::string(aj::required(s, "name", src, at), src, aj::child(at, "name"));
    if (state.name.empty() || state.name == kAny)
      aj::fail(src, aj::child(at, "name"), "a state cannot be named '" + state.name + "'");
    // Lookups return the first match, so a second state of the same name could not be reached.
    if (findState(c, state.name) >= 0) aj::fail(src, aj::child(at, "name"), "two states named '" + state.name + "'");
    // A state without a clip is allowed and keeps the default loop setting.
    if (s.contains("clip")) {
      state.clip.path = aj::string(s["clip"], src, aj::child(at, "clip"));
      auto clip = clips(state.clip.path);
      if (!clip) aj::fail(src, aj::child(at, "clip"), clip.error());
      state.clip.asset = std::move(*clip);
      state.loop = state.clip->loop;
    }
    if (s.contains("speed")) {
      state.speed = aj::number(s["speed"], src, aj::child(at, "speed"));
      if (state.speed < 0) aj::fail(src, aj::child(at, "speed"), "must not be negative");
    }
    // Must come after the clip is read: the clip's own loop flag is the default and an explicit
    // "loop" here overrides it.
    if (s.contains("loop")) state.loop = aj::boolean(s["loop"], src, aj::child(at, "loop"));
    c.states.push_back(std::move(state));
  }
}

void readTransitions(AnimatorController& c, const Json& root, std::string_view src) {
  if (!root.contains("transitions")) return;
  const Json& list = root["transitions"];
  aj::expectArray(list, src, "transitions");
  // Any-state transitions are tried first; keep file order within each group.
  std::vector<AnimatorTransition> fromAny, fromState;
  for (size_t i = 0; i < list.size(); ++i) {
    std::string at = aj::child("transitions", i);
    const Json& t = list[i];
    aj::expectObject(t, src, at);
    aj::allowKeys(t, {"from", "to", "conditions", "exitTime", "duration"}, src, at);
    AnimatorTransition tr;
    const Json& from = aj::required(t, "from", src, at);
    // The type is tested before the text is taken, so a "from" that is not a string goes on to
    // stateRef and is reported there with its place in the file. "Any" is not accepted for "to",
    // as no state can bear that name.
    tr.from = from.is_string() && from.get<std::string>() == kAny ? AnimatorTransition::kAnyState
                                                                  : stateRef(c, from, src, aj::child(at, "from"));
    tr.to = stateRef(c, aj::required(t, "to", src, at), src, aj::child(at, "to"));
    if (t.contains("conditions")) {
      const Json& conds = t["conditions"];
      std::string cat = aj::child(at, "conditions");
      aj::expectObject(conds, src, cat);
      for (const auto& [name, value] : conds.items()) {
        // Conditions may use an alias; what is stored is the parameter's index.
        int p = c.parameterIndex(name);
        if (p < 0) aj::fail(src, aj::child(cat, name), "no parameter named '" + name + "'");
        tr.conditions.push_back({p, aj::boolean(value, src, aj::child(cat, name))});
      }
    }
    if (t.contains("exitTime")) {
      float e = aj::number(t["exitTime"], src, aj::child(at, "exitTime"));
      if (e < 0) aj::fail(src, aj::child(at, "exitTime"), "must not be negative");
      tr.exitTime = e;
    }
    // An exit time of 0 counts as given, because the test is whether the optional holds a value.
    // An empty "conditions" object counts as none.
    if (tr.conditions.empty() && !tr.exitTime) {
      aj::fail(src, at, "a transition needs conditions or an exit time (it would fire every frame)");
    }
    if (t.contains("duration")) {
      tr.duration = aj::number(t["duration"], src, aj::child(at, "duration"));
      if (tr.duration < 0) aj::fail(src, aj::child(at, "duration"), "must not be negative");
    }
    (tr.from == AnimatorTransition::kAnyState ? fromAny : fromState).push_back(std::move(tr));
  }
  // Order is priority. A file listing A to B, Any to C, B to A, Any to D ends up as Any to C, Any
  // to D, A to B, B to A.
  c.transitions = std::move(fromAny);
  for (auto& tr : fromState) c.transitions.push_back(std::move(tr));
}

std::shared_ptr<AnimatorController> readController(const Json& root, std::string_view src, const ClipSource& clips) {
  aj::allowKeys(root, {"kind", "parameters", "aliases", "states", "defaultState", "defaultStateTime", "transitions"},
                src, "");
  auto c = std::make_shared<AnimatorController>();
  // Parameters and states come first because the default state and the transitions refer to them
  // by name.
  readParameters(*c, root, src);
  readStates(*c, root, src, clips);
  if (root.contains("defaultState")) c->defaultState = stateRef(*c, root["defaultState"], src, "defaultState");
  if (root.contains("defaultStateTime")) {
    c->defaultStateTime = aj::number(root["defaultStateTime"], src, "defaultStateTime");
    if (c->defaultStateTime < 0 || c->defaultStateTime > 1) aj::fail(src, "defaultStateTime", "must lie in [0, 1]");
  }
  readTransitions(*c, root, src);
  return c;
}

// The cast matters: std::isalnum is undefined for negative values, which a plain char can hold for
// bytes above 127. Slash, backslash and colon are not in the set, so a part can hold neither a
// separator nor a drive letter.
bool safeSegmentChar(char ch) {
  return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-' || ch == '.' || ch == ' ';
}

}  // namespace

// Real names are tried before aliases. An alias yields its target's index, so callers cannot tell
// which was used.
int AnimatorController::parameterIndex(std::string_view name) const {
  for (size_t i = 0; i < parameters.size(); ++i) {
    if (parameters[i].name == name) return int(i);
  }
  for (const auto& [alias, index] : aliases) {
    if (alias == name) return index;
  }
  return -1;
}

int AnimatorController::stateIndex(std::string_view name) const {
  int i = findState(*this, name);
  // The whole name was tried first, so a state whose own name contains a dot is still found.
  if (i < 0 && !stripLayer(name).empty()) i = findState(*this, stripLayer(name));
  return i;
}

// Joins a slash-separated resource path to the root part by part, or gives nullopt if any part is
// refused. No extension is added and the disk is not consulted, so links are left to the caller.
std::optional<std::filesystem::path> resolveResourcePath(const std::filesystem::path& contentRoot,
                                                         std::string_view resourcePath) {
  if (resourcePath.empty()) return std::nullopt;
  std::filesystem::path out = contentRoot;
  size_t begin = 0;
  // The `<=` gives a trailing slash one more round: for "a/" begin reaches 2, the size, and the
  // empty part is refused. A leading or doubled slash fails the same way, which rules out absolute
  // paths.
  while (begin <= resourcePath.size()) {
    size_t end = resourcePath.find('/', begin);
    if (end == std::string_view::npos) end = resourcePath.size();
    std::string_view part = resourcePath.substr(begin, end - begin);
    // Dots are allowed characters, so "." and ".." need their own test; "run.v2" passes.
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    for (char ch : part) {
      if (!safeSegmentChar(ch)) return std::nullopt;
    }
    out /= std::string(part);
    begin = end + 1;
  }
  return out;
}

Result<std::shared_ptr<AnimatorController>> parseAnimatorController(std::string_view json, std::string_view source,
                                                                    const ClipSource& clips) {
  auto root = anim_json::parse(json, source);
  if (!root) return fail(root.error());
  if (anim_json::kindOf(*root) != "animatorController") {
    return fail("not a controller: " + std::string(source) + " has no \"kind\": \"animatorController\"");
  }
  try {
    return readController(*root, source, clips);
  } catch (const anim_json::DataError& e) {
    return fail(e.what());
  }
}

Result<std::shared_ptr<AnimatorController>> loadAnimatorController(const std::filesystem::path& file,
                                                                   std::string_view resourcePath) {
  const std::string display = anim_json::displayName(file, resourcePath);
  auto text = anim_json::readFile(file, display);
  if (!text) return fail(text.error());
  // file = <content root>/<resourcePath>.json: climb one folder per path part.
  std::filesystem::path root = file.parent_path();
  // For "anim/hero/run" the parent is <root>/anim/hero, and the two slashes climb two folders to
  // <root>.
  for (char ch : resourcePath) {
    if (ch == '/') root = root.parent_path();
  }
  // A relative file name can leave nothing after the climb; "." then stands for the working
  // folder.
  if (root.empty()) root = ".";
  std::error_code rootError;
  const std::filesystem::path canonicalRoot = std::filesystem::weakly_canonical(root, rootError);
  // States that name the same clip share one loaded object. std::less<> lets find() take a
  // string_view without building a string.
  std::map<std::string, std::shared_ptr<AnimationClip>, std::less<>> loaded;
  ClipSource clips = [&](std::string_view clipPath) -> Result<std::shared_ptr<AnimationClip>> {
    if (auto it = loaded.find(clipPath); it != loaded.end()) return it->second;
    auto resolved = resolveResourcePath(root, clipPath);
    if (!resolved) return fail("'" + std::string(clipPath) + "' is not a resource path inside the content folder");
    std::filesystem::path clipFile = *resolved;
    // Appends rather than replacing an extension, so "run.v2" becomes "run.v2.json".
    clipFile += ".json";
    // A link inside the folder must not lead out of it either.
    std::error_code ec;
    std::filesystem::path real = std::filesystem::weakly_canonical(clipFile, ec);
    // Compares whole path components, so a root /data/content does not match /data/content2 as a
    // text prefix would. The clip lies inside only if every component of the root was matched.
    auto mismatch = std::mismatch(canonicalRoot.begin(), canonicalRoot.end(), real.begin(), real.end());
    // The root's error is looked at here rather than at once, so a controller without clips loads
    // even when its root cannot be resolved.
    if (rootError || ec || mismatch.first != canonicalRoot.end()) {
      return fail("'" + std::string(clipPath) + "' leads outside the content folder");
    }
    auto clip = loadAnimationClip(clipFile, clipPath);
    if (!clip) return clip;
    loaded.emplace(std::string(clipPath), *clip);
    return clip;
  };
  auto controller = parseAnimatorController(*text, display, clips);
  if (!controller) return controller;
  (*controller)->path = std::string(resourcePath);
  (*controller)->name = std::string(resourcePath.substr(resourcePath.rfind('/') + 1));
  return controller;
}

}  // namespace engine
