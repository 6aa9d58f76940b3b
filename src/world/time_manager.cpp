/*
 * Advances the in-game date and turns its hour into lighting. While the bridge lives, fixedUpdate
 * adds one minute at a time and invokes the tick on each full hour; start subscribes SetLight to
 * that tick, so the phase follows the hour. SetLight applies the phase to the renderer, refreshes
 * the text fields and then informs listeners. It relies on awake having replaced an invalid Date
 * and loaded the skies.
 */
#include "world/time_manager.h"

#include <algorithm>

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/object.h"
#include "platform/core/world.h"
#include "platform/render/render_module.h"
#include "platform/resources/resources.h"
#include "platform/store/key_value_store.h"
#include "world/audio_events_manager.h"
#include "world/culture.h"
#include "world/game_store.h"
#include "platform/core/reflect_registry.h"

namespace amble {
namespace {

// The rows must stay in the order of the Daytime values, because daytimeInfo uses the enum's
// number as the index.
const DaytimeInfo kPhases[] = {
    {Daytime::day, 0.9f, 3, false, "Day"},
    {Daytime::morningevening, 0.6f, 2, false, "MorningEvenenig"},
    {Daytime::duskdawn, 0.4f, 1, true, "DuskDawn"},
    {Daytime::night, 0.25f, 0, true, "Night"},
};

}  // namespace

const DaytimeInfo& daytimeInfo(Daytime phase) { return kPhases[int(phase)]; }

const DaytimeInfo& daytimeOfHour(int hour) {
  // In the order the ranges are tested; together they cover 0..23 once.
  if (hour >= 10 && hour <= 17) return daytimeInfo(Daytime::day);
  if (hour >= 18 && hour <= 20) return daytimeInfo(Daytime::morningevening);
  if (hour >= 21 && hour <= 22) return daytimeInfo(Daytime::duskdawn);
  // Night wraps past midnight, so the two bounds are joined by "or": 23 passes the first and 2 the
  // second.
  if (hour >= 23 || hour < 4) return daytimeInfo(Daytime::night);
  if (hour >= 4 && hour <= 5) return daytimeInfo(Daytime::duskdawn);
  // Of the hours 0 to 23, only 6 to 9 are left here.
  return daytimeInfo(Daytime::morningevening);
}

Tick::Id Tick::add(Callback callback, engine::Object* owner) {
  // The first id is 1, leaving 0 free to mean none. The separate owned flag is needed because an
  // empty handle alone cannot tell a subscriber without an owner from one whose owner was
  // destroyed.
  entries_.push_back({++next_, engine::Handle<engine::Object>(owner), owner != nullptr,
                      std::move(callback)});
  return next_;
}

void Tick::remove(Id id) {
  std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

void Tick::invoke() {
  std::erase_if(entries_, [](const Entry& e) { return e.gone(); });
  // Ids are collected first because a subscriber may change entries_ while it runs, which would
  // invalidate iterators. Each id is then looked up afresh.
  std::vector<Id> order;
  order.reserve(entries_.size());
  for (const Entry& e : entries_) order.push_back(e.id);
  for (Id id : order) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
    if (it == entries_.end()) continue;  // removed by an earlier subscriber
    if (it->gone()) continue;
    Callback call = it->call;  // the entry may go while it runs
    call();
  }
}

void TimeManager::awake() {
  if (!Date.valid()) {
    engine::log("TimeManager: Date " + Date.iso() + " is not a valid date; starting at 2007-06-01 10:00:00");
    Date = DateTime{2007, 6, 1, 10, 0, 0};
  }
  SaveTimeOnline();
  skybox = engine::Resources::loadAll<engine::Material>("skybox/");
}

void TimeManager::start() {
  engine::Handle<TimeManager> self(this);
  tick.add([self] {
    if (TimeManager* t = self.get()) t->SetLight();
  }, this);
  // Applies the phase of the starting hour at once instead of at the next full hour.
  tick.invoke();
}

void TimeManager::fixedUpdate() {
  if (!bridge) return;
  double now = world().time().time;
  if (now <= double(Upd)) return;
  Date.addMinutes(1);
  // Tested after the minute is added: 10:59 becomes 11:00 and invokes the tick, while 11:00
  // becoming 11:01 does not.
  if (Date.minute == 0) tick.invoke();
  // Counted from now and not from the old Upd, so time lost in a long step is not caught up with
  // extra minutes.
  Upd = float(now + kMinuteSeconds);
}

void TimeManager::SetLight() {
  const DaytimeInfo& phase = daytimeOfHour(Date.hour);
  nowTime = phase.phase;
  engine::log(phase.logText);
  if (auto* render = world().module<engine::RenderModule>()) {
    render->settings().ambientLight = engine::Color{phase.ambientGrey, phase.ambientGrey, phase.ambientGrey, 1};
    // A set without this phase's sky leaves the sky as it is.
    if (size_t(phase.skyIndex) < skybox.size()) render->settings().skybox = skybox[size_t(phase.skyIndex)];
  }
  night = phase.night;

  const Culture& culture = Culture::current();
  // Must be set before timeOfDay, which is read back from this text.
  time = culture.shortTime(Date);
  dayOfWeek = culture.dayName(Date);
  timeOfDay = readTimeOfDay(culture, time, Date, deviceNow());

  // Sent only after the phase, night flag and texts are set, so a listener that reads them finds
  // the new values.
  world().messages().broadcast(kSetLightMessage);
  if (AudioEventsManager* sound = soundManager.get()) sound->SetAmbientMusic();
}

void TimeManager::SaveTimeOnline() {
  engine::KeyValueStore* store = GameStore::of(world());
  if (!store) return;
  store->setString("LastSession", Culture::current().generalDateTime(deviceNow()));
}

engine::Color TimeManager::ambientLight() const {
  auto* render = world().module<engine::RenderModule>();
  // Alpha 0 marks a world without a render module; SetLight itself sets alpha 1.
  return render ? render->settings().ambientLight : engine::Color{0, 0, 0, 0};
}

std::string TimeManager::sky() const {
  auto* render = world().module<engine::RenderModule>();
  return render && render->settings().skybox ? render->settings().skybox->path : std::string();
}

void TimeManager::describe(engine::Describe<TimeManager>& d) {
  d.field("Upd", &TimeManager::Upd)
      .field("time", &TimeManager::time)
      .field("dayOfWeek", &TimeManager::dayOfWeek)
      .field("timeOfDay", &TimeManager::timeOfDay)
      .field("Date", &TimeManager::Date)
      .field("night", &TimeManager::night)
      .field("nowTime", &TimeManager::nowTime)
      .reading("ambientLight", &TimeManager::ambientLight)
      .reading("sky", &TimeManager::sky)
      .op("SetLight", &TimeManager::SetLight);
}

}  // namespace amble
