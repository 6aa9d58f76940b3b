/*
 * Checks that the registry of managers fills its handles, keeps its state across scene loads,
 * reads a saved game at start-up and gives way to no duplicate. Tests build it through the
 * fixture's makeRegistry or from a scene file, run frames for the work that is put off until then,
 * and read the public state back. Values that a load should find go into the store first. The last
 * test turns to the container that attaches the per-frame systems by name.
 */
#include <string>
#include <vector>

#include "frame/systems_container.h"
#include "frame_fixture.h"
#include "platform/core/reflect_registry.h"

namespace amble::testing {
namespace {

class RegistryTest : public FrameFixture {};

TEST_F(RegistryTest, StartUpPublishesTheManagersAndSurvivesSceneLoads) {
  Managers& m = makeRegistry();
  // No frame has run yet, so the instance and the handles must be filled by the time makeRegistry
  // returns.
  EXPECT_EQ(Managers::instance.get(), &m);
  engine::GameObject& go = m.gameObject();
  EXPECT_EQ(m.TimeManager.get(), go.getComponent<TimeManager>());
  EXPECT_EQ(m.GameSettingsManager.get(), go.getComponent<GameSettingsManager>());
  EXPECT_EQ(m.AudioEventManager.get(), go.getComponent<AudioEventsManager>());
  EXPECT_EQ(m.AudioSource.get(), go.getComponent<engine::AudioSource>());
  EXPECT_EQ(m.dynamicCulling.get(), go.getComponent<engine::CullingService>());
  EXPECT_TRUE(go.scene()->persistent);

  // A single-mode load replaces the current scene, and the registry lives on because its own scene
  // is persistent.
  w.frames(1);
  ASSERT_TRUE(scenes->loadSceneNow("World", engine::LoadSceneMode::single).ok());
  w.frames(1);
  EXPECT_EQ(Managers::instance.get(), &m);
  EXPECT_NE(w->find("Managers"), nullptr);
}

// The clock and the sound manager sit below the registry and learn of it only
// through what it hands them; a bridge may come before or after the registry.
TEST_F(RegistryTest, TheRegistryHandsTheClockAndTheSoundManagerWhatTheyReach) {
  engine::Handle<FlowchartSynchornizer> early = &makeBridge();
  Managers& m = makeRegistry();
  EXPECT_EQ(m.TimeManager->soundManager.get(), m.AudioEventManager.get());
  EXPECT_EQ(m.TimeManager->bridge.get(), early.get());
  EXPECT_EQ(m.AudioEventManager->ambientPlayer.get(), m.AudioSource.get());
  EXPECT_EQ(m.AudioEventManager->clock.get(), m.TimeManager.get());
  // destroyImmediate takes effect without a frame, so the clock's handle reads empty on the next
  // line and the later bridge finds a free slot.
  w->destroyImmediate(early->gameObject());
  EXPECT_FALSE(m.TimeManager->bridge);
  FlowchartSynchornizer& late = makeBridge();
  EXPECT_EQ(m.TimeManager->bridge.get(), &late) << "a bridge made later hands itself in";
}

// One absent component must not stop the others from being found: the culling handle stays empty
// while the clock's is filled.
TEST_F(RegistryTest, AMissingManagerLeavesItsSlotEmpty) {
  Managers& m = makeRegistry(/*withCulling=*/false);
  EXPECT_FALSE(m.dynamicCulling);
  EXPECT_TRUE(m.TimeManager);
}

// With no saved game the load logs a line and leaves the record's initial values alone. That
// differs from a saved game that lacks a key, where the field becomes 0, as Shoes does in the next
// test.
TEST_F(RegistryTest, FirstStartWithAnEmptyStoreKeepsTheDefaults) {
  Managers& m = makeRegistry();
  w.frames(1);
  EXPECT_TRUE(logs.hasLine("Player prefs doesn't exist"));
  EXPECT_TRUE(logs.hasLine("Game settings manager starting..."));
  const PlayerManager& p = m.playerManager;
  EXPECT_EQ(p.HairColor, 9);
  EXPECT_EQ(p.Eyes, 1);
  EXPECT_EQ(p.Hair, 1);
  EXPECT_EQ(p.UpBody, 1);
  EXPECT_EQ(p.Accessory, 1);
  EXPECT_EQ(p.BotBody, 1);
  EXPECT_EQ(p.Skirts, 2);
  EXPECT_EQ(p.Socks, 3);
  EXPECT_EQ(p.Shoes, 2);
  EXPECT_EQ(m.playerManager.Coins(), 0);
  EXPECT_EQ(m.TimeManager->Date, kStartDate);
  EXPECT_EQ(p.playerPosition, (engine::Vector3{0, 0, 0}));
}

TEST_F(RegistryTest, StartUpLoadsTheSavedGame) {
  // The store is filled before the registry exists, so start-up finds a saved game. The six date
  // parts differ from one another, so two swapped keys would give another date.
  store->setInt("year", 2009);
  store->setInt("month", 12);
  store->setInt("day", 24);
  store->setInt("hours", 23);
  store->setInt("minutes", 30);
  store->setInt("seconds", 15);
  store->setInt("Money", 42);
  store->setInt("Eyes", 4);
  Managers& m = makeRegistry();
  w.frames(1);
  EXPECT_TRUE(logs.hasLine("Game Loaded"));
  EXPECT_EQ(m.TimeManager->Date, (DateTime{2009, 12, 24, 23, 30, 15}));
  EXPECT_EQ(m.playerManager.Coins(), 42);
  EXPECT_EQ(m.playerManager.Eyes, 4);
  EXPECT_EQ(m.playerManager.Shoes, 0);  // saved game without "Shoes"
}

TEST_F(RegistryTest, ASecondLoadOfTheRegistrySceneKeepsTheFirst) {
  content.write("scenes/Registry.json", R"({"objects": [
    {"id": "managers", "name": "Managers", "components": [
      {"type": "Managers"}, {"type": "TimeManager"}, {"type": "GameSettingsManager"},
      {"type": "AudioEventsManager"}, {"type": "AudioSource", "fields": {"playOnAwake": false}},
      {"type": "CullingService"}]}]})");
  ASSERT_TRUE(scenes->loadSceneNow("Registry", engine::LoadSceneMode::single).ok());
  w.frames(1);
  Managers* first = Managers::instance.get();
  ASSERT_NE(first, nullptr);
  TimeManager* firstClock = first->TimeManager.get();
  first->SaveLoadManager.SaveCharacter();  // the store now holds 10:00 and no coins
  // Memory now differs from the store on purpose. If the duplicate loaded the saved game into the
  // first registry, Coins would drop from 9 to 0 and Hair from 5 to 1.
  first->playerManager.setCoins(9);
  first->playerManager.Hair = 5;
  firstClock->Date = {2010, 1, 2, 3, 4, 5};

