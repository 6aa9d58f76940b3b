#pragma once
// Geometry for many objects at once, done on the job workers and waited for
// within the frame: every agent's distance and facing relative to the player
// and the camera (read by the animation culling and the street events), and
// the camera distance of every CheckDistanceObject.
#include <cstddef>
#include <span>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"
#include "platform/math/math.h"

namespace engine {
class Camera;
}

namespace amble {

// Agents' player-relative values. Index i reads only its inputs and writes only
// slot i of the three results, so ranges run in any order on any thread.
struct GetPlayerRelativeJob {
  engine::Vector3 playerPosition{0};
  engine::Vector3 playerRotation{0};  // the player body's forward, unit length
  engine::Vector3 cameraRotation{0};  // the main camera's forward, unit length
  engine::Vector3 cameraPosition{0};
  std::span<const engine::Vector3> objPositions;
  std::span<float> distance;
  std::span<float> cameraDot;  // > 0: behind the camera
  std::span<float> PlayerDot;  // < 0: in front of the player

  // Indices [begin, end): each one reads its position and writes its own slots.
  // Out of line, where it is also built for wider vector units and picks the
  // widest the processor has; every build gives the same bits.
  void operator()(std::size_t begin, std::size_t end) const;
};

// Fills every agent's playerRelative each frame. Without a player or a main
// camera the values stay as they were.
class PlayerPostitionRelativeSystem final : public engine::Component {
 public:
  GetPlayerRelativeJob job;  // refilled every frame: the player and camera; the agents' spans stay empty

  static constexpr std::size_t kBatch = 50;
  // Crowds at least this big go to the job workers. Below it the pass costs
  // less than waking them does on a busy machine (~0.15 ms a frame).
  static constexpr std::size_t kThreadsFrom = 2048;

 protected:
  void update() override;
};

struct CalculateDistanceJob {
  engine::Vector3 mCamPosition{0};
  std::span<const engine::Vector3> objsPosition;
  std::span<float> distances;

  // As GetPlayerRelativeJob's.
  void operator()(std::size_t begin, std::size_t end) const;
};

class CheckDistanceObject;

// The scene's distance service: the camera distance of every registered object.
class DistanceSystem final : public engine::Component {
 public:
  static engine::Handle<engine::Camera> mCam;  // the main camera when the last one was created
  static engine::Handle<DistanceSystem> S;     // the one created last
  std::vector<engine::Handle<CheckDistanceObject>> objects;

  static constexpr std::size_t kBatch = 100;

  // Drops destroyed objects, then writes each remaining one's Distance.
  void CheckDistanceTypeB();

  static void describe(engine::Describe<DistanceSystem>& d);

 protected:
  void awake() override;
  void update() override { CheckDistanceTypeB(); }
};

class CheckDistanceObject final : public engine::Component {
 public:
  float Distance = 0;  // metres to DistanceSystem::mCam, as of the last pass

  static void describe(engine::Describe<CheckDistanceObject>& d);

 protected:
  // Joins DistanceSystem::S; a scene without a live one has nobody to join.
  void start() override;
};

}  // namespace amble
