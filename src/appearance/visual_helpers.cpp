/*
 * Turns elapsed time into a texture window for sprite-sheet animation, and bakes a skinned pose
 * into a collision shape. The frame arithmetic is a free function that depends on its arguments
 * alone; the animating component calls it each update and writes the result to its material. The
 * collider part runs once, at start.
 */
#include "appearance/visual_helpers.h"

#include <cmath>
#include <memory>

#include "platform/core/game_object.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/world.h"
#include "platform/physics/colliders.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"

namespace amble {

SpriteFrame spriteFrameAt(double seconds, int32_t tilesX, int32_t tilesY, float framesPerSecond) {
  const int64_t frames = int64_t(tilesX) * tilesY;
  // Floor, not a plain cast, so that negative products round down too: -0.5 becomes -1, where
  // truncation would give 0 and hold frame 0 twice as long.
  const int64_t counted = int64_t(std::floor(seconds * framesPerSecond));
  // The second remainder lifts negative results into range: with 64 frames, a count of -1 leaves
  // -1, then 63.
  const int64_t frame = ((counted % frames) + frames) % frames;  // a negative speed runs backwards
  const int64_t column = frame % tilesX;
  const int64_t row = frame / tilesX;
  const float x = float(tilesX), y = float(tilesY);
  // Texture v grows upwards while rows count from the top, hence the subtraction. On an 8 by 8
  // sheet frame 10 is column 2, row 1: offset (0.25, 0.75), scale 0.125 each way.
  return {int32_t(frame), {float(column) / x, 1.f - 1.f / y - float(row) / y}, {1.f / x, 1.f / y}};
}

void anm_tex_01::update() {
  // Scene data refuses counts below 1; one set from code shows nothing rather
  // than dividing by zero.
  if (uvAnimationTileX < 1 || uvAnimationTileY < 1) return;
  engine::Renderer* renderer = getComponent<engine::Renderer>();
  if (!renderer || !renderer->sharedMaterial()) return;
  const SpriteFrame f =
      spriteFrameAt(world().time().realtimeSinceStartup, uvAnimationTileX, uvAnimationTileY, framesPerSecond);
  engine::Material& own = renderer->material();
  own.setTextureOffset("_MainTex", f.offset);
  own.setTextureScale("_MainTex", f.scale);
}

void anm_tex_01::describe(engine::Describe<anm_tex_01>& d) {
  // A count below 1 would divide by zero: scene data with one is refused.
  d.fieldAtLeast<1>("uvAnimationTileX", &anm_tex_01::uvAnimationTileX)
      .fieldAtLeast<1>("uvAnimationTileY", &anm_tex_01::uvAnimationTileY)
      .field("framesPerSecond", &anm_tex_01::framesPerSecond);
}

void skinnedmeshcollider::start() {
  auto* skinned = getComponent<engine::SkinnedMeshRenderer>();
  auto* collider = getComponent<engine::MeshCollider>();
  if (!skinned || !collider) return;
  engine::Mesh baked;
  skinned->bakeMesh(baked);
  // The baked mesh is a local, so its geometry is copied into a shared shape that can outlive this
  // call.
  auto shape = std::make_shared<engine::TriangleMesh>();
  shape->vertices.assign(baked.vertices().begin(), baked.vertices().end());
  shape->indices.assign(baked.indices().begin(), baked.indices().end());
  (void)collider->setMesh(nullptr);
  (void)collider->setMesh(std::move(shape));
}

}  // namespace amble
