/*
 * Turns clip JSON into an AnimationClip and samples rotation and position curves at a given time.
 * Text passes through the parser and a check of its kind to readClip, whose helpers throw
 * DataError at the first bad field; parseAnimationClip turns that into a failed Result. The
 * readers let through only non-empty key lists in time order, and the samplers' binary search
 * depends on that order. Rotation keys also get their blend data worked out at load, which
 * sampleRotation then uses.
 */
#include "platform/anim/animation_clip.h"

#include <algorithm>
#include <cmath>

#include "platform/anim/anim_json.h"

namespace engine {
namespace {

using anim_json::Json;
namespace aj = anim_json;

// Longest clip we accept, in seconds; longer is surely a unit mistake.
constexpr float kMaxLength = 3600;

float keyTime(const Json& key, float length, float previous, std::string_view src, const std::string& where) {
  float t = aj::number(aj::required(key, "t", src, where), src, aj::child(where, "t"));
  if (t < 0 || t > length) aj::fail(src, aj::child(where, "t"), "key time outside the clip [0, length]");
  // Equal times pass and make a jump: with two keys at 0.5, sampling at 0.5 gives the later one,
  // as the search steps past both.
  if (t < previous) aj::fail(src, aj::child(where, "t"), "keys must be in time order");
  return t;
}

Quaternion keyRotation(const Json& key, std::string_view src, const std::string& where) {
  bool e = key.contains("euler"), q = key.contains("quaternion");
  // Equal flags mean that both forms are present or neither is; the two could disagree, so exactly
  // one is accepted.
  if (e == q) aj::fail(src, where, "a key needs either \"euler\" or \"quaternion\"");
  if (e) return euler(aj::vector3(key["euler"], src, aj::child(where, "euler")));
  return aj::quaternion(key["quaternion"], src, aj::child(where, "quaternion"));
}

std::vector<RotationKey> rotationKeys(const Json& list, float length, std::string_view src, const std::string& where) {
  aj::expectArray(list, src, where);
  if (list.empty()) aj::fail(src, where, "needs at least one key");
  std::vector<RotationKey> keys;
  float previous = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    std::string at = aj::child(where, i);
    aj::expectObject(list[i], src, at);
    aj::allowKeys(list[i], {"t", "euler", "quaternion"}, src, at);
    RotationKey k;
    // The old `previous` is passed in before the new time replaces it, so each key is checked
    // against the one before; the first is checked against 0.
    k.time = previous = keyTime(list[i], length, previous, src, at);
    k.rotation = keyRotation(list[i], src, at);
    keys.push_back(k);
  }
  // Runs once the list is complete, because each key's blend data depends on the key after it. The
  // last key keeps `unknown`, which sampling never reads: from its time on, the rotation is
  // returned as it is.
  prepareBlends(keys);
  return keys;
}

std::vector<PositionKey> positionKeys(const Json& list, float length, std::string_view src, const std::string& where) {
  aj::expectArray(list, src, where);
  if (list.empty()) aj::fail(src, where, "needs at least one key");
  std::vector<PositionKey> keys;
  float previous = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    std::string at = aj::child(where, i);
    aj::expectObject(list[i], src, at);
    aj::allowKeys(list[i], {"t", "position"}, src, at);
    PositionKey k;
    k.time = previous = keyTime(list[i], length, previous, src, at);
    k.position = aj::vector3(aj::required(list[i], "position", src, at), src, aj::child(at, "position"));
    keys.push_back(k);
  }
  return keys;
}

// Events may be listed in any order, unlike keys, since readClip sorts them afterwards. With no
// argument field, the argument keeps its default.
AnimationEvent event(const Json& e, float length, std::string_view src, const std::string& where) {
  aj::expectObject(e, src, where);
  aj::allowKeys(e, {"time", "function", "int", "float", "string"}, src, where);
  AnimationEvent ev;
  ev.time = aj::number(aj::required(e, "time", src, where), src, aj::child(where, "time"));
  if (ev.time < 0 || ev.time > length)
    aj::fail(src, aj::child(where, "time"), "event time outside the clip [0, length]");
  ev.function = aj::string(aj::required(e, "function", src, where), src, aj::child(where, "function"));
  if (ev.function.empty()) aj::fail(src, aj::child(where, "function"), "empty operation name");
  int arguments = int(e.contains("int")) + int(e.contains("float")) + int(e.contains("string"));
  if (arguments > 1) aj::fail(src, where, "an event takes at most one of \"int\", \"float\", \"string\"");
  if (e.contains("int")) {
    ev.argument.kind = ArgKind::integer;
    ev.argument.i = aj::integer(e["int"], src, aj::child(where, "int"));
    // An integer fills the float and bool fields too: 3 gives f = 3 and b = true, 0 gives b =
    // false.
    ev.argument.f = float(ev.argument.i);
    ev.argument.b = ev.argument.i != 0;
  } else if (e.contains("float")) {
    ev.argument.kind = ArgKind::floating;
    ev.argument.f = aj::number(e["float"], src, aj::child(where, "float"));
    ev.argument.i = int(ev.argument.f);
  } else if (e.contains("string")) {
    ev.argument.kind = ArgKind::string;
    ev.argument.s = aj::string(e["string"], src, aj::child(where, "string"));
  }
  return ev;
}

