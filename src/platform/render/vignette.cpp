/*
 * Measures how fast a watched object turns and draws from it the strength of a dark ring, along
 * with the ring's darkness at a given radius. Late updates compare the object's rotation with the
 * one stored the frame before and ease a stored strength towards the result. strength() picks that
 * value or the forced one, and the static functions turn it into an opening and a soft edge.
 */
#include "platform/render/vignette.h"

#include <algorithm>

#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/core/reflect_registry.h"

namespace engine {

float ComfortVignette::openingRadius(float coverage, float strength) {
  return 1.f - clamp01(coverage) * clamp01(strength);
}

float ComfortVignette::alphaAt(float coverage, float feather, float strength, float r) {
  float s = clamp01(strength);
  if (s <= 0.f) return 0.f;
  float opening = openingRadius(coverage, s);
  float f = clamp01(feather);
  // A feather near zero becomes a hard step, which also keeps the division below from dividing by
  // zero.
  if (f < 1e-4f) return r >= opening ? 1.f : 0.f;
  // The shader's smoothstep(opening, opening + f, r).
  float t = clamp01((r - opening) / f);
  return t * t * (3.f - 2.f * t);
}

float ComfortVignette::strength() const { return clamp01(forced ? forcedStrength : motionStrength_); }

Transform& ComfortVignette::target() const {
  Transform* t = watched.get();
  return t ? *t : transform();
}

// A rotation stored before the component was disabled must not count as one frame's turn.
void ComfortVignette::onEnable() { haveLast_ = false; }

void ComfortVignette::lateUpdate() {
  // Tracked in forced mode too, so that leaving it does not read a jump.
  Transform& t = target();
  Quaternion now = t.rotation();
  float dt = world().time().deltaTime;
  // A new watched object is no turn.
  if (t.objectId() != lastTarget_) haveLast_ = false;
  lastTarget_ = t.objectId();
  if (haveLast_ && dt > 0.f) {
    float speed = angleBetween(lastRotation_, now) / dt;  // degrees per second
    float goal = fullStrengthSpeed > 0 ? clamp01(speed / fullStrengthSpeed) : 0.f;
    // At 60 degrees per second and a fullStrengthSpeed of 120 the goal is 0.5; a fadeSpeed of 4
    // allows a step of 0.4 when dt is 0.1.
    motionStrength_ = moveTowards(motionStrength_, goal, std::max(0.f, fadeSpeed) * dt);
  }
  lastRotation_ = now;
  haveLast_ = true;
}

void ComfortVignette::describe(Describe<ComfortVignette>& d) {
  d.field("coverage", &ComfortVignette::coverage)
      .field("feather", &ComfortVignette::feather)
      .field("forcedStrength", &ComfortVignette::forcedStrength)
      .field("forced", &ComfortVignette::forced)
      .field("watched", &ComfortVignette::watched)
      .field("fullStrengthSpeed", &ComfortVignette::fullStrengthSpeed)
      .field("fadeSpeed", &ComfortVignette::fadeSpeed);
}

namespace {
}

}  // namespace engine
