/*
 * Keeps the lists of enabled lights and beams, which the components join and leave by themselves,
 * and shapes a beam's cone from its angle and length.
 */
#include "platform/render/light.h"

#include <algorithm>
#include <cmath>

#include <glm/trigonometric.hpp>

#include "platform/core/game_object.h"
#include "platform/render/live.h"
#include "platform/core/reflect_registry.h"

namespace engine {

namespace detail {
std::vector<Light*>& liveLights() {
  static std::vector<Light*> list;
  return list;
}
std::vector<LightBeam*>& liveBeams() {
  static std::vector<LightBeam*> list;
  return list;
}
}  // namespace detail

// Removing an absent item does nothing, so this works whether or not onDisable has run, and no
// dangling pointer stays listed.
Light::~Light() { detail::listRemove(detail::liveLights(), this); }
void Light::onEnable() { detail::listAdd(detail::liveLights(), this); }
void Light::onDisable() { detail::listRemove(detail::liveLights(), this); }

void Light::describe(Describe<Light>& d) {
  d.field("type", &Light::type)
      .field("color", &Light::color)
      .field("intensity", &Light::intensity)
      .field("range", &Light::range)
      .field("spotAngle", &Light::spotAngle);
}

LightBeam::~LightBeam() { detail::listRemove(detail::liveBeams(), this); }
void LightBeam::onEnable() { detail::listAdd(detail::liveBeams(), this); }
void LightBeam::onDisable() { detail::listRemove(detail::liveBeams(), this); }

Matrix4 LightBeam::coneMatrix() const {
  // Half the angle stays within 0.05 to 85 degrees, where tan is positive and finite. Angle 40 and
  // length 6 give 6 × tan(20°), a radius of about 2.18.
  float half = std::clamp(spotAngle, 0.1f, 170.f) * 0.5f;
  float radius = length * std::tan(glm::radians(half));
  // Fits makeBeamCone's mesh, which has radius 1 at z = 1.
  return trs(transform().position(), transform().rotation(), {radius, radius, length});
}

void LightBeam::describe(Describe<LightBeam>& d) {
  d.field("color", &LightBeam::color)
      .field("length", &LightBeam::length)
      .field("spotAngle", &LightBeam::spotAngle)
      .field("intensity", &LightBeam::intensity);
}

}  // namespace engine
