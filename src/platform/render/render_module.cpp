#include "platform/render/render_module.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <thread>
#include <unordered_map>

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

// The lights that reach a box most strongly, directional ones first, into
// `out`; returns how many reach it (more than `out` holds when some are left
// out, counted up to 64).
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
  return n;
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

// One item to draw in a view. Items of one look (`look` below kNoLook) that
// share a mesh are drawn as one instanced set, split by `cell` only when more
// lights reach the set than one draw takes.
struct RenderModule::ViewDraw {
  static constexpr uint32_t kNoLook = UINT32_MAX;
  const detail::DrawItem* item;
  uint32_t first = 0, count = 0;  // its own visible instances in Frame::instances, if any
  const Mesh* mesh = nullptr;     // the item's, or a coarser one where it is drawn small
  uint32_t look = kNoLook;
  Color tint;
  std::pair<int, int> cell{0, 0};

  bool sameSet(const ViewDraw& o) const { return look == o.look && mesh == o.mesh && item->subMesh == o.item->subMesh; }
  // The item to hand the device: the item itself, or a copy with the coarser mesh.
  const detail::DrawItem& drawn(detail::DrawItem& scratch) const {
    if (mesh == item->mesh) return *item;
    scratch = *item;
    scratch.mesh = mesh;
    return scratch;
  }
};

// What one frame draws, gathered once for all cameras.
struct RenderModule::Frame {
  std::vector<Renderer*> renderers;
  std::vector<Camera*> cameras;  // targets first, then by depth
  std::vector<CullingService*> services;
  std::vector<FrameLight> lights;
  std::vector<LightBeam*> beams;
  // Gathered when a view first needs them: a renderer every camera culls costs
  // its culling test only. renderers[i] draws items[first, second).
  std::vector<detail::DrawItem> items;
  std::vector<std::pair<size_t, size_t>> ranges;
  static constexpr size_t kNotGathered = SIZE_MAX;
  // This view's items, whether blended, and for items that bring their own
  // instances the visible ones: instances[first, first + count).
  struct Pick {
    size_t item;
    bool blended;
    uint32_t first = 0, count = 0;
  };
  std::vector<Pick> picked;
  // Per view, reused.
  std::vector<detail::GpuInstance> instances;
  std::vector<ViewDraw> opaque, blended;
  std::vector<detail::GpuInstance> batch;  // the copies of one instanced draw of many renderers
  detail::DrawItem scratch;                // an item drawn with a coarser mesh
  // Instancing materials that draw alike share a look; each material's look and colour.
  std::vector<const Material*> looks;
  std::unordered_map<const Material*, std::pair<uint32_t, Color>> lookOf;
  // This view's eye and its pixels per unit of size at a distance of one.
  Vector3 eye{0};
  float pixelScale = 0;
};

void RenderModule::drawNow(World& world) {
  forceDraw_ = true;
  render(world);
}

void RenderModule::render(World& world) {
  stats_ = {};
  Frame frame;
  gather(world, frame);
  bool draw = forceDraw_ || ++framesSinceDrawn_ >= drawEvery_;
  forceDraw_ = false;
  if (draw) framesSinceDrawn_ = 0;
  lastFrameDrawn_ = draw;
  detail::GlDevice* device = draw ? device_.get() : nullptr;
  if (device) device->beginFrame(screenWidth(), screenHeight(), stereo_);
  for (Camera* cam : frame.cameras) {
    ++stats_.cameras;
    std::vector<const CullingService*> cullers = cullFor(*cam, frame);
    bool stereo = stereo_.enabled && cam->drawsToScreen();
    for (int eye = 0; eye < (stereo ? 2 : 1); ++eye) {
      ++stats_.views;
      detail::ViewState view = viewOf(*cam, stereo ? eye : -1);
      Frustum frustum = Frustum::fromMatrix(view.viewProj);
      frame.eye = view.eye;
      frame.pixelScale = view.proj[1][1] * 0.5f * (stereo ? float(stereo_.eyeHeight) : cam->pixelRect().height);
      collectDraws(*cam, frustum, cullers, frame);
      if (device) drawView(world, *cam, stereo ? eye : -1, view, frustum, frame);
    }
  }
  if (device && !overlays_.empty()) drawScreens(world);
  if (device) {
    device->composeFrame(stereo_);
    for (RenderOverlay* o : overlays_) o->drawFinal(world);
    device->presentFrame(*window_);
    stats_.drawCalls = device->drawCalls();
    stats_.instancesDrawn = device->instancesDrawn();
    pace();
  } else if (!device_) {
    window_->swap();
  }
}

