#include "frame/player_manager.h"

#include <array>
#include <string>

#include "frame/game_settings.h"
#include "frame/managers.h"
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

// The outfit choices and their keys (the same names).
template <class F>
void forEachOutfit(PlayerManager& p, F&& f) {
  f("HairColor", p.HairColor);
  f("Eyes", p.Eyes);
  f("Hair", p.Hair);
  f("UpBody", p.UpBody);
  f("Accessory", p.Accessory);
  f("BotBody", p.BotBody);
  f("Skirts", p.Skirts);
  f("Socks", p.Socks);
  f("Shoes", p.Shoes);
}

}  // namespace

PlayerManager& PlayerManager::operator=(const PlayerManager& o) {
  playerPosition = o.playerPosition;
  playerRotation = o.playerRotation;
  _Coins = o._Coins;
  HairColor = o.HairColor;
  Eyes = o.Eyes;
  Hair = o.Hair;
  UpBody = o.UpBody;
  Accessory = o.Accessory;
  BotBody = o.BotBody;
  Skirts = o.Skirts;
  Socks = o.Socks;
  Shoes = o.Shoes;
  return *this;
}

engine::Flowchart* PlayerManager::attachedFlowchart() const {
  if (!owner_) return nullptr;
  GameSettingsManager* settings = owner_->GameSettingsManager.get();
  return settings ? settings->sceneFlow.get() : nullptr;
}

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
      .reading("Coins", &PlayerManager::Coins)
      .field("HairColor", &PlayerManager::HairColor)
      .field("Eyes", &PlayerManager::Eyes)
      .field("Hair", &PlayerManager::Hair)
      .field("UpBody", &PlayerManager::UpBody)
      .field("Accessory", &PlayerManager::Accessory)
      .field("BotBody", &PlayerManager::BotBody)
      .field("Skirts", &PlayerManager::Skirts)
      .field("Socks", &PlayerManager::Socks)
      .field("Shoes", &PlayerManager::Shoes);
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
  for (size_t i = 0; i < kDateKeys.size(); ++i) batch.setInt(kDateKeys[i], date[i]);
  PlayerManager& record = owner_.playerManager;
  forEachOutfit(record, [&](const char* key, int32_t& value) { batch.setInt(key, value); });
  batch.setInt(kMoneyKey, record.Coins());
  batch.commit();
  engine::log("Game Saved");
}

void SaveLoadManager::LoadCharacter() {
  engine::KeyValueStore* kv = store();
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
  forEachOutfit(record, [&](const char* key, int32_t& value) { value = kv->getInt(key, 0); });
  record.setCoins(kv->getInt(kMoneyKey, 0));
  engine::log("Game Loaded");
}

void SaveLoadManager::ResetAll() {
  if (engine::KeyValueStore* kv = store()) kv->deleteAll();
}

}  // namespace amble
