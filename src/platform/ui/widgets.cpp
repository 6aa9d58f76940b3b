/*
 * Holds the state behind the interactive elements: which colour a selectable shows, when a button
 * fires, and how sliders and scroll views keep their positions in range. The slider's setters
 * store a clamped value and end in changed(), which moves the anchors and then reports a new
 * value. Reflection can write the private fields directly, so the slider repairs its value in
 * every lateUpdate, while the scroll view cleans its position whenever it is read.
 */
#include "platform/ui/widgets.h"

#include <algorithm>
#include <cmath>

#include "platform/core/game_object.h"
#include "platform/ui/event_system.h"
#include "platform/core/reflect_registry.h"

namespace engine {

void ColorBlock::describe(Describe<ColorBlock>& d) {
  d.field("normalColor", &ColorBlock::normalColor)
      .field("highlightedColor", &ColorBlock::highlightedColor)
      .field("pressedColor", &ColorBlock::pressedColor)
      .field("selectedColor", &ColorBlock::selectedColor)
      .field("disabledColor", &ColorBlock::disabledColor)
      .field("colorMultiplier", &ColorBlock::colorMultiplier);
}

// Null when there is neither a target nor a graphic on this object.
Graphic* Selectable::graphic() const {
  if (Graphic* g = targetGraphic.get()) return g;
  return getComponent<Graphic>();
}

bool Selectable::isInteractable() const { return interactable && isActiveAndEnabled(); }

SelectionState Selectable::currentState() const {
  // The order of these tests is the priority: a press shows over the selection, and the selection
  // over hovering.
  if (!interactable) return SelectionState::disabled;
  if (pressed_) return SelectionState::pressed;
  if (EventSystem* es = EventSystem::current(); es && es->currentSelectedGameObject() == &gameObject())
    return SelectionState::selected;
  if (hovered_) return SelectionState::highlighted;
  return SelectionState::normal;
}

Color Selectable::tint() const {
  // A disabled component or inactive object shows the plain normal colour, without the multiplier.
  if (!isActiveAndEnabled()) return colors.normalColor;
  Color c;
  switch (currentState()) {
    case SelectionState::normal: c = colors.normalColor; break;
    case SelectionState::highlighted: c = colors.highlightedColor; break;
    case SelectionState::pressed: c = colors.pressedColor; break;
    case SelectionState::selected: c = colors.selectedColor; break;
    case SelectionState::disabled: c = colors.disabledColor; break;
  }
  float m = std::clamp(colors.colorMultiplier, 1.f, 5.f);
  // Alpha is scaled too, and channels may pass 1: 0.78 with a multiplier of 2 gives 1.56.
  return {c.r * m, c.g * m, c.b * m, c.a * m};
}

void Selectable::describe(Describe<Selectable>& d) {
  d.field("interactable", &Selectable::interactable)
      .field("colors", &Selectable::colors)
      .field("targetGraphic", &Selectable::targetGraphic);
}

bool Button::click() {
  // Checked here as well, so a click made from code obeys the same rule as one from the pointer.
  if (!isInteractable()) return false;
  onClick.invoke(gameObject().path());
  return true;
}

void Button::describe(Describe<Button>& d) { d.base<Selectable>().field("onClick", &Button::onClick); }

float Slider::clampValue(float v) const {
  // The limits may be given in either order, but std::clamp needs the lower one first.
  float lo = std::min(minValue_, maxValue_), hi = std::max(minValue_, maxValue_);
  // std::clamp would hand NaN back unchanged.
  if (std::isnan(v)) v = lo;
  v = std::clamp(v, lo, hi);
  if (wholeNumbers_) v = std::round(v);
  return v;
}

void Slider::setValue(float v) {
  float before = value_;
  value_ = clampValue(v);
  changed(before);
}

void Slider::setMinValue(float v) {
  float before = value_;
  // A limit set in whole-number mode is rounded as well, so that rounding the value cannot carry
  // it past that limit.
  minValue_ = wholeNumbers_ ? std::round(v) : v;
  value_ = clampValue(value_);
  changed(before);
}

void Slider::setMaxValue(float v) {
  float before = value_;
  maxValue_ = wholeNumbers_ ? std::round(v) : v;
  // Lowering the maximum from 10 to 5 with the value at 8 pulls it to 5 and reports the change.
  value_ = clampValue(value_);
  changed(before);
}

void Slider::setWholeNumbers(bool on) {
  float before = value_;
  wholeNumbers_ = on;
  if (on) {
    minValue_ = std::round(minValue_);
    maxValue_ = std::round(maxValue_);
  }
  value_ = clampValue(value_);
  changed(before);
}

float Slider::normalizedValue() const {
  // Equal limits would divide by zero below.
  if (minValue_ == maxValue_) return 0;
  // Reversed limits work because both signs flip: 7.5 between 10 and 0 is -2.5 / -10 = 0.25.
  return std::clamp((value() - minValue_) / (maxValue_ - minValue_), 0.f, 1.f);
}

void Slider::setNormalizedValue(float t) {
  float f = std::isnan(t) ? 0.f : std::clamp(t, 0.f, 1.f);
  // With limits 10 and 20, 0.25 asks for 12.5; whole numbers make that 13, which reads back as
  // 0.3.
  setValue(minValue_ + (maxValue_ - minValue_) * f);
}

void Slider::changed(float before) {
  // Runs even when the value stayed, because a new limit alone moves the handle. It comes before
  // the callback, so listeners find the anchors up to date.
  updateVisuals();
  if (value_ != before && onValueChanged) onValueChanged(value_);
}

// Only the horizontal anchors are written; a value halfway along puts the fill's right edge and
// both handle anchors at 0.5.
void Slider::updateVisuals() {
  float t = normalizedValue();
  if (RectLayout* fill = fillRect.get()) {
    fill->anchorMin.x = 0;
    fill->anchorMax.x = t;
  }
  if (RectLayout* handle = handleRect.get()) {
    handle->anchorMin.x = t;
    handle->anchorMax.x = t;
  }
}

void Slider::awake() {
  // Clamping at start does not call onValueChanged.
  value_ = clampValue(value_);
  updateVisuals();
}

// Fields set through reflection (scene data, the scenario runner) bypass the
// setters: keep the stored value in range and the visuals in step.
void Slider::lateUpdate() {
  // The comparison starts from the raw field, so a reflected write is reported only if clamping
  // had to alter it; one already in range just moves the visuals.
  float before = value_;
  value_ = clampValue(value_);
  changed(before);
}

void Slider::describe(Describe<Slider>& d) {
  d.base<Selectable>()
      .field("minValue", &Slider::minValue_)
      .field("maxValue", &Slider::maxValue_)
      .field("wholeNumbers", &Slider::wholeNumbers_)
      .field("value", &Slider::value_)
      .field("fillRect", &Slider::fillRect)
      .field("handleRect", &Slider::handleRect);
}

// Reflection can store anything in vertical_, so it is cleaned on reading too; NaN counts as 0,
// the bottom.
float ScrollRect::verticalNormalizedPosition() const { return std::isnan(vertical_) ? 0.f : std::clamp(vertical_, 0.f, 1.f); }

void ScrollRect::setVerticalNormalizedPosition(float v) { vertical_ = std::isnan(v) ? 0.f : std::clamp(v, 0.f, 1.f); }

RectLayout* ScrollRect::viewportLayout() const {
  if (RectLayout* v = viewport.get()) return v;
  return getComponent<RectLayout>();
}

float ScrollRect::hiddenHeight() {
  RectLayout* c = content.get();
  RectLayout* v = viewportLayout();
  if (!c || !v) return 0;
  // Content 500 high in a viewport of 200 hides 300.
  return std::max(0.f, c->rect().height - v->rect().height);
}

void ScrollRect::scroll(float notches) {
  float hidden = hiddenHeight();
  // Content that fits has nowhere to go, and its hidden height of 0 would be a divisor below.
  if (!vertical || hidden <= 0) return;
  // Dividing by the hidden height turns canvas units into a fraction: one notch of 20 units over
  // 300 hidden moves the position by about 0.067, and the setter stops it at the ends.
  setVerticalNormalizedPosition(verticalNormalizedPosition() + notches * scrollSensitivity / hidden);
}

void ScrollRect::describe(Describe<ScrollRect>& d) {
  d.field("content", &ScrollRect::content)
      .field("viewport", &ScrollRect::viewport)
      .field("vertical", &ScrollRect::vertical)
      .field("scrollSensitivity", &ScrollRect::scrollSensitivity)
      .field("verticalNormalizedPosition", &ScrollRect::vertical_);
}

}  // namespace engine
