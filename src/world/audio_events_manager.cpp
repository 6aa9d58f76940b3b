/*
 * Plays short sounds on pooled sources and the ambience on a separate player. PlaySound takes a
 * source that is not working, or has newSource make one, then sets it up and switches it on. From
 * there the source's own update follows the target and counts the time down until release hands it
 * back. The isWorking flag is the link between the two classes: PlaySound sets it, release clears
 * it. Nothing here takes entries out of the pool.
 */
#include "world/audio_events_manager.h"

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/resources/resources.h"
#include "platform/scene/instantiate.h"
#include "world/time_manager.h"
#include "platform/core/reflect_registry.h"

namespace amble {

void PoolAudioSource::apply() {
  if (engine::AudioSource* s = aSource.get()) {
    s->spatialBlend = float(is3d);
    s->maxDistance = radius;
  }
}

void PoolAudioSource::release() {
  // Clearing this flag is what lets PlaySound choose the source again.
  isWorking = false;
  gameObject().setActive(false);
}

void PoolAudioSource::onEnable() { apply(); }

void PoolAudioSource::update() {
  // The time is tested before it is reduced, so the release comes one update after it drops below
  // zero. With 0.5 s left and frames of 0.2 s it goes to 0.3, 0.1 and -0.1, and the fourth update
  // releases.
  if (timeToDisable < 0) {
    release();
    return;
  }
  // A target that has gone, or was never given, releases the source at once, whatever time is
  // left.
  if (engine::Transform* target = targetTransform.get()) {
    transform().setPosition(target->position());
    timeToDisable -= world().time().deltaTime;
  } else {
    release();
  }
}

void PoolAudioSource::describe(engine::Describe<PoolAudioSource>& d) {
  d.field("aSource", &PoolAudioSource::aSource)
      .field("is3d", &PoolAudioSource::is3d)
      .field("radius", &PoolAudioSource::radius)
      .field("isWorking", &PoolAudioSource::isWorking)
      .field("timeToDisable", &PoolAudioSource::timeToDisable)
      .field("targetTransform", &PoolAudioSource::targetTransform);
}

void AudioEventsManager::awake() {
  auto load = [](engine::AssetRef<engine::AudioClip>& field, const char* path) {
    // The path is stored even when the load yields no clip, so the field still tells what was
    // asked for.
    field.path = path;
    field.asset = engine::Resources::load<engine::AudioClip>(path);
  };
  load(stepSound, "Audio/onestep");
  load(click, "Audio/click");
  load(pickUpSound, "Audio/pickup");
  load(sucessSound, "Audio/succcess");
  load(countSound, "Audio/count");
  load(loseSound, "Audio/lose");
  load(dayAmbient, "Audio/cityday");
  load(nightAmbient, "Audio/citynight");
}

// Makes one more source and adds it to the pool, or returns null, with the pool unchanged, when
// the template cannot serve.
PoolAudioSource* AudioEventsManager::newSource() {
  engine::GameObject* made = nullptr;
  if (engine::GameObject* original = audioSourceTemplate.get()) {
    made = &engine::instantiate(*original, &transform());
    made->name = "PoolAudioSource";
  } else {
    // No template in the scene: a plain source does the same job. It starts
    // inactive, as a copy of an inactive template would.
    made = &world().createObject("PoolAudioSource", &transform());
    made->setActive(false);
    auto& player = made->addComponent<engine::AudioSource>();
    player.playOnAwake = false;
    made->addComponent<PoolAudioSource>().aSource = &player;
  }
  PoolAudioSource* pooled = made->getComponent<PoolAudioSource>();
  // A template without the component is no use to the pool, so the copy is destroyed rather than
  // left under this object.
  if (!pooled) {
    engine::log("AudioEventsManager: the audioSourceTemplate " + audioSourceTemplate->path() +
                " has no PoolAudioSource");
    world().destroy(*made);
    return nullptr;
  }
  // Covers a template whose aSource was not set: the player on the same object is taken.
  if (!pooled->aSource) pooled->aSource = made->getComponent<engine::AudioSource>();
  audioPool.emplace_back(pooled);
  return pooled;
}

PoolAudioSource* AudioEventsManager::PlaySound(const std::shared_ptr<engine::AudioClip>& sound,
                                               engine::Transform* target, int is3d, float radius) {
  if (!sound) return nullptr;
  PoolAudioSource* chosen = nullptr;
  // The search does not stop at the first match, so the last idle source wins: with entries 0 and
  // 2 idle, 2 is taken. Handles whose source is gone are skipped.
  for (auto& h : audioPool) {
    if (PoolAudioSource* p = h.get(); p && !p->isWorking) chosen = p;
  }
  if (!chosen) chosen = newSource();
  if (!chosen) return nullptr;
  chosen->isWorking = true;
  chosen->is3d = is3d;
  chosen->radius = radius;
  chosen->targetTransform = target;
  chosen->apply();
  // Placed before it is switched on, so the sound starts at the target and not where the source
  // last stood.
  if (target) chosen->transform().setPosition(target->position());
  chosen->gameObject().setActive(true);
  if (engine::AudioSource* player = chosen->aSource.get()) player->playOneShot(sound);
  // A reused source still holds what its last sound left, often a value below zero. Without a new
  // value, the next update could release it straight away.
  chosen->timeToDisable = float(sound->length());
  return chosen;
}

void AudioEventsManager::interact() { PlaySound(click, &transform(), 0, 10); }
void AudioEventsManager::pickup() { PlaySound(pickUpSound, &transform(), 0, 10); }
void AudioEventsManager::success() { PlaySound(sucessSound, &transform(), 0, 10); }
void AudioEventsManager::lose() { PlaySound(loseSound, &transform(), 0, 10); }

void AudioEventsManager::SetAmbientMusic() {
  engine::AudioSource* player = ambientPlayer.get();
  TimeManager* phaseClock = clock.get();
  if (!player || !phaseClock) return;
  // Phases 0 and 1 get the day clip, 2 and above the night clip.
  player->clip = int(phaseClock->nowTime) > 1 ? nightAmbient : dayAmbient;
  player->play();
}

void AudioEventsManager::describe(engine::Describe<AudioEventsManager>& d) {
  d.field("audioSourceTemplate", &AudioEventsManager::audioSourceTemplate)
      .field("audioPool", &AudioEventsManager::audioPool)
      .field("stepSound", &AudioEventsManager::stepSound)
      .field("click", &AudioEventsManager::click)
      .field("pickUpSound", &AudioEventsManager::pickUpSound)
      .field("sucessSound", &AudioEventsManager::sucessSound)
      .field("countSound", &AudioEventsManager::countSound)
      .field("loseSound", &AudioEventsManager::loseSound)
      .field("dayAmbient", &AudioEventsManager::dayAmbient)
      .field("nightAmbient", &AudioEventsManager::nightAmbient)
      .op("interact", &AudioEventsManager::interact)
      .op("pickup", &AudioEventsManager::pickup)
      .op("success", &AudioEventsManager::success)
      .op("lose", &AudioEventsManager::lose)
      .op("SetAmbientMusic", &AudioEventsManager::SetAmbientMusic);
}

}  // namespace amble
