#include "platform/core/transform.h"

#include <algorithm>
#include <cassert>

#include "platform/core/game_object.h"
#include "platform/core/world.h"

namespace engine {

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
}

void Transform::setRotation(Quaternion q) {
  q = glm::normalize(q);
  localRotation_ = parent_ ? glm::normalize(glm::inverse(parent_->rotation()) * q) : q;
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
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::find(siblings.begin(), siblings.end(), this));
  } else {
    // A root that gets a parent leaves its own scene for its parent's.
    go.scene_ = nullptr;
  }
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
