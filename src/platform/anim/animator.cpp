/*
 * Holds an animator's playback state, the calls that set and read it, and the lookup that turns
 * bone names into child objects. No time advances and no bone moves here: enabled animators enter
 * a shared list, and AnimationSystem updates them from there. Calls that deal with parameters or
 * states go through playback(), which first starts afresh if the controller asset was swapped, so
 * a new controller takes effect at the next such call. Bone lookup tries the avatar's path first
 * and falls back to a search by name.
 */
#include "platform/anim/animator.h"

#include <algorithm>
#include <array>

#include "platform/anim/animator_playback.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/reflect_registry.h"

namespace engine {
namespace {

// Indexed by the enum's value, so the order must be that of HumanBodyBones. A name left out would
// still compile and leave a null pointer at the end, which humanBoneFromName would then compare
// against.
constexpr std::array<const char*, kHumanBoneCount> kBoneNames = {
    "Hips",         "Spine",        "Chest",         "Neck",          "Head",          "LeftEye",   "RightEye",
    "LeftUpperArm", "LeftLowerArm", "LeftHand",      "RightUpperArm", "RightLowerArm", "RightHand", "LeftUpperLeg",
    "LeftLowerLeg", "LeftFoot",     "RightUpperLeg", "RightLowerLeg", "RightFoot",
};

// Tests all direct children before going deeper, then searches each child's whole subtree in turn.
// A match three levels down under the first child therefore wins over one two levels down under
// the second. The starting object itself is not tested.
Transform* findByName(const Transform& under, std::string_view name) {
  for (Transform* child : under.children()) {
    if (child->gameObject().name == name) return child;
  }
  for (Transform* child : under.children()) {
    if (Transform* t = findByName(*child, name)) return t;
  }
  return nullptr;
}

}  // namespace

const char* humanBoneName(HumanBodyBones bone) {
  int i = int(bone);
  assert(i >= 0 && i < kHumanBoneCount && "humanBoneName: not a HumanBodyBones value");
  return kBoneNames[size_t(i)];
}

std::optional<HumanBodyBones> humanBoneFromName(std::string_view name) {
  for (int i = 0; i < kHumanBoneCount; ++i) {
    if (name == kBoneNames[size_t(i)]) return HumanBodyBones(i);
  }
  return std::nullopt;
}

// The first mapping wins if a bone is listed twice. The pointer leads into `bones`, so it must not
// be kept across a change to that vector.
const std::string* HumanoidAvatar::pathOf(HumanBodyBones bone) const {
  for (const auto& m : bones) {
    if (m.bone == bone) return &m.path;
  }
  return nullptr;
}

HumanoidAvatar HumanoidAvatar::standard() {
  using B = HumanBodyBones;
  const std::string chest = "Hips/Spine/Chest";
  const std::string head = chest + "/Neck/Head";
  return HumanoidAvatar{{
      {B::Hips, "Hips"},
      {B::Spine, "Hips/Spine"},
      {B::Chest, chest},
      {B::Neck, chest + "/Neck"},
      {B::Head, head},
      {B::LeftEye, head + "/LeftEye"},
      {B::RightEye, head + "/RightEye"},
      {B::LeftUpperArm, chest + "/LeftUpperArm"},
      {B::LeftLowerArm, chest + "/LeftUpperArm/LeftLowerArm"},
      {B::LeftHand, chest + "/LeftUpperArm/LeftLowerArm/LeftHand"},
      {B::RightUpperArm, chest + "/RightUpperArm"},
      {B::RightLowerArm, chest + "/RightUpperArm/RightLowerArm"},
      {B::RightHand, chest + "/RightUpperArm/RightLowerArm/RightHand"},
      {B::LeftUpperLeg, "Hips/LeftUpperLeg"},
      {B::LeftLowerLeg, "Hips/LeftUpperLeg/LeftLowerLeg"},
      {B::LeftFoot, "Hips/LeftUpperLeg/LeftLowerLeg/LeftFoot"},
      {B::RightUpperLeg, "Hips/RightUpperLeg"},
      {B::RightLowerLeg, "Hips/RightUpperLeg/RightLowerLeg"},
      {B::RightFoot, "Hips/RightUpperLeg/RightLowerLeg/RightFoot"},
  }};
}

namespace detail {

// One list for the whole process, not one per world. onEnable appends to it, so an animator
// switched off and on again moves to the end.
std::vector<Handle<Animator>>& liveAnimators() {
  static std::vector<Handle<Animator>> list;
  return list;
}

// Raised by onEnable when an animator appears on or below another's object, by one per enable
// however many animators sit above.
uint64_t& nestedAnimators() {
  static uint64_t count = 0;
  return count;
}

// The full text is the key, so a second unknown name still gets its own line. The set belongs to
// one animator, so each one logs its own mistakes.
void warnOnce(AnimatorPlayback& p, std::string line) {
  if (p.warned.insert(line).second) log(line);
}

// A humanoid name is settled by getBoneTransform, even if that gives null. Other names are tried
// as a path from the animator's object, and only one without a slash is then searched for at any
// depth: "Hips/Tail" must match exactly, "Tail" may sit anywhere below.
Transform* resolveBone(const Animator& animator, std::string_view name) {
  if (auto bone = humanBoneFromName(name)) return animator.getBoneTransform(*bone);
  if (Transform* t = animator.transform().find(name)) return t;
  if (name.find('/') == std::string_view::npos) return findByName(animator.transform(), name);
  return nullptr;
}

}  // namespace detail

Animator::Animator() : playback_(std::make_unique<detail::AnimatorPlayback>()) {}

Animator::~Animator() {
  auto& live = detail::liveAnimators();
  // Matches by id, and drops handles that have gone null in the same sweep.
  std::erase_if(live, [this](const Handle<Animator>& h) { return h.id() == objectId() || !h; });
}

void Animator::BoolParameter::describe(Describe<BoolParameter>& d) {
  d.field("name", &BoolParameter::name).field("value", &BoolParameter::value);
}

std::vector<Animator::BoolParameter> Animator::boolParameters() const {
  std::vector<BoolParameter> out;
  auto& p = playback();
  if (!p.controller) return out;
  // Values share their index with the controller's definitions because playback() fills them in
  // that order. Aliases are not listed.
  for (size_t i = 0; i < p.controller->parameters.size() && i < p.parameters.size(); ++i) {
    out.push_back({p.controller->parameters[i].name, p.parameters[i] != 0});
  }
  return out;
}

void Animator::describe(Describe<Animator>& d) {
  d.field("controller", &Animator::controller)
      .field("applyRootMotion", &Animator::applyRootMotion)
      .field("speed", &Animator::speed)
      .field("cullingMode", &Animator::cullingMode)
      .field("avatar", &Animator::avatar)
      .reading("parameters", &Animator::boolParameters)
      .reading("state", &Animator::currentState)
      .op("play", &Animator::play);
}

void Animator::onEnable() {
  detail::liveAnimators().emplace_back(this);
  // Another animator on this object or above it may have bound bones below
  // this one: it must look again at which bones are its alone.
  for (const Transform* t = &transform(); t; t = t->parent()) {
    // The walk starts at this object, hence the test against `this`. Another animator counts even
    // while disabled, and the first one found is enough.
    for (const auto& c : t->gameObject().components()) {
      if (c.get() != this && dynamic_cast<const Animator*>(c.get())) {
        ++detail::nestedAnimators();
        return;
      }
    }
  }
}

void Animator::onDisable() {
  auto& live = detail::liveAnimators();
  std::erase_if(live, [this](const Handle<Animator>& h) { return h.id() == objectId() || !h; });
}

// Const only because the state sits behind a pointer: even a getter such as isInState can trigger
// the restart below.
detail::AnimatorPlayback& Animator::playback() const {
  detail::AnimatorPlayback& p = *playback_;
  if (p.controller == controller.asset) return p;
  // A new controller starts from its defaults.
  auto warned = std::move(p.warned);
  // The assignment below wipes the whole struct, so what must outlive a controller is carried
  // over: the warnings already logged, and the serial, which keeps rising so that a value noted
  // before the swap does not match afterwards.
  uint64_t serial = p.stateSerial;
  p = detail::AnimatorPlayback{};
  p.warned = std::move(warned);
  p.stateSerial = serial + 1;
  p.controller = controller.asset;
  if (const AnimatorController* c = p.controller.get()) {
    for (const auto& param : c->parameters) p.parameters.push_back(param.defaultValue);
    // A controller of parameters only (no states) poses nothing but keeps its parameters.
    if (c->defaultState >= 0 && size_t(c->defaultState) < c->states.size()) {
      p.current.state = c->defaultState;
      // defaultStateTime is a share of the state's length: 0.25 in a state of 2 seconds starts at
      // 0.5 s. Both times begin equal, so no played stretch lies between them.
      p.current.time = p.current.previous = double(c->defaultStateTime) * c->states[size_t(c->defaultState)].length();
      p.current.entered = true;
    }
  }
  return p;
}

void Animator::setBool(std::string_view name, bool value) {
  auto& p = playback();
  int i = p.controller ? p.controller->parameterIndex(name) : -1;
  if (i < 0) {
    detail::warnOnce(p, "Animator on " + gameObject().path() + " has no parameter " + std::string(name));
    return;
  }
  p.parameters[size_t(i)] = value;
}

bool Animator::getBool(std::string_view name) const {
  auto& p = playback();
  int i = p.controller ? p.controller->parameterIndex(name) : -1;
  if (i < 0) {
    detail::warnOnce(p, "Animator on " + gameObject().path() + " has no parameter " + std::string(name));
    return false;
  }
  return p.parameters[size_t(i)] != 0;
}

int Animator::parameterIndex(std::string_view name) const {
  auto& p = playback();
  return p.controller ? p.controller->parameterIndex(name) : -1;
}

bool Animator::setBoolAt(int index, bool value) {
  auto& p = playback();
  // Only the range is checked, so the index must come from the controller now in use; look it up
  // again after a swap.
  if (index < 0 || size_t(index) >= p.parameters.size()) return false;
  p.parameters[size_t(index)] = value;
  return true;
}

bool Animator::hasParameter(std::string_view name) const {
  auto& p = playback();
  return p.controller && p.controller->parameterIndex(name) >= 0;
}

bool Animator::play(const std::string& stateName) {
  auto& p = playback();
  int s = p.controller ? p.controller->stateIndex(stateName) : -1;
  if (s < 0) {
    detail::warnOnce(p, "Animator on " + gameObject().path() + " has no state " + stateName);
    return false;
  }
  p.current = {s, 0, 0, true};
  p.fading = false;
  // Rises even when the same state is played again, which tells a restart from carrying on.
  ++p.stateSerial;
  return true;
}

// The view points into the controller's own state name, so copy it if it must outlive that
// controller.
std::string_view Animator::currentStateName() const {
  auto& p = playback();
  if (!p.controller || p.current.state < 0) return {};
  return p.controller->states[size_t(p.current.state)].name;
}

bool Animator::isInState(std::string_view stateName) const {
  auto& p = playback();
  // Without this test an unknown name (-1) would equal a current state of -1 and read as true.
  if (!p.controller || p.current.state < 0) return false;
  return p.controller->stateIndex(stateName) == p.current.state;
}

bool Animator::isInTransition() const { return playback().fading; }

float Animator::normalizedTime() const {
  auto& p = playback();
  if (!p.controller || p.current.state < 0) return 0;
  return float(p.current.time / p.controller->states[size_t(p.current.state)].length());
}

Transform* Animator::getBoneTransform(HumanBodyBones bone) const {
  if (const std::string* path = avatar.pathOf(bone)) {
    if (Transform* t = transform().find(*path)) return t;
  }
  return findByName(transform(), humanBoneName(bone));
}

// Drops what was worked out for particular bone objects and ends a cross-fade, whose snapshot goes
// too. Parameters, the current state and its time stay.
void Animator::rebind() {
  auto& p = *playback_;
  p.bound = false;
  p.bones.clear();
  p.rest.clear();
  p.boneAt.clear();
  p.exclusive.clear();
  p.stateBones.clear();
  p.snapshot.clear();
  p.snapshotHas.clear();
  p.fadeFromSnapshot = p.fading = false;
}

Vector3 Animator::deltaPosition() const { return playback_->deltaPosition; }
Quaternion Animator::deltaRotation() const { return playback_->deltaRotation; }

// Humanoid bones go in first, so a curve of the same name keeps that entry and is not resolved
// again. The clips of all states are walked, not just the one playing, and bones that are not
// found are left out.
std::map<std::string, Matrix4> boneWorldPose(const Animator& animator) {
  std::map<std::string, Matrix4> pose;
  for (int i = 0; i < kHumanBoneCount; ++i) {
    if (Transform* t = animator.getBoneTransform(HumanBodyBones(i)))
      pose.emplace(kBoneNames[size_t(i)], t->localToWorldMatrix());
  }
  if (const AnimatorController* c = animator.controller.get()) {
    for (const auto& state : c->states) {
      if (!state.clip) continue;
      for (const auto& curve : state.clip->bones) {
        if (pose.count(curve.bone)) continue;
        if (Transform* t = detail::resolveBone(animator, curve.bone)) pose.emplace(curve.bone, t->localToWorldMatrix());
      }
    }
  }
  return pose;
}

}  // namespace engine
