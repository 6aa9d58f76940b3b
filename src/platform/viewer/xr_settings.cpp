/*
 * Keeps the viewer's settings and passes them to the renderer. Every setter that affects the
 * stereo image ends in sync(), which rebuilds the full StereoSettings from the device, lens, zoom
 * and scale held here. A device must be loaded before stereo can be enabled. Each input step syncs
 * again and then turns the main camera by the head pose if that camera is tracked.
 */
#include "platform/viewer/xr_settings.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <glm/trigonometric.hpp>

#include "platform/core/log.h"
#include "platform/core/object.h"
#include "platform/core/transform.h"
#include "platform/render/camera.h"
#include "platform/render/render_module.h"

namespace engine {

namespace {
// Published optics of the two cardboard generations.
const std::array<LensProfile, 2> kProfiles = {{
    {"cardboard-v1", 80.f, 0.060f, 0.441f, 0.156f},
    {"cardboard-v2", 90.f, 0.064f, 0.34f, 0.55f},
}};
constexpr std::string_view kDefaultProfile = "cardboard-v2";
}  // namespace

std::span<const LensProfile> lensProfiles() { return kProfiles; }

// The result points into the static table and is null for an unknown name.
const LensProfile* findLensProfile(std::string_view name) {
  for (const LensProfile& p : kProfiles) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

void HeadPoseSource::setRotation(Quaternion q) {
  // Stored at unit length, as a rotation must be; the counter rises on every call, even for an
  // unchanged pose.
  rotation_ = glm::normalize(q);
  ++updates_;
}

// The default lookup is dereferenced directly, so kDefaultProfile has to name an entry of
// kProfiles.
XRSettings::XRSettings(World& world) : world_(world), profile_(*findLensProfile(kDefaultProfile)) {
  if (RenderModule* r = renderer()) vSyncCount_ = r->vSyncCount();
}

RenderModule* XRSettings::renderer() const { return world_.module<RenderModule>(); }

Status XRSettings::loadDeviceByName(std::string_view name) {
  if (name.empty() || name == "none" || name == "None") {
    device_.clear();
    // Unloading also switches stereo off, which keeps the rule that an enabled layer has a device.
    enabled_ = false;
    sync();
    return {};
  }
  if (name != "cardboard") return fail("no viewer device named '" + std::string(name) + "' (known: cardboard)");
  // Loading alone does not enable stereo; setEnabled(true) has to follow.
  device_ = std::string(name);
  sync();
  return {};
}

Status XRSettings::setEnabled(bool on) {
  if (on && device_.empty()) return fail("no viewer device loaded: load one (\"cardboard\") before enabling the layer");
  enabled_ = on;
  sync();
  return {};
}

int XRSettings::eyeTextureWidth() const {
  int screen = renderer() ? renderer()->screenWidth() : Screen::width();
  // With stereo off the eye image is the whole screen and the scale is ignored.
  if (!enabled_) return screen;
  // Each eye gets half the width: a screen of 1920 at scale 0.5 gives 480. The lower bound of 1
  // avoids an empty texture.
  return std::max(1, int(std::lround(screen * 0.5f * resolutionScale_)));
}

int XRSettings::eyeTextureHeight() const {
  int screen = renderer() ? renderer()->screenHeight() : Screen::height();
  if (!enabled_) return screen;
  return std::max(1, int(std::lround(screen * resolutionScale_)));
}

void XRSettings::setEyeTextureResolutionScale(float scale) {
  resolutionScale_ = std::clamp(scale, 0.1f, 2.f);
  sync();
}

void XRSettings::setFieldOfViewZoom(float zoom) {
  zoom_ = std::clamp(zoom, 0.1f, 10.f);
  sync();
}

float XRSettings::eyeFieldOfView() const {
  // Zoom divides the tangent of the half angle, since image size follows the tangent and not the
  // angle: 90 degrees at zoom 2 gives atan(0.5) * 2, about 53.1 degrees.
  float halfTan = std::tan(glm::radians(profile_.fieldOfView * 0.5f)) / zoom_;
  return glm::degrees(2.f * std::atan(halfTan));
}

Status XRSettings::setLensProfile(std::string_view name) {
  const LensProfile* p = findLensProfile(name);
  if (!p) return fail("no lens profile named '" + std::string(name) + "' (known: cardboard-v1, cardboard-v2)");
  profile_ = *p;
  sync();
  return {};
}

void XRSettings::disableAutoCameraTracking(Camera& camera, bool disabled) {
  Handle<Camera> h(&camera);
  // Removing the camera's old entry first means repeated calls never list it twice, and dead
  // handles are dropped on the way.
  std::erase_if(untracked_, [&](const Handle<Camera>& u) { return !u.alive() || u == h; });
  if (disabled) untracked_.push_back(h);
}

bool XRSettings::tracksCamera(const Camera& camera) const {
  // Only the main camera can follow the head, either in stereo or with flat tracking.
  if ((!enabled_ && !flatTracking_) || &camera != Camera::main()) return false;
  return std::none_of(untracked_.begin(), untracked_.end(), [&](const Handle<Camera>& u) { return u.get() == &camera; });
}

void XRSettings::setTargetFrameRate(int fps) {
  // Zero and negative rates are all stored as -1.
  targetFrameRate_ = fps <= 0 ? -1 : fps;
  if (RenderModule* r = renderer()) r->setTargetFrameRate(targetFrameRate_);
}

void XRSettings::setVSyncCount(int count) {
  vSyncCount_ = std::max(0, count);
  if (RenderModule* r = renderer()) r->setVSyncCount(vSyncCount_);
}

void XRSettings::sync() {
  RenderModule* r = renderer();
  // Without a renderer the settings stay stored here, and a later sync can still deliver them.
  if (!r) return;
  StereoSettings s;
  s.enabled = enabled_;
  s.eyeWidth = eyeTextureWidth();
  s.eyeHeight = eyeTextureHeight();
  s.fieldOfView = eyeFieldOfView();
  s.eyeSeparation = profile_.lensSeparation;
  s.k1 = profile_.k1;
  s.k2 = profile_.k2;
  r->setStereo(s);
}

void XRSettings::input(World&) {
  // The window may have changed size since the last frame.
  sync();
  if (!enabled_ && !flatTracking_) return;
  Camera* cam = Camera::main();
  // The pose replaces the local rotation, so a parent object can still turn or carry the viewer.
  if (cam && tracksCamera(*cam)) cam->transform().setLocalRotation(pose_.rotation());
}

}  // namespace engine
