#pragma once
// The game clock: the in-game date and time, advanced while a playable world
// runs (one game minute per half second of running time, at most one per
// physics step), and the day phase of its hour, which sets the ambient light,
// the sky and the night flag.
//
//   hours of Date       phase             ambient grey  sky index  night
//   10 to 17            day            0  0.9           3          false
//   6 to 9, 18 to 20    morningevening 1  0.6           2          false
//   4 to 5, 21 to 22    duskdawn       2  0.4           1          true
//   23, 0 to 3          night          3  0.25          0          true
//
// The phase changes only in SetLight: on every full game hour (through `tick`)
// and when another part calls it after moving the date or the player. Each
// SetLight broadcasts "SETLIGHT" on the bus for what shows the phase above the
// clock (the dialogue bridge's day-only and night-only objects).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/object.h"
#include "platform/core/reflect.h"
#include "platform/render/material.h"
#include "world/date_time.h"

namespace amble {

enum class Daytime : int32_t { day = 0, morningevening = 1, duskdawn = 2, night = 3 };

struct DaytimeInfo {
  Daytime phase;
  float ambientGrey;  // red = green = blue, alpha 1
  int skyIndex;       // into the sky material set
  bool night;
  const char* logText;
};
// The phase of an hour of the day (0..23) and its values.
const DaytimeInfo& daytimeOfHour(int hour);
const DaytimeInfo& daytimeInfo(Daytime phase);

// The hour's subscribers, called in the order they were added. A subscriber may
// add or remove subscribers while it runs; those added wait for the next call.
class Tick {
 public:
  using Callback = std::function<void()>;
  using Id = uint64_t;
  // With an owner, the subscriber is dropped once the owner is destroyed.
  Id add(Callback callback, engine::Object* owner = nullptr);
  void remove(Id id);
  void invoke();
  void operator()() { invoke(); }
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    Id id;
    engine::Handle<engine::Object> owner;
    bool owned;
    Callback call;
    bool gone() const { return owned && !owner; }
  };
  std::vector<Entry> entries_;
  Id next_ = 0;
};

class AudioEventsManager;

class TimeManager final : public engine::Component {
 public:
  static constexpr float kMinuteSeconds = 0.5f;  // seconds of running time per game minute
  static constexpr const char* kSetLightMessage = "SETLIGHT";

  Tick tick;
  float Upd = 0;              // running time (seconds) until which the clock may not advance
  std::string time;           // short time of Date in the current culture
  std::string dayOfWeek;      // day name of Date in the current culture
  DateTime timeOfDay;         // `time` read back: the device's day at that time of day
  DateTime Date{2007, 6, 1, 10, 0, 0};
  bool night = false;
  Daytime nowTime = Daytime::day;
  std::vector<std::shared_ptr<engine::Material>> skybox;  // night, dusk/dawn, morning/evening, day

  // Handed down by the game frame, which sits above the clock. The registry
  // gives its sound manager, which starts the ambience of each phase; the
  // dialogue bridge of a playable world gives itself, and the clock advances
  // only while that bridge lives.
  engine::Handle<AudioEventsManager> soundManager;
  engine::Handle<engine::Component> bridge;

  // Applies the phase of Date's hour; see the table above.
  void SetLight();
  // What the lighting of the day set on the renderer: the ambient colour and
  // the sky material's path ("" for none).
  engine::Color ambientLight() const;
  std::string sky() const;

  static void describe(engine::Describe<TimeManager>& d);

 protected:
  void awake() override;
  void start() override;
  void fixedUpdate() override;

 private:
  // Writes the device's local date and time to the store as "LastSession".
  void SaveTimeOnline();
};

}  // namespace amble
