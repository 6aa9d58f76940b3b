/*
 * Turns the nodes of a laid-out canvas into textured, coloured triangles. buildCanvasMesh takes
 * the nodes in order and sends one quad for an image, or one for each glyph of a text, through an
 * Emitter. The Emitter cuts the quad in canvas space, moves its corners into the space the canvas
 * is drawn in and appends them to the mesh. Node order is kept, so quads share a batch only while
 * they follow one another with the same texture.
 */
#include "platform/ui/ui_mesh.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/core/game_object.h"
#include "platform/ui/graphic.h"

namespace engine::detail {

namespace {

bool axisAligned(const Matrix4& m) { return std::abs(m[0][1]) < 1e-6f && std::abs(m[1][0]) < 1e-6f; }

// The part [f0, f1] of [0, 1] along one element axis that stays inside
// [lo, hi] of the canvas axis it maps to (c0 at 0, c1 at 1).
bool clipAxis(float c0, float c1, float lo, float hi, float& f0, float& f1) {
  float e = c1 - c0;
  // An element with no extent is inside or outside as a whole; f0 and f1 keep the caller's values.
  if (e == 0) return c0 >= lo && c0 <= hi;
  // An element from 10 to 30 against [15, 50] gives a = 0.25 and b = 2, so the part [0.25, 1]
  // stays.
  float a = (lo - c0) / e, b = (hi - c0) / e;
  // A mirrored axis has a negative e, which puts the two bounds in reverse order.
  if (a > b) std::swap(a, b);
  f0 = std::max(0.f, a);
  f1 = std::min(1.f, b);
  return f0 < f1;
}

struct Emitter {
  UiMesh& out;
  const UiNode& node;
  Matrix4 toSpace;

  // One quad from a (lower left) to b (upper right) in element space, with
  // the texture coordinates at those two corners.
  void quad(const std::shared_ptr<Texture>& texture, Vector2 a, Vector2 b, Vector2 uvA, Vector2 uvB, uint32_t color) {
    Vector2 f0(0), f1(1);
    // One fraction per axis describes the cut only while each element axis runs along its own
    // canvas axis.
    if (node.clipped && axisAligned(node.toCanvas)) {
      Vector3 ca = transformPoint(node.toCanvas, {a.x, a.y, 0}), cb = transformPoint(node.toCanvas, {b.x, b.y, 0});
      Vector2 lo = node.clip.min(), hi = node.clip.max();
      if (!clipAxis(ca.x, cb.x, lo.x, hi.x, f0.x, f1.x) || !clipAxis(ca.y, cb.y, lo.y, hi.y, f0.y, f1.y)) return;
    }
    Vector2 pa = a + (b - a) * f0, pb = a + (b - a) * f1;
    // Texture coordinates are cut by the same fractions, so clipping crops the picture instead of
    // squeezing it.
    Vector2 ta = uvA + (uvB - uvA) * f0, tb = uvA + (uvB - uvA) * f1;
    UiVertex v00{transformPoint(toSpace, {pa.x, pa.y, 0}), {ta.x, ta.y}, color};
    UiVertex v10{transformPoint(toSpace, {pb.x, pa.y, 0}), {tb.x, ta.y}, color};
    UiVertex v11{transformPoint(toSpace, {pb.x, pb.y, 0}), {tb.x, tb.y}, color};
    UiVertex v01{transformPoint(toSpace, {pa.x, pb.y, 0}), {ta.x, tb.y}, color};
    if (out.batches.empty() || out.batches.back().texture != texture) {
      out.batches.push_back({texture, uint32_t(out.vertices.size()), 0});
    }
    for (const UiVertex& v : {v00, v10, v11, v00, v11, v01}) out.vertices.push_back(v);
    out.batches.back().count += 6;
  }
};

}  // namespace

uint32_t packColor(Color c) {
  // NaN becomes 0 first because clamp would let it through to lround; 0.5 gives 127.5, which
  // rounds to 128.
  auto ch = [](float v) { return uint32_t(std::lround(std::clamp(std::isnan(v) ? 0.f : v, 0.f, 1.f) * 255.f)); };
  return ch(c.r) | (ch(c.g) << 8) | (ch(c.b) << 16) | (ch(c.a) << 24);
}

void buildCanvasMesh(const UiCanvasTree& tree, UiMesh& out) {
  for (const UiNode& n : tree.nodes) {
    uint32_t color = packColor(n.graphic->drawColor());
    Emitter e{out, n, tree.canvasToSpace * n.toCanvas};
    if (auto* image = dynamic_cast<UiImage*>(n.graphic)) {
      // Texture rows run from the top: the lower-left corner samples v = 1.
      e.quad(image->sprite.asset, n.rect.min(), n.rect.max(), {0, 1}, {1, 0}, color);
    } else if (auto* text = dynamic_cast<Text*>(n.graphic)) {
      std::shared_ptr<const Font> font = text->usedFont();
      if (!font->hasGlyphs() || text->text.empty()) continue;
      TextSettings s;
      s.fontSize = float(text->fontSize);
      s.alignment = text->alignment;
      s.lineSpacing = text->lineSpacing;
      s.wrap = text->wrap;
      TextLayout layout = font->layout(text->text, n.rect, s);
      for (const GlyphQuad& g : layout.glyphs) {
        e.quad(font->atlas(), g.min, g.max, {g.uvMin.x, g.uvMax.y}, {g.uvMax.x, g.uvMin.y}, color);
      }
    }
  }
}

}  // namespace engine::detail
