#pragma once
// Interactive elements. They are hit through a graphic on their object (the
// raycast finds graphics); the mouse reaches the nearest selectable at or above
// the graphic it hits.
#include <functional>

#include "platform/core/reflect.h"
#include "platform/ui/graphic.h"
#include "platform/ui/ui_event.h"

namespace engine {

struct ColorBlock {
  Color normalColor{1, 1, 1, 1};
  Color highlightedColor{0.96f, 0.96f, 0.96f, 1};
  Color pressedColor{0.78f, 0.78f, 0.78f, 1};
  Color selectedColor{0.96f, 0.96f, 0.96f, 1};
  Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
  float colorMultiplier = 1;  // [1, 5]

  static void describe(Describe<ColorBlock>& d);
};

enum class SelectionState { normal, highlighted, pressed, selected, disabled };

class Selectable : public Component {
 public:
  bool interactable = true;
  ColorBlock colors;
  Handle<Graphic> targetGraphic;  // empty: the graphic on this object

  Graphic* graphic() const;
  // Disabled when not interactable, else pressed, selected (the event
  // system's current selection), highlighted (under the mouse) or normal.
  SelectionState currentState() const;
  Color tint() const;
  // Interactable, enabled and on an active object.
  bool isInteractable() const;
  bool isPointerInside() const { return hovered_; }
  bool isPointerDown() const { return pressed_; }

  static void describe(Describe<Selectable>& d);

 protected:
  Selectable() = default;

 private:
  friend class EventSystem;
  bool hovered_ = false;
  bool pressed_ = false;
};

class Button final : public Selectable {
 public:
  UiEvent onClick;

  // A click as the pointer makes it: invokes onClick when interactable.
  // Returns whether it did.
  bool click();

  static void describe(Describe<Button>& d);
};

// A value between minValue and maxValue (either order), shown by stretching
// fillRect from the left and placing handleRect.
class Slider final : public Selectable {
 public:
  Handle<RectLayout> fillRect;
  Handle<RectLayout> handleRect;
  std::function<void(float)> onValueChanged;  // from code; not copied by templates

  float value() const { return clampValue(value_); }
  void setValue(float v);
  float minValue() const { return minValue_; }
  float maxValue() const { return maxValue_; }
  void setMinValue(float v);
  void setMaxValue(float v);
  bool wholeNumbers() const { return wholeNumbers_; }
  void setWholeNumbers(bool on);
  // [0, 1] from minValue to maxValue; 0 when they are equal.
  float normalizedValue() const;
  void setNormalizedValue(float t);
  float clampValue(float v) const;

  static void describe(Describe<Slider>& d);

 protected:
  void awake() override;
  void lateUpdate() override;

 private:
  void changed(float before);
  void updateVisuals();
  float minValue_ = 0;
  float maxValue_ = 1;
  float value_ = 0;
  bool wholeNumbers_ = false;
};

// A scrolling view: `content` moves inside `viewport` (the content's parent;
// empty: this object), which clips what is drawn and hit to its rectangle.
// verticalNormalizedPosition 1 shows the content's top, 0 its bottom.
class ScrollRect final : public Component {
 public:
  Handle<RectLayout> content;
  Handle<RectLayout> viewport;
  bool vertical = true;
  float scrollSensitivity = 20;  // canvas units per wheel notch

  float verticalNormalizedPosition() const;
  void setVerticalNormalizedPosition(float v);  // clamped to [0, 1]
  // Content height beyond the viewport's (0 when it fits), canvas units.
  float hiddenHeight();
  // Moves the content by wheel notches (+ towards the top).
  void scroll(float notches);

  RectLayout* viewportLayout() const;

  static void describe(Describe<ScrollRect>& d);

 protected:
  void awake() override { setVerticalNormalizedPosition(vertical_); }

 private:
  float vertical_ = 1;
};

}  // namespace engine
