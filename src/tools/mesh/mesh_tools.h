#pragma once
// Tools for building and measuring scenes: static meshes registered with the
// culling service, a mesh combiner, an instancing load test, and an object
// that plays one animation when it starts.
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"

namespace engine {
class Animator;
class CullingService;
class Renderer;
}  // namespace engine

namespace amble {

// Registers the renderers of a static mesh object (its own and those of its
// active children) with the registry's culling service, and removes every one
// it registered when the object goes.
class iMeshComponent final : public engine::Component {
 public:
  static void describe(engine::Describe<iMeshComponent>&) {}

 protected:
  void start() override;
  void onDestroy() override;

 private:
  engine::Handle<engine::CullingService> service_;
  std::vector<engine::Handle<engine::Renderer>> registered_;
};

// Pressing J merges every visible mesh under the object into the object's own
// mesh (world space, with a matching mesh collider), hides the merged holders
// and puts the object at the origin.
class MechCombinerTest final : public engine::Component {
 public:
  void Combine();

  static void describe(engine::Describe<MechCombinerTest>& d);

 protected:
  void update() override;
};

// A load test: keeps cubesCount copies of testobject in a 10 × 10 × 10 grid of
// 2 m steps under pool, adding or removing (newest first) within one frame.
class InstanciatingTest final : public engine::Component {
 public:
  engine::Handle<engine::GameObject> testobject;
  engine::Handle<engine::GameObject> pool;  // the copies' parent; this object once started
  int cubesK = 1;                           // target in thousands
  int cubesCount = 0;  // target; a multiple of 1000 (0 too) follows cubesK × 1000, a negative one counts as 0
  std::vector<engine::Handle<engine::GameObject>> coubs;  // live copies, oldest first
  bool isCulled = true;  // register the copies with the culling service

  static constexpr int kGrid = 10;        // copies along each axis before the grid repeats
  static constexpr float kSpacing = 2;    // metres between neighbours

  // Where copy n stands: the grid repeats every kGrid³ copies.
  static engine::Vector3 gridPosition(int n);

  static void describe(engine::Describe<InstanciatingTest>& d);

 protected:
  void start() override;
  void update() override;

 private:
  void removeNewest(engine::CullingService* service);
  void addCopy(engine::CullingService* service);
};

// Plays the animator state animationName when the object starts.
class playanimation final : public engine::Component {
 public:
  std::string animationName;
  engine::Handle<engine::Animator> anim;  // the animator on this object, taken at start

  static void describe(engine::Describe<playanimation>& d);

 protected:
  void start() override;
};

}  // namespace amble
