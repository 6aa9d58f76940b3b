#pragma once
// The player record (coins, the outfit, where the player stands)
// and its saver. Both are plain objects owned by the registry for its whole
// life; the saved game is sixteen integer keys of the key-value store.
#include <array>
#include <cstdint>

#include "platform/core/reflect.h"
#include "platform/math/math.h"

namespace engine {
class Flowchart;
class KeyValueStore;
}  // namespace engine

namespace amble {

class Managers;

// The nine outfit choices that dress the player character, as the record holds
// them. Each choice's name is also its key in the saved game.
struct Outfit {
  int32_t HairColor = 9;
  int32_t Eyes = 1;
  int32_t Hair = 1;
  int32_t UpBody = 1;
  int32_t Accessory = 1;
  int32_t BotBody = 1;
  int32_t Skirts = 2;
  int32_t Socks = 3;
  int32_t Shoes = 2;

  struct Choice {
    const char* name;
    int32_t Outfit::*value;
  };
  // Every choice, in the order the saved game writes them.
  static constexpr std::array<Choice, 9> choices = {{
      {"HairColor", &Outfit::HairColor},
      {"Eyes", &Outfit::Eyes},
      {"Hair", &Outfit::Hair},
      {"UpBody", &Outfit::UpBody},
      {"Accessory", &Outfit::Accessory},
      {"BotBody", &Outfit::BotBody},
      {"Skirts", &Outfit::Skirts},
      {"Socks", &Outfit::Socks},
      {"Shoes", &Outfit::Shoes},
  }};

  friend bool operator==(const Outfit&, const Outfit&) = default;
};

class PlayerManager : public Outfit {
 public:
  explicit PlayerManager(Managers* owner = nullptr) : owner_(owner) {}
  PlayerManager(const PlayerManager&) = delete;
  // Copies the record's values; the copy stays with its own registry.
  PlayerManager& operator=(const PlayerManager& other);

  engine::Vector3 playerPosition{0, 0, 0};  // world position, copied from the player each frame; not saved
  engine::Vector3 playerRotation{0, 0, 0};  // Euler degrees, copied each frame; not saved
  int32_t _Coins = 0;                       // behind Coins()

  // While the world's dialogue flowchart is attached (the settings manager's
  // sceneFlow, still alive) its integer variable "Coins" is the authority:
  // reading takes it (and keeps it in _Coins), writing sets both.
  int Coins();
  void setCoins(int value);

  Outfit& outfit() { return *this; }
  const Outfit& outfit() const { return *this; }

  static void describe(engine::Describe<PlayerManager>& d);

 private:
  engine::Flowchart* attachedFlowchart() const;
  Managers* owner_;
};

class SaveLoadManager {
 public:
  explicit SaveLoadManager(Managers& owner) : owner_(owner) {}
  SaveLoadManager(const SaveLoadManager&) = delete;
  SaveLoadManager& operator=(const SaveLoadManager&) = delete;

  // Writes the clock's date and the record as one transaction, then logs "Game Saved".
  void SaveCharacter();
  // Reads a saved game, if any, into the clock and the record ("Game Loaded");
  // "Player prefs doesn't exist" without one. A stored date that is not a
  // valid date fails the load with nothing changed.
  void LoadCharacter();
  // Makes `outfit` the record's and stores its nine keys in one transaction;
  // the clock, the coins and the rest of the saved game stay as they are.
  void SaveOutfit(const Outfit& outfit);
  // Deletes every key of the store but the player's settings; the record and
  // the clock stay as they are.
  void ResetAll();

 private:
  engine::KeyValueStore* store() const;
  Managers& owner_;
};

}  // namespace amble