  ASSERT_TRUE(scenes->loadSceneNow("Registry", engine::LoadSceneMode::single).ok());
  // Both registries are there right after the load, since the duplicate is removed only as frames
  // run. Its whole object goes, so one TimeManager is left at the end as well.
  EXPECT_EQ(w->findObjectsOfType<Managers>().size(), 2u);
  w.frames(2);
  EXPECT_EQ(w->findObjectsOfType<Managers>().size(), 1u);
  EXPECT_EQ(Managers::instance.get(), first);
  EXPECT_EQ(first->TimeManager.get(), firstClock);
  EXPECT_EQ(first->playerManager.Coins(), 9);
  EXPECT_EQ(first->playerManager.Hair, 5);
  EXPECT_EQ(firstClock->Date, (DateTime{2010, 1, 2, 3, 4, 5}));
  EXPECT_EQ(w->findObjectsOfType<TimeManager>().size(), 1u);
}

// Here the duplicate comes from a plain call, with no scene load to clean up after it. The store
// holds 0 coins and memory 3, so a load by the duplicate would show as 0.
TEST_F(RegistryTest, ADuplicateMadeOutsideASceneLoadAlsoGoesAndTouchesNothing) {
  Managers& first = makeRegistry();
  w.frames(1);
  first.SaveLoadManager.SaveCharacter();
  first.playerManager.setCoins(3);
  makeRegistry();
  w.frames(1);
  EXPECT_EQ(Managers::instance.get(), &first);
  EXPECT_EQ(first.playerManager.Coins(), 3);
  EXPECT_EQ(w->findObjectsOfType<Managers>().size(), 1u);
}

class StandInSystem final : public engine::Component {};

TEST_F(RegistryTest, TheContainerAttachesTheTenSystemsInOrder) {
  // Systems that other parts of the game register are stood in for here when
  // their library is not linked into this test.
  for (std::string_view name : SystemContainter::systemNames()) {
    // The lookup comes first so that a system already registered under this name keeps its place.
    if (!engine::TypeRegistry::instance().find(name)) static_cast<void>(engine::Register<StandInSystem>(std::string(name)));
  }
  makeRegistry();
  engine::GameObject& go = w->createObject("Systems");
  go.addComponent<SystemContainter>();
  w.frames(3);
  std::vector<engine::Component*> attached;
  for (const auto& c : go.components()) {
    // The transform and the container itself are on the object too. What is left, in component
    // order, is what the container attached.
    if (!dynamic_cast<engine::Transform*>(c.get()) && !dynamic_cast<SystemContainter*>(c.get())) {
      attached.push_back(c.get());
    }
  }
  const auto& names = SystemContainter::systemNames();
  // The loop below indexes attached by the positions of names, so a difference in size must end
  // the test here.
  ASSERT_EQ(attached.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(engine::TypeRegistry::instance().find(names[i])->isInstance(attached[i])) << names[i];
    if (!dynamic_cast<StandInSystem*>(attached[i])) {
      EXPECT_EQ(attached[i]->type()->name, names[i]);
    }
  }
  EXPECT_EQ(go.getComponents<GameSettingsSystem>().size(), 1u);
}

}  // namespace
}  // namespace amble::testing
