/*
 * Shares a small set of real lights among the many registered sources. Sources join and leave the
 * manager's mapLights as they are enabled and disabled; the system walks that list at intervals,
 * takes lights back from distant sources and gives out at most one. A pooled light carries no mark
 * of being lent: switching it on takes it and switching it off returns it. The last component is
 * separate from the pool and follows the clock's tick to switch a beam.
 */
#include "world/lights.h"

#include <algorithm>

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/scene/instantiate.h"

namespace amble {

engine::Handle<LightManager> LightManager::S;
std::vector<engine::Handle<lightSource>> lightSource::lightsources;

// ---- LightManager ----

void PooledLight::describe(engine::Describe<PooledLight>& d) {
  d.field("object", &PooledLight::object).field("light", &PooledLight::light);
}

void LightManager::onEnable() {
  if (!S) {
    S = this;
  } else if (S.get() != this) {
    // S stays with the first manager. The later one is destroyed, and start and onDestroy compare
    // against S so that it leaves the pool and the sources alone on its way out.
    world().destroy(gameObject());
  }
}

void LightManager::start() {
  if (S.get() != this) return;  // a duplicate on its way out builds nothing
  engine::Transform* parent = LPRoot ? &LPRoot->transform() : nullptr;
  // A failure inside the loop ends it, but the lights already pushed stay in use, so the pool can
  // hold fewer than MaxLightCount.
  for (int i = 0; i < MaxLightCount; ++i) {
    engine::GameObject* made = nullptr;
    if (lightTemplate) {
      auto copy = engine::instantiate(lightTemplate, parent);
      if (!copy.ok()) {
        engine::log("LightManager: " + copy.error());
        return;
      }
      made = copy.value();
    } else {
      made = &world().createObject("PooledLight", parent);
      made->addComponent<engine::Light>();
    }
    engine::Light* light = made->getComponentInChildren<engine::Light>(true);
    if (!light) {
      engine::log("LightManager: the lightTemplate " + lightTemplate.path + " carries no Light");
      // Only a template copy gets here, since the plain object was just given a Light. It is
      // destroyed because nothing in the pool would refer to it.
      world().destroy(*made);
      return;
    }
    // A light left on in an active object would look taken to freeLight and never be lent.
    light->setEnabled(false);
    poolLights.push_back({made, light});
  }
}

void LightManager::onDestroy() {
  if (S.get() != this) return;
  // Without a manager nothing lends or takes back: put every lamp out.
  for (auto& source : mapLights) {
    // Release changes the source and its light but not mapLights, so the list can be walked
    // meanwhile.
    if (source) source->Release();
  }
  S = nullptr;
}

engine::Light* LightManager::freeLight() const {
  for (const PooledLight& pooled : poolLights) {
    engine::Light* light = pooled.light.get();
    if (light && !light->isActiveAndEnabled()) return light;
  }
  return nullptr;
}

void LightManager::add(lightSource& source) {
  engine::Handle<lightSource> h(source);
  // The search makes a repeated call harmless. The order of this list is also the order in which
  // Assign serves the sources.
  if (std::find(mapLights.begin(), mapLights.end(), h) == mapLights.end()) mapLights.push_back(h);
}

void LightManager::remove(lightSource& source) {
  engine::Handle<lightSource> h(source);
  // Erasing a source that is not listed does nothing, which is why onDisable and onDestroy can
  // both call this.
  std::erase(mapLights, h);
}

void LightManager::describe(engine::Describe<LightManager>& d) {
  d.field("mapLights", &LightManager::mapLights)
      .field("poolLights", &LightManager::poolLights)
      .fieldAtLeast<0>("MaxLightCount", &LightManager::MaxLightCount)
      .field("lightTemplate", &LightManager::lightTemplate)
      .field("LPRoot", &LightManager::LPRoot)
      .field("seeAngle", &LightManager::seeAngle)
      .field("lightUPDduration", &LightManager::lightUPDduration)
      .field("ligthUPD", &LightManager::ligthUPD);
}

// ---- lightSource ----

void lightSource::onEnable() {
  if (LightManager* manager = LightManager::S.get()) manager->add(*this);
}

void lightSource::onDisable() {
  // A source switched off or on its way out gives its light back at once, so
  // the lamp goes dark and the pool keeps its size.
  Release();
  if (LightManager* manager = LightManager::S.get()) manager->remove(*this);
}

void lightSource::onDestroy() {
  // A source destroyed while disabled left the list already; this covers
  // one that never went through onDisable.
  Release();
  if (LightManager* manager = LightManager::S.get()) manager->remove(*this);
}

void lightSource::TakeLight(engine::Light& light) {
  _activated = true;
  currLight = light;
  light.setEnabled(true);
  light.color = color;
  light.type = eType;
  // For other types the light keeps the angle it had from the template or an earlier borrower.
  if (eType == engine::LightType::spot) light.spotAngle = spotAngle;
  light.range = range;
  light.intensity = intensity;
  // The position is copied once, when the light is lent; the passes do not move it afterwards.
  light.transform().setPosition(transform().position());
}

void lightSource::Release() {
  // The handle is empty when nothing was lent or the light is gone. The resets below run either
  // way, so calling Release twice is harmless.
  if (engine::Light* light = currLight.get()) light->setEnabled(false);
  _activated = false;
  currLight = nullptr;
}

void lightSource::describe(engine::Describe<lightSource>& d) {
  d.field("eType", &lightSource::eType)
      .field("intensity", &lightSource::intensity)
      .field("range", &lightSource::range)
      .field("spotAngle", &lightSource::spotAngle)
      .field("color", &lightSource::color)
      .field("halo", &lightSource::halo)
      .field("currLight", &lightSource::currLight)
      .reading("activated", &lightSource::_activated);
}

// ---- LightManagerSystem ----

bool LightManagerSystem::Assign(LightManager& manager, engine::Vector3 viewer) {
  // Sources leave the list when they are disabled or destroyed, so every
  // handle here should be live; an empty one is passed over all the same.
  auto& sources = manager.mapLights;
  // List order decides who is served first. With two unlit sources 5 m away and two free lights,
  // the first pass lends to the earlier source and the next pass to the later one.
  for (size_t i = 0; i < sources.size(); ++i) {
    lightSource* source = sources[i].get();
    if (!source) continue;
    const float d = glm::distance(source->transform().position(), viewer);
    if (source->activated() && !source->currLight) {
      // Its light went away under it (the pool's root was unloaded): unlit.
      source->activated(false);
    }
    if (d < kReach) {
      if (source->activated()) continue;
      engine::Light* light = manager.freeLight();
      // A missing light does not end the pass. A distant source further on may still release one,
      // and a near source after it can take that light in the same pass.
      if (!light) continue;
      source->TakeLight(*light);
      return true;
    }
    if (source->activated()) source->Release();
  }
  return false;
}

void LightManagerSystem::start() { lastUpd = world().time().time; }

void LightManagerSystem::update() {
  const double now = world().time().time;
  // The comparison is strict: with lastUpd at 2.0, no pass runs at 2.5 but one does at 2.51.
  if (!(lastUpd + kPassSeconds < now)) return;
  // Set before the checks below, so a world without a manager or camera is tried again only after
  // another interval.
  lastUpd = now;
  LightManager* manager = LightManager::S.get();
  engine::Camera* camera = engine::Camera::main();
  if (!manager || !camera) return;
  Assign(*manager, camera->transform().position());
}

void LightManagerSystem::describe(engine::Describe<LightManagerSystem>& d) {
  d.field("lastUpd", &LightManagerSystem::lastUpd);
}

// ---- LightSetup ----

void LightSetup::start() {
  beam = gameObject().getComponentInChildren<engine::LightBeam>(true);
  if (!beam) return;
  clock_ = world().findObjectOfType<TimeManager>(true);
  if (!clock_) return;
  engine::Handle<LightSetup> self(this);
  tickId_ = clock_->tick.add([self] { if (self) self->SetupScene(); }, this);
  // The tick comes on full hours, so without this call the beam would keep its initial state until
  // the next one.
  SetupScene();
}

void LightSetup::onDestroy() {
  // Tick hands out ids from 1, so 0 stands for no subscription. The clock is checked too, as it
  // may be destroyed before this component.
  if (tickId_ && clock_) clock_->tick.remove(tickId_);
  tickId_ = 0;
}

void LightSetup::SetupScene() {
  TimeManager* clock = clock_.get();
  engine::LightBeam* b = beam.get();
  if (!clock || !b) return;
  // With the clock's phase at duskdawn for 05:00 the beam is on; once it turns to morningevening
  // at 06:00 the beam goes off.
  b->setOn(clock->nowTime == Daytime::duskdawn || clock->nowTime == Daytime::night);
}

bool LightSetup::beamOn() const { return beam && beam->on(); }

void LightSetup::describe(engine::Describe<LightSetup>& d) {
  d.field("beam", &LightSetup::beam).op("SetupScene", &LightSetup::SetupScene).reading("beamOn", &LightSetup::beamOn);
}

}  // namespace amble
