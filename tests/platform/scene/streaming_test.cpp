// Streaming a scene into a running world: its objects are made, woken a root
// at a time and their scenery put into physics, each within the frame's
// budget; the scene joins (and its objects start) only when all of it is in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/fake_work.h"
#include "platform/physics/physics.h"
#include "platform/scene/scene_fixture.h"

namespace engine::scenetest {
namespace {

using Names = std::vector<std::string>;

// Notes its lifecycle in events(), the first update only.
struct Ticker : Component {
  std::string label;
  bool updated = false;
  void awake() override { events().push_back("awake " + label); }
  void start() override { events().push_back("start " + label); }
  void update() override {
    if (!updated) events().push_back("update " + label);
    updated = true;
  }
  static void describe(Describe<Ticker>& d) { d.field("label", &Ticker::label); }
};
const Register<Ticker> registerTicker("Ticker");

// Three roots, the first with a child, each root a box on the z axis.
constexpr const char* kYard = R"({ "objects": [
  { "id": "a", "name": "A", "transform": { "position": [0, 0, 5] },
    "components": [ { "type": "Ticker", "fields": { "label": "A" } }, { "type": "BoxCollider" } ] },
  { "id": "a1", "name": "A1", "parent": "a", "components": [ { "type": "Ticker", "fields": { "label": "A1" } } ] },
  { "id": "b", "name": "B", "transform": { "position": [0, 0, 10] },
    "components": [ { "type": "Ticker", "fields": { "label": "B" } }, { "type": "BoxCollider" } ] },
  { "id": "c", "name": "C", "transform": { "position": [0, 0, 15] },
    "components": [ { "type": "Ticker", "fields": { "label": "C" } }, { "type": "BoxCollider" } ] } ] })";
constexpr size_t kYardBuildSteps = 8;  // four objects made, four filled

class StreamingTest : public SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    physics = &w->addModule<PhysicsWorld>();
    write("scenes/Yard.json", kYard);
  }
  std::string hitAlongZ() {
    RaycastHit hit = physics->raycast({0, 0, 0}, {0, 0, 1}, 100);
    return hit ? hit.gameObject()->name : "nothing";
  }
  std::shared_ptr<SceneLoadOperation> startLoad(std::string_view name = "Yard") {
    auto op = scenes->loadSceneAsync(name);
    scenes->finishBackgroundWork();
    return op;
  }
  PhysicsWorld* physics = nullptr;
};

TEST_F(StreamingTest, AHalfIntegratedSceneIsAwakeInPartsButNothingStartsBeforeItJoins) {
  auto op = startLoad();
  scenes->setObjectsPerFrame(kYardBuildSteps + 1);  // everything made, and the first root woken
  w.frames(1);
  EXPECT_EQ(events(), (Names{"awake A", "awake A1"}));
  EXPECT_TRUE(w->find("A/A1"));   // woken objects are found like any others
  EXPECT_FALSE(w->find("B"));     // the rest waits inactive
  EXPECT_EQ(hitAlongZ(), "nothing");  // its scenery is not in physics yet
  EXPECT_EQ(physics->pendingIntegration(), 1u);
  EXPECT_FALSE(op->isDone());
  EXPECT_TRUE(scenes->loadedScenes().empty());
  EXPECT_EQ(sceneNames(), Names{"Yard (loading)"});

  scenes->setObjectsPerFrame(1);  // the frame's one step: A's box into physics
  w.frames(1);
  EXPECT_EQ(hitAlongZ(), "A");  // in physics once its slice is done, before the scene joins
  EXPECT_EQ(events().size(), 2u);
  EXPECT_FALSE(op->isDone());

  scenes->setObjectsPerFrame(0);
  w.frames(1);
  ASSERT_TRUE(op->isDone());
  EXPECT_FALSE(op->failed()) << op->error();
  EXPECT_EQ(physics->pendingIntegration(), 0u);
  EXPECT_EQ(physics->colliderCount(), 3u);
  EXPECT_EQ(events(), (Names{"awake A", "awake A1", "awake B", "awake C"}));  // Start comes next frame

  events().clear();
  w.frames(1);
  EXPECT_EQ(events(), (Names{"start A", "start A1", "start B", "start C", "update A", "update A1", "update B",
                             "update C"}));
}

