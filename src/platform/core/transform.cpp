#include "platform/core/transform.h"

#include <algorithm>
#include <cassert>

#include "platform/core/game_object.h"
#include "platform/core/world.h"

namespace engine {

// ---- TransformChangeLog ----

TransformChangeLog::Reader::Reader(TransformChangeLog& log, Follows follows)
    : log_(log), cursor_(log.next_), everything_(follows == Follows::everything) {
  log_.readers_.push_back(this);
  log_.followingEverything_ += everything_;
  // Marks from before it came are no changes it has to see logged.
  log_.newMark();
  readsFrom_ = markedFrom_ = log_.mark_;
}

TransformChangeLog::Reader::~Reader() {
  std::erase(log_.readers_, this);
  log_.followingEverything_ -= everything_;
  for (size_t slot = 0; slot < watching_.size(); ++slot) log_.watchers_[slot] -= watching_[slot];
  if (log_.readers_.empty()) {
    // Nobody reads: let every transform go, so the next reader starts clean.
    for (const Entry& e : log_.entries_) {
      if (e.transform) e.transform->logged_ = kNotLogged;
    }
    log_.entries_.clear();
    log_.base_ = log_.next_;
  }
}

bool TransformChangeLog::Reader::changedSince(const Transform& t, const Transform* stopAt) const {
  // A move marks the moved transform and what is watched below it: the rest
  // of its subtree learns of it from the mark above.
  for (const Transform* a = &t; a && a != stopAt; a = a->parent_) {
    if (a->marked_ >= readsFrom_) return true;
  }
  return false;
}

void TransformChangeLog::Reader::watch(const Transform& t) {
  const uint32_t slot = t.objectId().index;
  if (slot >= watching_.size()) watching_.resize(slot + 1, 0);
  if (slot >= log_.watchers_.size()) log_.watchers_.resize(std::max<size_t>(slot + 1, log_.watchers_.size() * 2), 0);
  ++watching_[slot];
  ++log_.watchers_[slot];
  bool waiting = false;
  for (Transform* a = const_cast<Transform*>(&t); a; a = a->parent_) {
    ++a->watchedBelow_;
    waiting = waiting || log_.waiting(*a);
  }
  // Changed since the last read but not logged then: later changes would pass it by.
  const bool logged = t.logged_ != kNotLogged && t.logged_ >= log_.unreadFrom_;
  if (waiting && !logged) log_.append(const_cast<Transform&>(t));
}

void TransformChangeLog::Reader::unwatch(const Transform& t) {
  const uint32_t slot = t.objectId().index;
  if (slot < watching_.size() && watching_[slot] != 0) {
    for (Transform* a = const_cast<Transform*>(&t); a; a = a->parent_) a->watchedBelow_ -= a->watchedBelow_ != 0;
  }
  unwatch(slot);
}

void TransformChangeLog::Reader::unwatch(uint32_t slot) {
  assert(slot < watching_.size() && watching_[slot] > 0 && "unwatch: the reader does not watch this transform");
  if (slot >= watching_.size() || watching_[slot] == 0) return;
  --watching_[slot];
  --log_.watchers_[slot];
}

bool TransformChangeLog::Reader::begin() {
  readsFrom_ = markedFrom_;
  // From here on a change to anything this read takes is marked (and logged) again.
  log_.newMark();
  markedFrom_ = log_.mark_;
  if (lost_) {
    lost_ = false;
    cursor_ = log_.next_;
    return false;
  }
  log_.trim();
  return true;
}

void TransformChangeLog::newMark() {
  ++mark_;
  unreadFrom_ = next_;
}

bool TransformChangeLog::waiting(const Transform& t) const { return t.marked_ == mark_; }

void TransformChangeLog::append(Transform& t) {
  forget(t);
  if (entries_.size() >= kMaxEntries) {
    // A reader that has not read for this long starts over from everything.
    uint64_t keepFrom = next_ - kMaxEntries / 2;
    for (Reader* r : readers_) {
      if (r->cursor_ < keepFrom) {
        r->lost_ = true;
        r->cursor_ = keepFrom;
      }
    }
    trim();
  }
  t.logged_ = next_++;
  entries_.push_back({&t, t.objectId().index});
}

void TransformChangeLog::forget(Transform& t) {
  if (t.logged_ != kNotLogged && t.logged_ >= base_) entries_[size_t(t.logged_ - base_)].transform = nullptr;
  t.logged_ = kNotLogged;
}

void TransformChangeLog::trim() {
  uint64_t oldest = next_;
  for (const Reader* r : readers_) oldest = std::min(oldest, r->cursor_);
  size_t drop = size_t(oldest - base_);
  // Dropping moves what is left: wait until it is the smaller part.
  if (drop == 0 || drop * 2 < entries_.size()) return;
  for (size_t i = 0; i < drop; ++i) {
    if (Transform* t = entries_[i].transform) t->logged_ = kNotLogged;
  }
  entries_.erase(entries_.begin(), entries_.begin() + std::ptrdiff_t(drop));
  base_ = oldest;
}

// ---- Transform ----

Transform::~Transform() {
  if (TransformChangeLog* l = log()) l->forget(*this);
}

TransformChangeLog* Transform::log() const { return &gameObject().world().transformChanges(); }

void Transform::changed() {
  TransformChangeLog* l = log();
  if (l && l->hasReaders()) logTree(*l);
}

void Transform::logTree(TransformChangeLog& l) {
  // A waiting transform has everything below it waiting too. (The tests are
  // spelt out: this runs for every transform of a moving skeleton.)
  if (marked_ == l.mark_) return;
  marked_ = l.mark_;
  // Nothing watched here or below (a bone): the mark is all, no look at the children.
  const bool all = l.followingEverything_ > 0;
  if (!all && watchedBelow_ == 0) return;
  const uint32_t slot = objectId().index;
  if (all || (slot < l.watchers_.size() && l.watchers_[slot] != 0)) l.append(*this);
  // Below, only subtrees with something watched in them (or all, for a reader of everything).
  for (Transform* c : children_) {
    if (all || c->watchedBelow_ != 0) c->logTree(l);
  }
}

Vector3 Transform::position() const {
  return parent_ ? parent_->transformPoint(localPosition_) : localPosition_;
}

Quaternion Transform::rotation() const {
  return parent_ ? glm::normalize(parent_->rotation() * localRotation_) : localRotation_;
}

Vector3 Transform::lossyScale() const {
  return parent_ ? parent_->lossyScale() * localScale_ : localScale_;
}

void Transform::setPosition(Vector3 p) {
  localPosition_ = parent_ ? parent_->inverseTransformPoint(p) : p;
  changed();
}

void Transform::setRotation(Quaternion q) {
  q = glm::normalize(q);
  localRotation_ = parent_ ? glm::normalize(glm::inverse(parent_->rotation()) * q) : q;
  changed();
}

void Transform::setPositionAndRotation(Vector3 p, Quaternion q) {
  setPosition(p);
  setRotation(q);
}

Matrix4 Transform::localToWorldMatrix() const {
  Matrix4 local = trs(localPosition_, localRotation_, localScale_);
  return parent_ ? parent_->localToWorldMatrix() * local : local;
}

Matrix4 Transform::worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }

Vector3 Transform::transformPoint(Vector3 p) const { return engine::transformPoint(localToWorldMatrix(), p); }
Vector3 Transform::inverseTransformPoint(Vector3 p) const { return engine::transformPoint(worldToLocalMatrix(), p); }
Vector3 Transform::transformDirection(Vector3 d) const { return rotation() * d; }
Vector3 Transform::inverseTransformDirection(Vector3 d) const { return glm::inverse(rotation()) * d; }

void Transform::translate(Vector3 delta, Space space) {
  setPosition(position() + (space == Space::self ? transformDirection(delta) : delta));
}

void Transform::rotate(Vector3 e, Space space) {
  Quaternion q = euler(e);
  if (space == Space::self) {
    setLocalRotation(localRotation_ * q);
  } else {
    setRotation(q * rotation());
  }
}

void Transform::lookAt(Vector3 target, Vector3 up) {
  Vector3 dir = target - position();
  if (length(dir) > 1e-9f) setRotation(lookRotation(dir, up));
}

Transform& Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return *t;
}

bool Transform::isChildOf(const Transform& ancestor) const {
  for (const Transform* t = this; t; t = t->parent_) {
    if (t == &ancestor) return true;
  }
  return false;
}

void Transform::setParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  assert((!parent || !parent->isChildOf(*this)) && "setParent would make a cycle: an object cannot be its own ancestor");
  Vector3 p = position();
  Quaternion r = rotation();
  Vector3 s = lossyScale();
  GameObject& go = gameObject();
  Scene* oldScene = go.scene();
  ++log()->parentings_;
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::find(siblings.begin(), siblings.end(), this));
  } else {
    // A root that gets a parent leaves its own scene for its parent's.
    go.scene_ = nullptr;
  }
  // What is watched below it moves to the new ancestors.
  for (Transform* a = parent_; a && watchedBelow_; a = a->parent_) a->watchedBelow_ -= std::min(a->watchedBelow_, watchedBelow_);
  for (Transform* a = parent; a && watchedBelow_; a = a->parent_) a->watchedBelow_ += watchedBelow_;
  parent_ = parent;
  if (parent_) {
    parent_->children_.push_back(this);
  } else {
    // A detached child stays in the scene it was in.
    go.scene_ = oldScene;
  }
  if (worldPositionStays) {
    setPosition(p);
    setRotation(r);
    Vector3 ps = parent_ ? parent_->lossyScale() : Vector3(1);
    localScale_ = Vector3(ps.x != 0 ? s.x / ps.x : s.x, ps.y != 0 ? s.y / ps.y : s.y, ps.z != 0 ? s.z / ps.z : s.z);
  }
  changed();
  go.world().refreshActivation(go);
}

size_t Transform::siblingIndex() const {
  if (!parent_) return 0;
  auto& s = parent_->children_;
  return size_t(std::find(s.begin(), s.end(), this) - s.begin());
}

void Transform::setSiblingIndex(size_t index) {
  if (!parent_) return;
  auto& s = parent_->children_;
  s.erase(std::find(s.begin(), s.end(), this));
  s.insert(s.begin() + std::min(index, s.size()), this);
}

Transform* Transform::find(std::string_view path) const {
  size_t slash = path.find('/');
  std::string_view head = path.substr(0, slash);
  for (Transform* c : children_) {
    if (c->gameObject().name == head) {
      if (slash == std::string_view::npos) return c;
      if (Transform* t = c->find(path.substr(slash + 1))) return t;
    }
  }
  return nullptr;
}

}  // namespace engine
