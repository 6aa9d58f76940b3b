#pragma once
// The renderer, stepped in the world's rendering phase. For each enabled
// camera (cameras with a target texture first, then by depth) it culls, draws
// the opaque renderers lit, the sky, blended renderers and light beams, and the
// camera's comfort vignette, into the camera's target or the window.
//
// On a headless window it does the bookkeeping only (cameras, culling,
// visibility, statistics), so everything but the pixels can be tested anywhere.
// The window must outlive the module (destroy the world first).
#include <filesystem>
#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "platform/core/world.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/texture.h"

namespace engine {

class Window;
class Camera;
class CullingService;
struct Frustum;
namespace detail {
class GlDevice;
struct ViewState;
struct DrawItem;
struct GpuInstance;
struct GpuLight;
}

// Scene-wide lighting.
struct RenderSettings {
  Color ambientLight{0.9f, 0.9f, 0.9f, 1};  // added to every lit surface
  std::shared_ptr<Material> skybox;          // "Skybox" material; none: cameras clear to their background
};

// Side-by-side stereo for a head-mounted viewer: each eye is drawn into an eye
// texture of eyeWidth × eyeHeight pixels and put on its half of the window
// through a barrel distortion that the viewer's lenses undo.
struct StereoSettings {
  bool enabled = false;
  int eyeWidth = 640;  // pixels per eye texture
  int eyeHeight = 720;
  float fieldOfView = 80;      // degrees, vertical, per eye
  float eyeSeparation = 0.064f;  // metres between the eye cameras
  float k1 = 0.34f;  // radial distortion r' = r (1 + k1 r² + k2 r⁴)
  float k2 = 0.55f;
};

struct FrameStats {
  int cameras = 0;          // cameras drawn this frame
  int views = 0;            // eye views and mono views drawn
  int renderersDrawn = 0;   // renderer × view pairs drawn
  int culledByService = 0;  // renderer × camera pairs the culling service dropped
  int drawCalls = 0;        // GL draws (0 when headless)
  int instancesDrawn = 0;   // copies drawn by instanced draws (0 when headless)
  int lightsUsed = 0;       // enabled lights seen this frame
};

// Drawing that other facilities add to each frame (the user interface), called
// with GL state bound for each step: a camera view after its 3D passes (once
// per eye in stereo), each screen image after all cameras (the frame, or each
// eye image before distortion), and the final frame just before it is shown.
class RenderOverlay {
 public:
  virtual ~RenderOverlay() = default;
  virtual void drawView(World&, const Camera&, const Matrix4& /*viewProj*/, Vector3 /*eye*/) {}
  virtual void drawScreen(World&) {}
  virtual void drawFinal(World&) {}
};

class RenderModule final : public WorldModule {
 public:
  // Renders into `window`: real drawing when it has graphics, books otherwise.
  explicit RenderModule(Window& window);
  // Headless, with a screen of the given size.
  explicit RenderModule(int width = 1280, int height = 720);
  ~RenderModule() override;

  void render(World& world) override;

  RenderSettings& settings() { return settings_; }
  const RenderSettings& settings() const { return settings_; }
  Window& window() { return *window_; }
  bool hasGraphics() const { return device_ != nullptr; }
  int screenWidth() const;
  int screenHeight() const;

  void setStereo(const StereoSettings& stereo) { stereo_ = stereo; }
  const StereoSettings& stereo() const { return stereo_; }

  // 0: no vertical sync; 1 or more: wait for the refresh.
  void setVSyncCount(int count);
  int vSyncCount() const { return vSyncCount_; }
  // Frames per second the module paces itself to when vertical sync is off; -1: unlimited.
  void setTargetFrameRate(int fps) { targetFrameRate_ = fps; }
  int targetFrameRate() const { return targetFrameRate_; }

  const FrameStats& stats() const { return stats_; }

  // Draw only every nth frame (window runs of long test scenarios); the frames
  // between are gathered and culled as usual, only not drawn or shown.
  void setDrawEvery(int n) { drawEvery_ = n < 1 ? 1 : n; }
  bool lastFrameDrawn() const { return lastFrameDrawn_; }
  // Draws the world as it is now, whatever the frame count says.
  void drawNow(World& world);

  // Overlays draw in the order they were added; remove one before it goes away.
  void addOverlay(RenderOverlay& overlay) { overlays_.push_back(&overlay); }
  void removeOverlay(RenderOverlay& overlay) { std::erase(overlays_, &overlay); }

  // The last frame as drawn (after stereo distortion), or a render texture's pixels.
  Result<Image> readPixels() const;
  Result<Image> readPixels(const RenderTexture& texture) const;
  // Writes the last frame to a PNG file.
  Status screenshot(const std::filesystem::path& file) const;

 private:
  // The passes of a frame, in order.
  struct Frame;
  struct ViewDraw;
  void gather(World& world, Frame& f);
  std::vector<const CullingService*> cullFor(const Camera& cam, const Frame& f);
  detail::ViewState viewOf(const Camera& cam, int eye) const;  // eye: -1 mono, 0 left, 1 right
  void collectDraws(const Camera& cam, const Frustum& frustum, const std::vector<const CullingService*>& cullers,
                    Frame& f);
  void drawView(World& world, const Camera& cam, int eye, const detail::ViewState& view, const Frustum& frustum,
                Frame& f);
  static uint32_t visibleInstances(const detail::DrawItem& it, const Frustum& frustum,
                                   std::vector<detail::GpuInstance>& out, uint32_t& first);
  static void lookUp(ViewDraw& d, Frame& f);
  // Whether a box is drawn so small in this view that a coarser mesh looks the same.
  static bool drawnSmall(const Bounds& b, const Frame& f);
  void drawOpaque(const detail::ViewState& view, Frame& f);
  // Draws opaque[begin, end), one look and mesh, as one instanced draw.
  void drawSet(size_t begin, size_t end, const detail::ViewState& view, std::span<const detail::GpuLight> lights,
               Frame& f);
  void drawBlended(const detail::ViewState& view, Frame& f);
  void drawBeams(const Camera& cam, const detail::ViewState& view, const Frustum& frustum, const Frame& f);
  void drawScreens(World& world);
  void pace();
  std::vector<RenderOverlay*> overlays_;

  std::unique_ptr<Window> ownedWindow_;
  Window* window_;
  std::unique_ptr<detail::GlDevice> device_;
  RenderSettings settings_;
  StereoSettings stereo_;
  FrameStats stats_;
  int vSyncCount_ = 1;
  int targetFrameRate_ = -1;
  double nextFrameAt_ = 0;
  bool framed_ = false;
  int drawEvery_ = 1;
  int framesSinceDrawn_ = 0;
  bool forceDraw_ = false;
  bool lastFrameDrawn_ = true;
};

}  // namespace engine
