#pragma once
// Two small helpers placed on scene objects: a sprite-sheet animation on an
// object's own material, and a mesh collider of a skinned model's first pose.
#include <cstdint>

#include "platform/core/component.h"
#include "platform/core/reflect.h"
#include "platform/math/math.h"

namespace amble {

// The texture window of one frame of a sprite sheet with `tilesX` × `tilesY`
// frames at `framesPerSecond`, `seconds` after the start: frames run left to
// right along a row, rows from the top down, and start again after the last.
// Tile counts are at least 1.
struct SpriteFrame {
  int32_t frame = 0;
  engine::Vector2 offset{0, 0};
  engine::Vector2 scale{1, 1};
};
SpriteFrame spriteFrameAt(double seconds, int32_t tilesX, int32_t tilesY, float framesPerSecond);

// Plays a sprite sheet on "_MainTex" of the object's own material instance,
// by the real time since the game started.
class anm_tex_01 final : public engine::Component {
 public:
  int32_t uvAnimationTileX = 8;  // frame columns in the texture; at least 1
  int32_t uvAnimationTileY = 8;  // frame rows; at least 1
  float framesPerSecond = 24;

  static void describe(engine::Describe<anm_tex_01>& d);

 protected:
  void update() override;
};

// Gives the object's mesh collider the shape of its skinned renderer's pose
// when it starts; the collider is not updated afterwards.
class skinnedmeshcollider final : public engine::Component {
 protected:
  void start() override;
};

}  // namespace amble
