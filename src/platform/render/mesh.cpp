/*
 * Holds mesh geometry and its box, builds the primitive shapes, and queues the ids of destroyed
 * meshes and textures for GPU clean-up. A mesh takes an id when constructed and passes it to
 * releaseGpu() when destroyed; takeReleased() later drains the queue. The setters replace whole
 * arrays and call touch(), and vertices must be set first because the other arrays are checked
 * against them. Shapes are gathered in a Builder, whose build() calls the setters in that order.
 * primitiveMesh() shares one cached mesh per type, and coarsePrimitive() recognises those by
 * address.
 */
#include "platform/render/mesh.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cmath>
#include <mutex>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "platform/render/gpu_release.h"

namespace engine {
namespace detail {
namespace {
// Counting starts at 1, so 0 is not handed out as an id.
std::atomic<uint64_t> nextGpuId{1};
std::atomic<int> liveDevices{0};
std::mutex releaseMutex;
// Both lists are guarded by releaseMutex.
std::vector<uint64_t> releasedMeshes, releasedTextures;
}  // namespace

// Relaxed order is enough: ids only have to differ, and no other data is published through the
// counter.
uint64_t newGpuId() { return nextGpuId.fetch_add(1, std::memory_order_relaxed); }

void gpuDeviceCount(int delta) { liveDevices.fetch_add(delta); }

void releaseGpu(GpuKind kind, uint64_t id) {
  // With no GL device there is nothing to free, and nobody to drain the list.
  if (liveDevices.load() == 0) return;
  std::lock_guard lock(releaseMutex);
  (kind == GpuKind::mesh ? releasedMeshes : releasedTextures).push_back(id);
}

std::vector<uint64_t> takeReleased(GpuKind kind) {
  std::lock_guard lock(releaseMutex);
  std::vector<uint64_t> out;
  // Swapping empties the shared list under the lock, so each queued id is handed out once and the
  // caller can free the objects without holding the mutex.
  out.swap(kind == GpuKind::mesh ? releasedMeshes : releasedTextures);
  return out;
}
}  // namespace detail

namespace {
constexpr float kPi = 3.14159265358979323846f;
}

// ---- Bounds ----

bool Bounds::contains(Vector3 p) const {
  Vector3 d = glm::abs(p - center);
  return d.x <= extents.x && d.y <= extents.y && d.z <= extents.z;
}

// Boxes that only touch count as intersecting: extents 1 and 2 with centres 3 apart on an axis
// still pass.
bool Bounds::intersects(const Bounds& o) const {
  Vector3 d = glm::abs(o.center - center);
  Vector3 e = extents + o.extents;
  return d.x <= e.x && d.y <= e.y && d.z <= e.z;
}

void Bounds::encapsulate(Vector3 p) { *this = fromMinMax(glm::min(min(), p), glm::max(max(), p)); }

void Bounds::encapsulate(const Bounds& o) { *this = fromMinMax(glm::min(min(), o.min()), glm::max(max(), o.max())); }

// Expects an affine matrix, since w is dropped. The result is again axis-aligned and can be larger
// than the turned box: a cube of extents 1 turned 45° about y gets 0.707 + 0.707 = 1.414 in x and
// z.
Bounds Bounds::transformed(const Matrix4& m) const {
  Vector3 c = Vector3(m * Vector4(center, 1.f));
  // Extents of a carried box: the absolute matrix applied to the extents.
  Vector3 e{0};
  for (int col = 0; col < 3; ++col) {
    e += glm::abs(Vector3(m[col])) * extents[col];
  }
  return {c, e};
}

float Bounds::sqrDistance(Vector3 p) const {
  // Clamping at 0 makes the distance zero inside the box. For extents 1 around the origin, the
  // point (3, 0, 0) gives 2, squared 4.
  Vector3 d = glm::max(glm::abs(p - center) - extents, Vector3(0));
  return glm::dot(d, d);
}

// ---- Mesh ----

Mesh::Mesh() : id_(detail::newGpuId()) {}
Mesh::~Mesh() { detail::releaseGpu(detail::GpuKind::mesh, id_); }

// A copy takes an id of its own, so destroying either mesh does not release the other's id.
Mesh::Mesh(const Mesh& o)
    : Asset(o),
      vertices_(o.vertices_),
      normals_(o.normals_),
      uvs_(o.uvs_),
      indices_(o.indices_),
      subMeshes_(o.subMeshes_),
      bounds_(o.bounds_),
      id_(detail::newGpuId()) {}

// Assignment keeps this mesh's id and calls touch() instead, since the object stays the same and
// only its contents change.
Mesh& Mesh::operator=(const Mesh& o) {
  if (this == &o) return *this;
  Asset::operator=(o);
  vertices_ = o.vertices_;
  normals_ = o.normals_;
  uvs_ = o.uvs_;
  indices_ = o.indices_;
  subMeshes_ = o.subMeshes_;
  bounds_ = o.bounds_;
  touch();
  return *this;
}

// Normals, uvs and indices stay as they were; after a change of vertex count they must be set
// again.
void Mesh::setVertices(std::vector<Vector3> v) {
  vertices_ = std::move(v);
  recalculateBounds();
  touch();
}

void Mesh::setNormals(std::vector<Vector3> n) {
  assert((n.empty() || n.size() == vertices_.size()) && "setNormals needs one normal per vertex: set vertices first");
  normals_ = std::move(n);
  touch();
}

void Mesh::setUvs(std::vector<Vector2> uv) {
  assert((uv.empty() || uv.size() == vertices_.size()) && "setUvs needs one uv per vertex: set vertices first");
  uvs_ = std::move(uv);
  touch();
}

void Mesh::setIndices(std::vector<uint32_t> indices) {
  // The count is read before the vector is moved from.
  uint32_t n = uint32_t(indices.size());
  setSubMeshes(std::move(indices), {SubMesh{0, n}});
}

// The checks exist only in debug builds, so callers must keep to them: whole triangles, indices
// below the vertex count, and ranges inside the index list.
void Mesh::setSubMeshes(std::vector<uint32_t> indices, std::vector<SubMesh> subMeshes) {
  assert(indices.size() % 3 == 0 && "indices come in triangles");
#ifndef NDEBUG
  for (uint32_t i : indices) assert(i < vertices_.size() && "index past the last vertex: set vertices first");
  for (const SubMesh& s : subMeshes) assert(s.indexStart + s.indexCount <= indices.size() && "sub-mesh past the indices");
#endif
  indices_ = std::move(indices);
  subMeshes_ = std::move(subMeshes);
  touch();
}

void Mesh::recalculateNormals() {
  std::vector<Vector3> n(vertices_.size(), Vector3(0));
  for (size_t t = 0; t + 2 < indices_.size(); t += 3) {
    uint32_t a = indices_[t], b = indices_[t + 1], c = indices_[t + 2];
    // The cross product is left unnormalised: its length is twice the triangle's area, so larger
    // faces weigh more in a shared vertex's normal.
    Vector3 face = glm::cross(vertices_[b] - vertices_[a], vertices_[c] - vertices_[a]);
    n[a] += face;
    n[b] += face;
    n[c] += face;
  }
  for (auto& v : n) v = normalized(v);
  normals_ = std::move(n);
  touch();
}

// Does not call touch() itself; setVertices() does so afterwards.
void Mesh::recalculateBounds() {
  if (vertices_.empty()) {
    bounds_ = {};
    return;
  }
  Vector3 lo = vertices_[0], hi = vertices_[0];
  for (const Vector3& v : vertices_) {
    lo = glm::min(lo, v);
    hi = glm::max(hi, v);
  }
  bounds_ = Bounds::fromMinMax(lo, hi);
}

void Mesh::clear() {
  vertices_.clear();
  normals_.clear();
  uvs_.clear();
  indices_.clear();
  subMeshes_.clear();
  bounds_ = {};
  touch();
}

// ---- primitives ----

namespace {

// Collects vertices and triangles; each triangle is wound clockwise as seen
// from the side its vertex normals point to.
struct Builder {
  std::vector<Vector3> v, n;
  std::vector<Vector2> uv;
  std::vector<uint32_t> idx;

