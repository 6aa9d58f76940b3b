#pragma once
#ifndef AMBLE_BUILDING_PLATFORM_RENDER
#error "platform/render/gl_device.h is internal to platform_render: include its public headers"
#endif
// The GL side of the renderer: programs, GPU copies of meshes and textures,
// the frame and eye targets, and the passes. Private to platform_render.
#include <memory>
#include <span>
#include <unordered_map>

#include "platform/core/result.h"
#include "platform/render/camera.h"
#include "platform/render/live.h"
#include "platform/render/material.h"
#include "platform/render/render_module.h"

namespace engine {
class Window;
}

namespace engine::detail {

// One light as the lit shader reads it.
struct GpuLight {
  Vector4 posType;   // xyz position, w: 0 directional, 1 point, 2 spot
  Vector4 dirRange;  // xyz forward, w range
  Vector4 color;     // rgb colour × intensity
  Vector4 spot;      // x cos(outer half angle), y cos(inner half angle)
};
inline constexpr int kMaxLightsPerDraw = 8;

struct ViewState {
  Matrix4 view{1.f}, proj{1.f}, viewProj{1.f};
  Vector3 eye{0};
  Color ambient;
};

enum class TargetKind { frame, leftEye, rightEye, texture };

class GlDevice {
 public:
  static Result<std::unique_ptr<GlDevice>> create();
  ~GlDevice();
  GlDevice(const GlDevice&) = delete;
  GlDevice& operator=(const GlDevice&) = delete;

  void beginFrame(int width, int height, const StereoSettings& stereo);
  // Distortion (in stereo), then the frame to the window and swap.
  void endFrame(Window& window, const StereoSettings& stereo) {
    composeFrame(stereo);
    presentFrame(window);
  }
  // The final frame in its target (after distortion in stereo), still bound for drawing.
  void composeFrame(const StereoSettings& stereo);
  // The final frame to the window, and swap.
  void presentFrame(Window& window);

  void bindTarget(TargetKind kind, const RenderTexture* texture, const PixelRect& viewport);
  void clear(CameraClearFlags flags, Color background);
  // With no instances: once at item.model in the material's colour. With
  // instances: once per instance, at its placement, in its colour.
  void draw(const DrawItem& item, std::span<const GpuInstance> instances, const ViewState& view,
            std::span<const GpuLight> lights);
  void drawSky(const Material& sky, const ViewState& view);
  void drawBeam(const Matrix4& model, Color color, float intensity, const ViewState& view);
  void drawVignette(float coverage, float feather, float strength);

  Result<Image> readFrame() const;
  Result<Image> readTexture(const RenderTexture& texture) const;
  int drawCalls() const { return drawCalls_; }
  int instancesDrawn() const { return instancesDrawn_; }

 private:
  struct Impl;
  explicit GlDevice(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  int drawCalls_ = 0;
  int instancesDrawn_ = 0;
};

}  // namespace engine::detail
