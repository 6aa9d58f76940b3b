#pragma once
// The comfort vignette on a camera: a dark ring that narrows the view.
//
// Strength 0 leaves the view clear; at strength 1 the opening shrinks by
// `coverage` (1 closes the view completely). `feather` is the width of the
// soft edge. In forced mode the strength is `forcedStrength`; otherwise it
// follows how fast the watched object turns. Values are stored as given and
// clamped to [0, 1] only when drawn.
#include "platform/core/handle.h"
#include "platform/core/reflect.h"
#include "platform/core/transform.h"

namespace engine {

class ComfortVignette final : public Component {
 public:
  float coverage = 0.8f;        // [0, 1]: how much of the view full strength closes
  float feather = 0.1f;         // [0, 1]: soft edge width, fraction of the half-diagonal
  float forcedStrength = 0.2f;  // [0, 1]: strength in forced mode
  bool forced = false;
  Handle<Transform> watched;        // empty: this camera's own object
  float fullStrengthSpeed = 120;    // degrees per second of turn that give strength 1
  float fadeSpeed = 4;              // strength change per second when following motion

  // The strength drawn this frame.
  float strength() const;
  // Darkness in [0, 1] at distance r from the view centre (r = 1 at the corners).
  float alphaAt(float r) const { return alphaAt(coverage, feather, strength(), r); }
  static float alphaAt(float coverage, float feather, float strength, float r);
  // The radius inside which the view is clear.
  static float openingRadius(float coverage, float strength);

  static void describe(Describe<ComfortVignette>& d);

 protected:
  void onEnable() override;
  void lateUpdate() override;

 private:
  Transform& target() const;
  Quaternion lastRotation_{1, 0, 0, 0};
  ObjectId lastTarget_;
  float motionStrength_ = 0;
  bool haveLast_ = false;
};

}  // namespace engine
