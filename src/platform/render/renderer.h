#pragma once
// Things that draw: a mesh holder with a mesh renderer beside it, and the
// skinned renderer of characters (rigid parts that follow bones).
//
// Materials: `materials` holds the shared materials, one per sub-mesh; a change
// to a shared material shows on every renderer using it. material() gives the
// renderer a copy of its own on first use and puts it in the slot, so later
// changes touch only this renderer.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/handle.h"
#include "platform/core/reflect.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"

namespace engine {

class CullingService;
class RenderModule;
namespace detail {
struct DrawItem;
}

class Renderer : public Component {
 public:
  std::vector<AssetRef<Material>> materials;

  ~Renderer() override;

  std::shared_ptr<Material> sharedMaterial() const;
  void setSharedMaterial(std::shared_ptr<Material> material);
  std::vector<std::shared_ptr<Material>> sharedMaterials() const;
  void setSharedMaterials(std::vector<std::shared_ptr<Material>> list);
  // This renderer's own copy of slot 0 (or of every slot), made on first use.
  // Asserts when the renderer has no material to copy: give it one first.
  Material& material();
  std::vector<std::shared_ptr<Material>> instanceMaterials();
  bool hasOwnMaterial(size_t slot = 0) const;
  // Gives this renderer's own copy of slot 0 `shader` and returns the shader it
  // had, so that the same call with the returned one puts it back (a highlight).
  const Shader& swapShader(const Shader& shader);

  // World-space box around everything it draws.
  virtual Bounds bounds() const = 0;
  // Whether any camera drew it in the last rendered frame.
  bool isVisible() const { return visible_; }
  // The culling service it is registered with, if any.
  CullingService* cullingService() const;

  static void describe(Describe<Renderer>& d);

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  friend class CullingService;
  friend class RenderModule;
  virtual void gatherDraws(std::vector<detail::DrawItem>& out) const = 0;
  Material& instanceAt(size_t slot);

  std::vector<std::weak_ptr<Material>> instances_;  // copies this renderer made, by slot
  Handle<CullingService> cullService_;
  int cullSlot_ = -1;
  int liveSlot_ = -1;
  bool visible_ = false;
};

// Holds the mesh a MeshRenderer on the same object draws. `primitive` names a
// built-in mesh ("box", "plane", "sphere", "capsule", "cylinder", "cone") and
// is used while `mesh` is empty.
// A culling service learns of a new mesh from setSharedMesh; after writing the
// fields or the mesh's contents directly, call transform().changed().
class MeshFilter final : public Component {
 public:
  std::string primitive;
  AssetRef<Mesh> mesh;

  std::shared_ptr<const Mesh> sharedMesh() const;
  const Mesh* meshPointer() const;  // the same, without taking a share (per-frame paths)
  void setSharedMesh(std::shared_ptr<Mesh> m);
  // A copy of the current mesh that this filter owns, made on first use.
  Mesh& ownMesh();

  static void describe(Describe<MeshFilter>& d);

 private:
  mutable std::shared_ptr<const Mesh> primitiveMesh_;
  mutable std::string resolvedName_;
  std::weak_ptr<Mesh> own_;
};

class MeshRenderer final : public Renderer {
 public:
  Bounds bounds() const override;
  std::shared_ptr<const Mesh> mesh() const;

  static void describe(Describe<MeshRenderer>& d);

 private:
  void gatherDraws(std::vector<detail::DrawItem>& out) const override;
  MeshFilter* filter() const;
  mutable Handle<MeshFilter> filter_;
};

// One rigid piece of a character, carried by a bone.
struct SkinnedPart {
  int bone = -1;          // index into the renderer's bones; -1: the renderer's own object
  std::string primitive;  // used while `mesh` is empty
  AssetRef<Mesh> mesh;
  Vector3 position{0};    // placement on the bone: metres, degrees (Euler), factors
  Vector3 rotation{0};
  Vector3 scale{1};
  int material = 0;  // material slot

  std::shared_ptr<const Mesh> resolvedMesh() const;
  static void describe(Describe<SkinnedPart>& d);
};

class SkinnedMeshRenderer final : public Renderer {
 public:
  std::vector<Handle<Transform>> bones;
  std::vector<SkinnedPart> parts;

  Bounds bounds() const override;
  // The current pose as one mesh in this object's local space, one sub-mesh per
  // material slot (slots without parts are empty).
  void bakeMesh(Mesh& out) const;

  static void describe(Describe<SkinnedMeshRenderer>& d);

 private:
  void gatherDraws(std::vector<detail::DrawItem>& out) const override;
  // Every part's mesh and world placement now (a zero matrix: its bone is
  // missing), in `parts` order. Each bone is placed once, from its parent's
  // placement when the parent is a bone too, rather than once per part up the
  // whole chain of parents.
  struct PosedPart {
    const Mesh* mesh;
    Matrix4 world;
  };
  const std::vector<PosedPart>& pose() const;

  // What pose() keeps between calls: each part's resolved mesh and placement
  // on its bone (for the values it was made from), each bone's parent among
  // the bones (-1: none), and the results.
  struct PartCache {
    std::string primitive;
    const Mesh* asset = nullptr;
    std::shared_ptr<const Mesh> mesh;
    Vector3 position{0}, rotation{0}, scale{1};
    Matrix4 onBone{1.f};
  };
  mutable std::vector<PartCache> partCache_;
  mutable std::vector<int> boneParent_;
  mutable std::vector<const Transform*> boneNow_;
  mutable std::vector<Matrix4> boneWorld_;
  mutable std::vector<uint8_t> bonePlaced_;
  mutable std::vector<PosedPart> posed_;
};

}  // namespace engine
