#pragma once
#ifndef AMBLE_BUILDING_PLATFORM_SCENE
#error "platform/scene/tree_builder.h is internal to platform_scene: include its public headers"
#endif
// Makes the objects of checked scene data, a few at a time if asked: first
// every object with its components, then every field (references may point
// forwards). Callbacks must not run before the fields are set, so build either
// inside a World::ActivationBatch, under an inactive parent, or staged (roots
// held inactive until releaseRoots()). Private to platform/scene.
#include <limits>
#include <memory>
#include <vector>

#include "platform/core/world.h"
#include "platform/scene/scene_data.h"

namespace engine {

class TreeBuilder {
 public:
  // The file's roots go under `parent`, or into the active scene when it is null.
  TreeBuilder(World& world, std::shared_ptr<const SceneData> data, Transform* parent);
  // Staged: the roots go into `scene` (which must outlive the building), each
  // held inactive until releaseRoots(), so nothing wakes while it is built.
  TreeBuilder(World& world, std::shared_ptr<const SceneData> data, Scene& scene);

  // Does up to `budget` steps (one object created or filled each; 0: no limit),
  // and no more once `clock` reads `deadline` seconds or later (but always
  // one). True once every object exists with its fields set. On an error, what
  // was made stays until rollback().
  Result<bool> step(size_t budget, Clock* clock = nullptr, double deadline = std::numeric_limits<double>::infinity());
  void rollback();
  // The data is this builder's alone: values read ahead are moved into the
  // fields instead of copied (a second build from it would find them empty).
  void takeValues() { takeValues_ = true; }
  // Staged roots take the active flag their file gives them: their callbacks
  // run now (or when the caller's activation batch ends).
  void releaseRoots();
  // The same a root at a time, in file order, each with its whole tree, until
  // the budget is spent (one root counts one item); returns the roots released.
  size_t releaseSomeRoots(const WorkBudget& budget);
  bool rootsReleased() const { return staging_ == nullptr; }

  std::vector<GameObject*> roots() const;
  const std::vector<Handle<GameObject>>& objects() const { return made_; }
  const SceneData& data() const { return *data_; }
  size_t stepsDone() const { return made_.size() + filled_; }

 private:
  Status create(size_t i);
  Status fill(size_t i);
  // Objects [begin, end) in order, up to the first that fails.
  // Fills [begin, end), stopping early once the deadline has passed; `end`
  // comes back as where it stopped.
  Status fillRun(size_t begin, size_t& end, Clock* clock, double deadline);

  World& world_;
  std::shared_ptr<const SceneData> data_;
  Handle<Transform> parent_;
  bool hasParent_ = false;
  Scene* staging_ = nullptr;
  std::vector<Handle<GameObject>> made_;
  size_t filled_ = 0;
  size_t released_ = 0;  // objects looked at by releaseSomeRoots
  bool takeValues_ = false;
};

}  // namespace engine
