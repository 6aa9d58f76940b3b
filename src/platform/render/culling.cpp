#include "platform/render/culling.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/render/live.h"
#include "platform/render/renderer.h"

namespace engine {

namespace detail {
std::vector<CullingService*>& liveServices() {
  static std::vector<CullingService*> list;
  return list;
}
}  // namespace detail

// ---- Frustum ----

Frustum Frustum::fromMatrix(const Matrix4& m) {
  auto row = [&](int i) { return Vector4(m[0][i], m[1][i], m[2][i], m[3][i]); };
  Vector4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  Frustum f{{r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2}};
  for (Vector4& p : f.planes) {
    float len = glm::length(Vector3(p));
    if (len > 0) p /= len;
  }
  return f;
}

bool Frustum::intersects(const Bounds& box) const {
  for (const Vector4& p : planes) {
    Vector3 n(p);
    float d = glm::dot(n, box.center) + p.w;
    float r = glm::dot(glm::abs(n), box.extents);
    if (d + r < 0) return false;
  }
  return true;
}

const char* cullDecisionName(CullDecision d) {
  switch (d) {
    case CullDecision::notManaged: return "not managed";
    case CullDecision::visible: return "visible";
    case CullDecision::outsideFrustum: return "outside frustum";
    case CullDecision::tooFar: return "too far";
  }
  return "?";
}

// ---- CullingService ----

CullingService::~CullingService() {
  detail::listRemove(detail::liveServices(), this);
  for (auto& h : entries_) {
    if (Renderer* r = h.get()) {
      r->cullService_.reset();
      r->cullSlot_ = -1;
    }
  }
}

void CullingService::onEnable() { detail::listAdd(detail::liveServices(), this); }
void CullingService::onDisable() { detail::listRemove(detail::liveServices(), this); }

CullingService* CullingService::instance() {
  World* w = World::current();
  for (CullingService* s : detail::liveServices()) {
    if (&s->world() == w) return s;
  }
  return nullptr;
}

void CullingService::addRenderer(Renderer& r) {
  if (r.cullService_.get() == this) return;
  if (CullingService* other = r.cullService_.get()) other->removeRenderer(r);
  r.cullService_ = this;
  r.cullSlot_ = int(entries_.size());
  entries_.emplace_back(&r);
  kept_.push_back(1);
}

void CullingService::addRenderers(std::span<Renderer* const> renderers) {
  for (Renderer* r : renderers) {
    if (r) addRenderer(*r);
  }
}

void CullingService::removeRenderer(Renderer& r) {
  if (r.cullService_.get() != this || r.cullSlot_ < 0) return;
  size_t slot = size_t(r.cullSlot_);
  size_t last = entries_.size() - 1;
  if (slot != last) {
    entries_[slot] = entries_[last];
    kept_[slot] = kept_[last];
    if (Renderer* moved = entries_[slot].get()) moved->cullSlot_ = int(slot);
  }
  entries_.pop_back();
  kept_.pop_back();
  r.cullService_.reset();
  r.cullSlot_ = -1;
}

void CullingService::addCamera(Camera& c) {
  if (!hasCamera(c)) cameras_.emplace_back(&c);
}

void CullingService::removeCamera(Camera& c) {
  Handle<Camera> h(&c);
  std::erase(cameras_, h);
}

bool CullingService::hasRenderer(const Renderer& r) const { return r.cullService_.get() == this; }

bool CullingService::hasCamera(const Camera& c) const {
  std::erase_if(cameras_, [](const Handle<Camera>& h) { return !h.alive(); });
  return std::any_of(cameras_.begin(), cameras_.end(), [&](const Handle<Camera>& h) { return h.get() == &c; });
}

size_t CullingService::cameraCount() const {
  std::erase_if(cameras_, [](const Handle<Camera>& h) { return !h.alive(); });
  return cameras_.size();
}

CullDecision CullingService::decideBounds(const Bounds& b, const Frustum& f, Vector3 eye) const {
  if (maxDistance > 0 && b.sqrDistance(eye) > maxDistance * maxDistance) return CullDecision::tooFar;
  return f.intersects(b) ? CullDecision::visible : CullDecision::outsideFrustum;
}

CullDecision CullingService::decide(const Renderer& r, const Camera& c) const {
  if (!isActiveAndEnabled() || !hasRenderer(r) || !hasCamera(c)) return CullDecision::notManaged;
  return decideBounds(r.bounds(), Frustum::fromMatrix(c.viewProjectionMatrix()), c.transform().position());
}

size_t CullingService::cull(const Camera& c) {
  Frustum f = Frustum::fromMatrix(c.viewProjectionMatrix());
  Vector3 eye = c.transform().position();
  size_t keptCount = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Renderer* r = entries_[i].get();
    bool keep = !r || decideBounds(r->bounds(), f, eye) == CullDecision::visible;
    kept_[i] = keep;
    keptCount += keep;
  }
  return keptCount;
}

bool CullingService::keeps(const Renderer& r) const {
  if (r.cullService_.get() != this || r.cullSlot_ < 0) return true;
  return kept_[size_t(r.cullSlot_)] != 0;
}

void CullingService::describe(Describe<CullingService>& d) { d.field("maxDistance", &CullingService::maxDistance); }

namespace {
const Register<CullingService> registerCulling("CullingService");
}

}  // namespace engine
