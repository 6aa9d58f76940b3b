#pragma once
// The player's HUD: the single instance holding the on-screen elements that
// the pointer, context menu, loading gate and camera routines write to.
#include <cstdint>
#include <vector>

#include "platform/core/asset.h"
#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"
#include "platform/core/routine.h"
#include "platform/math/math.h"

namespace engine {
class GameObject;
class RectLayout;
class Slider;
class Text;
class Texture;
class UiImage;
}  // namespace engine

namespace amble {

class PlayerHUDComponent final : public engine::Component {
 public:
  enum class ePointerState : int32_t { lArrow = 0, rArrow = 1, activeCircle = 2, nonactiveCircle = 3 };

  // The single HUD; a second one destroys its own object.
  static engine::Handle<PlayerHUDComponent> S;

  ePointerState pointerState = ePointerState::nonactiveCircle;  // written each frame by the pointer
  engine::Handle<engine::UiImage> pointer;
  engine::AssetRef<engine::Texture> circleSprite, lArrowSprite, rArrowSprite;
  engine::Handle<engine::GameObject> contextBox;  // carries the context menu
  engine::Handle<engine::Text> contextText;       // name of the pointed object; hidden at creation
  engine::Handle<engine::Text> alertText;         // loading and calibration messages; hidden at creation
  engine::Handle<engine::Text> time;              // optional: the clock's short time, each second
  engine::Handle<engine::Text> fov;               // optional: main camera's field of view, debug only
  engine::Handle<engine::Text> fps;               // optional: measured frame rate, debug only
  engine::Handle<engine::Slider> sliderLoading;   // countdown; hidden at creation
  float frequency = 0.5f;                         // seconds of frame-rate measuring

  // Last measured frame rate; 0 until the first measurement.
  int FramesPerSec() const { return framesPerSec_; }
  void setFramesPerSec(int value) { framesPerSec_ = value; }

  // Shows UI for one second.
  void FadeOutUI(engine::GameObject* UI);
  // Shows sliderLoading counting down from `seconds` (of game time) to zero.
  void FadeOutSlider(float seconds);

  // In the viewer the clock, the alert and the pointer's label keep to this
  // middle part of each eye image (of its width and height), where the lens
  // keeps them sharp; flat play puts them back where the scene laid them out.
  static constexpr float kViewerCentralPart = 0.5f;
  bool textsCentred() const { return centred_; }

  static void describe(engine::Describe<PlayerHUDComponent>& d);

 protected:
  void awake() override;
  void start() override;
  void update() override;

 private:
  engine::Routine ClockReadout();
  engine::Routine FrameRateReadout();
  engine::Routine FadeOutUIRoutine(engine::Handle<engine::GameObject> UI);
  engine::Routine FadeOutSliderRoutine(float seconds);
  void centreTexts(bool centred);
  int framesPerSec_ = 0;
  struct FlatPlace {
    engine::Handle<engine::RectLayout> area;
    engine::Vector2 anchorMin, anchorMax, anchoredPosition;
  };
  std::vector<FlatPlace> flatPlaces_;  // the scene's layout of the moved texts
  bool centred_ = false;
};

}  // namespace amble