TEST_F(StreamingTest, LoadingNowPutsTheSceneryInBeforeItReturns) {
  auto loaded = scenes->loadSceneNow("Yard");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_TRUE(loaded.value()->isLoaded);
  EXPECT_EQ(physics->pendingIntegration(), 0u);
  EXPECT_EQ(hitAlongZ(), "A");
  w.frames(1);
  EXPECT_EQ(std::count(events().begin(), events().end(), "start A"), 1);
}

// References found while the file was checked still see what happens to
// their targets before the fields are filled in.
TEST_F(StreamingTest, AReferenceToAnObjectDestroyedWhileLoadingFailsTheLoad) {
  write("scenes/Pointer.json", R"({ "objects": [
    { "id": "b", "name": "B", "components": [ { "type": "Everything", "fields": { "object": {"ref": "a"} } } ] },
    { "id": "a", "name": "A", "parent": "b" } ] })");
  auto op = startLoad("Pointer");
  scenes->setObjectsPerFrame(2);  // both made, neither filled in
  w.frames(1);
  GameObject* a = w->find("B/A", true);
  ASSERT_TRUE(a);
  w->destroyImmediate(*a);
  testing::LogCapture log;
  scenes->setObjectsPerFrame(0);
  w.frames(1);
  ASSERT_TRUE(op->isDone());
  EXPECT_TRUE(op->failed());
  EXPECT_NE(op->error().find("field \"object\": \"a\" was destroyed while loading"), std::string::npos) << op->error();
  EXPECT_FALSE(w->find("B", true));
}

// A long scene's fields are filled in runs: each object gets its own values
// and references, and of two objects destroyed before their turn the load
// names the first in file order.
std::string chainScene(int count) {
  std::string s = "{ \"objects\": [\n";
  for (int i = 0; i < count; ++i) {
    const std::string id = "o" + std::to_string(i), next = "o" + std::to_string((i + 1) % count);
    s += "{ \"id\": \"" + id + "\", \"components\": [ { \"type\": \"Everything\", \"fields\": { \"i\": " +
         std::to_string(i) + ", \"s\": \"" + id + "\", \"object\": {\"ref\": \"" + next + "\"} } } ] }";
    s += i + 1 < count ? ",\n" : "\n";
  }
  return s + "] }\n";
}

TEST_F(StreamingTest, ALongSceneIsFilledInRunsWithEachObjectsOwnValues) {
  constexpr int kCount = 600;
  write("scenes/Chain.json", chainScene(kCount));
  auto op = startLoad("Chain");
  w.frames(1);
  ASSERT_TRUE(op->isDone());
  ASSERT_FALSE(op->failed()) << op->error();
  ASSERT_TRUE(op->scene());
  std::vector<GameObject*> made = w->rootsOf(*op->scene());
  ASSERT_EQ(made.size(), size_t(kCount));
  for (int i = 0; i < kCount; ++i) {
    const Everything* e = made[size_t(i)]->getComponent<Everything>();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->i, i);
    EXPECT_EQ(e->s, "o" + std::to_string(i));
    EXPECT_EQ(e->object.get(), made[size_t((i + 1) % kCount)]);
  }
}

TEST_F(StreamingTest, OfTwoObjectsDestroyedBeforeTheirFieldsTheFirstInOrderIsNamed) {
  constexpr int kCount = 600;
  write("scenes/Chain.json", chainScene(kCount));
  auto op = startLoad("Chain");
  scenes->setObjectsPerFrame(kCount);  // every object made, none filled in
  w.frames(1);
  for (const char* name : {"o451", "o150"}) {
    GameObject* o = w->find(name, true);
    ASSERT_TRUE(o) << name;
    w->destroyImmediate(*o);
  }
  testing::LogCapture log;
  scenes->setObjectsPerFrame(0);
  w.frames(1);
  ASSERT_TRUE(op->isDone());
  EXPECT_TRUE(op->failed());
  EXPECT_NE(op->error().find("object \"o149\", component Everything, field \"object\": \"o150\" was destroyed while loading"),
            std::string::npos)
      << op->error();
  EXPECT_EQ(log.lines, Names{op->error()});
  EXPECT_FALSE(w->find("o0", true));
}

