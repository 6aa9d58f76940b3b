#pragma once
// Geometry for many objects at once, done on the job workers and waited for
// within the frame: every agent's distance and facing relative to the player
// and the camera (read by the animation culling and the street events), and
// the camera distance of every CheckDistanceObject.
#include <algorithm>
#include <cmath>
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
  void operator()(std::size_t begin, std::size_t end) const {
    const engine::Vector3* in = objPositions.data();
    float* outDistance = distance.data();
    float* outCamera = cameraDot.data();
    float* outPlayer = PlayerDot.data();
#pragma GCC ivdep
    for (std::size_t i = begin; i < end; ++i) {
      const engine::Vector3 p = in[i];
      const engine::Vector3 toPlayer = playerPosition - p;
      const engine::Vector3 toCamera = cameraPosition - p;
      const float playerLength = std::sqrt(dot(toPlayer, toPlayer));
      const float cameraLength = std::sqrt(dot(toCamera, toCamera));
      outDistance[i] = playerLength;
      // A zero offset (the player's own entry, an agent standing at the
      // camera) has no direction: its dot comes out 0, never behind anything.
      outCamera[i] = dot(toCamera, cameraRotation) / std::max(cameraLength, kNoLength);
      outPlayer[i] = dot(toPlayer, playerRotation) / std::max(playerLength, kNoLength);
    }
  }

 private:
  static constexpr float kNoLength = 1e-30f;  // metres; shorter offsets have no direction
  // Written out so the loop needs nothing but this header to vectorise.
  static float dot(engine::Vector3 a, engine::Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
};

// Fills every agent's playerRelative each frame. Without a player or a main
// camera the values stay as they were.
class PlayerPostitionRelativeSystem final : public engine::Component {
 public:
  GetPlayerRelativeJob job;  // refilled every frame

  static constexpr std::size_t kBatch = 50;

 protected:
  void update() override;
};

struct CalculateDistanceJob {
  engine::Vector3 mCamPosition{0};
  std::span<const engine::Vector3> objsPosition;
  std::span<float> distances;

  void operator()(std::size_t begin, std::size_t end) const {
    const engine::Vector3* in = objsPosition.data();
    float* out = distances.data();
#pragma GCC ivdep
    for (std::size_t i = begin; i < end; ++i) {
      const engine::Vector3 d = in[i] - mCamPosition;
      out[i] = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }
  }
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
