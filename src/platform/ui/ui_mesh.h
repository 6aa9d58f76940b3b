#pragma once
// Quads of a laid-out canvas, ready for the GL batcher: images and glyphs in
// draw order, grouped into runs that share a texture. Built the same with or
// without a GL context. Private to platform_ui.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/render/texture.h"
#include "platform/ui/ui_tree.h"

namespace engine::detail {

struct UiVertex {
  Vector3 position{0};  // the canvas's space: world, or screen pixels
  Vector2 uv{0};        // v from the texture's top row
  uint32_t color = 0xffffffffu;  // RGBA, 8 bits each, red in the lowest byte
};

struct UiBatch {
  std::shared_ptr<Texture> texture;  // null: white
  uint32_t first = 0;                // vertices; six a quad
  uint32_t count = 0;
};

struct UiMesh {
  std::vector<UiVertex> vertices;
  std::vector<UiBatch> batches;
  size_t quadCount() const { return vertices.size() / 6; }
  void clear() {
    vertices.clear();
    batches.clear();
  }
};

uint32_t packColor(Color c);

// Appends the quads of `tree` (laid out by collectCanvas) to `out`.
void buildCanvasMesh(const UiCanvasTree& tree, UiMesh& out);

}  // namespace engine::detail
