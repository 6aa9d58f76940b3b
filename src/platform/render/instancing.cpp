/*
 * Turns one mesh and a list of object-local placements into one draw item per non-empty sub-mesh.
 * Edits of the list end in instancesChanged(), which marks the cached box stale and reports the
 * transform as changed. The mesh is looked up from the MeshFilter on each use, so bounds() also
 * checks the mesh and its revision before it reuses the box.
 */
#include "platform/render/instancing.h"

#include <algorithm>

#include "platform/core/game_object.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/transform.h"
#include "platform/render/live.h"

namespace engine {

void InstancedMeshRenderer::setInstances(std::vector<Matrix4> placements) {
  instances_ = std::move(placements);
  instancesChanged();
}

void InstancedMeshRenderer::addInstance(const Matrix4& placement) {
  instances_.push_back(placement);
  instancesChanged();
}

void InstancedMeshRenderer::clearInstances() {
  instances_.clear();
  instancesChanged();
}

void InstancedMeshRenderer::instancesChanged() {
  boundsDirty_ = true;
  transform().changed();  // a culling service refreshes the box
}

const Mesh* InstancedMeshRenderer::meshPointer() const {
  const MeshFilter* f = getComponent<MeshFilter>();
  return f ? f->meshPointer() : nullptr;
}

Bounds InstancedMeshRenderer::bounds() const {
  const Mesh* m = meshPointer();
  const Matrix4 model = transform().localToWorldMatrix();
  if (!m || instances_.empty()) return {transformPoint(model, Vector3(0)), Vector3(0)};
  // An edited list, another mesh, or the same mesh at a new revision each force a rebuild.
  if (boundsDirty_ || m != boundsMesh_ || m->revision() != boundsRevision_) {
    localBounds_ = m->bounds().transformed(instances_.front());
    for (const Matrix4& placement : instances_) localBounds_.encapsulate(m->bounds().transformed(placement));
    boundsMesh_ = m;
    boundsRevision_ = m->revision();
    boundsDirty_ = false;
  }
  // The cache is in object space, so moving the object costs one box transform and no rebuild.
  return localBounds_.transformed(model);
}

void InstancedMeshRenderer::gatherDraws(std::vector<detail::DrawItem>& out) const {
  const Mesh* m = meshPointer();
  if (!m || m->vertexCount() == 0 || instances_.empty()) return;
  const Matrix4 model = transform().localToWorldMatrix();
  const Bounds b = bounds();
  const auto subs = m->subMeshes();
  for (size_t i = 0; i < subs.size(); ++i) {
    if (subs[i].indexCount == 0) continue;
    // As for a MeshRenderer: sub-meshes past the last slot take the last material.
    const Material* material = materials.empty() ? nullptr : materials[std::min(i, materials.size() - 1)].get();
    detail::DrawItem item{this, m, uint32_t(i), material, model, b};
    // This is a view of instances_, not a copy: the item must be used before the list is edited.
    item.instances = instances_;
    out.push_back(item);
  }
}

void InstancedMeshRenderer::describe(Describe<InstancedMeshRenderer>& d) { d.base<Renderer>(); }

}  // namespace engine
