/*
 * Works out the colour a graphic is drawn with and lays out its text, looking up tint, rectangle
 * and font afresh on each call.
 */
#include "platform/ui/graphic.h"

#include "platform/core/game_object.h"
#include "platform/ui/widgets.h"
#include "platform/core/reflect_registry.h"

namespace engine {

Color Graphic::drawColor() const {
  // A selectable tints its target graphic: on this object, or above it with
  // targetGraphic pointing here.
  for (const GameObject* o = &gameObject(); o; o = o->parent()) {
    for (Selectable* s : o->getComponents<Selectable>()) {
      // The nearest selectable that points here wins, and one aimed at another graphic is passed
      // over.
      if (s->graphic() != this) continue;
      Color t = s->tint();
      // Channel by channel, alpha too: red 0.5 under a tint of 0.8 draws 0.4.
      return {color.r * t.r, color.g * t.g, color.b * t.b, color.a * t.a};
    }
  }
  return color;
}

void Graphic::describe(Describe<Graphic>& d) {
  d.field("color", &Graphic::color).field("raycastTarget", &Graphic::raycastTarget);
}

void UiImage::describe(Describe<UiImage>& d) { d.base<Graphic>().field("sprite", &UiImage::sprite); }

std::shared_ptr<const Font> Text::usedFont() const {
  if (font) return font.asset;
  return Font::defaultFont();
}

TextLayout Text::layout() {
  UiRect r;
  // This runs the layout pass, so it may move the transform. Without a RectLayout, r stays the
  // empty rectangle.
  if (RectLayout* l = getComponent<RectLayout>()) r = l->rect();
  TextSettings s;
  s.fontSize = float(fontSize);
  s.alignment = alignment;
  s.lineSpacing = lineSpacing;
  s.wrap = wrap;
  return usedFont()->layout(text, r, s);
}

void Text::describe(Describe<Text>& d) {
  d.base<Graphic>()
      .field("text", &Text::text)
      .field("fontSize", &Text::fontSize)
      .field("alignment", &Text::alignment)
      .field("lineSpacing", &Text::lineSpacing)
      .field("wrap", &Text::wrap)
      .field("font", &Text::font);
}

}  // namespace engine
