/*
 * Tests how the game is saved to the key-value store and loaded back. The usual path is to set the
 * clock and the character record, save, change memory or the store, load, and compare, so that a
 * value which was not really carried over shows up. Coins need extra care because a flowchart,
 * when a bridge is present, holds their value in place of the record. The last two tests build
 * worlds of their own, one with a watched store and one with no store at all.
 */
#include <string>
#include <vector>

#include "frame_fixture.h"
#include "platform/store/store_testing.h"

namespace amble::testing {
namespace {

class SaveTest : public FrameFixture {
 protected:
  // The frame lets start-up do its own load from the empty store before a test sets anything.
  // Clearing the log then ensures that a line found later comes from the test's own calls.
  SaveTest() {
    makeRegistry();
    w.frames(1);
    logs.clear();
  }
  // Gives the nine fields consecutive values, so that two mixed-up keys are noticed. A base of 20
  // sets HairColor to 20, Eyes to 21 and so on up to Shoes at 28.
  void writeOutfit(PlayerManager& p, int base) {
    int32_t* fields[] = {&p.HairColor, &p.Eyes, &p.Hair, &p.UpBody, &p.Accessory,
                         &p.BotBody,   &p.Skirts, &p.Socks, &p.Shoes};
    for (int i = 0; i < 9; ++i) *fields[i] = base + i;
  }
};

TEST_F(SaveTest, SaveWritesTheSixteenKeys) {
  // A leap day, which also takes the save through a date that exists only in some years.
  clock().Date = {2008, 2, 29, 23, 58, 7};
  writeOutfit(registry().playerManager, 20);
  registry().playerManager.setCoins(33);
  registry().SaveLoadManager.SaveCharacter();
  EXPECT_TRUE(logs.hasLine("Game Saved"));
  struct Key {
    const char* key;
    int value;
  };
  const Key keys[] = {{"year", 2008},   {"month", 2},     {"day", 29},         {"hours", 23},     {"minutes", 58},
                      {"seconds", 7},   {"HairColor", 20}, {"Eyes", 21},       {"Hair", 22},      {"UpBody", 23},
                      {"Accessory", 24}, {"BotBody", 25},  {"Skirts", 26},      {"Socks", 27},     {"Shoes", 28},
                      {"Money", 33}};
  for (const Key& k : keys) {
    EXPECT_TRUE(store->hasKey(k.key)) << k.key;
    EXPECT_EQ(store->getInt(k.key, -1), k.value) << k.key;
  }
  // The values above were read before this flush, so a save is visible at once. The flush then
  // reports whether the writes reached the database.
  EXPECT_TRUE(store->flush().ok());
}

TEST_F(SaveTest, SaveAndLoadRoundTrip) {
  clock().Date = {2011, 11, 11, 11, 11, 11};
  writeOutfit(registry().playerManager, 4);
  registry().playerManager.setCoins(70);
  registry().SaveLoadManager.SaveCharacter();

  // Everything saved is overwritten with other values, so the checks pass only if the load
  // restores it: HairColor goes from 90 back to 4, Coins from 1 to 70.
  clock().Date = {2001, 1, 1, 0, 0, 0};
  writeOutfit(registry().playerManager, 90);
  registry().playerManager.setCoins(1);
  registry().SaveLoadManager.LoadCharacter();
  EXPECT_TRUE(logs.hasLine("Game Loaded"));
  EXPECT_EQ(clock().Date, (DateTime{2011, 11, 11, 11, 11, 11}));
  const PlayerManager& p = registry().playerManager;
  EXPECT_EQ(p.HairColor, 4);
  EXPECT_EQ(p.Eyes, 5);
  EXPECT_EQ(p.Hair, 6);
  EXPECT_EQ(p.UpBody, 7);
  EXPECT_EQ(p.Accessory, 8);
  EXPECT_EQ(p.BotBody, 9);
  EXPECT_EQ(p.Skirts, 10);
  EXPECT_EQ(p.Socks, 11);
  EXPECT_EQ(p.Shoes, 12);
  EXPECT_EQ(registry().playerManager.Coins(), 70);
}

TEST_F(SaveTest, MissingKeysLoadAsZero) {
  registry().SaveLoadManager.SaveCharacter();
  // The date keys stay, so this still counts as a saved game. Shoes falls from 2 to 0 and Coins
  // from 8 to 0, while Socks keeps its stored 3.
  store->deleteKey("Shoes");
  store->deleteKey("Money");
  registry().playerManager.setCoins(8);
  registry().SaveLoadManager.LoadCharacter();
  EXPECT_EQ(registry().playerManager.Shoes, 0);
  EXPECT_EQ(registry().playerManager.Socks, 3);
  EXPECT_EQ(registry().playerManager.Coins(), 0);
  EXPECT_TRUE(logs.hasLine("Game Loaded"));
}

// A load must judge the whole date before it changes anything. Each case spoils one part of a
// valid saved date, and afterwards the clock, the outfit and the coins must all be as they were
// before the load.
TEST_F(SaveTest, AnInvalidStoredDateChangesNothing) {
  struct Case {
    const char* key;
    int value;
  };
  const Case cases[] = {{"month", 13}, {"month", 0},    {"day", 31},     {"hours", 24},
                        {"minutes", 60}, {"seconds", -1}, {"year", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value));
    clock().Date = {2007, 6, 5, 6, 7, 8};  // June: 31 is no day of it
    writeOutfit(registry().playerManager, 40);
    registry().playerManager.setCoins(12);
    // Saving anew in each round also replaces the value spoiled in the round before, so one date
    // part is wrong at a time.
    registry().SaveLoadManager.SaveCharacter();
    store->setInt(c.key, c.value);

    clock().Date = kStartDate;
    // The save holds outfit base 40 and 12 coins, memory now has 60 and 2. A load that stopped
    // halfway would leave some of the saved numbers behind.
    writeOutfit(registry().playerManager, 60);
    registry().playerManager.setCoins(2);
    logs.clear();
    registry().SaveLoadManager.LoadCharacter();
    EXPECT_FALSE(logs.hasLine("Game Loaded"));
    EXPECT_TRUE(logs.contains("Game not loaded")) << (logs.lines.empty() ? "" : logs.lines[0]);
    EXPECT_EQ(clock().Date, kStartDate);
    EXPECT_EQ(registry().playerManager.HairColor, 60);
    EXPECT_EQ(registry().playerManager.Coins(), 2);
  }
}

TEST_F(SaveTest, ResetAllEmptiesTheStoreAndLeavesTheRecord) {
  // LastSession is in the store before any save, so its absence later shows that ResetAll removes
  // more than the sixteen keys of a save.
  ASSERT_TRUE(store->hasKey("LastSession"));
  registry().playerManager.setCoins(5);
  registry().SaveLoadManager.SaveCharacter();
  registry().SaveLoadManager.ResetAll();
  EXPECT_FALSE(store->hasKey("year"));
  EXPECT_FALSE(store->hasKey("LastSession"));
  EXPECT_EQ(registry().playerManager.Coins(), 5);
  // A new date after the reset shows that the load, finding no saved game, leaves the clock alone
  // instead of going back to a default.
  clock().Date = {2020, 2, 2, 2, 2, 2};
  registry().SaveLoadManager.LoadCharacter();
  EXPECT_TRUE(logs.hasLine("Player prefs doesn't exist"));
  EXPECT_EQ(clock().Date, (DateTime{2020, 2, 2, 2, 2, 2}));
  EXPECT_EQ(registry().playerManager.Coins(), 5);
}

TEST_F(SaveTest, TheFlowchartIsTheAuthorityForCoins) {
  FlowchartSynchornizer& bridge = makeBridge();
  w.frames(1);
  // The record's field and the flowchart are made to disagree, 10 against 25. The save must store
  // 25 and also copy it into the record.
  registry().playerManager._Coins = 10;
  bridge.flow->setIntegerVariable("Coins", 25);
  registry().SaveLoadManager.SaveCharacter();
  EXPECT_EQ(store->getInt("Money"), 25);
  EXPECT_EQ(registry().playerManager._Coins, 25);

  // Writes go to the flowchart too, both from setCoins and from a load, so the two values do not
  // drift apart.
  registry().playerManager.setCoins(31);
  EXPECT_EQ(bridge.flow->getIntegerVariable("Coins"), 31);
  store->setInt("Money", 50);
  registry().SaveLoadManager.LoadCharacter();
  EXPECT_EQ(bridge.flow->getIntegerVariable("Coins"), 50);

  // Once the flowchart has gone with its scene, the record's own value counts again.
  w->destroy(bridge.gameObject());
  w.frames(1);
  EXPECT_FALSE(settings().sceneFlow);
  // The record kept its own copy of the 50 loaded above, so no coins are lost when the flowchart
  // goes.
  EXPECT_EQ(registry().playerManager.Coins(), 50);
  registry().playerManager.setCoins(7);
  EXPECT_EQ(registry().playerManager.Coins(), 7);
}

// Saving an outfit must not act as a full save followed by a load. That would either store the
// current 17:45 and 40 coins or bring back the saved 8:00 and 12.
TEST_F(SaveTest, SavingAnOutfitStoresOnlyItsKeysAndKeepsTheClockAndCoins) {
  FlowchartSynchornizer& bridge = makeBridge();
  w.frames(1);
  clock().Date = {2010, 3, 4, 8, 0, 0};
  registry().playerManager.setCoins(12);
  registry().SaveLoadManager.SaveCharacter();
  // The day goes on and a dialogue pays out after the save.
  clock().Date = {2010, 3, 4, 17, 45, 0};
  bridge.flow->setIntegerVariable("Coins", 40);
  logs.clear();

  Outfit chosen;
  // Each choice holds a pointer to a member of Outfit, so the loop fills every listed field
  // without naming it: the first gets 30, the next 31.
  for (size_t i = 0; i < Outfit::choices.size(); ++i) chosen.*Outfit::choices[i].value = int32_t(30 + i);
  registry().SaveLoadManager.SaveOutfit(chosen);

  EXPECT_EQ(registry().playerManager.outfit(), chosen);
  for (const Outfit::Choice& c : Outfit::choices) EXPECT_EQ(store->getInt(c.name, -1), chosen.*c.value) << c.name;
  EXPECT_EQ(clock().Date, (DateTime{2010, 3, 4, 17, 45, 0}));
  EXPECT_EQ(bridge.flow->getIntegerVariable("Coins"), 40);
  EXPECT_EQ(store->getInt("hours", -1), 8);
  EXPECT_EQ(store->getInt("Money", -1), 12);
  EXPECT_FALSE(logs.hasLine("Game Loaded"));
  EXPECT_FALSE(logs.hasLine("Game Saved"));
}

TEST_F(SaveTest, ASaveIsOneTransaction) {
  // The hook below captures this vector by reference. It is declared before the store so that it
  // is destroyed after it.
  std::vector<int> statements;
  auto opened = engine::KeyValueStoreTesting::openTemporary(
      {.afterStatement = [&](int n) { statements.push_back(n); }, .onClose = {}, .busyTimeoutMs = 2000});
  ASSERT_TRUE(opened.ok());
  auto watched = std::move(opened).value();
  engine::testing::TestWorld other;
  other->addModule<GameStore>(*watched);
  engine::GameObject& go = other->createObject("Managers");
  Managers& m = go.addComponent<Managers>();
  go.addComponent<TimeManager>();
  // Called by hand once the clock is attached, so that there is a clock to find; a save without
  // one writes nothing.
  m.GetManagers();
  // Statements that came before the save are flushed and then dropped from the list, so that only
  // the save's own are counted.
  ASSERT_TRUE(watched->flush().ok());
  statements.clear();
  m.SaveLoadManager.SaveCharacter();
  ASSERT_TRUE(watched->flush().ok());
  std::vector<int> expected;
  // The numbers must run from 1 to 16 once. A further write, or a save split so that the count
  // began again, would give another list.
  for (int i = 1; i <= 16; ++i) expected.push_back(i);
  EXPECT_EQ(statements, expected);  // one transaction of sixteen writes
  // The world is torn down while the store it was given by reference still exists.
  other.world.reset();
}

// With nothing to write to, a save must log and return. A load without a store gives the same line
// as one from an empty store.
TEST_F(SaveTest, SavingWithoutAStoreOrClockWritesNothing) {
  engine::testing::TestWorld bare;
  engine::GameObject& go = bare->createObject("Managers");
  Managers& m = go.addComponent<Managers>();
  m.SaveLoadManager.SaveCharacter();
  EXPECT_TRUE(logs.contains("Game not saved"));
  m.SaveLoadManager.LoadCharacter();
  EXPECT_TRUE(logs.hasLine("Player prefs doesn't exist"));
  bare.world.reset();
}

}  // namespace
}  // namespace amble::testing
