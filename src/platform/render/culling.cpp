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
  if (!moved_) {
    moved_ = std::make_unique<TransformChangeLog::Reader>(world().transformChanges(), TransformChangeLog::Follows::watched);
  }
  r.cullService_ = this;
  r.cullSlot_ = int(entries_.size());
  entries_.emplace_back(&r);
  moved_->watch(r.transform());
  watched_.push_back(r.transform().objectId().index);
  kept_.resize((entries_.size() + 7) / 8);
  setKept(entries_.size() - 1, true);  // drawn until the first cull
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
  // By slot: the renderer may be going with its object, transform first.
  moved_->unwatch(watched_[slot]);
  if (slot != last) {
    entries_[slot] = entries_[last];
    watched_[slot] = watched_[last];
    setKept(slot, keptAt(last));
    for (auto* v : {&cx_, &cy_, &cz_, &ex_, &ey_, &ez_}) (*v)[slot] = (*v)[last];
    if (Renderer* moved = entries_[slot].get()) moved->cullSlot_ = int(slot);
  }
  entries_.pop_back();
  watched_.pop_back();
  kept_.resize((entries_.size() + 7) / 8);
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
      moved = bone && moved_->changedSince(*bone, &r->transform());  // its own moves were read above
    }
    if (moved) setBox(size_t(r->cullSlot_), r->bounds());
  }
}

namespace {

// Eight boxes at a time in the compiler's portable vector types: AVX where the
// processor has it, pairs of SSE (or WebAssembly SIMD) registers elsewhere, so
// the pass runs at memory speed at any optimisation level. Every box takes the
// whole test without branches, and each block of eight leaves one byte of
// kept flags.
using Float8 = float __attribute__((vector_size(32)));
using Int8 = int32_t __attribute__((vector_size(32)));
using Int4 = int32_t __attribute__((vector_size(16)));
constexpr size_t kLanes = 8;
// x86 builds for the oldest processors by default: GCC compiles a second copy
// of the pass for AVX, chosen once at run time.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__AVX__) && defined(__GNUC__) && !defined(__clang__)
#define AMBLE_CULL_AVX 1
#endif

// The same tests as decideBounds, in the same order of operations, so the
// packed pass and a fresh decision agree to the last bit.
struct CullKernel {
  const float *cx, *cy, *cz, *ex, *ey, *ez;
  uint8_t* keptBits;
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

