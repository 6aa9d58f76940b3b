/*
 * Keeps the list of enabled cameras and does the view mathematics for each one. Points pass from
 * world to camera space, then to viewport coordinates (0 to 1 across the camera's rectangle) and
 * on to screen pixels, with inverse functions for the way back and for picking rays. All of it
 * rests on pixelRect(), which chooses the target's size and so fixes the aspect ratio. The live
 * list is shared by every World, so lookups filter by world.
 */
#include "platform/render/camera.h"

#include <algorithm>
#include <cmath>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/render/live.h"
#include "platform/render/render_module.h"
#include "platform/window/window.h"
#include "platform/core/reflect_registry.h"

namespace engine {

namespace detail {
std::vector<Camera*>& liveCameras() {
  // Built on first use, so it does not depend on the initialisation order of statics in other
  // files.
  static std::vector<Camera*> list;
  return list;
}
}  // namespace detail

namespace {
uint64_t enableCounter = 0;

const RenderModule* moduleOf(const Component& c) { return c.world().module<RenderModule>(); }
}  // namespace

Camera::~Camera() { detail::listRemove(detail::liveCameras(), this); }

void Camera::onEnable() {
  // Enabling again takes a new, higher number, so the order reflects the latest enable and not
  // creation.
  enableOrder_ = ++enableCounter;
  detail::listAdd(detail::liveCameras(), this);
}

void Camera::onDisable() { detail::listRemove(detail::liveCameras(), this); }

Camera* Camera::main() {
  World* w = World::current();
  for (Camera* c : detail::liveCameras()) {
    // With no current World, w is null and matches no camera, so the result is null.
    if (&c->world() == w && c->gameObject().compareTag("MainCamera")) return c;
  }
  return nullptr;
}

Camera* Camera::findMain(const World& world) {
  // main() looks only at the current World's live cameras; the scan below serves a world that is
  // not current, or a tagged camera that is enabled but not in the live list.
  if (Camera* c = main(); c && &c->world() == &world) return c;
  for (Camera* c : world.findObjectsOfType<Camera>()) {
    if (c->enabled() && c->gameObject().compareTag("MainCamera")) return c;
  }
  return nullptr;
}

std::vector<Camera*> Camera::allCameras() {
  World* w = World::current();
  std::vector<Camera*> out;
  for (Camera* c : detail::liveCameras()) {
    if (&c->world() == w) out.push_back(c);
  }
  std::stable_sort(out.begin(), out.end(), [](const Camera* a, const Camera* b) {
    // Cameras that do not draw to the screen come first whatever their depth: one at depth 5 still
    // precedes a screen camera at depth -1. Equal depths keep their live list order, as the sort
    // is stable.
    if (a->drawsToScreen() != b->drawsToScreen()) return !a->drawsToScreen();
    return a->depth < b->depth;
  });
  return out;
}

PixelRect Camera::pixelRect() const {
  float w, h;
  const RenderModule* m = moduleOf(*this);
  // A target texture wins over stereo, so a camera drawing into one keeps the texture's size even
  // while stereo is on.
  if (targetTexture.asset) {
    w = float(targetTexture.asset->width());
    h = float(targetTexture.asset->height());
  } else if (m && m->stereo().enabled) {
    w = float(m->stereo().eyeWidth);
    h = float(m->stereo().eyeHeight);
  } else {
    w = float(m ? m->screenWidth() : 1280);
    h = float(m ? m->screenHeight() : 720);
  }
  float x0 = std::clamp(rect.x, 0.f, 1.f), y0 = std::clamp(rect.y, 0.f, 1.f);
  // Edges are clamped, not the size, so a rectangle hanging over the side is cut off. With x 0.5
  // and width 0.75 on 1280 pixels, the right edge 1.25 becomes 1 and the width is 640. The minimum
  // of one pixel below keeps aspect() from dividing by zero.
  float x1 = std::clamp(rect.x + rect.z, 0.f, 1.f), y1 = std::clamp(rect.y + rect.w, 0.f, 1.f);
  return {x0 * w, y0 * h, std::max(1.f, (x1 - x0) * w), std::max(1.f, (y1 - y0) * h)};
}

int Camera::pixelWidth() const { return std::max(1, int(std::lround(pixelRect().width))); }
int Camera::pixelHeight() const { return std::max(1, int(std::lround(pixelRect().height))); }

float Camera::aspect() const {
  PixelRect r = pixelRect();
  return r.width / r.height;
}

float Camera::effectiveFieldOfView() const {
  const RenderModule* m = moduleOf(*this);
  // In stereo the headset's field of view replaces the camera's own, but only for cameras that
  // draw to the screen.
  if (drawsToScreen() && m && m->stereo().enabled) return m->stereo().fieldOfView;
  return fieldOfView;
}

Matrix4 Camera::cameraToWorldMatrix() const {
  Matrix4 m = glm::mat4_cast(transform().rotation());
  m[3] = Vector4(transform().position(), 1.f);
  return m;
}

Matrix4 Camera::worldToCameraMatrix() const {
  // The transpose of a pure rotation is its inverse, which spares a general matrix inversion.
  // Scale is left out here and in cameraToWorldMatrix(), so the two undo each other. An unrotated
  // camera at z = -10 sees the world origin at z = 10.
  glm::mat3 r = glm::transpose(glm::mat3_cast(transform().rotation()));
  Matrix4 m(r);
  m[3] = Vector4(-(r * transform().position()), 1.f);
  return m;
}

Matrix4 Camera::projectionMatrix() const {
  float a = aspect();
  // Keeps near above zero and far beyond near, since the projection divides by their difference:
  // near 0.3 with far 0.1 gives far 0.301.
  float n = std::max(nearClipPlane, 1e-4f), f = std::max(farClipPlane, n + 1e-3f);
  // orthographicSize is half the view's height: size 5 shows 10 units vertically, and 20 across at
  // aspect 2.
  if (orthographic) return glm::orthoLH_NO(-orthographicSize * a, orthographicSize * a, -orthographicSize, orthographicSize, n, f);
  float fov = std::clamp(effectiveFieldOfView(), 1e-2f, 179.f);
  return glm::perspectiveLH_NO(glm::radians(fov), a, n, f);
}

Vector3 Camera::worldToViewportPoint(Vector3 world) const {
  Vector4 v = worldToCameraMatrix() * Vector4(world, 1.f);
  Vector4 c = projectionMatrix() * v;
  float w = std::abs(c.w) < 1e-7f ? (c.w < 0 ? -1e-7f : 1e-7f) : c.w;
  return {(c.x / w + 1.f) * 0.5f, (c.y / w + 1.f) * 0.5f, v.z};
}

Vector3 Camera::viewportToWorldPoint(Vector3 vp) const {
  float nx = vp.x * 2.f - 1.f, ny = vp.y * 2.f - 1.f;
  Vector3 local;
  if (orthographic) {
    local = {nx * orthographicSize * aspect(), ny * orthographicSize, vp.z};
  } else {
    // t is half the view's height at depth 1, so the offset grows with vp.z. At 90 degrees t is 1,
    // and the top edge at depth 10 lies 10 units above the axis.
    float t = std::tan(glm::radians(effectiveFieldOfView()) * 0.5f);
    local = {nx * t * aspect() * vp.z, ny * t * vp.z, vp.z};
  }
  return transformPoint(cameraToWorldMatrix(), local);
}

Vector3 Camera::viewportToScreenPoint(Vector3 vp) const {
  PixelRect r = pixelRect();
  return {r.x + vp.x * r.width, r.y + vp.y * r.height, vp.z};
}

Vector3 Camera::screenToViewportPoint(Vector3 s) const {
  PixelRect r = pixelRect();
  return {(s.x - r.x) / r.width, (s.y - r.y) / r.height, s.z};
}

Vector3 Camera::worldToScreenPoint(Vector3 world) const { return viewportToScreenPoint(worldToViewportPoint(world)); }
Vector3 Camera::screenToWorldPoint(Vector3 screen) const { return viewportToWorldPoint(screenToViewportPoint(screen)); }

Ray Camera::viewportPointToRay(Vector3 vp) const {
  // The ray starts on the near plane and the caller's vp.z is ignored. Perspective rays fan out
  // from the camera's position; orthographic ones all run parallel to its forward axis.
  Vector3 origin = viewportToWorldPoint({vp.x, vp.y, nearClipPlane});
  Vector3 dir = orthographic ? transform().forward() : normalized(origin - transform().position());
  return {origin, dir};
}

Ray Camera::screenPointToRay(Vector3 screen) const { return viewportPointToRay(screenToViewportPoint(screen)); }

void Camera::describe(Describe<Camera>& d) {
  d.field("fieldOfView", &Camera::fieldOfView)
      .field("nearClipPlane", &Camera::nearClipPlane)
      .field("farClipPlane", &Camera::farClipPlane)
      .field("rect", &Camera::rect)
      .field("depth", &Camera::depth)
      .field("clearFlags", &Camera::clearFlags)
      .field("backgroundColor", &Camera::backgroundColor)
      .field("cullingMask", &Camera::cullingMask)
      .field("orthographic", &Camera::orthographic)
      .field("orthographicSize", &Camera::orthographicSize)
      .field("targetTexture", &Camera::targetTexture);
}

int Screen::width() {
  World* w = World::current();
  // Without a World or a RenderModule the size falls back to 1280 by 720, the same as in
  // Camera::pixelRect().
  const RenderModule* m = w ? w->module<RenderModule>() : nullptr;
  return m ? m->screenWidth() : 1280;
}

int Screen::height() {
  World* w = World::current();
  const RenderModule* m = w ? w->module<RenderModule>() : nullptr;
  return m ? m->screenHeight() : 720;
}

}  // namespace engine
