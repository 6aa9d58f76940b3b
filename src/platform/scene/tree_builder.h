#pragma once
// Makes the objects of checked scene data, a few at a time if asked: first
// every object with its components, then every field (references may point
// forwards). Callbacks must not run before the fields are set, so build either
// inside a World::ActivationBatch or under an inactive parent. Private to
// platform/scene.
#include <memory>
#include <vector>

#include "platform/core/world.h"
#include "platform/scene/scene_data.h"

namespace engine {

class TreeBuilder {
 public:
  // The file's roots go under `parent`, or into the active scene when it is null.
  TreeBuilder(World& world, std::shared_ptr<const SceneData> data, Transform* parent);

  // Does up to `budget` steps (one object created or filled each; 0: no limit).
  // True once every object exists with its fields set. On an error, what was
  // made stays until rollback().
  Result<bool> step(size_t budget);
  void rollback();

  std::vector<GameObject*> roots() const;
  const std::vector<Handle<GameObject>>& objects() const { return made_; }
  const SceneData& data() const { return *data_; }
  size_t stepsDone() const { return made_.size() + filled_; }

 private:
  Status create(size_t i);
  Status fill(size_t i);

  World& world_;
  std::shared_ptr<const SceneData> data_;
  Handle<Transform> parent_;
  bool hasParent_ = false;
  std::vector<Handle<GameObject>> made_;
  size_t filled_ = 0;
};

}  // namespace engine
