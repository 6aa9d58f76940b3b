/*
 * World objects that put entries into a context menu and carry them out: an animated door, a
 * teleporting door, a lamp switch and a bed. FunctionToUse adds an entry to the caller's list, and
 * choosing it later calls the object's action with the requester. Because time passes between the
 * two, entries hold handles and the actions check again what they need. The bed and the lamps also
 * depend on the clock reached through Managers. The remaining types only describe their fields.
 */
#include "interaction/world_objects.h"

#include "agents/agent_component.h"
#include "frame/game_settings.h"
#include "frame/managers.h"
#include "interaction/raycast.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio_source.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/nav/nav_components.h"
#include "scenes/portal.h"
#include "world/time_manager.h"

namespace amble {

namespace {

// An entry whose action calls `action` on `self` while it lives.
template <class T>
void offer(T& self, std::vector<ContextEvent>& events, engine::GameObject* request, std::string label,
           void (T::*action)(engine::GameObject*)) {
  // The closure keeps a handle and not the reference, since the caller's list can outlast the
  // object; choosing an entry of a destroyed object then does nothing.
  engine::Handle<T> h(self);
  EventComponent::CreateEvent(events, request, std::move(label), [h, action](engine::GameObject* go) {
    if (T* t = h.get()) (t->*action)(go);
  });
}

// Null when the registry or its time manager is absent, so callers must test the result.
TimeManager* clock() {
  Managers* registry = Managers::instance.get();
  return registry ? registry->TimeManager.get() : nullptr;
}

}  // namespace

// ---- opendoor ----

void opendoor::start() {
  // Looked up once and kept. Either may be missing: without an animator the door does nothing,
  // without a sound it still closes.
  aS = getComponent<engine::AudioSource>();
  anim = getComponent<engine::Animator>();
}

void opendoor::FunctionToUse(std::vector<ContextEvent>& ActivatableEvents, engine::GameObject* request) {
  offer(*this, ActivatableEvents, request, "Open Door", &opendoor::Activate);
}

void opendoor::Activate(engine::GameObject*) {
  if (engine::Animator* a = anim.get()) a->setBool("open", true);
}

void opendoor::onTriggerExit(engine::Collider&) {
  engine::Animator* a = anim.get();
  // The flag makes closing happen once: if two bodies leave an open door, the first exit clears it
  // and plays the sound, the second returns here.
  if (!a || !a->getBool("open")) return;
  a->setBool("open", false);
  if (engine::AudioSource* sound = aS.get()) sound->play();
}

void opendoor::describe(engine::Describe<opendoor>& d) {
  d.base<EventComponent>().field("aS", &opendoor::aS).field("anim", &opendoor::anim).op("Activate", &opendoor::Activate);
}

// ---- doorportal ----

void doorportal::FunctionToUse(std::vector<ContextEvent>& ActivatableEvents, engine::GameObject* request) {
  // curState is read only while the list is built. Portal does not test it, so an entry already
  // offered still works after the flag goes false.
  if (curState) offer(*this, ActivatableEvents, request, NamePortal, &doorportal::Portal);
}

void doorportal::Portal(engine::GameObject* go) {
  engine::GameObject* to = portalTo.get();
  if (!go || !to) return;
  // The pointer's object asks for the player: after a change of body that is
  // another object, and the player, not the body left behind, goes through.
  if (go->getComponent<RaycastComponent>()) {
    // With no player character, or one the player does not control, the requester itself is moved.
    if (AIComponent* player = AIComponent::playerCharacter.get(); player && player->playerControlled()) go = &player->gameObject();
  }
  // Copied before the move, so the transform and the agent get the same point even if portalTo
  // moves along with the traveller.
  const engine::Vector3 there = to->transform().position();
  go->transform().setPosition(there);
  // An agent would walk its body back to where it stood: it goes along.
  if (engine::NavMeshAgent* nav = go->getComponent<engine::NavMeshAgent>()) nav->warp(there);
}

void doorportal::describe(engine::Describe<doorportal>& d) {
  d.base<EventComponent>()
      .field("curState", &doorportal::curState)
      .field("NamePortal", &doorportal::NamePortal)
      .field("portalTo", &doorportal::portalTo)
      .op("Portal", &doorportal::Portal);
}

// ---- lightswitcher ----

void lightswitcher::start() {
  // Without a clock it counts as day, and the lamps start off.
  const TimeManager* time = clock();
  const bool night = time && time->night;
  for (auto& lamp : lights) {
    if (lamp) lamp->setActive(night);
  }
}

void lightswitcher::FunctionToUse(std::vector<ContextEvent>& ActivatableEvents, engine::GameObject* request) {
  ContextEvent entry;
  entry.request = request;
  entry.ActionName = "Switch light";
  // Serves the same purpose as the handle in offer: an entry that outlives the switch does
  // nothing.
  engine::Handle<lightswitcher> self(this);
  entry.Event.AddListener([self](engine::GameObject* go) {
    if (self) self->Activate(go);
  });
  ActivatableEvents.push_back(std::move(entry));
}

void lightswitcher::Activate(engine::GameObject*) {
  // Lamps that are on, off, on become off, on, off. Empty handles are skipped.
  for (auto& lamp : lights) {
    if (lamp) lamp->setActive(!lamp->activeSelf());
  }
}

void lightswitcher::describe(engine::Describe<lightswitcher>& d) {
  d.base<EventComponent>().field("lights", &lightswitcher::lights).op("Activate", &lightswitcher::Activate);
}

// ---- iSleepEvent ----

void iSleepEvent::FunctionToUse(std::vector<ContextEvent>& ActivatableEvents, engine::GameObject* request) {
  offer(*this, ActivatableEvents, request, "Sleep for 6 hours", &iSleepEvent::GoSleep);
}

// The requester is ignored; it is the player character who wakes at the portal. The clock moves
// first, so going to bed at 22:00 means the later steps run at 04:00. The save comes before the
// teleport, while the player still stands where they went to sleep.
void iSleepEvent::GoSleep(engine::GameObject*) {
  Managers* registry = Managers::instance.get();
  TimeManager* time = registry ? registry->TimeManager.get() : nullptr;
  // Tested before anything changes, so a missing clock leaves the date, the save and the player
  // untouched.
  if (!registry || !time) {
    engine::log("Sleep: no clock to move");
    return;
  }
  time->Date.addHours(kSleepHours);
  registry->SaveLoadManager.SaveCharacter();
  // A missing player costs only the move: the hours and the save are already done, and the loading
  // gate and lighting still follow.
  if (AIComponent* player = AIComponent::playerCharacter.get()) {
    Portal::Teleport(world(), kWakePortal, *player, true);
  } else {
    engine::log("Sleep: there is no player character to wake at the portal");
  }
  if (GameSettingsManager* settings = registry->GameSettingsManager.get()) settings->tLoading(kLoadingSeconds);
  time->SetLight();
}

void iSleepEvent::describe(engine::Describe<iSleepEvent>& d) {
  d.base<EventComponent>().op("GoSleep", &iSleepEvent::GoSleep);
}

// ---- data holders ----

void sitPlace::describe(engine::Describe<sitPlace>& d) {
  // The described names are separate strings, spelled like the members; renaming a member does not
  // rename its field here.
  d.field("positon", &sitPlace::positon)
      .field("sitter", &sitPlace::sitter)
      .field("leftHandIK", &sitPlace::leftHandIK)
      .field("rightHandIK", &sitPlace::rightHandIK)
      .field("leftFootIK", &sitPlace::leftFootIK)
      .field("rightFootIK", &sitPlace::rightFootIK);
}

void CarComponent::describe(engine::Describe<CarComponent>& d) {
  d.base<EventComponent>()
      .field("work", &CarComponent::work)
      .field("gas", &CarComponent::gas)
      .field("hover", &CarComponent::hover)
      .field("ishoverboard", &CarComponent::ishoverboard)
      .field("issitting", &CarComponent::issitting)
      .field("carType", &CarComponent::carType)
      .field("vehicleSpeed", &CarComponent::vehicleSpeed)
      .field("driverSit", &CarComponent::driverSit)
      .field("pessengerSits", &CarComponent::pessengerSits)
      .field("wheels", &CarComponent::wheels)
      .field("fx", &CarComponent::fx)
      .field("steertingWheel", &CarComponent::steertingWheel);
}

// Derives straight from Component, so there is no EventComponent base to describe first, unlike
// the car.
void PlayerOpenDoor::describe(engine::Describe<PlayerOpenDoor>& d) {
  d.field("rayDistance", &PlayerOpenDoor::rayDistance).field("playerLayer", &PlayerOpenDoor::playerLayer);
}

}  // namespace amble