void RenderModule::gather(World& world, Frame& f) {
  f.renderers = ofWorld(detail::liveRenderers(), world);
  f.cameras = ofWorld(detail::liveCameras(), world);
  std::stable_sort(f.cameras.begin(), f.cameras.end(), [](const Camera* a, const Camera* b) {
    if (a->drawsToScreen() != b->drawsToScreen()) return !a->drawsToScreen();
    return a->depth < b->depth;
  });
  for (CullingService* s : ofWorld(detail::liveServices(), world)) {
    if (s->isActiveAndEnabled()) f.services.push_back(s);
  }
  for (Light* l : ofWorld(detail::liveLights(), world)) f.lights.push_back(frameLight(*l));
  stats_.lightsUsed = int(f.lights.size());
  f.beams = ofWorld(detail::liveBeams(), world);
  f.ranges.assign(f.renderers.size(), {Frame::kNotGathered, 0});
  for (Renderer* r : f.renderers) r->visible_ = false;
}

std::vector<const CullingService*> RenderModule::cullFor(const Camera& cam, const Frame& f) {
  std::vector<const CullingService*> cullers;
  for (CullingService* s : f.services) {
    if (!s->hasCamera(cam)) continue;
    stats_.culledByService += int(s->rendererCount() - s->cull(cam));
    cullers.push_back(s);
  }
  return cullers;
}

detail::ViewState RenderModule::viewOf(const Camera& cam, int eye) const {
  detail::ViewState view;
  Matrix4 toWorld = cam.cameraToWorldMatrix();
  if (eye >= 0) toWorld = glm::translate(toWorld, Vector3((eye == 0 ? -0.5f : 0.5f) * stereo_.eyeSeparation, 0, 0));
  view.view = glm::inverse(toWorld);
  view.proj = cam.projectionMatrix();
  view.viewProj = view.proj * view.view;
  view.eye = Vector3(toWorld[3]);
  view.ambient = settings_.ambientLight;
  return view;
}

void RenderModule::collectDraws(const Camera& cam, const Frustum& frustum,
                                const std::vector<const CullingService*>& cullers, Frame& f) {
  f.picked.clear();
  f.instances.clear();
  for (size_t i = 0; i < f.renderers.size(); ++i) {
    Renderer* r = f.renderers[i];
    if (!cam.seesLayer(r->gameObject().layer)) continue;
    if (const CullingService* s = r->cullService_.get()) {
      if (std::find(cullers.begin(), cullers.end(), s) != cullers.end() && !s->keeps(*r)) continue;
    }
    auto& range = f.ranges[i];
    if (range.first == Frame::kNotGathered) {
      range.first = f.items.size();
      r->gatherDraws(f.items);
      range.second = f.items.size();
    }
    bool drawn = false;
    for (size_t k = range.first; k < range.second; ++k) {
      const detail::DrawItem& it = f.items[k];
      if (!frustum.intersects(it.bounds)) continue;
      Frame::Pick pick{k, it.material && it.material->shader().blend != BlendMode::opaque};
      if (!it.instances.empty() && !(pick.count = visibleInstances(it, frustum, f.instances, pick.first))) continue;
      drawn = true;
      f.picked.push_back(pick);
    }
    if (drawn) {
      r->visible_ = true;
      ++stats_.renderersDrawn;
    }
  }
  // Items gathered above may have moved the earlier ones: point at them now.
  f.opaque.clear();
  f.blended.clear();
  for (const Frame::Pick& p : f.picked) {
    ViewDraw d{&f.items[p.item], p.first, p.count, f.items[p.item].mesh};
    if (p.blended) {
      f.blended.push_back(d);
      continue;
    }
    lookUp(d, f);
    if (const Mesh* coarse = coarsePrimitive(d.mesh); coarse && d.count == 0 && drawnSmall(d.item->bounds, f)) {
      d.mesh = coarse;
    }
    f.opaque.push_back(d);
  }
}

