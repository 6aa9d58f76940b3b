#pragma once
// The head-mounted viewer layer: a phone in a cardboard viewer. Loading the
// device and enabling the layer switches the renderer to side-by-side stereo
// with lens distortion and lets the head pose turn the main camera.
//
//   auto& xr = world.addModule<XRSettings>(world);   // after the RenderModule
//   xr.loadDeviceByName("cardboard");
//   xr.setEnabled(true);
//   xr.setEyeTextureResolutionScale(0.5f);
//
// The head pose comes from the input facility (gyroscope, or the mouse on a
// desktop) through headPose(). It is applied in the input phase, so modules
// that feed it should be added before this one.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/handle.h"
#include "platform/core/result.h"
#include "platform/core/world.h"
#include "platform/math/math.h"

namespace engine {

class Camera;
class RenderModule;

// The optics of one viewer model.
struct LensProfile {
  std::string name;
  float fieldOfView = 90;         // degrees, vertical, per eye
  float lensSeparation = 0.064f;  // metres between the lens centres, used as the eye separation
  float k1 = 0.34f;               // radial distortion r' = r (1 + k1 r² + k2 r⁴)
  float k2 = 0.55f;
};

// Built in: "cardboard-v1", "cardboard-v2" (the default).
std::span<const LensProfile> lensProfiles();
const LensProfile* findLensProfile(std::string_view name);

// The head's orientation relative to where tracking began.
class HeadPoseSource {
 public:
  void setRotation(Quaternion q);
  Quaternion rotation() const { return rotation_; }
  uint64_t updates() const { return updates_; }  // how many poses have arrived

 private:
  Quaternion rotation_{1, 0, 0, 0};
  uint64_t updates_ = 0;
};

class XRSettings final : public WorldModule {
 public:
  explicit XRSettings(World& world);

  // "cardboard"; "" or "none" unloads (and disables the layer).
  Status loadDeviceByName(std::string_view name);
  const std::string& loadedDeviceName() const { return device_; }

  // Stereo display and head tracking. Needs a loaded device.
  Status setEnabled(bool on);
  bool enabled() const { return enabled_; }

  // Eye image size in pixels; in flat mode, the screen.
  int eyeTextureWidth() const;
  int eyeTextureHeight() const;
  float eyeTextureResolutionScale() const { return resolutionScale_; }
  void setEyeTextureResolutionScale(float scale);  // clamped to [0.1, 2]
  // 1 keeps the lens's field of view; 2 halves its tangent (a closer look).
  float fieldOfViewZoom() const { return zoom_; }
  void setFieldOfViewZoom(float zoom);  // clamped to [0.1, 10]
  float eyeFieldOfView() const;  // degrees, vertical

  Status setLensProfile(std::string_view name);
  const LensProfile& lensProfile() const { return profile_; }

  // While the layer is enabled the main camera takes the head pose as its local
  // rotation, unless its automatic tracking is disabled here.
  void disableAutoCameraTracking(Camera& camera, bool disabled);
  bool tracksCamera(const Camera& camera) const;
  // Flat-screen play with head tracking: the main camera takes the head pose
  // (the gyroscope or its mouse stand-in) without stereo.
  void setFlatHeadTracking(bool on) { flatTracking_ = on; }
  bool flatHeadTracking() const { return flatTracking_; }
  HeadPoseSource& headPose() { return pose_; }

  void setTargetFrameRate(int fps);  // -1: unlimited
  int targetFrameRate() const { return targetFrameRate_; }
  void setVSyncCount(int count);  // 0: off
  int vSyncCount() const { return vSyncCount_; }

  void input(World& world) override;

 private:
  RenderModule* renderer() const;
  void sync();

  World& world_;
  std::string device_;
  bool enabled_ = false;
  bool flatTracking_ = false;
  float resolutionScale_ = 1;
  float zoom_ = 1;
  LensProfile profile_;
  HeadPoseSource pose_;
  std::vector<Handle<Camera>> untracked_;
  int targetFrameRate_ = -1;
  int vSyncCount_ = 1;
};

}  // namespace engine
