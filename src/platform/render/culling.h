#pragma once
// The occlusion-culling service: renderers and cameras are registered with it,
// and for each registered camera it keeps only the registered renderers that
// lie inside the camera's view and within `maxDistance`. Renderers that are not
// registered, cameras that are not registered, and everything while the service
// is disabled are left alone (drawn as usual).
//
// A renderer belongs to one service at a time; adding it twice is harmless.
//
// The service keeps every registered renderer's world box in packed arrays and
// updates a box only when its renderer moved (the world's transform change
// log), so a cull reads the boxes at memory speed, spread over the workers,
// and leaves one kept bit per renderer.
// A skinned renderer's box follows its bones too, wherever they are. After
// changing a renderer's bones, parts or mesh in place, call transform().changed().
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "platform/core/handle.h"
#include "platform/core/reflect.h"
#include "platform/core/transform.h"
#include "platform/render/mesh.h"

namespace engine {

class Camera;
class Renderer;

// Six planes (a·x + b·y + c·z + d ≥ 0 inside), from a view-projection matrix.
struct Frustum {
  Vector4 planes[6];
  static Frustum fromMatrix(const Matrix4& viewProjection);
  bool intersects(const Bounds& box) const;
};

enum class CullDecision {
  notManaged,      // not this service's to cull: drawn
  visible,         // kept
  outsideFrustum,  // culled: out of view
  tooFar,          // culled: further than maxDistance
};
const char* cullDecisionName(CullDecision d);

class CullingService final : public Component {
 public:
  float maxDistance = 300;  // metres from the camera to the nearest point of a renderer; 0 or less: no limit

  ~CullingService() override;

  // The first enabled service of the current world, or null.
  static CullingService* instance();

  void addRenderer(Renderer& r);
  void addRenderers(std::span<Renderer* const> renderers);
  template <class R>
    requires std::is_base_of_v<Renderer, R>
  void addRenderers(const std::vector<R*>& renderers) {
    for (R* r : renderers) {
      if (r) addRenderer(*r);
    }
  }
  void removeRenderer(Renderer& r);
  void addCamera(Camera& c);
  void removeCamera(Camera& c);
  bool hasRenderer(const Renderer& r) const;
  bool hasCamera(const Camera& c) const;  // destroyed cameras no longer count
  size_t rendererCount() const { return entries_.size(); }
  size_t cameraCount() const;

  // The decision for one renderer and camera, worked out afresh.
  CullDecision decide(const Renderer& r, const Camera& c) const;

  // The pass the renderer runs before drawing a camera: decides every
  // registered renderer for it, from the boxes as they are after the moves
  // since the last cull. Returns how many were kept.
  size_t cull(const Camera& c);
  // After cull(c): whether r may be drawn for that camera.
  bool keeps(const Renderer& r) const;

  static void describe(Describe<CullingService>& d);

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  CullDecision decideBounds(const Bounds& b, const Frustum& f, Vector3 eye) const;
  void setBox(size_t slot, const Bounds& b);
  void refreshBoxes();
  void refreshObject(GameObject& o);
  bool keptAt(size_t slot) const;
  void setKept(size_t slot, bool kept);

  std::vector<Handle<Renderer>> entries_;  // slot order
  std::vector<uint32_t> watched_;          // by slot: the transform slot watched in the change log
  // World boxes by slot, one array per coordinate: centres and half sizes.
  std::vector<float> cx_, cy_, cz_, ex_, ey_, ez_;
  std::vector<uint8_t> kept_;              // one bit by slot, eight to a byte, from the last cull()
  std::vector<size_t> batchKept_;          // how many each batch of the last cull() kept
  std::vector<Handle<Renderer>> skinned_;  // registered ones whose boxes follow bones
  std::unique_ptr<TransformChangeLog::Reader> moved_;
  mutable std::vector<Handle<Camera>> cameras_;
};

}  // namespace engine
