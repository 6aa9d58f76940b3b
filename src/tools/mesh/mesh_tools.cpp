/*
 * Four separate components, driven by the calls the engine makes at start, on update and on
 * destroy. Two of them feed the culling service: the static mesh one keeps handles to what it
 * registered so it can take the same renderers out later, and the load test does so copy by copy
 * as its list grows and shrinks towards a target worked out on every update. The combiner gathers
 * meshes and matrices first and moves its own object last, because the matrices depend on where
 * things stood. The last one starts an animation.
 */
#include "tools/mesh/mesh_tools.h"

#include <algorithm>
#include <memory>

#include "frame/managers.h"
#include "platform/anim/animator.h"
#include "platform/core/game_object.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/physics/colliders.h"
#include "platform/render/camera.h"
#include "platform/render/culling.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"
#include "platform/scene/instantiate.h"

namespace amble {

// ---- iMeshComponent ----

void iMeshComponent::start() {
  Managers* registry = Managers::instance.get();
  engine::CullingService* service = registry ? registry->dynamicCulling.get() : nullptr;
  // Without a registry or a service nothing is registered, and service_ stays empty, which makes
  // onDestroy return early too.
  if (!service) return;
  service_ = service;
  // The object's own renderer comes again within the set; the service keeps one entry.
  if (auto* own = getComponent<engine::MeshRenderer>()) {
    service->addRenderer(*own);
    registered_.emplace_back(own);
  }
  std::vector<engine::MeshRenderer*> set = gameObject().getComponentsInChildren<engine::MeshRenderer>(false);
  service->addRenderers(set);
  for (engine::MeshRenderer* r : set) registered_.emplace_back(r);
  service->setEnabled(true);
}

// Both the service and the renderers are held by handle, because either may be gone before this
// object is. A dead renderer gives null and is passed over.
void iMeshComponent::onDestroy() {
  engine::CullingService* service = service_.get();
  if (!service) return;
  // Every renderer it registered, also those whose objects were hidden since.
  for (const auto& handle : registered_) {
    if (engine::Renderer* r = handle.get()) service->removeRenderer(*r);
  }
  registered_.clear();
}

// ---- MechCombinerTest ----

void MechCombinerTest::update() {
  const auto* input = world().module<engine::Input>();
  if (input && input->getKeyDown(engine::KeyCode::J)) Combine();
}

// Works from a list taken before any holder is hidden, so switching objects off in the loop cannot
// change what is merged. The order matters: read each matrix, hide the holders, build the mesh,
// then show this object and reset its transform.
void MechCombinerTest::Combine() {
  // Hidden holders (those of an earlier combine among them) are left out.
  std::vector<engine::MeshFilter*> holders = gameObject().getComponentsInChildren<engine::MeshFilter>(false);
  std::vector<engine::CombineInstance> entries;
  entries.reserve(holders.size());
  std::vector<engine::AssetRef<engine::Material>> materials;  // the first holder's, for an object without a renderer
  for (engine::MeshFilter* holder : holders) {
    // The matrix carries position, rotation and scale into the merged vertices, so it has to be
    // read before the transform is reset at the end.
    entries.push_back({holder->sharedMesh(), holder->transform().localToWorldMatrix()});
    auto* r = holder->getComponent<engine::MeshRenderer>();
    // Holders without a renderer, or whose renderer has no materials, are passed over until one
    // supplies a list.
    if (materials.empty() && r) materials = r->materials;
    holder->gameObject().setActive(false);
  }

  auto combined = std::make_shared<engine::Mesh>();
  engine::combineMeshes(*combined, entries);
  engine::MeshFilter* own = getComponent<engine::MeshFilter>();
  if (!own) own = &gameObject().addComponent<engine::MeshFilter>();
  // A renderer that is already there keeps its own materials; the collected ones go only to a new
  // renderer.
  if (!getComponent<engine::MeshRenderer>()) {
    gameObject().addComponent<engine::MeshRenderer>().materials = materials;
  }
  // The collider is optional. It gets its own copy of the vertices and indices in a separate
  // shape, not the render mesh itself.
  if (auto* collider = getComponent<engine::MeshCollider>()) {
    auto shape = std::make_shared<engine::TriangleMesh>();
    shape->vertices.assign(combined->vertices().begin(), combined->vertices().end());
    shape->indices.assign(combined->indices().begin(), combined->indices().end());
    (void)collider->setMesh(std::move(shape));
  }
  own->setSharedMesh(combined);

  // If this object had a mesh filter of its own, it was among the holders and the loop switched it
  // off, so it is switched on again here.
  gameObject().setActive(true);
  // The combined mesh is in world space: the object must carry it unmoved.
  transform().setLocalScale(engine::Vector3(1));
  transform().setRotation(engine::identityRotation());
  transform().setPosition(engine::Vector3(0));
}

void MechCombinerTest::describe(engine::Describe<MechCombinerTest>& d) { d.op("Combine", &MechCombinerTest::Combine); }

// ---- InstanciatingTest ----

engine::Vector3 InstanciatingTest::gridPosition(int n) {
  // The units digit of n gives x, the tens digit z and the hundreds digit y, so a layer fills
  // before the next one begins above it. Copy 345 stands at (10, 6, 8); copy 1000 is back at (0,
  // 0, 0).
  return {kSpacing * float(n % kGrid), kSpacing * float((n / (kGrid * kGrid)) % kGrid),
          kSpacing * float((n / kGrid) % kGrid)};
}

void InstanciatingTest::start() {
  // Set before the early return below, because the copies need a parent even when culling is off.
  pool = &gameObject();
  engine::CullingService* service = engine::CullingService::instance();
  if (!isCulled || !service) return;
  if (engine::Camera* camera = engine::Camera::main()) service->addCamera(*camera);
}

void InstanciatingTest::update() {
  // With the defaults, 0 and 1, the first update makes this 1000, and raising cubesK to 3 later
  // makes it 3000. A count of 1500 leaves a remainder and stands.
  if (cubesCount % 1000 == 0) cubesCount = cubesK * 1000;
  // A negative target asks for nothing: there is nothing below an empty set to remove.
  const size_t target = size_t(std::max(cubesCount, 0));
  // A null service tells both helpers to leave culling alone.
  engine::CullingService* service = isCulled ? engine::CullingService::instance() : nullptr;
  while (coubs.size() > target) removeNewest(service);
  // Without a testobject the set can still shrink, but it cannot grow.
  if (coubs.size() < target && testobject.get()) {
    coubs.reserve(target);
    while (coubs.size() < target) addCopy(service);
  }
}

void InstanciatingTest::removeNewest(engine::CullingService* service) {
  engine::GameObject* copy = coubs.back().get();
  // The entry leaves the list before the null check, so a copy destroyed elsewhere still shortens
  // the list and the caller's loop comes to an end.
  coubs.pop_back();
  if (!copy) return;
  if (service) {
    if (auto* r = copy->getComponent<engine::MeshRenderer>()) service->removeRenderer(*r);
  }
  world().destroy(*copy);
}

void InstanciatingTest::addCopy(engine::CullingService* service) {
  // The size before adding is the new copy's index. As removal takes the newest first, a copy
  // added later fills the same grid place and gets the same turn as the one removed.
  const int n = int(coubs.size());
  engine::Transform* parent = pool.get() ? &pool->transform() : nullptr;
  engine::GameObject& copy = engine::instantiate(*testobject, gridPosition(n), transform().rotation(), parent);
  copy.transform().rotate({float(n), float(2 * n), float(3 * n)});
  coubs.emplace_back(&copy);
  if (service) {
    if (auto* r = copy.getComponent<engine::MeshRenderer>()) service->addRenderer(*r);
  }
}

void InstanciatingTest::describe(engine::Describe<InstanciatingTest>& d) {
  d.field("testobject", &InstanciatingTest::testobject)
      .field("pool", &InstanciatingTest::pool)
      .field("cubesK", &InstanciatingTest::cubesK)
      .field("cubesCount", &InstanciatingTest::cubesCount)
      .field("coubs", &InstanciatingTest::coubs)
      .field("isCulled", &InstanciatingTest::isCulled);
}

// ---- playanimation ----

void playanimation::start() {
  anim = getComponent<engine::Animator>();
  // An object without an animator plays nothing.
  if (engine::Animator* a = anim.get()) a->play(animationName);
}

void playanimation::describe(engine::Describe<playanimation>& d) {
  d.field("animationName", &playanimation::animationName).field("anim", &playanimation::anim);
}

}  // namespace amble
