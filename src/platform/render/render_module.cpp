#include "platform/render/render_module.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/trigonometric.hpp>

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/render/camera.h"
#include "platform/render/culling.h"
#include "platform/render/gl_device.h"
#include "platform/render/light.h"
#include "platform/render/live.h"
#include "platform/render/renderer.h"
#include "platform/render/vignette.h"
#include "platform/window/window.h"

namespace engine {

namespace {

struct FrameLight {
  detail::GpuLight gpu;
  bool directional = false;
  Vector3 position{0};
  float range = 0;
  float intensity = 0;
};

FrameLight frameLight(const Light& l) {
  FrameLight f;
  f.directional = l.type == LightType::directional;
  f.position = l.transform().position();
  f.range = std::max(l.range, 1e-3f);
  f.intensity = l.intensity;
  Vector3 fwd = l.transform().forward();
  float type = f.directional ? 0.f : (l.type == LightType::spot ? 2.f : 1.f);  // area lights shine as points
  float half = glm::radians(std::clamp(l.spotAngle, 0.1f, 179.f) * 0.5f);
  f.gpu.posType = Vector4(f.position, type);
  f.gpu.dirRange = Vector4(fwd, f.range);
  f.gpu.color = Vector4(l.color.r * l.intensity, l.color.g * l.intensity, l.color.b * l.intensity, 1.f);
  f.gpu.spot = Vector4(std::cos(half), std::cos(half * 0.8f), 0, 0);
  return f;
}

// The lights that reach a box most strongly, directional ones first.
size_t pickLights(const Bounds& b, const std::vector<FrameLight>& lights,
                  std::array<detail::GpuLight, detail::kMaxLightsPerDraw>& out) {
  std::array<std::pair<float, const FrameLight*>, 64> scored;
  size_t n = 0;
  for (const FrameLight& l : lights) {
    float score;
    if (l.directional) {
      score = 1e6f + l.intensity;
    } else {
      float sq = b.sqrDistance(l.position);
      if (sq >= l.range * l.range) continue;
      score = l.intensity * (1.f - std::sqrt(sq) / l.range);
    }
    if (n < scored.size()) {
      scored[n++] = {score, &l};
    } else {
      auto weakest = std::min_element(scored.begin(), scored.end(), [](auto& a, auto& c) { return a.first < c.first; });
      if (weakest->first < score) *weakest = {score, &l};
    }
  }
  size_t keep = std::min(n, out.size());
  std::partial_sort(scored.begin(), scored.begin() + std::ptrdiff_t(keep), scored.begin() + std::ptrdiff_t(n),
                    [](auto& a, auto& c) { return a.first > c.first; });
  for (size_t i = 0; i < keep; ++i) out[i] = scored[i].second->gpu;
  return keep;
}

template <class T>
std::vector<T*> ofWorld(const std::vector<T*>& all, const World& w) {
  std::vector<T*> out;
  for (T* t : all) {
    if (&t->world() == &w) out.push_back(t);
  }
  return out;
}

double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

RenderModule::RenderModule(Window& window) : window_(&window) {
  vSyncCount_ = window.swapInterval();
  if (window.hasGraphics()) {
    auto d = detail::GlDevice::create();
    if (d) {
      device_ = std::move(d).value();
    } else {
      log(d.error() + "; keeping the books only");
    }
  }
}

RenderModule::RenderModule(int width, int height)
    : ownedWindow_(std::make_unique<HeadlessWindow>(width, height)), window_(ownedWindow_.get()) {}

RenderModule::~RenderModule() { device_.reset(); }

int RenderModule::screenWidth() const { return window_->width(); }
int RenderModule::screenHeight() const { return window_->height(); }

void RenderModule::setVSyncCount(int count) {
  vSyncCount_ = std::max(0, count);
  if (auto st = window_->setSwapInterval(vSyncCount_); !st) log("renderer: " + st.error());
}

void RenderModule::render(World& world) {
  stats_ = {};
  std::vector<Renderer*> renderers = ofWorld(detail::liveRenderers(), world);
  std::vector<Camera*> cameras = ofWorld(detail::liveCameras(), world);
  std::stable_sort(cameras.begin(), cameras.end(), [](const Camera* a, const Camera* b) {
    if (a->drawsToScreen() != b->drawsToScreen()) return !a->drawsToScreen();
    return a->depth < b->depth;
  });
  std::vector<CullingService*> services;
  for (CullingService* s : ofWorld(detail::liveServices(), world)) {
    if (s->isActiveAndEnabled()) services.push_back(s);
  }
  std::vector<FrameLight> lights;
  for (Light* l : ofWorld(detail::liveLights(), world)) lights.push_back(frameLight(*l));
  stats_.lightsUsed = int(lights.size());
  std::vector<LightBeam*> beams = ofWorld(detail::liveBeams(), world);

  // What every renderer would draw, gathered once for all cameras.
  std::vector<detail::DrawItem> items;
  std::vector<std::pair<size_t, size_t>> ranges;
  ranges.reserve(renderers.size());
  for (Renderer* r : renderers) {
    r->visible_ = false;
    size_t first = items.size();
    r->gatherDraws(items);
    ranges.emplace_back(first, items.size());
  }

  if (device_) device_->beginFrame(screenWidth(), screenHeight(), stereo_);
  std::vector<const detail::DrawItem*> opaque, blended;
  std::array<detail::GpuLight, detail::kMaxLightsPerDraw> picked;
  for (Camera* cam : cameras) {
    ++stats_.cameras;
    std::vector<const CullingService*> cullers;
    for (CullingService* s : services) {
      if (!s->hasCamera(*cam)) continue;
      stats_.culledByService += int(s->rendererCount() - s->cull(*cam));
      cullers.push_back(s);
    }
    bool stereo = stereo_.enabled && cam->drawsToScreen();
    const ComfortVignette* vignette = cam->getComponent<ComfortVignette>();
    for (int eye = 0; eye < (stereo ? 2 : 1); ++eye) {
      ++stats_.views;
      detail::ViewState view;
      Matrix4 toWorld = cam->cameraToWorldMatrix();
      if (stereo) toWorld = glm::translate(toWorld, Vector3((eye == 0 ? -0.5f : 0.5f) * stereo_.eyeSeparation, 0, 0));
      view.view = glm::inverse(toWorld);
      view.proj = cam->projectionMatrix();
      view.viewProj = view.proj * view.view;
      view.eye = Vector3(toWorld[3]);
      view.ambient = settings_.ambientLight;
      Frustum frustum = Frustum::fromMatrix(view.viewProj);

      opaque.clear();
      blended.clear();
      for (size_t i = 0; i < renderers.size(); ++i) {
        Renderer* r = renderers[i];
        if (!cam->seesLayer(r->gameObject().layer)) continue;
        if (const CullingService* s = r->cullService_.get()) {
          if (std::find(cullers.begin(), cullers.end(), s) != cullers.end() && !s->keeps(*r)) continue;
        }
        bool drawn = false;
        for (size_t k = ranges[i].first; k < ranges[i].second; ++k) {
          const detail::DrawItem& it = items[k];
          if (!frustum.intersects(it.bounds)) continue;
          drawn = true;
          bool blend = it.material && it.material->shader().blend != BlendMode::opaque;
          (blend ? blended : opaque).push_back(&it);
        }
        if (drawn) {
          r->visible_ = true;
          ++stats_.renderersDrawn;
        }
      }
      if (!device_) continue;

      detail::TargetKind target = detail::TargetKind::frame;
      if (!cam->drawsToScreen()) {
        target = detail::TargetKind::texture;
      } else if (stereo) {
        target = eye == 0 ? detail::TargetKind::leftEye : detail::TargetKind::rightEye;
      }
      device_->bindTarget(target, cam->targetTexture.get(), cam->pixelRect());
      device_->clear(cam->clearFlags, cam->backgroundColor);

      // Fewer state changes: group by material and mesh.
      std::sort(opaque.begin(), opaque.end(), [](const detail::DrawItem* a, const detail::DrawItem* b) {
        if (a->material != b->material) return std::less<>()(a->material, b->material);
        return a->mesh->id() < b->mesh->id();
      });
      for (const detail::DrawItem* it : opaque) {
        size_t n = pickLights(it->bounds, lights, picked);
        device_->draw(*it, view, std::span(picked.data(), n));
      }
      if (cam->clearFlags == CameraClearFlags::skybox && settings_.skybox) device_->drawSky(*settings_.skybox, view);
      // Blended things from back to front.
      std::sort(blended.begin(), blended.end(), [&](const detail::DrawItem* a, const detail::DrawItem* b) {
        int qa = a->material->renderQueue(), qb = b->material->renderQueue();
        if (qa != qb) return qa < qb;
        return glm::dot(a->bounds.center - view.eye, a->bounds.center - view.eye) >
               glm::dot(b->bounds.center - view.eye, b->bounds.center - view.eye);
      });
      for (const detail::DrawItem* it : blended) device_->draw(*it, view, {});
      for (const LightBeam* b : beams) {
        if (!cam->seesLayer(b->gameObject().layer)) continue;
        Matrix4 m = b->coneMatrix();
        static const Bounds unitCone{{0, 0, 0.5f}, {1, 1, 0.5f}};
        if (!frustum.intersects(unitCone.transformed(m))) continue;
        device_->drawBeam(m, b->color, b->intensity, view);
      }
      for (RenderOverlay* o : overlays_) o->drawView(world, *cam, view.viewProj, view.eye);
      if (vignette && vignette->isActiveAndEnabled() && vignette->strength() > 0.f) {
        device_->drawVignette(vignette->coverage, vignette->feather, vignette->strength());
      }
    }
  }
  if (device_ && !overlays_.empty()) {
    // Screen images: the frame, or each eye image before distortion.
    PixelRect full{0, 0, float(screenWidth()), float(screenHeight())};
    if (stereo_.enabled) {
      // Each eye image is its own screen for the interface.
      PixelRect eyeRect{0, 0, float(stereo_.eyeWidth), float(stereo_.eyeHeight)};
      for (auto eye : {detail::TargetKind::leftEye, detail::TargetKind::rightEye}) {
        device_->bindTarget(eye, nullptr, eyeRect);
        for (RenderOverlay* o : overlays_) o->drawScreen(world);
      }
    } else {
      device_->bindTarget(detail::TargetKind::frame, nullptr, full);
      for (RenderOverlay* o : overlays_) o->drawScreen(world);
    }
  }
  if (device_) {
    device_->composeFrame(stereo_);
    for (RenderOverlay* o : overlays_) o->drawFinal(world);
    device_->presentFrame(*window_);
    stats_.drawCalls = device_->drawCalls();
    pace();
  } else {
    window_->swap();
  }
}

void RenderModule::pace() {
  if (vSyncCount_ > 0 || targetFrameRate_ <= 0) {
    framed_ = false;
    return;
  }
  double interval = 1.0 / targetFrameRate_;
  double now = nowSeconds();
  if (framed_ && now < nextFrameAt_) {
    std::this_thread::sleep_for(std::chrono::duration<double>(nextFrameAt_ - now));
    now = nowSeconds();
  }
  // A frame that ran late starts the next interval from now instead of rushing.
  nextFrameAt_ = framed_ ? std::max(nextFrameAt_ + interval, now) : now + interval;
  framed_ = true;
}

Result<Image> RenderModule::readPixels() const {
  if (!device_) return fail("no pixels: this renderer has no GL context (headless)");
  auto img = device_->readFrame();
  if (!img) return img;
  for (size_t i = 3; i < img->rgba.size(); i += 4) img->rgba[i] = 255;
  return img;
}

Result<Image> RenderModule::readPixels(const RenderTexture& texture) const {
  if (!device_) return fail("no pixels: this renderer has no GL context (headless)");
  return device_->readTexture(texture);
}

Status RenderModule::screenshot(const std::filesystem::path& file) const {
  auto img = readPixels();
  if (!img) return fail("screenshot " + file.string() + ": " + img.error());
  return writePng(file, *img);
}

}  // namespace engine