uint32_t RenderModule::visibleInstances(const detail::DrawItem& it, const Frustum& frustum,
                                        std::vector<detail::GpuInstance>& out, uint32_t& first) {
  first = uint32_t(out.size());
  const Color tint = it.material ? it.material->color() : Color{};
  const Bounds local = it.mesh->bounds();
  for (const Matrix4& placement : it.instances) {
    const Matrix4 m = it.model * placement;
    if (frustum.intersects(local.transformed(m))) out.push_back({m, tint});
  }
  return uint32_t(out.size()) - first;
}

namespace {

// Items of one look that share a mesh and one of these cells are drawn
// together when more lights reach the whole set than a draw takes; the cell
// keeps the lights picked for each part local.
constexpr float kBatchCell = 24;  // metres

std::pair<int, int> cellOf(const detail::DrawItem& it) {
  return {int(std::floor(it.bounds.center.x / kBatchCell)), int(std::floor(it.bounds.center.z / kBatchCell))};
}

}  // namespace

bool RenderModule::drawnSmall(const Bounds& b, const Frame& f) {
  const float radius = glm::length(b.extents);
  const float distance = glm::length(b.center - f.eye) - radius;
  return distance > 0 && radius * f.pixelScale <= 14.f * distance;
}

void RenderModule::lookUp(ViewDraw& d, Frame& f) {
  const Material* m = d.item->material;
  if (!m || !m->enableInstancing || !d.item->instances.empty()) return;
  auto [at, added] = f.lookOf.try_emplace(m);
  if (added) {
    auto alike = std::find_if(f.looks.begin(), f.looks.end(), [&](const Material* l) { return l->drawsAlike(*m); });
    at->second = {uint32_t(alike - f.looks.begin()), m->color()};
    if (alike == f.looks.end()) f.looks.push_back(m);
  }
  d.look = at->second.first;
  d.tint = at->second.second;
  d.cell = cellOf(*d.item);
}

void RenderModule::drawView(World& world, const Camera& cam, int eye, const detail::ViewState& view,
                            const Frustum& frustum, Frame& f) {
  detail::TargetKind target = detail::TargetKind::frame;
  if (!cam.drawsToScreen()) {
    target = detail::TargetKind::texture;
  } else if (eye >= 0) {
    target = eye == 0 ? detail::TargetKind::leftEye : detail::TargetKind::rightEye;
  }
  device_->bindTarget(target, cam.targetTexture.get(), cam.pixelRect());
  device_->clear(cam.clearFlags, cam.backgroundColor);
  drawOpaque(view, f);
  if (cam.clearFlags == CameraClearFlags::skybox && settings_.skybox) device_->drawSky(*settings_.skybox, view);
  drawBlended(view, f);
  drawBeams(cam, view, frustum, f);
  for (RenderOverlay* o : overlays_) o->drawView(world, cam, view.viewProj, view.eye);
  const ComfortVignette* vignette = cam.getComponent<ComfortVignette>();
  if (vignette && vignette->isActiveAndEnabled() && vignette->strength() > 0.f) {
    device_->drawVignette(vignette->coverage, vignette->feather, vignette->strength());
  }
}

