/*
 * Keeps a list of the enabled renderers and turns mesh and skinned renderers into draw items and
 * world boxes. A renderer enters the list when enabled and leaves it when disabled or destroyed.
 * Mesh renderers take their mesh from the filter beside them, skinned ones from pose(), which
 * bounds(), gatherDraws() and bakeMesh() each run afresh. Materials stay shared until material()
 * or instanceMaterials() asks for a slot, which then gets a copy. Const methods fill mutable
 * caches without a lock, so calls on one object must not overlap between threads.
 */
#include "platform/render/renderer.h"

#include <algorithm>
#include <cassert>

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/render/culling.h"
#include "platform/render/live.h"
#include "platform/core/reflect_registry.h"

namespace engine {

namespace detail {
// Raw pointers to the enabled renderers, in no lasting order: removal moves the last entry into
// the gap. A renderer's liveSlot_ is its index here, or -1 while it is not listed.
std::vector<Renderer*>& liveRenderers() {
  static std::vector<Renderer*> list;
  return list;
}
}  // namespace detail

// ---- Renderer ----

Renderer::~Renderer() {
  // A renderer destroyed while enabled must still leave the list, or a dangling pointer would stay
  // in it. In a destructor this call reaches Renderer's own onDisable, not an override.
  if (liveSlot_ >= 0) onDisable();
  if (CullingService* s = cullService_.get()) s->removeRenderer(*this);
}

void Renderer::onEnable() {
  // Listing it twice would leave one entry that no liveSlot_ points to, and so one that is never
  // removed.
  if (liveSlot_ >= 0) return;
  auto& list = detail::liveRenderers();
  liveSlot_ = int(list.size());
  list.push_back(this);
}

void Renderer::onDisable() {
  if (liveSlot_ < 0) return;
  auto& list = detail::liveRenderers();
  // Constant-time removal: with [A, B, C], disabling A moves C to slot 0 and leaves [C, B]. When
  // this renderer is itself the last, it is written over itself, so liveSlot_ must be set to -1
  // after the move and not before.
  Renderer* last = list.back();
  list[size_t(liveSlot_)] = last;
  last->liveSlot_ = liveSlot_;
  list.pop_back();
  liveSlot_ = -1;
  visible_ = false;
}

std::shared_ptr<Material> Renderer::sharedMaterial() const { return materials.empty() ? nullptr : materials[0].asset; }

void Renderer::setSharedMaterial(std::shared_ptr<Material> material) {
  if (materials.empty()) materials.emplace_back();
  // The path is read before the move empties `material`. A material made in code may have an empty
  // path.
  materials[0].path = material ? material->path : std::string();
  materials[0].asset = std::move(material);
}

std::vector<std::shared_ptr<Material>> Renderer::sharedMaterials() const {
  std::vector<std::shared_ptr<Material>> out;
  for (const auto& m : materials) out.push_back(m.asset);
  return out;
}

void Renderer::setSharedMaterials(std::vector<std::shared_ptr<Material>> list) {
  materials.clear();
  for (auto& m : list) {
    std::string path = m ? m->path : std::string();
    materials.push_back({std::move(path), std::move(m)});
  }
}

// A slot counts as own only while it still holds the very copy made for it. Once setSharedMaterial
// puts another material there the pointers differ, and the next material() call copies again. An
// expired copy locks to null, which cannot equal the non-null asset.
bool Renderer::hasOwnMaterial(size_t slot) const {
  if (slot >= materials.size() || slot >= instances_.size() || !materials[slot].asset) return false;
  return instances_[slot].lock() == materials[slot].asset;
}

// Returns the slot's own material, making it first if needed. Slots below a newly added one stay
// empty. The weak pointer in instances_ marks the copy as this renderer's without keeping it alive
// after the slot lets go of it.
Material& Renderer::instanceAt(size_t slot) {
  if (materials.size() <= slot) materials.resize(slot + 1);
  if (hasOwnMaterial(slot)) return *materials[slot].asset;
  // A renderer without a material gets a fresh default one of its own.
  auto copy = materials[slot].asset ? materials[slot].asset->clone() : std::make_shared<Material>();
  materials[slot].asset = copy;
  if (instances_.size() <= slot) instances_.resize(slot + 1);
  instances_[slot] = copy;
  return *copy;
}

Material& Renderer::material() { return instanceAt(0); }

const Shader& Renderer::swapShader(const Shader& shader) {
  // Going through material() means the shared material keeps its shader, and other renderers using
  // it do not change.
  Material& own = material();
  const Shader& previous = own.shader();
  own.setShader(shader);
  return previous;
}

std::vector<std::shared_ptr<Material>> Renderer::instanceMaterials() {
  std::vector<std::shared_ptr<Material>> out;
  // Runs at least once, so a renderer with an empty list gets one default material; instanceAt(0)
  // grows the list before materials[0] is read.
  for (size_t i = 0; i < std::max<size_t>(materials.size(), 1); ++i) {
    instanceAt(i);
    out.push_back(materials[i].asset);
  }
  return out;
}

CullingService* Renderer::cullingService() const { return cullService_.get(); }

void Renderer::describe(Describe<Renderer>& d) { d.field("materials", &Renderer::materials); }

namespace {
const Material* slotMaterial(const std::vector<AssetRef<Material>>& materials, size_t subMesh) {
  if (materials.empty()) return nullptr;
  // Sub-meshes beyond the last slot reuse it: with 2 materials, sub-meshes 0, 1, 2, 3 get slots 0,
  // 1, 1, 1. The result can be null when the slot is empty.
  return materials[std::min(subMesh, materials.size() - 1)].get();
}

std::shared_ptr<const Mesh> resolvePrimitive(const std::string& name, const Component* owner) {
  if (name.empty()) return nullptr;
  auto t = primitiveByName(name);
  if (!t) {
    log((owner ? owner->gameObject().path() + ": " : std::string()) + "unknown primitive '" + name + "'");
    return nullptr;
  }
  return primitiveMesh(*t);
}
}  // namespace

// ---- MeshFilter ----

std::shared_ptr<const Mesh> MeshFilter::sharedMesh() const {
  if (mesh.asset) return mesh.asset;
  // The name is remembered even when it resolves to nothing, so an unknown primitive is logged
  // once per change of name and not on every call.
  if (primitive != resolvedName_) {
    resolvedName_ = primitive;
    primitiveMesh_ = resolvePrimitive(primitive, this);
  }
  return primitiveMesh_;
}

const Mesh* MeshFilter::meshPointer() const {
  if (mesh.asset) return mesh.asset.get();
  // Refreshes the cache through sharedMesh() when the name has changed. The pointer returned is
  // kept alive by this filter, so it must not be held past a change of mesh or primitive.
  if (primitive != resolvedName_) sharedMesh();
  return primitiveMesh_.get();
}

void MeshFilter::setSharedMesh(std::shared_ptr<Mesh> m) {
  mesh.path = m ? m->path : std::string();
  mesh.asset = std::move(m);
  transform().changed();  // the renderer's box with it
}

Mesh& MeshFilter::ownMesh() {
  // The copy is reused only while it is still the mesh in use; after setSharedMesh with another
  // mesh, a new copy is made.
  if (auto own = own_.lock(); own && own == mesh.asset) return *own;
  auto current = sharedMesh();
  auto copy = current ? std::make_shared<Mesh>(*current) : std::make_shared<Mesh>();
  mesh.asset = copy;
  own_ = copy;
  // Changes to the copy come after this: whoever makes them calls transform().changed().
  transform().changed();
  return *copy;
}

void MeshFilter::describe(Describe<MeshFilter>& d) {
  d.field("primitive", &MeshFilter::primitive).field("mesh", &MeshFilter::mesh);
}

// ---- MeshRenderer ----

MeshFilter* MeshRenderer::filter() const {
  // The cached filter is trusted only if it still exists and sits on this same object. A failed
  // search is not remembered: without a filter, each call searches again.
  if (MeshFilter* f = filter_.get(); f && &f->gameObject() == &gameObject()) return f;
  MeshFilter* f = getComponent<MeshFilter>();
  filter_ = f;
  return f;
}

std::shared_ptr<const Mesh> MeshRenderer::mesh() const {
  MeshFilter* f = filter();
  return f ? f->sharedMesh() : nullptr;
}

Bounds MeshRenderer::bounds() const {
  MeshFilter* f = filter();
  const Mesh* m = f ? f->meshPointer() : nullptr;
  Matrix4 model = transform().localToWorldMatrix();
  // Without a mesh the box has no size and sits at the object's position.
  if (!m) return {transformPoint(model, Vector3(0)), Vector3(0)};
  return m->bounds().transformed(model);
}

void MeshRenderer::gatherDraws(std::vector<detail::DrawItem>& out) const {
  MeshFilter* f = filter();
  const Mesh* m = f ? f->meshPointer() : nullptr;
  if (!m || m->vertexCount() == 0) return;
  Matrix4 model = transform().localToWorldMatrix();
  Bounds b = m->bounds().transformed(model);
  auto subs = m->subMeshes();
  for (size_t i = 0; i < subs.size(); ++i) {
    // Empty sub-meshes are skipped, but i keeps counting, so the later ones still match their
    // material slots. The items share one box, that of the whole mesh.
    if (subs[i].indexCount == 0) continue;
    out.push_back({this, m, uint32_t(i), slotMaterial(materials, i), model, b});
  }
}

void MeshRenderer::describe(Describe<MeshRenderer>& d) { d.base<Renderer>(); }

// ---- SkinnedMeshRenderer ----

std::shared_ptr<const Mesh> SkinnedPart::resolvedMesh() const {
  if (mesh.asset) return mesh.asset;
  auto t = primitiveByName(primitive);
  return t ? primitiveMesh(*t) : nullptr;
}

void SkinnedPart::describe(Describe<SkinnedPart>& d) {
  d.field("bone", &SkinnedPart::bone)
      .field("primitive", &SkinnedPart::primitive)
      .field("mesh", &SkinnedPart::mesh)
      .field("position", &SkinnedPart::position)
      .field("rotation", &SkinnedPart::rotation)
      .field("scale", &SkinnedPart::scale)
      .field("material", &SkinnedPart::material);
}

// Places the parts from the bones as they are now. The returned vector is reused by the next call,
// and its mesh pointers are kept alive by partCache_, so use the result before calling again.
const std::vector<SkinnedMeshRenderer::PosedPart>& SkinnedMeshRenderer::pose() const {
  const size_t nBones = bones.size();
  boneNow_.resize(nBones);
  for (size_t i = 0; i < nBones; ++i) boneNow_[i] = bones[i].get();
  // Parents among the bones, found again only when one of them changed. (A
  // bone without a parent bone is placed from its own chain, right whatever
  // its parent is now.)
  bool parentsHold = boneParent_.size() == nBones;
  for (size_t i = 0; parentsHold && i < nBones; ++i) {
    const int k = boneParent_[i];
    parentsHold = k < 0 || (boneNow_[i] && boneNow_[i]->parent() == boneNow_[size_t(k)]);
  }
  if (!parentsHold) {
    boneParent_.assign(nBones, -1);
    for (size_t i = 0; i < nBones; ++i) {
      const Transform* parent = boneNow_[i] ? boneNow_[i]->parent() : nullptr;
      // A bone with no parent goes straight to end(), because searching for null would match the
      // entry of a destroyed bone.
      auto at = parent ? std::find(boneNow_.begin(), boneNow_.end(), parent) : boneNow_.end();
      if (at != boneNow_.end()) boneParent_[i] = int(at - boneNow_.begin());
    }
  }
  boneWorld_.resize(nBones);
  bonePlaced_.assign(nBones, 0);
  // Places a bone after its parent bone and stores the result, so work is shared between parts.
  // For a chain hip, spine, hand, asking for the hand places all three, and a later part on the
  // spine just reads its matrix. boneWorld_ has its full size beforehand, so the references
  // returned stay valid through the recursion.
  auto placeBone = [&](auto& self, size_t i) -> const Matrix4& {
    if (!bonePlaced_[i]) {
      const Transform& t = *boneNow_[i];
      const int k = boneParent_[i];
      boneWorld_[i] = k >= 0 ? self(self, size_t(k)) * trs(t.localPosition(), t.localRotation(), t.localScale())
                             : t.localToWorldMatrix();
      bonePlaced_[i] = 1;
    }
    return boneWorld_[i];
  };
  partCache_.resize(parts.size());
  posed_.resize(parts.size());
  const Matrix4 own = transform().localToWorldMatrix();
  for (size_t i = 0; i < parts.size(); ++i) {
    const SkinnedPart& p = parts[i];
    PartCache& c = partCache_[i];
    // The primitive name matters only while no mesh asset is set, so a change to it under an asset
    // resolves nothing anew.
    if (c.asset != p.mesh.asset.get() || (!p.mesh.asset && c.primitive != p.primitive)) {
      c.asset = p.mesh.asset.get();
      c.primitive = p.primitive;
      c.mesh = p.resolvedMesh();
    }
    // A fresh cache entry holds zero, zero and one with an identity matrix, which is already right
    // for a part with default placement.
    if (c.position != p.position || c.rotation != p.rotation || c.scale != p.scale) {
      c.position = p.position;
      c.rotation = p.rotation;
      c.scale = p.scale;
      c.onBone = trs(p.position, euler(p.rotation), p.scale);
    }
    posed_[i].mesh = c.mesh.get();
    if (p.bone < 0) {
      posed_[i].world = own * c.onBone;
    } else if (size_t(p.bone) < nBones && boneNow_[size_t(p.bone)]) {
      posed_[i].world = placeBone(placeBone, size_t(p.bone)) * c.onBone;
    } else {
      posed_[i].world = Matrix4(0.f);  // bone missing or destroyed: the part is not drawn
    }
  }
  return posed_;
}

Bounds SkinnedMeshRenderer::bounds() const {
  bool any = false;
  Bounds b{transform().position(), Vector3(0)};
  for (const PosedPart& p : pose()) {
    // An affine placement has 1 in this corner, and the zero matrix pose() gives for a missing
    // bone has 0, so this test tells them apart.
    if (!p.mesh || p.world[3][3] == 0.f) continue;
    Bounds pb = p.mesh->bounds().transformed(p.world);
    if (any) {
      b.encapsulate(pb);
    } else {
      b = pb;
      any = true;
    }
  }
  return b;
}

void SkinnedMeshRenderer::gatherDraws(std::vector<detail::DrawItem>& out) const {
  const auto& posed = pose();
  for (size_t i = 0; i < parts.size(); ++i) {
    const PosedPart& p = posed[i];
    if (!p.mesh || p.mesh->vertexCount() == 0 || p.world[3][3] == 0.f) continue;
    Bounds b = p.mesh->bounds().transformed(p.world);
    // A negative material index counts as slot 0, here and in bakeMesh().
    const Material* material = slotMaterial(materials, size_t(std::max(0, parts[i].material)));
    for (size_t s = 0; s < p.mesh->subMeshes().size(); ++s) out.push_back({this, p.mesh, uint32_t(s), material, p.world, b});
  }
}

void SkinnedMeshRenderer::bakeMesh(Mesh& out) const {
  // Part placements are in world space; this takes them back into the object's own space, so the
  // baked mesh does not carry the object's placement twice.
  Matrix4 toLocal = glm::inverse(transform().localToWorldMatrix());
  int slots = 0;
  for (const auto& p : parts) slots = std::max(slots, std::max(0, p.material) + 1);
  const auto& posed = pose();
  std::vector<CombineInstance> instances;
  std::vector<int> slotOfSub;  // the material slot of each combined sub-mesh, in order
  // Goes slot by slot, not part by part, so that sub-meshes of one slot end up side by side. Parts
  // with materials 1, 0, 1 and one sub-mesh each are added as second, first, third, giving
  // slotOfSub {0, 1, 1}.
  for (int s = 0; s < slots; ++s) {
    for (size_t i = 0; i < parts.size(); ++i) {
      if (std::max(0, parts[i].material) != s) continue;
      const Matrix4& w = posed[i].world;
      if (!posed[i].mesh || w[3][3] == 0.f) continue;
      // partCache_ was brought up to date by the pose() call above and holds the shared pointer
      // that the posed part lacks.
      instances.push_back({partCache_[i].mesh, toLocal * w});
      slotOfSub.insert(slotOfSub.end(), posed[i].mesh->subMeshes().size(), s);
    }
  }
  combineMeshes(out, instances, /*mergeSubMeshes=*/false);
  // Runs of sub-meshes of one slot are contiguous: one sub-mesh per slot.
  std::vector<SubMesh> merged(static_cast<size_t>(slots));
  auto subs = out.subMeshes();
  for (size_t i = 0; i < subs.size(); ++i) {
    SubMesh& m = merged[size_t(slotOfSub[i])];
    // The first sub-mesh with indices sets the start and later ones only add to the count. This
    // holds because the slot's index ranges follow each other without a gap.
    if (m.indexCount == 0) m.indexStart = subs[i].indexStart;
    m.indexCount += subs[i].indexCount;
  }
  std::vector<uint32_t> indices(out.indices().begin(), out.indices().end());
  out.setSubMeshes(std::move(indices), std::move(merged));
}

void SkinnedMeshRenderer::describe(Describe<SkinnedMeshRenderer>& d) {
  d.base<Renderer>().field("bones", &SkinnedMeshRenderer::bones).field("parts", &SkinnedMeshRenderer::parts);
}

}  // namespace engine