// Length is read first because key and event times are checked against it. Any failure throws, so
// a half-filled clip is never returned.
std::shared_ptr<AnimationClip> readClip(const Json& root, std::string_view src) {
  aj::allowKeys(root, {"kind", "length", "loop", "bones", "rootMotion", "events"}, src, "");
  auto clip = std::make_shared<AnimationClip>();
  clip->length = aj::number(aj::required(root, "length", src, ""), src, "length");
  // Written as a negated test so that NaN, which fails every comparison, is refused along with
  // zero and negatives.
  if (!(clip->length > 0) || clip->length > kMaxLength)
    aj::fail(src, "length", "must be above 0 and at most 3600 seconds");
  if (root.contains("loop")) clip->loop = aj::boolean(root["loop"], src, "loop");
  if (root.contains("bones")) {
    const Json& bones = root["bones"];
    aj::expectObject(bones, src, "bones");
    // nlohmann::json keeps object keys sorted, so the curves come out in name order, not in file
    // order.
    for (const auto& [name, keys] : bones.items()) {
      if (name.empty()) aj::fail(src, "bones", "empty bone name");
      clip->bones.push_back({name, rotationKeys(keys, clip->length, src, aj::child("bones", name))});
    }
  }
  if (root.contains("rootMotion")) {
    const Json& rm = root["rootMotion"];
    aj::expectObject(rm, src, "rootMotion");
    aj::allowKeys(rm, {"position", "rotation"}, src, "rootMotion");
    // Either curve may be left out; its list then stays empty and samples as no offset or no turn.
    if (rm.contains("position"))
      clip->rootPosition = positionKeys(rm["position"], clip->length, src, "rootMotion.position");
    if (rm.contains("rotation"))
      clip->rootRotation = rotationKeys(rm["rotation"], clip->length, src, "rootMotion.rotation");
  }
  if (root.contains("events")) {
    const Json& events = root["events"];
    aj::expectArray(events, src, "events");
    for (size_t i = 0; i < events.size(); ++i)
      clip->events.push_back(event(events[i], clip->length, src, aj::child("events", i)));
    // Stable, so events at the same time keep their order in the file.
    std::stable_sort(clip->events.begin(), clip->events.end(),
                     [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
  }
  return clip;
}

// Finds the first key strictly later than `time` and blends from the one before it. Outside the
// keys the nearest end holds. The span must not be empty, as front() is read without a check. With
// keys at 0 and 2, time 0.5 gives f = 0.25.
template <class Key, class Value, class Blend>
Value sample(std::span<const Key> keys, float time, Value Key::*value, Blend blend) {
  auto after = std::upper_bound(keys.begin(), keys.end(), time, [](float t, const Key& k) { return t < k.time; });
  if (after == keys.begin()) return keys.front().*value;
  if (after == keys.end()) return keys.back().*value;
  const Key& a = *(after - 1);
  const Key& b = *after;
  float span = b.time - a.time;
  float f = span > 0 ? (time - a.time) / span : 1.f;
  return blend(a.*value, b.*value, f);
}

}  // namespace

// Must run again if a rotation or the order of the keys changes, or sampleRotation blends with
// stale angles. Lists of no or one key are left as they are.
void prepareBlends(std::vector<RotationKey>& keys) {
  // The same steps as glm's slerp takes before its blend, so that the result
  // is the same to the bit.
  for (size_t i = 0; i + 1 < keys.size(); ++i) {
    RotationKey& k = keys[i];
    // For unit quaternions this is the cosine of the angle between them. A dot of -0.5 sets the
    // negated flag and becomes 0.5, giving an angle of about 1.047 and a sine of about 0.866.
    float cosTheta = glm::dot(k.rotation, keys[i + 1].rotation);
    k.toNextNegated = cosTheta < 0;
    if (k.toNextNegated) cosTheta = -cosTheta;
    // Nearly equal rotations have a sine close to 0, which the spherical blend would divide by.
    // This also keeps a cosine rounded above 1 away from acos, which would return NaN.
    if (cosTheta > 1 - glm::epsilon<float>()) {
      k.toNext = RotationKey::ToNext::linear;
    } else {
      k.toNext = RotationKey::ToNext::spherical;
      k.toNextAngle = std::acos(cosTheta);
      k.toNextSin = std::sin(k.toNextAngle);
    }
  }
}

// Searches as sample() does, but blends with the data stored in the earlier key. An empty curve
// gives no turn.
Quaternion sampleRotation(std::span<const RotationKey> keys, float time) {
  if (keys.empty()) return identityRotation();
  auto after = std::upper_bound(keys.begin(), keys.end(), time, [](float t, const RotationKey& k) { return t < k.time; });
  if (after == keys.begin()) return keys.front().rotation;
  if (after == keys.end()) return keys.back().rotation;
  const RotationKey& a = *(after - 1);
  const RotationKey& b = *after;
  const float span = b.time - a.time;
  const float f = clamp01(span > 0 ? (time - a.time) / span : 1.f);
  const Quaternion x = a.rotation;
  // A quaternion and its negation are the same rotation, so the flip only chooses the shorter way
  // round.
  const Quaternion z = a.toNextNegated ? -b.rotation : b.rotation;
  switch (a.toNext) {
    case RotationKey::ToNext::linear:
      // The constructor takes w first.
      return Quaternion(glm::mix(x.w, z.w, f), glm::mix(x.x, z.x, f), glm::mix(x.y, z.y, f), glm::mix(x.z, z.z, f));
    case RotationKey::ToNext::spherical:
      // Halfway along an angle of 1.047 both weights are sin(0.5236) / 0.866, about 0.577.
      return (std::sin((1.f - f) * a.toNextAngle) * x + std::sin(f * a.toNextAngle) * z) / a.toNextSin;
    case RotationKey::ToNext::unknown:
      break;
  }
  // Reached by keys that prepareBlends has not filled in; slerp works out the angle on each call.
  return slerp(a.rotation, b.rotation, f);
}

Vector3 samplePosition(std::span<const PositionKey> keys, float time) {
  if (keys.empty()) return Vector3(0);
  // mix, not a + (b - a) * f: far-apart keys must not overflow.
  return sample(keys, time, &PositionKey::position, [](Vector3 a, Vector3 b, float f) { return glm::mix(a, b, f); });
}

// Returns the first curve whose name matches exactly, or null. The pointer goes into `bones`, so
// it is no longer valid once that vector reallocates.
const BoneCurve* AnimationClip::curve(std::string_view bone) const {
  for (const auto& c : bones) {
    if (c.bone == bone) return &c;
  }
  return nullptr;
}

Result<std::shared_ptr<AnimationClip>> parseAnimationClip(std::string_view json, std::string_view source) {
  auto root = anim_json::parse(json, source);
  if (!root) return fail(root.error());
  // Checked before the fields, so that a file of another kind is reported as such and not for its
  // first unknown key.
  if (anim_json::kindOf(*root) != "animationClip") {
    return fail("not a clip: " + std::string(source) + " has no \"kind\": \"animationClip\"");
  }
  try {
    return readClip(*root, source);
  } catch (const anim_json::DataError& e) {
    return fail(e.what());
  }
}

// Path and name are set here alone; a clip parsed straight from text does not get them. The name
// is what follows the last slash: "Animation/Walk" gives "Walk". Without a slash, rfind returns
// npos, adding 1 wraps to 0, and the whole path is the name.
Result<std::shared_ptr<AnimationClip>> loadAnimationClip(const std::filesystem::path& file,
                                                         std::string_view resourcePath) {
  const std::string display = anim_json::displayName(file, resourcePath);
  auto text = anim_json::readFile(file, display);
  if (!text) return fail(text.error());
  auto clip = parseAnimationClip(*text, display);
  if (!clip) return clip;
  (*clip)->path = std::string(resourcePath);
  (*clip)->name = std::string(resourcePath.substr(resourcePath.rfind('/') + 1));
  return clip;
}

}  // namespace engine
