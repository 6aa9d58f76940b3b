#pragma once
// Pooled lights. Scenes mark many light positions with lightSource; the one
// LightManager owns a few real lights copied from a template, and
// LightManagerSystem lends one to each source that comes within 10 m of the
// main camera, at most one per pass, taking it back once the source is 10 m or
// more away. LightSetup switches a light beam on at dusk and night.
#include <string>
#include <vector>

#include "platform/core/asset.h"
#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"
#include "platform/math/math.h"
#include "platform/render/light.h"
#include "platform/scene/template.h"
#include "world/time_manager.h"

namespace amble {

class lightSource;

// One light of the pool and the object that carries it.
struct PooledLight {
  engine::Handle<engine::GameObject> object;
  engine::Handle<engine::Light> light;
  static void describe(engine::Describe<PooledLight>& d);
};

class LightManager final : public engine::Component {
 public:
  static engine::Handle<LightManager> S;

  std::vector<engine::Handle<lightSource>> mapLights;  // registered sources, each once
  std::vector<PooledLight> poolLights;                 // in the order they were made
  int MaxLightCount = 8;
  // A pooled light; it carries a Light. Without one a plain point light serves.
  engine::AssetRef<engine::Template> lightTemplate;
  engine::Handle<engine::GameObject> LPRoot;  // parent of the pooled lights; empty: they are roots
  float seeAngle = 160;
  float lightUPDduration = 0.1f;
  float ligthUPD = 0;

  // The first pooled light that is free (not active and enabled), or null.
  engine::Light* freeLight() const;

  static void describe(engine::Describe<LightManager>& d);

 protected:
  void onEnable() override;
  void start() override;
  void onDestroy() override;

 private:
  friend class lightSource;
  void add(lightSource& source);
  void remove(lightSource& source);
};

class lightSource final : public engine::Component {
 public:
  static std::vector<engine::Handle<lightSource>> lightsources;

  engine::LightType eType = engine::LightType::point;

 private:
  bool _activated = false;

 public:
  float intensity = 1;
  float range = 10;      // metres
  float spotAngle = 30;  // degrees, full cone; given only to spot lights
  engine::Color color{1, 1, 1, 1};
  bool halo = false;
  engine::Handle<engine::Light> currLight;

  bool activated() const { return _activated; }
  void activated(bool value) { _activated = value; }

  // Takes `light` from the pool and gives it this source's values and place.
  void TakeLight(engine::Light& light);
  // Gives the pooled light back: disabled, and this source unlit.
  void Release();

  static void describe(engine::Describe<lightSource>& d);

 protected:
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;
};

class LightManagerSystem final : public engine::Component {
 public:
  static constexpr float kPassSeconds = 0.5f;  // running time between passes
  static constexpr float kReach = 10;          // metres from the main camera

  double lastUpd = 0;  // running time of the last pass

  // One assignment pass from `viewer`: releases every lit source at kReach or
  // beyond and lends a free light to the first unlit source within it, which
  // ends the pass. Returns whether a light was handed out.
  static bool Assign(LightManager& manager, engine::Vector3 viewer);

  static void describe(engine::Describe<LightManagerSystem>& d);

 protected:
  void start() override;
  void update() override;
};

class LightSetup final : public engine::Component {
 public:
  engine::Handle<engine::LightBeam> beam;  // found among the children when it starts

  // The beam is on at dusk/dawn and night, off by day and morning/evening.
  void SetupScene();
  bool beamOn() const;

  static void describe(engine::Describe<LightSetup>& d);

 protected:
  void start() override;
  void onDestroy() override;

 private:
  engine::Handle<TimeManager> clock_;
  Tick::Id tickId_ = 0;
};

}  // namespace amble
