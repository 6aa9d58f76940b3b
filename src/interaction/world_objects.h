#pragma once
// The things the player uses in the world beside Door: a door opened by its
// animator flag "open" and closed by whatever walks out of its volume, a door
// that carries the user to another point, a switch of a room's lamps, the bed,
// and the data holders of cars, seats and the player's door ray.
#include <cstdint>
#include <string>
#include <vector>

#include "interaction/activatable.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"

namespace engine {
class Animator;
class AudioSource;
class Collider;
class Transform;
}  // namespace engine

namespace amble {

class AIComponent;

class opendoor final : public EventComponent {
 public:
  engine::Handle<engine::AudioSource> aS;  // the closing sound, on the door's own object
  engine::Handle<engine::Animator> anim;   // the door's own animator

  // Offers "Open Door", open or not.
  void FunctionToUse(std::vector<ContextEvent>& ActivatableEvents, engine::GameObject* request) override;
  // Sets the animator's "open"; also the "Activate" message, with no requester.
  void Activate(engine::GameObject* request);

  // Anything leaving the volume closes an open door, with its sound.
  void onTriggerExit(engine::Collider& other) override;

  static void describe(engine::Describe<opendoor>& d);

 protected:
  void start() override;
};

class doorportal final : public EventComponent {
 public:
  bool curState = false;   // the entry is offered only while true
  std::string NamePortal;  // the entry's label
  engine::Handle<engine::GameObject> portalTo;  // where the user is put

  void FunctionToUse(std::vector<ContextEvent>& ActivatableEvents, engine::GameObject* request) override;
  // Puts `go` at portalTo's position; its rotation stays. A requester that
  // carries the pointer state stands for the player character.
  void Portal(engine::GameObject* go);

  static void describe(engine::Describe<doorportal>& d);
};

class lightswitcher final : public EventComponent {
 public:
  std::vector<engine::Handle<engine::GameObject>> lights;  // the lamps it switches

  // Offers "Switch light".
  void FunctionToUse(std::vector<ContextEvent>& ActivatableEvents, engine::GameObject* request) override;
  // Flips each lamp on its own: lamps that differ keep differing. Also the
  // "Activate" message, with no requester.
  void Activate(engine::GameObject* request);

  static void describe(engine::Describe<lightswitcher>& d);

 protected:
  // Lamps on at night and off by day, once; afterwards only switching changes them.
  void start() override;
};

class iSleepEvent final : public EventComponent {
 public:
  static constexpr int kSleepHours = 6;
  static constexpr int kWakePortal = 1;
  static constexpr int kLoadingSeconds = 3;

  // Offers "Sleep for 6 hours".
  void FunctionToUse(std::vector<ContextEvent>& ActivatableEvents, engine::GameObject* request) override;
  // Six hours on the clock, a save, the player to portal 1, the loading gate
  // for three seconds and the lighting of the new hour, in that order.
  void GoSleep(engine::GameObject* request);

  static void describe(engine::Describe<iSleepEvent>& d);
};

// A seat of a vehicle or a bench, and who sits on it.
struct sitPlace {
  engine::Handle<engine::Transform> positon;
  engine::Handle<AIComponent> sitter;
  engine::Handle<engine::Transform> leftHandIK, rightHandIK, leftFootIK, rightFootIK;

  static void describe(engine::Describe<sitPlace>& d);
};

enum class carsType : int { car = 0, bike = 1, hoverboard = 2 };

// Scene data of a vehicle; it offers nothing.
class CarComponent final : public EventComponent {
 public:
  bool work = false, gas = false, hover = false, ishoverboard = false, issitting = false;
  carsType carType = carsType::car;
  float vehicleSpeed = 0;  // metres per second
  sitPlace driverSit;
  std::vector<sitPlace> pessengerSits;
  std::vector<engine::Handle<engine::GameObject>> wheels, fx;
  engine::Handle<engine::GameObject> steertingWheel;

  static void describe(engine::Describe<CarComponent>& d);
};

// Scene data of the player's door ray.
class PlayerOpenDoor final : public engine::Component {
 public:
  float rayDistance = 5;  // metres
  int32_t playerLayer = 0;  // layer mask: bit n for layer n

  static void describe(engine::Describe<PlayerOpenDoor>& d);
};

}  // namespace amble
