#pragma once
// Drawn interface elements. A graphic fills its object's RectLayout rectangle
// (an object without one draws nothing) and, when raycastTarget is set, is
// what the event system's raycast finds under a screen point.
#include <memory>
#include <string>

#include "platform/core/reflect.h"
#include "platform/render/texture.h"
#include "platform/ui/font.h"
#include "platform/ui/rect_layout.h"

namespace engine {

class Graphic : public Component {
 public:
  Color color{1, 1, 1, 1};
  bool raycastTarget = true;  // takes part in raycasts

  // The colour it is drawn with: color times the tint of a selectable that
  // uses it as its target graphic.
  Color drawColor() const;

  static void describe(Describe<Graphic>& d);

 protected:
  Graphic() = default;
};

// A sprite (the whole texture; none draws white) tinted by color. Scene data
// names it "Image" (engine::Image is a picture in memory).
class UiImage final : public Graphic {
 public:
  AssetRef<Texture> sprite;

  static void describe(Describe<UiImage>& d);
};

// Text in the default font (DejaVu Sans) or `font`; "\n" breaks lines and,
// with wrap on, long lines break between words to fit the rectangle's width.
class Text final : public Graphic {
 public:
  std::string text;
  int fontSize = 14;       // canvas units per em
  TextAnchor alignment = TextAnchor::upperLeft;
  float lineSpacing = 1;   // times the font's line height
  bool wrap = true;        // break long lines at spaces
  AssetRef<Font> font;     // empty: the default font

  // The glyphs placed in the current rectangle (element space).
  TextLayout layout();
  std::shared_ptr<const Font> usedFont() const;

  static void describe(Describe<Text>& d);
};

}  // namespace engine