// An unload at any point of the load stops it: nothing of the scene stays, in
// the world or in physics, and the scene loads again from scratch.
TEST_F(StreamingTest, UnloadingDuringIntegrationLeavesNothingBehind) {
  struct Case {
    const char* when;
    size_t steps;        // in the one frame before the unload
    size_t pendingThen;  // physics work waiting at that point
  } cases[] = {
      {"while its objects are made", kYardBuildSteps / 2, 0},
      {"while its roots wake", kYardBuildSteps + 1, 1},
      {"while physics takes its scenery", kYardBuildSteps + 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    events().clear();
    auto op = startLoad();
    scenes->setObjectsPerFrame(c.steps);
    w.frames(1);
    ASSERT_FALSE(op->isDone());
    EXPECT_EQ(physics->pendingIntegration(), c.pendingThen);
    {
      testing::LogCapture log;
      auto unload = scenes->unloadSceneAsync("Yard");
      w.frames(1);
      ASSERT_TRUE(op->isDone());
      EXPECT_TRUE(op->failed());
      EXPECT_EQ(op->error(), "Scene \"Yard\" was unloaded before it finished loading");
      EXPECT_TRUE(log.contains("was unloaded before it finished loading"));
      EXPECT_TRUE(unload->isDone());
      EXPECT_FALSE(unload->failed()) << unload->error();
    }
    w.frames(1);
    EXPECT_TRUE(sceneNames().empty());
    EXPECT_FALSE(w->find("A", true));
    EXPECT_EQ(physics->pendingIntegration(), 0u);
    EXPECT_EQ(physics->colliderCount(), 0u);
    EXPECT_EQ(hitAlongZ(), "nothing");
    EXPECT_EQ(std::count(events().begin(), events().end(), "start A"), 0);
  }
  scenes->setObjectsPerFrame(0);
  events().clear();
  auto again = startLoad();
  ASSERT_TRUE(stepUntilDone(again));
  EXPECT_FALSE(again->failed()) << again->error();
  EXPECT_EQ(physics->colliderCount(), 3u);
  EXPECT_EQ(hitAlongZ(), "A");
}

// The frame's budget is time on the world's clock, shared by the facilities'
// work and the loads: with work of 0.5 ms an item, each priority's budget
// fits that many items a frame, and the scene joins only once all is done.
TEST_F(StreamingTest, TheBudgetBoundsEachFramesWorkOnTheClock) {
  struct Case {
    LoadingPriority priority;
    size_t itemsPerFrame;
  } cases[] = {{LoadingPriority::low, 1},
               {LoadingPriority::belowNormal, 2},
               {LoadingPriority::normal, 4},
               {LoadingPriority::high, 10}};  // no limit: all of it at once
  testing::FakeWork& work = w->addModule<testing::FakeWork>(*w.clock_, 0.0005);
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.priority));
    scenes->setBackgroundLoadingPriority(c.priority);
    work.left = 10;
    work.slices.clear();
    auto op = startLoad("Town");
    int frames = 0;
    while (!op->isDone() && frames < 100) {
      w.frames(1);
      ++frames;
      if (work.left > 0) {
        EXPECT_FALSE(op->isDone()) << "joined with work left, frame " << frames;
      }
      if (c.priority != LoadingPriority::high) {
        EXPECT_LE(scenes->lastIntegrationSeconds(), scenes->integrationBudget() + 1e-9);
      }
    }
    ASSERT_TRUE(op->isDone());
    EXPECT_FALSE(op->failed()) << op->error();
    EXPECT_EQ(work.left, 0u);
    for (size_t items : work.slices) EXPECT_LE(items, c.itemsPerFrame);
    EXPECT_EQ(work.slices.front(), c.itemsPerFrame);
    const size_t frameCount = (10 + c.itemsPerFrame - 1) / c.itemsPerFrame;
    EXPECT_GE(size_t(frames), frameCount);
    ASSERT_TRUE(scenes->unloadSceneNow("Town").ok());
  }
}

}  // namespace
}  // namespace engine::scenetest
