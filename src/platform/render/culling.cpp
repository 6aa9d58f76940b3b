#include "platform/render/culling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <glm/geometric.hpp>

#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/jobs/jobs.h"
#include "platform/render/camera.h"
#include "platform/render/live.h"
#include "platform/render/renderer.h"
#include "platform/core/reflect_registry.h"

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

void CullingService::setBox(size_t slot, const Bounds& b) {
  cx_[slot] = b.center.x;
  cy_[slot] = b.center.y;
  cz_[slot] = b.center.z;
  ex_[slot] = b.extents.x;
  ey_[slot] = b.extents.y;
  ez_[slot] = b.extents.z;
}

void CullingService::addRenderer(Renderer& r) {
  if (r.cullService_.get() == this) return;
  if (CullingService* other = r.cullService_.get()) other->removeRenderer(r);
  // From here on this service hears of every move.
  if (!moved_) moved_ = std::make_unique<TransformChangeLog::Reader>(world().transformChanges());
  r.cullService_ = this;
  r.cullSlot_ = int(entries_.size());
  entries_.emplace_back(&r);
  kept_.push_back(1);
  for (auto* v : {&cx_, &cy_, &cz_, &ex_, &ey_, &ez_}) v->push_back(0);
  setBox(entries_.size() - 1, r.bounds());
  if (dynamic_cast<SkinnedMeshRenderer*>(&r)) skinned_.emplace_back(&r);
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
    for (auto* v : {&cx_, &cy_, &cz_, &ex_, &ey_, &ez_}) (*v)[slot] = (*v)[last];
    if (Renderer* moved = entries_[slot].get()) moved->cullSlot_ = int(slot);
  }
  entries_.pop_back();
  kept_.pop_back();
  for (auto* v : {&cx_, &cy_, &cz_, &ex_, &ey_, &ez_}) v->pop_back();
  if (dynamic_cast<SkinnedMeshRenderer*>(&r)) std::erase(skinned_, Handle<Renderer>(&r));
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

void CullingService::refreshObject(GameObject& o) {
  // Most moved objects are bare transforms (bones, groups): nothing to look at.
  if (o.components().size() <= 1) return;
  for (const auto& c : o.components()) {
    auto* r = dynamic_cast<Renderer*>(c.get());
    if (r && r->cullService_.get() == this && r->cullSlot_ >= 0) setBox(size_t(r->cullSlot_), r->bounds());
  }
}

void CullingService::refreshBoxes() {
  if (!moved_) return;
  bool complete = moved_->read([&](Transform& t) { refreshObject(t.gameObject()); });
  if (!complete) {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (const Renderer* r = entries_[i].get()) setBox(i, r->bounds());
    }
  }
  // A skinned renderer follows its bones, wherever they are in the hierarchy
  // (its own object was handled above).
  for (const Handle<Renderer>& h : skinned_) {
    const auto* r = static_cast<const SkinnedMeshRenderer*>(h.get());
    if (!r || r->cullSlot_ < 0) continue;
    bool moved = !complete;
    for (size_t i = 0; i < r->bones.size() && !moved; ++i) {
      const Transform* bone = r->bones[i].get();
      moved = bone && moved_->changedSince(*bone);
    }
    if (moved) setBox(size_t(r->cullSlot_), r->bounds());
  }
}

