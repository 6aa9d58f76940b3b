/*
 * Keeps the on-screen texts and countdown slider up to date. awake claims the single instance and
 * hands the alert text to the loading gate; start then launches the endless clock routine and, in
 * debug mode, the frame-rate one. update watches for the viewer being switched on or off and has
 * centreTexts move or restore the layout. The fade routines run on request, and since they sleep
 * between frames they look their elements up again after waking.
 */
#include "interaction/player_hud.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "frame/game_settings.h"
#include "frame/managers.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/ui/graphic.h"
#include "platform/ui/rect_layout.h"
#include "platform/ui/widgets.h"
#include "platform/viewer/xr_settings.h"
#include "world/culture.h"
#include "world/time_manager.h"
#include "platform/core/reflect_registry.h"

namespace amble {

engine::Handle<PlayerHUDComponent> PlayerHUDComponent::S;

namespace {

template <class T>
void show(const engine::Handle<T>& element, bool on) {
  if (element) element->gameObject().setActive(on);
}

// A missing registry or settings manager counts as not debugging. start asks once, so a later
// change of isDebug does not alter the readouts.
bool debugMode() {
  Managers* registry = Managers::instance.get();
  GameSettingsManager* settings = registry ? registry->GameSettingsManager.get() : nullptr;
  return settings && settings->isDebug;
}

}  // namespace

void PlayerHUDComponent::awake() {
  // A duplicate leaves before the lines below, so it cannot replace the gate's alert text with its
  // own.
  if (S && S.get() != this) {
    world().destroy(gameObject());
    return;
  }
  S = this;
  // The loading gate (and the camera rig's countdown) write their alerts here.
  GameSettingsManager::gateViews.hudAlertText = alertText;
  show(contextText, false);
  show(alertText, false);
  show(sliderLoading, false);
}

void PlayerHUDComponent::start() {
  if (S.get() != this) return;  // a duplicate on its way out
  startRoutine(ClockReadout());
  if (debugMode()) {
    if (fps) {
      startRoutine(FrameRateReadout());
      show(fps, true);
    }
    if (fov) {
      if (engine::Camera* cam = engine::Camera::main()) {
        char text[32];
        // "%g" drops trailing zeros, so 60 shows as "60". The text is written once and does not
        // follow later changes of the camera.
        std::snprintf(text, sizeof text, "%g", double(cam->fieldOfView));
        fov->text = text;
      }
      show(fov, true);
    }
  } else {
    show(fps, false);
    show(fov, false);
  }
}

void PlayerHUDComponent::update() {
  const engine::XRSettings* xr = world().module<engine::XRSettings>();
  const bool viewer = xr && xr->enabled();
  // Acts only on a change of mode. Repeating the centring each frame would shrink the layout again
  // and again and record the shrunk places as the scene's own.
  if (viewer != centred_) centreTexts(viewer);
}

void PlayerHUDComponent::centreTexts(bool centred) {
  centred_ = centred;
  if (!centred) {
    for (const FlatPlace& p : flatPlaces_) {
      if (engine::RectLayout* area = p.area.get()) {
        area->anchorMin = p.anchorMin;
        area->anchorMax = p.anchorMax;
        area->anchoredPosition = p.anchoredPosition;
      }
    }
    // Emptied after restoring, so the next switch to the viewer records the layout afresh.
    flatPlaces_.clear();
    return;
  }
  // Anchors and offsets are drawn toward the middle: a corner clock ends up at
  // the corner of the central part, a centred alert stays centred.
  const float k = kViewerCentralPart;
  for (const engine::Handle<engine::Text>* text : {&time, &alertText, &contextText}) {
    engine::RectLayout* area = *text ? (*text)->gameObject().getComponent<engine::RectLayout>() : nullptr;
    if (!area) continue;
    // Must come before the three assignments below, which overwrite the values flat play needs
    // back.
    flatPlaces_.push_back({area, area->anchorMin, area->anchorMax, area->anchoredPosition});
    // With k = 0.5 an anchor at 1 becomes 0.5 + 0.5 * 0.5 = 0.75, one at 0 becomes 0.25, and one
    // at 0.5 stays.
    area->anchorMin = engine::Vector2(0.5f) + (area->anchorMin - engine::Vector2(0.5f)) * k;
    area->anchorMax = engine::Vector2(0.5f) + (area->anchorMax - engine::Vector2(0.5f)) * k;
    area->anchoredPosition = area->anchoredPosition * k;
  }
}

engine::Routine PlayerHUDComponent::ClockReadout() {
  // Looks the clock up anew on each pass, so a time manager that appears late is picked up within
  // about a second.
  for (;;) {
    Managers* registry = Managers::instance.get();
    TimeManager* clock = registry ? registry->TimeManager.get() : nullptr;
    if (time && clock) time->text = Culture::current().shortTime(clock->Date);
    co_await engine::waitSeconds(1);
  }
}

engine::Routine PlayerHUDComponent::FrameRateReadout() {
  for (;;) {
    const engine::Time& t = world().time();
    // Count and time are copied before the wait, to be compared with fresh readings after it.
    const uint64_t frames = t.frameCount;
    const double since = t.realtimeSinceStartup;
    co_await engine::waitSeconds(frequency);
    const double elapsed = world().time().realtimeSinceStartup - since;
    // Divides by the real time that passed, not by `frequency`, because the wait ends on a frame
    // and may overrun: 33 frames in 0.55 s give 60. The test above the division keeps a zero
    // interval out, leaving the last rate in place.
    if (elapsed > 0) framesPerSec_ = int(std::lround(double(world().time().frameCount - frames) / elapsed));
    if (fps) fps->text = std::to_string(framesPerSec_) + " fps";
  }
}

void PlayerHUDComponent::FadeOutUI(engine::GameObject* UI) {
  if (UI) startRoutine(FadeOutUIRoutine(UI));
}

// Takes a handle because the object may be destroyed during the one-second wait; it is tested
// again before being hidden.
engine::Routine PlayerHUDComponent::FadeOutUIRoutine(engine::Handle<engine::GameObject> UI) {
  UI->setActive(true);
  co_await engine::waitSeconds(1);
  if (UI) UI->setActive(false);
}

void PlayerHUDComponent::FadeOutSlider(float seconds) {
  if (sliderLoading) startRoutine(FadeOutSliderRoutine(seconds));
}

engine::Routine PlayerHUDComponent::FadeOutSliderRoutine(float seconds) {
  show(sliderLoading, true);
  // The maximum goes first so that the full `seconds` fits the slider's range when the value is
  // set.
  sliderLoading->setMaxValue(seconds);
  sliderLoading->setValue(seconds);
  // The exact comparison with zero relies on the slider holding its value at the minimum: from 1
  // with frames of 0.4 s it goes 0.6, 0.2, then 0 and not -0.2. The handle is tested each round
  // because the slider may vanish between frames.
  while (sliderLoading && sliderLoading->value() != 0) {
    const float before = sliderLoading->value();
    sliderLoading->setValue(before - world().time().deltaTime);
    // A scene minimum above 0 would hold the value up for ever: stop there.
    if (sliderLoading->value() == before && world().time().deltaTime > 0) break;
    co_await engine::waitNextFrame();
  }
  show(sliderLoading, false);
}

void PlayerHUDComponent::describe(engine::Describe<PlayerHUDComponent>& d) {
  d.field("pointerState", &PlayerHUDComponent::pointerState)
      .field("pointer", &PlayerHUDComponent::pointer)
      .field("circleSprite", &PlayerHUDComponent::circleSprite)
      .field("lArrowSprite", &PlayerHUDComponent::lArrowSprite)
      .field("rArrowSprite", &PlayerHUDComponent::rArrowSprite)
      .field("contextBox", &PlayerHUDComponent::contextBox)
      .field("contextText", &PlayerHUDComponent::contextText)
      .field("alertText", &PlayerHUDComponent::alertText)
      .field("time", &PlayerHUDComponent::time)
      .field("fov", &PlayerHUDComponent::fov)
      .field("fps", &PlayerHUDComponent::fps)
      .field("sliderLoading", &PlayerHUDComponent::sliderLoading)
      .field("frequency", &PlayerHUDComponent::frequency)
      .field("FramesPerSec", &PlayerHUDComponent::framesPerSec_)
      .reading("textsCentred", &PlayerHUDComponent::centred_)
      .op("FadeOutUI", &PlayerHUDComponent::FadeOutUI)
      .op("FadeOutSlider", &PlayerHUDComponent::FadeOutSlider);
}

}  // namespace amble
