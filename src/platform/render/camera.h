#pragma once
// Cameras. The camera looks along its object's forward axis (+z) with up +y.
//
// Coordinates: viewport points run from (0, 0) at the bottom left of the
// camera's rectangle to (1, 1) at its top right; their z is the distance in
// metres in front of the camera (negative behind it). Screen points are pixels
// of the camera's target, from the bottom left, and carry the same z.
// In stereo (see RenderModule::setStereo) cameras that draw to the screen use
// the eye's field of view and the eye image as their pixel rectangle.
#include <cstdint>
#include <vector>

#include "platform/core/reflect.h"
#include "platform/render/texture.h"

namespace engine {

struct Ray {
  Vector3 origin{0};
  Vector3 direction{0, 0, 1};  // unit length
  Vector3 point(float distance) const { return origin + direction * distance; }
};

enum class CameraClearFlags { skybox, solidColor, depth, nothing };

struct PixelRect {
  float x = 0, y = 0, width = 0, height = 0;
};

class Camera final : public Component {
 public:
  float fieldOfView = 60;     // degrees, vertical
  float nearClipPlane = 0.3f; // metres
  float farClipPlane = 1000;  // metres
  Vector4 rect{0, 0, 1, 1};   // part of the target: x, y, width, height as fractions
  float depth = 0;            // cameras draw in increasing depth
  CameraClearFlags clearFlags = CameraClearFlags::skybox;
  Color backgroundColor{0.19f, 0.3f, 0.47f, 1};
  int32_t cullingMask = -1;   // bit n set: draws objects of layer n
  bool orthographic = false;
  float orthographicSize = 5;  // metres, half the view height
  AssetRef<RenderTexture> targetTexture;  // empty: the screen

  ~Camera() override;

  // The first enabled camera tagged "MainCamera" in the current world, or null.
  static Camera* main();
  // As main(), but also finds a camera whose object is still being set up (a
  // scene loading: its component wakes after the one asking). For creation
  // time; main() is the per-frame look-up.
  static Camera* findMain(const World& world);
  // Enabled cameras of the current world in drawing order: cameras with a target
  // texture first, each group by depth (ties keep the order they were enabled in).
  static std::vector<Camera*> allCameras();

  PixelRect pixelRect() const;
  int pixelWidth() const;
  int pixelHeight() const;
  float aspect() const;
  // The vertical field of view used to draw: in stereo the eye's.
  float effectiveFieldOfView() const;
  bool drawsToScreen() const { return !targetTexture.asset; }
  bool seesLayer(int layer) const { return layer >= 0 && layer < 32 && ((uint32_t(cullingMask) >> layer) & 1u); }

  Matrix4 worldToCameraMatrix() const;  // view: +z forward, +y up
  Matrix4 cameraToWorldMatrix() const;
  Matrix4 projectionMatrix() const;     // OpenGL clip space
  Matrix4 viewProjectionMatrix() const { return projectionMatrix() * worldToCameraMatrix(); }

  Vector3 worldToViewportPoint(Vector3 world) const;
  Vector3 viewportToWorldPoint(Vector3 viewport) const;
  Vector3 worldToScreenPoint(Vector3 world) const;
  Vector3 screenToWorldPoint(Vector3 screen) const;
  Vector3 screenToViewportPoint(Vector3 screen) const;
  Vector3 viewportToScreenPoint(Vector3 viewport) const;
  // From the near plane through the point.
  Ray viewportPointToRay(Vector3 viewport) const;
  Ray screenPointToRay(Vector3 screen) const;

  static void describe(Describe<Camera>& d);

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  uint64_t enableOrder_ = 0;
};

// Screen size in pixels: the render module's window, or 1280 × 720 without one.
struct Screen {
  static int width();
  static int height();
};

}  // namespace engine