namespace {

// Four boxes at a time in the compiler's portable vector types (SSE on x86,
// WebAssembly SIMD in the browser build), so the pass runs at memory speed at
// any optimisation level.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));

Float4 load4(const float* p) {
  Float4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
Float4 splat(float f) { return Float4{f, f, f, f}; }
Float4 abs4(Float4 v) { return (Float4)((Int4)v & 0x7fffffff); }

// The same tests as decideBounds, on packed boxes.
struct CullKernel {
  const float *cx, *cy, *cz, *ex, *ey, *ez;
  uint8_t* kept;
  Vector4 planes[6];
  Vector3 eye;
  float limit;  // squared distance; infinity for none

  bool keepOne(size_t i) const {
    Bounds b{{cx[i], cy[i], cz[i]}, {ex[i], ey[i], ez[i]}};
    if (!(b.sqrDistance(eye) <= limit)) return false;
    for (const Vector4& p : planes) {
      Vector3 n(p);
      if (glm::dot(n, b.center) + p.w + glm::dot(glm::abs(n), b.extents) < 0) return false;
    }
    return true;
  }

  size_t run(size_t begin, size_t end) const {
    const Float4 zero = splat(0), px = splat(eye.x), py = splat(eye.y), pz = splat(eye.z), lim = splat(limit);
    Float4 nx[6], ny[6], nz[6], ax[6], ay[6], az[6], w[6];
    for (int j = 0; j < 6; ++j) {
      nx[j] = splat(planes[j].x);
      ny[j] = splat(planes[j].y);
      nz[j] = splat(planes[j].z);
      ax[j] = abs4(nx[j]);
      ay[j] = abs4(ny[j]);
      az[j] = abs4(nz[j]);
      w[j] = splat(planes[j].w);
    }
    size_t count = 0, i = begin;
    for (; i + 4 <= end; i += 4) {
      Float4 x = load4(cx + i), y = load4(cy + i), z = load4(cz + i);
      Float4 hx = load4(ex + i), hy = load4(ey + i), hz = load4(ez + i);
      Float4 dx = abs4(px - x) - hx, dy = abs4(py - y) - hy, dz = abs4(pz - z) - hz;
      dx = dx > zero ? dx : zero;
      dy = dy > zero ? dy : zero;
      dz = dz > zero ? dz : zero;
      Int4 keep = dx * dx + dy * dy + dz * dz <= lim;
      // Neighbouring slots are mostly neighbours in the world too: four out of
      // range together skip the planes (the usual case for a far limit).
      if ((keep[0] | keep[1] | keep[2] | keep[3]) == 0) {
        std::memset(kept + i, 0, 4);
        continue;
      }
      for (int j = 0; j < 6; ++j) {
        keep &= (nx[j] * x + ny[j] * y + nz[j] * z + w[j]) + (ax[j] * hx + ay[j] * hy + az[j] * hz) >= zero;
      }
      for (int k = 0; k < 4; ++k) {
        kept[i + size_t(k)] = uint8_t(keep[k] & 1);
        count += size_t(keep[k] & 1);
      }
    }
    for (; i < end; ++i) {
      kept[i] = keepOne(i);
      count += kept[i];
    }
    return count;
  }
};

}  // namespace

size_t CullingService::cull(const Camera& c) {
  refreshBoxes();
  Frustum f = Frustum::fromMatrix(c.viewProjectionMatrix());
  CullKernel k{cx_.data(), cy_.data(), cz_.data(), ex_.data(), ey_.data(), ez_.data(), kept_.data(), {}, {}, 0};
  std::copy(std::begin(f.planes), std::end(f.planes), k.planes);
  k.eye = c.transform().position();
  k.limit = maxDistance > 0 ? maxDistance * maxDistance : std::numeric_limits<float>::infinity();
  // Batches of a few thousand boxes: enough work to be worth a worker.
  constexpr size_t kBatch = 4096;
  const size_t n = entries_.size();
  std::vector<size_t> counts((n + kBatch - 1) / kBatch);
  parallelFor(n, kBatch, [&](size_t begin, size_t end) { counts[begin / kBatch] = k.run(begin, end); });
  size_t keptCount = 0;
  for (size_t x : counts) keptCount += x;
  return keptCount;
}

bool CullingService::keeps(const Renderer& r) const {
  if (r.cullService_.get() != this || r.cullSlot_ < 0) return true;
  return kept_[size_t(r.cullSlot_)] != 0;
}

void CullingService::describe(Describe<CullingService>& d) { d.field("maxDistance", &CullingService::maxDistance); }

namespace {
}

}  // namespace engine
