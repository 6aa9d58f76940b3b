#pragma once
// Instanced drawing: one mesh with one material set, drawn at many placements
// in one GL draw per sub-mesh. The mesh comes from the MeshFilter beside it, as
// for a MeshRenderer. Instances are placements in the object's own space, so
// moving the object moves them all; the renderer's box holds every instance,
// and the culling service keeps or drops the set as one. Of a kept set, only
// the instances in a camera's view are drawn.
#include <span>
#include <vector>

#include "platform/math/math.h"
#include "platform/render/renderer.h"

namespace engine {

class InstancedMeshRenderer final : public Renderer {
 public:
  // Object-local placements, one per drawn copy.
  void setInstances(std::vector<Matrix4> placements);
  void addInstance(const Matrix4& placement);
  void clearInstances();
  std::span<const Matrix4> instances() const { return instances_; }
  size_t instanceCount() const { return instances_.size(); }

  Bounds bounds() const override;
  static void describe(Describe<InstancedMeshRenderer>& d);

 private:
  void gatherDraws(std::vector<detail::DrawItem>& out) const override;
  const Mesh* meshPointer() const;
  void instancesChanged();

  std::vector<Matrix4> instances_;
  // The instances' box in object space, for the mesh of that revision.
  mutable Bounds localBounds_;
  mutable const Mesh* boundsMesh_ = nullptr;
  mutable uint64_t boundsRevision_ = 0;
  mutable bool boundsDirty_ = true;
};

}  // namespace engine
