#pragma once
// Lights and light beams. Each lit object takes the eight lights that reach it
// most strongly (directional lights first); area lights shine as point lights.
#include "platform/core/reflect.h"

namespace engine {

enum class LightType { spot, directional, point, area };

class Light final : public Component {
 public:
  LightType type = LightType::point;
  Color color{1, 1, 1, 1};
  float intensity = 1;   // multiplies colour
  float range = 10;      // metres; point and spot light fades to nothing there
  float spotAngle = 30;  // degrees, full cone angle of spot lights
  ~Light() override;

  static void describe(Describe<Light>& d);

 protected:
  void onEnable() override;
  void onDisable() override;
};

// A visible shaft of light: a cone from the object along its forward axis,
// drawn additively and fading towards its far end. On while enabled.
class LightBeam final : public Component {
 public:
  Color color{1.f, 0.93f, 0.75f, 0.35f};  // alpha: strength at the source
  float length = 6;      // metres
  float spotAngle = 40;  // degrees, full cone angle
  float intensity = 1;
  ~LightBeam() override;

  bool on() const { return enabled(); }
  void setOn(bool on) { setEnabled(on); }
  // The cone's placement: apex at the object, base `length` ahead.
  Matrix4 coneMatrix() const;

  static void describe(Describe<LightBeam>& d);

 protected:
  void onEnable() override;
  void onDisable() override;
};

}  // namespace engine