void RenderModule::drawOpaque(const detail::ViewState& view, Frame& f) {
  // Fewer state changes: group by look, mesh, sub-mesh and cell, so that each
  // instanced set is one run, and the rest by material and mesh.
  std::sort(f.opaque.begin(), f.opaque.end(), [](const ViewDraw& a, const ViewDraw& b) {
    if (a.look != b.look) return a.look < b.look;
    const detail::DrawItem &x = *a.item, &y = *b.item;
    if (a.look == ViewDraw::kNoLook && x.material != y.material) return std::less<>()(x.material, y.material);
    if (a.mesh->id() != b.mesh->id()) return a.mesh->id() < b.mesh->id();
    if (x.subMesh != y.subMesh) return x.subMesh < y.subMesh;
    return a.cell < b.cell;
  });
  std::array<detail::GpuLight, detail::kMaxLightsPerDraw> picked;
  auto lightsFor = [&](const Bounds& b, size_t& reaching) {
    reaching = pickLights(b, f.lights, picked);
    return std::span(picked.data(), std::min(reaching, picked.size()));
  };
  size_t reaching = 0;
  for (size_t i = 0; i < f.opaque.size();) {
    const ViewDraw& first = f.opaque[i];
    size_t end = i + 1;
    if (first.look != ViewDraw::kNoLook) {
      while (end < f.opaque.size() && first.sameSet(f.opaque[end])) ++end;
    }
    if (end - i == 1) {
      auto own = std::span(f.instances).subspan(first.first, first.count);
      device_->draw(first.drawn(f.scratch), own, view, lightsFor(first.item->bounds, reaching));
      i = end;
      continue;
    }
    // Many renderers of one look and mesh: one instanced draw, or one per cell
    // when more lights reach them than a draw takes.
    Bounds all = first.item->bounds;
    for (size_t k = i + 1; k < end; ++k) all.encapsulate(f.opaque[k].item->bounds);
    auto lights = lightsFor(all, reaching);
    if (reaching <= detail::kMaxLightsPerDraw) {
      drawSet(i, end, view, lights, f);
    } else {
      for (size_t a = i; a < end;) {
        size_t b = a + 1;
        Bounds cell = f.opaque[a].item->bounds;
        for (; b < end && f.opaque[b].cell == f.opaque[a].cell; ++b) cell.encapsulate(f.opaque[b].item->bounds);
        drawSet(a, b, view, lightsFor(cell, reaching), f);
        a = b;
      }
    }
    i = end;
  }
}

void RenderModule::drawSet(size_t begin, size_t end, const detail::ViewState& view,
                           std::span<const detail::GpuLight> lights, Frame& f) {
  const ViewDraw& first = f.opaque[begin];
  if (end - begin == 1) {
    device_->draw(first.drawn(f.scratch), {}, view, lights);
    return;
  }
  f.batch.clear();
  for (size_t k = begin; k < end; ++k) f.batch.push_back({f.opaque[k].item->model, f.opaque[k].tint});
  device_->draw(first.drawn(f.scratch), f.batch, view, lights);
}

void RenderModule::drawBlended(const detail::ViewState& view, Frame& f) {
  // Back to front.
  std::sort(f.blended.begin(), f.blended.end(), [&](const ViewDraw& a, const ViewDraw& b) {
    int qa = a.item->material->renderQueue(), qb = b.item->material->renderQueue();
    if (qa != qb) return qa < qb;
    const Vector3 ca = a.item->bounds.center - view.eye, cb = b.item->bounds.center - view.eye;
    return glm::dot(ca, ca) > glm::dot(cb, cb);
  });
  for (const ViewDraw& d : f.blended) device_->draw(*d.item, std::span(f.instances).subspan(d.first, d.count), view, {});
}

void RenderModule::drawBeams(const Camera& cam, const detail::ViewState& view, const Frustum& frustum,
                             const Frame& f) {
  static const Bounds unitCone{{0, 0, 0.5f}, {1, 1, 0.5f}};
  for (const LightBeam* b : f.beams) {
    if (!cam.seesLayer(b->gameObject().layer)) continue;
    Matrix4 m = b->coneMatrix();
    if (!frustum.intersects(unitCone.transformed(m))) continue;
    device_->drawBeam(m, b->color, b->intensity, view);
  }
}

void RenderModule::drawScreens(World& world) {
  // Screen images: the frame, or each eye image before distortion.
  if (stereo_.enabled) {
    // Each eye image is its own screen for the interface.
    PixelRect eyeRect{0, 0, float(stereo_.eyeWidth), float(stereo_.eyeHeight)};
    for (auto eye : {detail::TargetKind::leftEye, detail::TargetKind::rightEye}) {
      device_->bindTarget(eye, nullptr, eyeRect);
      for (RenderOverlay* o : overlays_) o->drawScreen(world);
    }
  } else {
    device_->bindTarget(detail::TargetKind::frame, nullptr, {0, 0, float(screenWidth()), float(screenHeight())});
    for (RenderOverlay* o : overlays_) o->drawScreen(world);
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