  uint32_t vertex(Vector3 p, Vector3 normal, Vector2 t) {
    v.push_back(p);
    n.push_back(normal);
    uv.push_back(t);
    return uint32_t(v.size() - 1);
  }
  // Callers may pass either winding: when the face points against the summed vertex normals, two
  // corners are swapped. The normals must therefore be right before a triangle is added.
  void triangle(uint32_t a, uint32_t b, uint32_t c) {
    Vector3 face = glm::cross(v[b] - v[a], v[c] - v[a]);
    if (glm::dot(face, n[a] + n[b] + n[c]) < 0) std::swap(b, c);
    idx.insert(idx.end(), {a, b, c});
  }
  void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {  // a-b-c-d around the edge
    triangle(a, b, c);
    triangle(a, c, d);
  }
  // Moves the arrays out, so a builder makes one mesh.
  Mesh build(std::string name) {
    Mesh m;
    m.name = std::move(name);
    m.setVertices(std::move(v));
    m.setNormals(std::move(n));
    m.setUvs(std::move(uv));
    m.setIndices(std::move(idx));
    return m;
  }
};

// Each face gets four vertices of its own, 24 in all, because neighbouring faces share positions
// but not normals or uvs.
Mesh box() {
  Builder b;
  const Vector3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (Vector3 n : normals) {
    // Textures read upright and unmirrored from outside: u to the viewer's
    // right, v up (+y on the sides, +z on top, -z underneath).
    Vector3 up = n.y > 0.5f ? kForward : (n.y < -0.5f ? -kForward : kUp);
    // For the +z face this gives (-1, 0, 0), which is on the right of a viewer looking along -z in
    // left-handed axes.
    Vector3 right = glm::cross(up, -n);
    Vector3 c = n * 0.5f;
    uint32_t i0 = b.vertex(c - right * 0.5f - up * 0.5f, n, {0, 0});
    uint32_t i1 = b.vertex(c + right * 0.5f - up * 0.5f, n, {1, 0});
    uint32_t i2 = b.vertex(c + right * 0.5f + up * 0.5f, n, {1, 1});
    uint32_t i3 = b.vertex(c - right * 0.5f + up * 0.5f, n, {0, 1});
    b.quad(i0, i1, i2, i3);
  }
  return b.build("Box");
}

// A 10 by 10 square facing up, centred on the origin, with 11 × 11 = 121 vertices and the texture
// laid once across it.
Mesh plane() {
  Builder b;
  constexpr int cells = 10;
  for (int i = 0; i <= cells; ++i) {
    for (int j = 0; j <= cells; ++j) {
      float x = -5.f + 10.f * float(j) / cells, z = -5.f + 10.f * float(i) / cells;
      b.vertex({x, 0, z}, kUp, {float(j) / cells, float(i) / cells});
    }
  }
  auto at = [](int i, int j) { return uint32_t(i * (cells + 1) + j); };
  for (int i = 0; i < cells; ++i) {
    for (int j = 0; j < cells; ++j) b.quad(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
  }
  return b.build("Plane");
}

// Rings of a sphere of radius 0.5 from the top pole down; each ring may be
// shifted along y (capsule halves). `seg` vertices around plus a seam copy.
void rings(Builder& b, const std::vector<std::pair<float, float>>& ringsThetaShift, int seg, float vSpan, float vBase) {
  // Indices are offset by the vertices already in the builder.
  uint32_t first = uint32_t(b.v.size());
  for (const auto& [theta, shift] : ringsThetaShift) {
    // The extra vertex at s = seg repeats the first position with u = 1, so the last segment does
    // not run the texture backwards.
    for (int s = 0; s <= seg; ++s) {
      float phi = 2 * kPi * float(s) / float(seg);
      Vector3 n{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
      Vector3 p = n * 0.5f + Vector3(0, shift, 0);
      // v follows height, from vBase at the bottom to vBase + 1 at the top: a capsule with vSpan 2
      // has its top at y = 1, so (1 + 1) / 2 = 1.
      b.vertex(p, n, {float(s) / float(seg), vBase + (p.y + vSpan * 0.5f) / vSpan * 1.f});
    }
  }
  for (size_t r = 0; r + 1 < ringsThetaShift.size(); ++r) {
    for (int s = 0; s < seg; ++s) {
      // a lies on the upper ring and c directly below it; a ring holds seg + 1 vertices.
      uint32_t a = first + uint32_t(r * (seg + 1) + s), c = a + uint32_t(seg + 1);
      // All vertices of a pole ring share one position, so a quad there would include a triangle
      // without area; only the real one is added. The bottom test allows for rounding in theta.
      bool topPole = r == 0 && ringsThetaShift[r].first == 0.f;
      bool bottomPole = r + 2 == ringsThetaShift.size() && ringsThetaShift[r + 1].first >= kPi - 1e-6f;
      if (topPole) {
        b.triangle(a, c, c + 1);
      } else if (bottomPole) {
        b.triangle(a, c, a + 1);
      } else {
        b.quad(a, c, c + 1, a + 1);
      }
    }
  }
}

Mesh sphere(int stacks = 16, int seg = 24) {
  Builder b;
  std::vector<std::pair<float, float>> r;
  for (int i = 0; i <= stacks; ++i) r.emplace_back(kPi * float(i) / stacks, 0.f);
  rings(b, r, seg, 1.f, 0.f);
  return b.build("Sphere");
}

// Both halves include an equator ring, shifted to y = 0.5 and y = -0.5. The quads that join these
// two rings form the straight side, and the whole shape runs from y = -1 to 1.
Mesh capsule(int half = 8, int seg = 24) {
  Builder b;
  std::vector<std::pair<float, float>> r;
  for (int i = 0; i <= half; ++i) r.emplace_back(0.5f * kPi * float(i) / half, 0.5f);
  for (int i = 0; i <= half; ++i) r.emplace_back(0.5f * kPi + 0.5f * kPi * float(i) / half, -0.5f);
  rings(b, r, seg, 2.f, 0.f);
  return b.build("Capsule");
}

// Round side from (radius0 at y0) to (radius1 at y1), with caps where the radius is not 0.
Mesh lathe(std::string name, float r0, float y0, float r1, float y1, int seg) {
  Builder b;
  // y0 and y1 must differ. For the cone, (0.5 - 0) / 1 = 0.5 tilts the normals upwards, at right
  // angles to the side's direction (-0.5, 1).
  float slope = (r0 - r1) / (y1 - y0);  // normal tilt for cones
  for (int s = 0; s <= seg; ++s) {
    float phi = 2 * kPi * float(s) / float(seg);
    Vector3 dir{std::cos(phi), 0, std::sin(phi)};
    Vector3 n = normalized(dir + Vector3(0, slope, 0));
    b.vertex(dir * r0 + Vector3(0, y0, 0), n, {float(s) / seg, 0});
    b.vertex(dir * r1 + Vector3(0, y1, 0), n, {float(s) / seg, 1});
  }
  for (int s = 0; s < seg; ++s) {
    // Vertices come in pairs, the y0 end even and the y1 end odd, so segment s starts at 2s.
    uint32_t a = uint32_t(2 * s);
    // At a pointed end both vertices of a segment coincide, so one triangle fills it. They remain
    // separate vertices because each has its own normal.
    if (r1 == 0) {
      b.triangle(a, a + 1, a + 2);
    } else if (r0 == 0) {
      b.triangle(a, a + 3, a + 1);
    } else {
      b.quad(a, a + 1, a + 3, a + 2);
    }
  }
  auto cap = [&](float r, float y, Vector3 n) {
    if (r == 0) return;
    // Caps have their own vertices, as their normals point straight along y and cannot be shared
    // with the side.
    uint32_t centre = b.vertex({0, y, 0}, n, {0.5f, 0.5f});
    uint32_t first = uint32_t(b.v.size());
    for (int s = 0; s <= seg; ++s) {
      float phi = 2 * kPi * float(s) / float(seg);
      b.vertex({std::cos(phi) * r, y, std::sin(phi) * r}, n, {0.5f + 0.5f * std::cos(phi), 0.5f + 0.5f * std::sin(phi)});
    }
    for (int s = 0; s < seg; ++s) b.triangle(centre, first + uint32_t(s), first + uint32_t(s) + 1);
  };
  cap(r0, y0, -kUp);
  cap(r1, y1, kUp);
  return b.build(std::move(name));
}

}  // namespace

// Compares with primitiveName(), so the spellings live in one place. A new type must be added to
// this list, to both switches and to the cache size in primitiveMesh().
std::optional<PrimitiveType> primitiveByName(std::string_view name) {
  for (auto t : {PrimitiveType::box, PrimitiveType::plane, PrimitiveType::sphere, PrimitiveType::capsule,
                 PrimitiveType::cylinder, PrimitiveType::cone}) {
    if (primitiveName(t) == name) return t;
  }
  return std::nullopt;
}

std::string_view primitiveName(PrimitiveType type) {
  switch (type) {
    case PrimitiveType::box: return "box";
    case PrimitiveType::plane: return "plane";
    case PrimitiveType::sphere: return "sphere";
    case PrimitiveType::capsule: return "capsule";
    case PrimitiveType::cylinder: return "cylinder";
    case PrimitiveType::cone: return "cone";
  }
  return "box";
}

Mesh makePrimitive(PrimitiveType type) {
  switch (type) {
    case PrimitiveType::box: return box();
    case PrimitiveType::plane: return plane();
    case PrimitiveType::sphere: return sphere();
    case PrimitiveType::capsule: return capsule();
    case PrimitiveType::cylinder: return lathe("Cylinder", 0.5f, -1.f, 0.5f, 1.f, 24);
    case PrimitiveType::cone: return lathe("Cone", 0.5f, -0.5f, 0.f, 0.5f, 24);
  }
  return box();
}

// Matches by address: only the shared sphere, capsule and cylinder from primitiveMesh() have a
// coarse form. A copy of one, or another shape, gives null. The stored plain pointers stay valid
// because primitiveMesh()'s cache keeps those meshes alive.
const Mesh* coarsePrimitive(const Mesh* mesh) {
  // A third of the segments round and half the rings: vertices at most 3.4 %
  // of the radius inside the full mesh's surface.
  static const struct Coarse {
    const Mesh* full[3];
    std::shared_ptr<const Mesh> coarse[3];
  } all = {
      {primitiveMesh(PrimitiveType::sphere).get(), primitiveMesh(PrimitiveType::capsule).get(),
       primitiveMesh(PrimitiveType::cylinder).get()},
      {std::make_shared<const Mesh>(sphere(8, 12)), std::make_shared<const Mesh>(capsule(4, 12)),
       std::make_shared<const Mesh>(lathe("Cylinder", 0.5f, -1.f, 0.5f, 1.f, 12))},
  };
  for (size_t i = 0; i < 3; ++i) {
    if (all.full[i] == mesh) return all.coarse[i].get();
  }
  return nullptr;
}

std::shared_ptr<const Mesh> primitiveMesh(PrimitiveType type) {
  static std::array<std::shared_ptr<const Mesh>, 6> cache;
  static std::mutex m;
  // Held while building too, so two threads asking for the same type get one mesh.
  std::lock_guard lock(m);
  auto& slot = cache[size_t(type)];
  if (!slot) slot = std::make_shared<const Mesh>(makePrimitive(type));
  return slot;
}

// Apex at the origin and radius 1 at z = 1, to be scaled by LightBeam::coneMatrix(). The apex is
// repeated for each step round so that it carries that step's normal and u; v runs from 0 at the
// source to 1 at the far end.
Mesh makeBeamCone(int segments) {
  Builder b;
  for (int s = 0; s <= segments; ++s) {
    float phi = 2 * kPi * float(s) / float(segments);
    Vector3 dir{std::cos(phi), std::sin(phi), 0};
    // Normals face outwards; the beam is drawn from both sides anyway.
    b.vertex({0, 0, 0}, dir, {float(s) / float(segments), 0});
    b.vertex(dir + Vector3(0, 0, 1), dir, {float(s) / float(segments), 1});
  }
  for (int s = 0; s < segments; ++s) {
    uint32_t a = uint32_t(2 * s);
    b.quad(a, a + 1, a + 3, a + 2);
  }
  return b.build("Beam");
}

void combineMeshes(Mesh& out, std::span<const CombineInstance> instances, bool mergeSubMeshes) {
  std::vector<Vector3> v, n;
  std::vector<Vector2> uv;
  std::vector<uint32_t> idx;
  std::vector<SubMesh> subs;
  // Found in a pass of its own, because normals and uvs must be given for all vertices or none. If
  // one mesh has them, those without are filled with zeros.
  bool anyNormals = false, anyUvs = false;
  for (const auto& inst : instances) {
    if (inst.mesh) {
      anyNormals |= !inst.mesh->normals().empty();
      anyUvs |= !inst.mesh->uvs().empty();
    }
  }
  for (const auto& inst : instances) {
    if (!inst.mesh) continue;
    const Mesh& m = *inst.mesh;
    uint32_t base = uint32_t(v.size());
    // The inverse transpose keeps normals perpendicular under uneven scale: scaling x by 2 turns
    // the direction (1, 1, 0) into (0.5, 1, 0) before normalising. The transform must be
    // invertible.
    glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(inst.transform)));
    bool mirrored = glm::determinant(glm::mat3(inst.transform)) < 0;
    // The whole vertex array is copied even when one sub-mesh is picked, so its indices need only
    // base added.
    for (size_t i = 0; i < m.vertexCount(); ++i) {
      v.push_back(transformPoint(inst.transform, m.vertices()[i]));
      if (anyNormals) n.push_back(m.normals().empty() ? Vector3(0) : normalized(normalMatrix * m.normals()[i]));
      if (anyUvs) uv.push_back(m.uvs().empty() ? Vector2(0) : m.uvs()[i]);
    }
    auto subsOf = m.subMeshes();
    for (size_t s = 0; s < subsOf.size(); ++s) {
      // A negative subMesh takes them all.
      if (inst.subMesh >= 0 && size_t(inst.subMesh) != s) continue;
      uint32_t start = uint32_t(idx.size());
      for (uint32_t k = 0; k + 2 < subsOf[s].indexCount; k += 3) {
        const uint32_t* t = &m.indices()[subsOf[s].indexStart + k];
        // A mirroring transform turns the winding inside out; turn it back.
        if (mirrored) {
          idx.insert(idx.end(), {base + t[0], base + t[2], base + t[1]});
        } else {
          idx.insert(idx.end(), {base + t[0], base + t[1], base + t[2]});
        }
      }
      subs.push_back({start, uint32_t(idx.size()) - start});
    }
  }
  if (mergeSubMeshes) subs = {SubMesh{0, uint32_t(idx.size())}};
  // out is changed only once everything has been read, so it may itself be one of the source
  // meshes.
  out.clear();
  out.setVertices(std::move(v));
  out.setNormals(std::move(n));
  out.setUvs(std::move(uv));
  out.setSubMeshes(std::move(idx), std::move(subs));
}

}  // namespace engine
