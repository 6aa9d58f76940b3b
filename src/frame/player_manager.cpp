/*
 * Carries the player record between memory, the dialogue flowchart and the key-value store. Coins
 * pass through Coins() and setCoins(), so while a flowchart is attached a save takes its number
 * and a load updates it. Saving combines the registry's clock with the record; loading checks the
 * stored date before it changes either. The outfit loops walk Outfit::choices, so that one table
 * decides which outfit keys are written, read and described.
 */
#include "frame/player_manager.h"

#include <array>
#include <string>

#include "frame/game_settings.h"
#include "frame/managers.h"
#include "frame/player_settings.h"
#include "platform/core/log.h"
#include "platform/flowchart/flowchart.h"
#include "platform/store/key_value_store.h"
#include "world/time_manager.h"

namespace amble {
namespace {

constexpr const char* kCoinsVariable = "Coins";

// The saved game's keys, in the order they are written.
constexpr std::array<const char*, 6> kDateKeys = {"year", "month", "day", "hours", "minutes", "seconds"};
constexpr const char* kMoneyKey = "Money";

}  // namespace

// _Coins is copied as it stands, without asking either record's flowchart. If one is attached
// here, the next Coins() call replaces the copied number with the flowchart's.
PlayerManager& PlayerManager::operator=(const PlayerManager& o) {
  playerPosition = o.playerPosition;
  playerRotation = o.playerRotation;
  _Coins = o._Coins;
  outfit() = o.outfit();
  return *this;
}

// Null when the record has no owner, the registry has no settings manager or no flowchart is set;
// Coins() and setCoins() then work on _Coins alone.
engine::Flowchart* PlayerManager::attachedFlowchart() const {
  if (!owner_) return nullptr;
  GameSettingsManager* settings = owner_->GameSettingsManager.get();
  return settings ? settings->sceneFlow.get() : nullptr;
}

// With _Coins at 5 and the variable at 8, this returns 8 and leaves 8 in _Coins, which still
// answers once the flowchart is gone.
int PlayerManager::Coins() {
  if (engine::Flowchart* flow = attachedFlowchart()) _Coins = flow->getIntegerVariable(kCoinsVariable);
  return _Coins;
}

void PlayerManager::setCoins(int value) {
  _Coins = value;
  if (engine::Flowchart* flow = attachedFlowchart()) flow->setIntegerVariable(kCoinsVariable, value);
}

void PlayerManager::describe(engine::Describe<PlayerManager>& d) {
  d.field("playerPosition", &PlayerManager::playerPosition)
      .field("playerRotation", &PlayerManager::playerRotation)
      .field("_Coins", &PlayerManager::_Coins)
      .reading("Coins", &PlayerManager::Coins);
  // The table points at Outfit members; the cast is valid because PlayerManager derives from
  // Outfit.
  for (const Outfit::Choice& c : Outfit::choices) d.field(c.name, static_cast<int32_t PlayerManager::*>(c.value));
}

engine::KeyValueStore* SaveLoadManager::store() const { return owner_.store(); }

void SaveLoadManager::SaveCharacter() {
  engine::KeyValueStore* kv = store();
  TimeManager* clock = owner_.TimeManager.get();
  if (!kv || !clock) {
    engine::log(std::string("Game not saved: ") + (kv ? "the registry has no TimeManager" : "there is no save store"));
    return;
  }
  // One transaction: a crash part-way leaves the previous save whole.
  engine::WriteBatch batch = kv->batch();
  const DateTime& d = clock->Date;
  const int date[] = {d.year, d.month, d.day, d.hour, d.minute, d.second};
  // Keys and values are paired by index, so date must keep the order of kDateKeys; LoadCharacter
  // relies on the same order.
  for (size_t i = 0; i < kDateKeys.size(); ++i) batch.setInt(kDateKeys[i], date[i]);
  PlayerManager& record = owner_.playerManager;
  for (const Outfit::Choice& c : Outfit::choices) batch.setInt(c.name, record.*c.value);
  batch.setInt(kMoneyKey, record.Coins());
  batch.commit();
  engine::log("Game Saved");
}

void SaveLoadManager::SaveOutfit(const Outfit& outfit) {
  owner_.playerManager.outfit() = outfit;
  if (engine::KeyValueStore* kv = store()) {
    engine::WriteBatch batch = kv->batch();
    for (const Outfit::Choice& c : Outfit::choices) batch.setInt(c.name, outfit.*c.value);
    batch.commit();
  }
}

void SaveLoadManager::LoadCharacter() {
  engine::KeyValueStore* kv = store();
  // "year" stands for the whole saved game: SaveCharacter writes it with the rest, while
  // SaveOutfit does not.
  if (!kv || !kv->hasKey("year")) {
    engine::log("Player prefs doesn't exist");
    return;
  }
  int date[6];
  for (size_t i = 0; i < kDateKeys.size(); ++i) date[i] = kv->getInt(kDateKeys[i], 0);
  auto built = DateTime::fromParts(date[0], date[1], date[2], date[3], date[4], date[5]);
  if (!built) {
    engine::log("Game not loaded: the saved date is " + built.error());
    return;
  }
  if (TimeManager* clock = owner_.TimeManager.get()) clock->Date = *built;
  PlayerManager& record = owner_.playerManager;
  for (const Outfit::Choice& c : Outfit::choices) record.*c.value = kv->getInt(c.name, 0);
  record.setCoins(kv->getInt(kMoneyKey, 0));
  engine::log("Game Loaded");
}

void SaveLoadManager::ResetAll() {
  engine::KeyValueStore* kv = store();
  if (!kv) return;
  // The player's settings are not the saved game: they go back in with the
  // same transaction, so no moment of the file lacks them.
  engine::WriteBatch batch = kv->batch();
  // The deletion is queued ahead of the settings, so their writes follow it and survive.
  batch.deleteAll();
  if (const PlayerSettings* settings = PlayerSettings::find(owner_.world())) settings->writeTo(batch);
  batch.commit();
}

}  // namespace amble
