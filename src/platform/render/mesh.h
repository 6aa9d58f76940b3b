#pragma once
// Triangle meshes: positions, normals, uvs and indices, split into sub-meshes
// (one per material slot). Triangles are clockwise seen from their front,
// as everywhere in our left-handed space.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/core/asset.h"
#include "platform/math/math.h"

namespace engine {

// An axis-aligned box.
struct Bounds {
  Vector3 center{0};
  Vector3 extents{0};  // half the size

  Vector3 min() const { return center - extents; }
  Vector3 max() const { return center + extents; }
  Vector3 size() const { return extents * 2.f; }
  static Bounds fromMinMax(Vector3 min, Vector3 max) { return {(min + max) * 0.5f, (max - min) * 0.5f}; }
  bool contains(Vector3 p) const;
  bool intersects(const Bounds& other) const;
  void encapsulate(Vector3 p);
  void encapsulate(const Bounds& other);
  // The box around this box carried through m.
  Bounds transformed(const Matrix4& m) const;
  // Squared distance from p to the nearest point of the box (0 inside).
  float sqrDistance(Vector3 p) const;
};

struct SubMesh {
  uint32_t indexStart = 0;
  uint32_t indexCount = 0;
};

class Mesh final : public Asset {
 public:
  static constexpr std::string_view kAssetKind = "mesh";
  std::string_view kind() const override { return kAssetKind; }

  Mesh();
  ~Mesh() override;
  Mesh(const Mesh& other);
  Mesh& operator=(const Mesh& other);

  std::span<const Vector3> vertices() const { return vertices_; }
  std::span<const Vector3> normals() const { return normals_; }
  std::span<const Vector2> uvs() const { return uvs_; }
  std::span<const uint32_t> indices() const { return indices_; }
  std::span<const SubMesh> subMeshes() const { return subMeshes_; }
  const Bounds& bounds() const { return bounds_; }
  size_t vertexCount() const { return vertices_.size(); }

  // Setting vertices recalculates the bounds. Normals and uvs are either empty
  // or one per vertex. Indices set this way form one sub-mesh.
  void setVertices(std::vector<Vector3> v);
  void setNormals(std::vector<Vector3> n);
  void setUvs(std::vector<Vector2> uv);
  void setIndices(std::vector<uint32_t> indices);
  void setSubMeshes(std::vector<uint32_t> indices, std::vector<SubMesh> subMeshes);
  void recalculateNormals();  // smooth, from the triangles
  void recalculateBounds();
  void clear();

  // Identity and revision for the GPU copy.
  uint64_t id() const { return id_; }
  uint64_t revision() const { return revision_; }

 private:
  void touch() { ++revision_; }
  std::vector<Vector3> vertices_;
  std::vector<Vector3> normals_;
  std::vector<Vector2> uvs_;
  std::vector<uint32_t> indices_;
  std::vector<SubMesh> subMeshes_;
  Bounds bounds_;
  uint64_t id_;
  uint64_t revision_ = 1;
};

// Unit-sized primitives centred on the origin: box 1 m, sphere 1 m across,
// capsule and cylinder 2 m tall and 1 m across (along y), plane 10 × 10 m in
// x-z facing up, cone 1 m tall (apex up) with a base 1 m across.
enum class PrimitiveType { box, plane, sphere, capsule, cylinder, cone };

std::optional<PrimitiveType> primitiveByName(std::string_view name);  // "box", "plane", ...
std::string_view primitiveName(PrimitiveType type);
Mesh makePrimitive(PrimitiveType type);
// One shared, immutable mesh per primitive type.
std::shared_ptr<const Mesh> primitiveMesh(PrimitiveType type);
// For the shared sphere, capsule and cylinder: the same shape with fewer
// vertices, for when it is drawn small (it differs by under half a pixel
// while its box's half diagonal is under 14 pixels). Null for other meshes.
const Mesh* coarsePrimitive(const Mesh* mesh);

// A cone with its apex at the origin opening along +z: length 1, base radius 1.
// uv.y runs from 0 at the apex to 1 at the base (the light beam fades along it).
Mesh makeBeamCone(int segments = 24);

struct CombineInstance {
  std::shared_ptr<const Mesh> mesh;
  Matrix4 transform{1.f};
  int subMesh = -1;  // -1: every sub-mesh of the mesh
};

// Writes all instances into `out`, carried through their transforms (normals
// too). With mergeSubMeshes the result has one sub-mesh; otherwise one per
// combined sub-mesh, in order. Instances without a mesh are skipped.
void combineMeshes(Mesh& out, std::span<const CombineInstance> instances, bool mergeSubMeshes = true);

}  // namespace engine