  bool limited() const { return limit < std::numeric_limits<float>::infinity(); }
  size_t run(size_t begin, size_t end) const;
};

// Written once, compiled for each instruction set below (it is always inlined
// into them); begin is a multiple of eight. Without a distance limit the
// distance test is left out altogether.
template <bool kLimit>
[[gnu::always_inline]] inline size_t cullBlocks(const CullKernel& k, size_t begin, size_t end) {
  // Locals, so the flag stores (through a byte pointer, which may alias
  // anything) do not make the loop reload them.
  const float *cx = k.cx, *cy = k.cy, *cz = k.cz, *ex = k.ex, *ey = k.ey, *ez = k.ez;
  uint8_t* keptBits = k.keptBits;
  Float8 zero{}, px, py, pz, lim;
  Float8 nx[6], ny[6], nz[6], ax[6], ay[6], az[6], w[6];
  for (size_t l = 0; l < kLanes; ++l) {
    px[l] = k.eye.x;
    py[l] = k.eye.y;
    pz[l] = k.eye.z;
    lim[l] = k.limit;
    for (int j = 0; j < 6; ++j) {
      nx[j][l] = k.planes[j].x;
      ny[j][l] = k.planes[j].y;
      nz[j][l] = k.planes[j].z;
      ax[j][l] = std::fabs(k.planes[j].x);
      ay[j][l] = std::fabs(k.planes[j].y);
      az[j][l] = std::fabs(k.planes[j].z);
      w[j][l] = k.planes[j].w;
    }
  }
  const Int8 signBits = ~Int8{} & 0x7fffffff;
  auto load = [&](size_t i, Float8& x, Float8& y, Float8& z, Float8& hx, Float8& hy, Float8& hz)
                  __attribute__((always_inline)) {
    std::memcpy(&x, cx + i, sizeof x);
    std::memcpy(&y, cy + i, sizeof y);
    std::memcpy(&z, cz + i, sizeof z);
    std::memcpy(&hx, ex + i, sizeof hx);
    std::memcpy(&hy, ey + i, sizeof hy);
    std::memcpy(&hz, ez + i, sizeof hz);
  };
  // keep: all ones in the lanes of the eight boxes from i that are in range
  // (then also in view).
  auto inRange = [&](size_t i, Int8& keep) __attribute__((always_inline)) {
    keep = ~Int8{};
    if constexpr (kLimit) {
      Float8 x, y, z, hx, hy, hz;
      load(i, x, y, z, hx, hy, hz);
      // Distance from the eye to the nearest point of each box.
      Float8 dx = (Float8)((Int8)(px - x) & signBits) - hx;
      Float8 dy = (Float8)((Int8)(py - y) & signBits) - hy;
      Float8 dz = (Float8)((Int8)(pz - z) & signBits) - hz;
      dx = dx > zero ? dx : zero;
      dy = dy > zero ? dy : zero;
      dz = dz > zero ? dz : zero;
      keep = dx * dx + dy * dy + dz * dz <= lim;
    }
  };
  auto inView = [&](size_t i, Int8& keep) __attribute__((always_inline)) {
    Float8 x, y, z, hx, hy, hz;
    load(i, x, y, z, hx, hy, hz);
#pragma GCC unroll 6
    for (int j = 0; j < 6; ++j) {
      keep &= (nx[j] * x + ny[j] * y + nz[j] * z + w[j]) + (ax[j] * hx + ay[j] * hy + az[j] * hz) >= zero;
    }
  };
  // Four blocks make one 32-bit word of flags: box i + 8b + l weighs bit
  // 8b + l in lane l, and the lanes fold together once per word.
  Int8 weights[4];
  for (int b = 0; b < 4; ++b) {
    for (size_t l = 0; l < kLanes; ++l) weights[b][l] = int32_t(1u << (8 * unsigned(b) + l));
  }
  auto fold = [](const Int8& lanes) __attribute__((always_inline)) {
    Int4 lo, hi;
    std::memcpy(&lo, &lanes, sizeof lo);
    std::memcpy(&hi, reinterpret_cast<const char*>(&lanes) + sizeof lo, sizeof hi);
    lo |= hi;
    return uint32_t(lo[0] | lo[1] | lo[2] | lo[3]);
  };
  size_t count = 0, i = begin;
  for (; i + 4 * kLanes <= end; i += 4 * kLanes) {
    Int8 keep[4];
    for (size_t b = 0; b < 4; ++b) inRange(i + b * kLanes, keep[b]);
    if constexpr (kLimit) {
      // Neighbouring slots are mostly neighbours in the world: 32 boxes out
      // of range together skip the view test (one branch a word, not a box).
      if (fold(keep[0] | keep[1] | keep[2] | keep[3]) == 0) {
        std::memset(keptBits + i / kLanes, 0, 4);
        continue;
      }
    }
    Int8 word{};
    for (size_t b = 0; b < 4; ++b) {
      inView(i + b * kLanes, keep[b]);
      word |= keep[b] & weights[b];
    }
    uint32_t bits = fold(word);
    for (size_t b = 0; b < 4; ++b) keptBits[i / kLanes + b] = uint8_t(bits >> (8 * b));
    count += size_t(__builtin_popcount(bits));
  }
  for (; i + kLanes <= end; i += kLanes) {
    Int8 keep;
    inRange(i, keep);
    inView(i, keep);
    uint32_t bits = fold(keep & weights[0]);
    keptBits[i / kLanes] = uint8_t(bits);
    count += size_t(__builtin_popcount(bits));
  }
  // The last few boxes of the last batch.
  if (i < end) {
    unsigned bits = 0;
    for (size_t l = 0; i + l < end; ++l) bits |= unsigned(k.keepOne(i + l)) << l;
    keptBits[i / kLanes] = uint8_t(bits);
    count += size_t(__builtin_popcount(bits));
  }
  return count;
}

[[gnu::always_inline]] inline size_t cullAny(const CullKernel& k, size_t begin, size_t end) {
  return k.limited() ? cullBlocks<true>(k, begin, end) : cullBlocks<false>(k, begin, end);
}

#if AMBLE_CULL_AVX
[[gnu::target("avx")]] size_t cullAvx(const CullKernel& k, size_t begin, size_t end) { return cullAny(k, begin, end); }
size_t cullBase(const CullKernel& k, size_t begin, size_t end) { return cullAny(k, begin, end); }
bool hasAvx() {
  static const bool avx = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));
  return avx;
}
#endif

size_t CullKernel::run(size_t begin, size_t end) const {
#ifdef AMBLE_CULL_AVX
  return hasAvx() ? cullAvx(*this, begin, end) : cullBase(*this, begin, end);
#else
  return cullAny(*this, begin, end);
#endif
}

// Boxes per job: a multiple of eight (each job writes whole bytes of flags),
// several microseconds of work, and enough batches for every core.
constexpr size_t kBatch = 2048;

}  // namespace

size_t CullingService::cull(const Camera& c) {
  refreshBoxes();
  Frustum f = Frustum::fromMatrix(c.viewProjectionMatrix());
  CullKernel k{cx_.data(), cy_.data(), cz_.data(), ex_.data(), ey_.data(), ez_.data(), kept_.data(), {}, {}, 0};
  std::copy(std::begin(f.planes), std::end(f.planes), k.planes);
  k.eye = c.transform().position();
  k.limit = maxDistance > 0 ? maxDistance * maxDistance : std::numeric_limits<float>::infinity();
  const size_t n = entries_.size();
  batchKept_.resize((n + kBatch - 1) / kBatch);
  size_t* counts = batchKept_.data();
  parallelFor(n, kBatch, [&k, counts](size_t begin, size_t end) { counts[begin / kBatch] = k.run(begin, end); });
  size_t keptCount = 0;
  for (size_t x : batchKept_) keptCount += x;
  return keptCount;
}

bool CullingService::keptAt(size_t slot) const { return (kept_[slot / 8] >> (slot % 8)) & 1; }

void CullingService::setKept(size_t slot, bool kept) {
  uint8_t bit = uint8_t(1u << (slot % 8));
  kept_[slot / 8] = uint8_t(kept ? kept_[slot / 8] | bit : kept_[slot / 8] & ~bit);
}

bool CullingService::keeps(const Renderer& r) const {
  if (r.cullService_.get() != this || r.cullSlot_ < 0) return true;
  return keptAt(size_t(r.cullSlot_));
}

void CullingService::describe(Describe<CullingService>& d) { d.field("maxDistance", &CullingService::maxDistance); }


}  // namespace engine
