#pragma once
// Placement and parenting. Local values are stored; world values are derived
// through the parents. The hierarchy lives here, as in most engines.
#include <span>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/math/math.h"

namespace engine {

enum class Space { world, self };

class Transform final : public Component {
 public:
  Vector3 localPosition() const { return localPosition_; }
  Quaternion localRotation() const { return localRotation_; }
  Vector3 localScale() const { return localScale_; }
  Vector3 localEulerAngles() const { return engine::eulerAngles(localRotation_); }
  void setLocalPosition(Vector3 p) { localPosition_ = p; }
  void setLocalRotation(Quaternion q) { localRotation_ = glm::normalize(q); }
  void setLocalScale(Vector3 s) { localScale_ = s; }
  void setLocalEulerAngles(Vector3 e) { setLocalRotation(euler(e)); }

  Vector3 position() const;
  Quaternion rotation() const;
  Vector3 eulerAngles() const { return engine::eulerAngles(rotation()); }
  Vector3 lossyScale() const;
  void setPosition(Vector3 p);
  void setRotation(Quaternion q);
  void setEulerAngles(Vector3 e) { setRotation(euler(e)); }
  void setPositionAndRotation(Vector3 p, Quaternion q);

  Vector3 forward() const { return forwardOf(rotation()); }
  Vector3 right() const { return rightOf(rotation()); }
  Vector3 up() const { return upOf(rotation()); }

  Matrix4 localToWorldMatrix() const;
  Matrix4 worldToLocalMatrix() const;
  Vector3 transformPoint(Vector3 p) const;
  Vector3 inverseTransformPoint(Vector3 p) const;
  Vector3 transformDirection(Vector3 d) const;  // rotation only
  Vector3 inverseTransformDirection(Vector3 d) const;

  void translate(Vector3 delta, Space space = Space::self);
  void rotate(Vector3 eulerDegrees, Space space = Space::self);
  void lookAt(Vector3 target, Vector3 up = kUp);

  Transform* parent() const { return parent_; }
  Transform& root();
  // worldPositionStays keeps the world placement; otherwise the local values are kept.
  void setParent(Transform* parent, bool worldPositionStays = true);
  size_t childCount() const { return children_.size(); }
  Transform& child(size_t i) const { return *children_[i]; }
  std::span<Transform* const> children() const { return children_; }
  size_t siblingIndex() const;
  void setSiblingIndex(size_t index);
  // A direct child by name, or a path of names separated by '/'.
  Transform* find(std::string_view path) const;
  bool isChildOf(const Transform& ancestor) const;

 private:
  friend class World;
  friend class GameObject;
  Vector3 localPosition_{0};
  Quaternion localRotation_{1, 0, 0, 0};
  Vector3 localScale_{1};
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
};

}  // namespace engine
