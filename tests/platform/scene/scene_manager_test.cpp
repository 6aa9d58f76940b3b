/*
 * Drives the scene manager against scene files on disk and checks what is left in the world: the
 * scenes listed, the objects present, the wakes and destroys that Recorder components note in
 * `events()`, and the lines logged. Immediate loads finish inside the call. Background loads are
 * read first, then made and filled in steps spread over frames, then woken and joined, so those
 * tests step the world by hand. A load that fails must log one error and leave the world as it
 * was. `events()` is shared, so tests clear it before the part they count.
 */
#include "platform/scene/scene_manager.h"

#include "platform/scene/scene_fixture.h"

namespace engine::scenetest {
namespace {

using testing::LogCapture;
using Names = std::vector<std::string>;

class SceneManagerTest : public SceneFixture {};

// A build index is the place in the list counted from 0, so Town, the third name, is 2. The lookup
// minds upper and lower case and answers -1 for a name it does not find.
TEST_F(SceneManagerTest, ReadsTheBuildList) {
  EXPECT_EQ(scenes->buildList(), (Names{"Menu", "World", "Town", "School", "AllFields"}));
  EXPECT_EQ(scenes->buildIndexOf("Town"), 2);
  EXPECT_EQ(scenes->buildIndexOf("town"), -1);
  auto town = scenes->loadSceneNow("Town");
  ASSERT_TRUE(town.ok());
  EXPECT_EQ(town.value()->buildIndex, 2);
  EXPECT_EQ(town.value()->path, "scenes/Town.json");

  LogCapture log;
  // Five scenes have the indexes 0 to 4. An index past the end is an error result with one log
  // line.
  auto r = scenes->loadSceneNow(9);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Build index 9 is not in the build list (scenes/build.json lists 5 scenes)");
  EXPECT_EQ(log.lines, Names{r.error()});
}

TEST_F(SceneManagerTest, ABadBuildListIsLoggedOnceAndLeavesLoadsByName) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  } cases[] = {
      {"malformed", "{ \"scenes\": [\"Menu\",\n ] ", "scenes/build.json:2: malformed JSON"},
      {"not a list", "{ \"scenes\": \"Menu\" }", "scenes/build.json:1: expected {\"scenes\": [names in build order]}"},
      {"a name that is a path", "{ \"scenes\": [\"Menu\",\n \"../Menu\"] }", "scenes/build.json:2: Scene name \"../Menu\" is not allowed"},
      {"twice", "{ \"scenes\": [\"Menu\",\n\n \"Menu\"] }", "scenes/build.json:3: scene \"Menu\" is listed twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("scenes/build.json", c.text);
    // A new world gets its own manager, which has not read the list yet. The one in the fixture is
    // left out of this.
    testing::TestWorld fresh;
    SceneManager& m = SceneManager::of(*fresh);
    LogCapture log;
    EXPECT_TRUE(m.buildList().empty());
    // The second call must answer from the first attempt: still empty, with no second log line.
    EXPECT_TRUE(m.buildList().empty());
    ASSERT_EQ(log.lines.size(), 1u);
    // `rfind` at position 0 tests that the line starts with the expected text. More detail may
    // follow it, as with the JSON parser's own words.
    EXPECT_EQ(log.lines[0].rfind(c.expected, 0), 0u) << log.lines[0];
    log.clear();
    // Loading by name does not need the list, so it works and does not log the list's fault again.
    EXPECT_TRUE(m.loadSceneNow("School").ok());
    EXPECT_TRUE(log.lines.empty());
  }
  fs::remove(root_ / "scenes/build.json");
  testing::TestWorld none;
  LogCapture log;
  EXPECT_TRUE(SceneManager::of(*none).buildList().empty());
  EXPECT_TRUE(log.lines.empty());  // no list is no error: scenes load by name
}

// Follows two objects made in code through a single-mode load. The one marked to survive stays,
// and the other goes with the scene it was made in.
TEST_F(SceneManagerTest, SingleModeReplacesEveryLoadedSceneButTheSurvivors) {
  GameObject& keeper = w->createObject("Keeper");
  keeper.addComponent<Recorder>().label = "keeper";
  w->dontDestroyOnLoad(keeper);
  GameObject& loose = w->createObject("Loose");  // made in code, in the scene that was active
  loose.addComponent<Recorder>().label = "loose";

  ASSERT_TRUE(scenes->loadSceneNow(0).ok());  // Menu
  EXPECT_EQ(sceneNames(), Names{"Menu"});
  EXPECT_EQ(w->activeScene()->name, "Menu");
  ASSERT_TRUE(scenes->loadSceneNow("Town", LoadSceneMode::additive).ok());
  EXPECT_EQ(sceneNames(), (Names{"Menu", "Town"}));
  EXPECT_EQ(w->activeScene()->name, "Menu");  // additive loads leave the active scene

  // Lets time pass, so that `before` differs from the time of the first load. Without this the
  // check on `sceneLoadedAt` could pass even if the second load never set it.
  w.frames(10);
  const double before = w->time().time;
  events().clear();
  // A load by index is single by default, so both Menu and Town are replaced.
  ASSERT_TRUE(scenes->loadSceneNow(1).ok());  // World, single
  EXPECT_EQ(sceneNames(), Names{"World"});
  EXPECT_EQ(w->activeScene()->name, "World");
  EXPECT_DOUBLE_EQ(w->time().sceneLoadedAt, before);
  EXPECT_DOUBLE_EQ(w->time().timeSinceLevelLoad(), 0.0);
  EXPECT_TRUE(w->find("Keeper"));
  EXPECT_FALSE(w->find("Loose"));
  EXPECT_FALSE(w->find("Menu"));
  EXPECT_FALSE(w->find("Town"));
  EXPECT_TRUE(w->find("World/Ground"));
  // The old scenes go before the new one wakes.
  ASSERT_FALSE(events().empty());
  // The wake of World being the last event means that each destroy was noted ahead of it.
  EXPECT_EQ(events().back(), "awake world");
  EXPECT_NE(std::find(events().begin(), events().end(), "destroy town"), events().end());
  EXPECT_EQ(std::find(events().begin(), events().end(), "destroy keeper"), events().end());

  // Moves the clock on again, so a reset by the additive load would show as a value other than
  // `before`.
  w.frames(5);
  ASSERT_TRUE(scenes->loadSceneNow("School", LoadSceneMode::additive).ok());
  EXPECT_DOUBLE_EQ(w->time().sceneLoadedAt, before);  // only single loads reset it
}

// Fields and references are filled for the whole scene before anything in it wakes. An `awake` may
// therefore use a reference to an object that stands further down in the file.
TEST_F(SceneManagerTest, LoadedObjectsHaveTheirFileValuesBeforeTheyWake) {
  ASSERT_TRUE(scenes->loadSceneNow("Town").ok());
  for (const char* path : {"Town", "Town/House1", "Town/House2", "Town/House3", "Town/House3/Lamp", "Street"}) {
    SCOPED_TRACE(path);
    Recorder* r = recorder(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->awakes, 1);
    EXPECT_TRUE(r->sawTargetAtAwake);  // including references to objects later in the file
  }
  EXPECT_EQ(recorder("Town")->target.get(), w->find("Town/House3"));
  // A reference to a component must end at that very component, not just at some object of the
  // right name.
  EXPECT_EQ(recorder("Town/House1")->peer.get(), recorder("Town/House2"));
  EXPECT_TRUE(recorder("Town/House1")->sawPeerAtAwake);
  // The id comes from the file and is not the object's name: the object Lamp has the id "lamp". An
  // object made in code has none and gives an empty string.
  EXPECT_EQ(scenes->objectId(*w->find("Town/House3/Lamp")), "lamp");
  EXPECT_EQ(scenes->objectId(w->createObject("made in code")), "");
}

// Asks for a single-mode load from inside its own update, like a start menu.
struct Starter : Component {
  // Points at a variable of the test, because this component is destroyed by the very load it
  // starts and the operation must outlive it. It has to be set before the first update, which
  // reads through it.
  std::shared_ptr<SceneLoadOperation>* out = nullptr;
  void update() override {
    // The load is asked for once. Later updates find the operation already there.
    if (*out) return;
    *out = SceneManager::of(world()).loadScene(1);
  }
};

// A single-mode load asked for inside an update would destroy the object whose update is running,
// so it is put off until the updates of that frame are over.
TEST_F(SceneManagerTest, DeferredSingleLoadRunsAtTheEndOfTheFrame) {
  ASSERT_TRUE(scenes->loadSceneNow(0).ok());
  std::shared_ptr<SceneLoadOperation> op;
  w->createObject("Starter").addComponent<Starter>().out = &op;
  // One frame covers both the request and the load.
  w.frames(1);
  ASSERT_TRUE(op);
  EXPECT_TRUE(op->isDone());
  EXPECT_FALSE(op->failed());
  EXPECT_EQ(sceneNames(), Names{"World"});  // the starter went with Menu's scene
  EXPECT_FALSE(w->find("Starter"));
  EXPECT_EQ(op->scene(), w->sceneByName("World"));
}

TEST_F(SceneManagerTest, BackgroundLoadMakesObjectsOnlyWhenActivated) {
  const size_t before = objectCount();
  // Counted because the checks inside the callback prove nothing if it is never called.
  int loadedCalls = 0;
  // The callback comes after the objects are made and awake, so a listener may look them up
  // straight away.
  scenes->sceneLoaded.add([&](Scene& s) {
    ++loadedCalls;
    EXPECT_EQ(s.name, "Town");
    EXPECT_TRUE(w->find("Town/House3/Lamp"));  // the objects exist and are awake
    EXPECT_EQ(recorder("Town")->awakes, 1);
  });
  auto op = scenes->loadSceneAsync("Town");
  EXPECT_FALSE(op->isDone());
  EXPECT_EQ(op->sceneName(), "Town");
  // The request alone adds nothing to the world. Objects appear in later frames.
  EXPECT_EQ(objectCount(), before);  // nothing is made on the calling thread
  ASSERT_TRUE(stepUntilDone(op));
  EXPECT_FALSE(op->failed()) << op->error();
  EXPECT_FLOAT_EQ(op->progress(), 1.0f);
  EXPECT_EQ(loadedCalls, 1);
  ASSERT_TRUE(op->scene());
  EXPECT_EQ(op->scene()->name, "Town");
  // Town has six objects: Town, its three houses, the Lamp in House3, and Street.
  EXPECT_EQ(objectCount(), before + 6);
  EXPECT_EQ(scenes->loadedScenes().size(), 1u);
}

TEST_F(SceneManagerTest, ABudgetSpreadsTheWorkAndNothingWakesUntilTheEnd) {
  // Town: 6 objects made + 6 filled = 12 steps = 3 frames, then its two roots wake.
  scenes->setObjectsPerFrame(4);
  auto op = scenes->loadSceneAsync("Town");
  scenes->finishBackgroundWork();
  for (int frame = 1; frame <= 3; ++frame) {
    SCOPED_TRACE(frame);
    w.frames(1);
    EXPECT_FALSE(op->isDone());
    // Progress stands at 0.9 for as long as the scene is staged and reaches 1 when it has joined.
    EXPECT_FLOAT_EQ(op->progress(), 0.9f);
    EXPECT_TRUE(events().empty());                     // nothing awake yet
    // Without the second argument `find` sees active objects only, and staged roots are kept
    // inactive.
    EXPECT_FALSE(w->find("Town"));                     // not among the active objects
    EXPECT_TRUE(scenes->loadedScenes().empty());       // not counted as loaded
    EXPECT_EQ(sceneNames(), Names{"Town (loading)"});  // but the world knows it is coming
  }
  // The fourth frame wakes both roots and joins the scene.
  w.frames(1);
  ASSERT_TRUE(op->isDone());
  // One wake for each of the six Recorders and nothing else.
  EXPECT_EQ(events().size(), 6u);
  for (const char* path : {"Town", "Town/House1", "Town/House3/Lamp", "Street"}) EXPECT_TRUE(recorder(path)->sawTargetAtAwake);
  EXPECT_EQ(sceneNames(), Names{"Town"});
  // Looks among inactive objects too, so a holder object left behind by the staging would be
  // found.
  EXPECT_FALSE(w->find("[loading Town]", true));
}

// A manual clock replays frame for frame: however busy the reader thread is,
// the first frame after the request makes objects, and the scene is in after
// the same number of frames every time.
TEST_F(SceneManagerTest, OnAManualClockTheFirstFrameAfterTheRequestMakesTheScene) {
  scenes->setObjectsPerFrame(4);
  // Each run must get back to this count, or the check that objects were made would pass on
  // leftovers.
  const size_t before = w->objects().size();
  int framesFirstRun = 0;
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    auto op = scenes->loadSceneAsync("Town");
    // The reader is deliberately not waited for here. The frame itself has to wait for it, or the
    // number of frames would differ from run to run.
    w.frames(1);
    EXPECT_FLOAT_EQ(op->progress(), 0.9f);
    EXPECT_GT(w->objects().size(), before);
    int frames = 1;
    // The cap of 100 ends the loop if a load never completes, and the comparison below then
    // reports it when run 0 was quicker.
    while (!op->isDone() && frames < 100) {
      w.frames(1);
      ++frames;
    }
    // The first run sets the count that the other 19 must match.
    if (run == 0) framesFirstRun = frames;
    EXPECT_EQ(frames, framesFirstRun);
    EXPECT_FALSE(op->failed()) << op->error();
    // Unloading lets the next run load the same name into a world with the same contents.
    ASSERT_TRUE(scenes->unloadSceneNow("Town"));
    w.frames(1);
  }
}

TEST_F(SceneManagerTest, PrioritiesAreMainThreadTimePerFrame) {
  // Budgets are in seconds, so normal is 2 ms a frame. belowNormal gets half of that and low a
  // quarter.
  EXPECT_DOUBLE_EQ(scenes->integrationBudget(), 0.002);  // normal
  struct Case {
    LoadingPriority priority;
    double seconds;
  } cases[] = {{LoadingPriority::low, 0.0005},
               {LoadingPriority::belowNormal, 0.001},
               {LoadingPriority::normal, 0.002},
               {LoadingPriority::high, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.priority));
    scenes->setBackgroundLoadingPriority(c.priority);
    EXPECT_EQ(scenes->backgroundLoadingPriority(), c.priority);
    EXPECT_DOUBLE_EQ(scenes->integrationBudget(), c.seconds);
    EXPECT_EQ(scenes->objectsPerFrame(), 0u);  // time, not a count of objects
  }
}

// A clock on which every reading is a second later: any budget is spent by
// the first step.
class SlowClock final : public Clock {
 public:
  // Two readings are at least 1 s apart, 500 times the normal budget of 0.002 s, so the time is up
  // at the first look after a step.
  double now() override { return t_ += 1; }

 private:
  double t_ = 0;
};

// The budget is time on the world's clock. Spent by the first step, it still
// makes one step a frame, and the scene joins the world in a frame of its own.
TEST_F(SceneManagerTest, ASpentTimeBudgetStillMakesOneStepAFrame) {
  // The clock is handed over when a world is built, so this test makes its own world and does not
  // step the fixture's.
  World slow(std::make_unique<SlowClock>());
  SceneManager& m = SceneManager::of(slow);
  EXPECT_DOUBLE_EQ(m.integrationBudget(), 0.002);
  auto op = m.loadSceneAsync("Town");
  m.finishBackgroundWork();
  for (size_t frame = 1; frame <= 12; ++frame) {  // 6 objects made, then 6 filled
    SCOPED_TRACE(frame);
    slow.step(0.02f);
    // One object more each frame up to six, then no more while they are filled: 3 after frame 3,
    // and still 6 after frame 9.
    EXPECT_EQ(slow.objects().size(), std::min<size_t>(frame, 6));
    EXPECT_FALSE(op->isDone());
    EXPECT_TRUE(events().empty());
  }
  // Waking a root is one step, however large its tree: Town, three houses and the Lamp wake
  // together. In all the load takes 12 + 2 + 1 = 15 frames.
  slow.step(0.02f);  // the first root wakes with its tree of five
  EXPECT_EQ(events().size(), 5u);
  slow.step(0.02f);  // the second
  EXPECT_EQ(events().size(), 6u);
  // Every object is awake by now, yet the operation is not done until the scene has joined.
  EXPECT_FALSE(op->isDone());
  slow.step(0.02f);  // joining, in a frame of its own
  ASSERT_TRUE(op->isDone());
  EXPECT_FALSE(op->failed()) << op->error();
  EXPECT_EQ(events().size(), 6u);
  EXPECT_EQ(m.loadedScenes().size(), 1u);
  EXPECT_GT(m.lastIntegrationSeconds(), 0.0);
}

// Staged roots wait inactive in their own scene; joining sets their file's
// active flag and moves nothing, so it costs the same per root however many
// roots the scene has.
TEST_F(SceneManagerTest, StagedRootsWaitInTheirSceneAndJoinWithTheirOwnActiveFlag) {
  // Root b is switched off in the file and has a child that is not, which tells apart an object's
  // own flag from the state it inherits.
  write("scenes/Roots.json", R"({ "objects": [
    { "id": "a", "components": [ { "type": "Recorder", "fields": { "label": "a" } } ] },
    { "id": "b", "active": false },
    { "id": "child", "parent": "b", "components": [ { "type": "Recorder", "fields": { "label": "child" } } ] },
    { "id": "c" } ] })");
  // Four objects take 8 steps, so a limit of 7 leaves the load one short after the first frame.
  scenes->setObjectsPerFrame(7);  // everything made, all but one filled
  auto op = scenes->loadSceneAsync("Roots");
  scenes->finishBackgroundWork();
  w.frames(1);
  ASSERT_FALSE(op->isDone());
  // The world already knows the scene by its name while it is staged.
  Scene* staging = w->sceneByName("Roots");
  ASSERT_TRUE(staging);
  std::vector<Handle<GameObject>> roots;
  for (GameObject* root : w->rootsOf(*staging)) {
    EXPECT_EQ(root->parent(), nullptr) << root->name;
    // This holds for a and c too, although the file leaves them active. Their own flags are set on
    // joining.
    EXPECT_FALSE(root->activeSelf()) << root->name;
    roots.emplace_back(root);
  }
  // a, b and c. The child hangs under b from the start and is not a root.
  ASSERT_EQ(roots.size(), 3u);
  EXPECT_TRUE(events().empty());

  ASSERT_TRUE(stepUntilDone(op));
  std::vector<GameObject*> joined = w->rootsOf(*op->scene());
  ASSERT_EQ(joined.size(), 3u);
  // Comparing addresses shows that joining kept the staged objects and did not make new ones, and
  // that their order did not change.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(joined[i], roots[i].get()) << "the same objects, in file order";
  EXPECT_TRUE(joined[0]->activeSelf());
  EXPECT_FALSE(joined[1]->activeSelf());
  EXPECT_TRUE(joined[2]->activeSelf());
  // `true` is needed because the child sits under an inactive root, where a plain `find` would
  // miss it.
  GameObject* child = w->find("b/child", true);
  ASSERT_TRUE(child);
  // The child keeps its own flag from the file. It is inactive just because b is.
  EXPECT_TRUE(child->activeSelf());
  EXPECT_FALSE(child->activeInHierarchy());
  // The child has a Recorder as well, but it does not wake under an inactive parent.
  EXPECT_EQ(events(), Names{"awake a"});
}

// Many roots: every one made, in file order, with its id (the old way moved
// each root out of a holder's child list, quadratic in their number).
TEST_F(SceneManagerTest, ASceneOfManyRootsLoadsThemAllInFileOrder) {
  constexpr int kRoots = 20000;
  std::string text = "{ \"objects\": [\n";
  // The conditional supplies the closing quote and brace, and a comma after every object but the
  // last.
  for (int i = 0; i < kRoots; ++i) text += "{\"id\": \"o" + std::to_string(i) + (i + 1 < kRoots ? "\"},\n" : "\"}\n");
  write("scenes/Flat.json", text + "] }");
  auto loaded = scenes->loadSceneNow("Flat");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  std::vector<GameObject*> roots = w->rootsOf(*loaded.value());
  ASSERT_EQ(roots.size(), size_t(kRoots));
  // Checks every 997th root, from 0 to 19940, which is 21 of them. The last root is not among
  // these and is checked after the loop.
  for (int i = 0; i < kRoots; i += 997) {
    // The file gives no names, so each object is named after its id.
    EXPECT_EQ(roots[size_t(i)]->name, "o" + std::to_string(i));
    EXPECT_EQ(scenes->objectId(*roots[size_t(i)]), "o" + std::to_string(i));
  }
  EXPECT_EQ(scenes->objectId(*roots.back()), "o" + std::to_string(kRoots - 1));
}

TEST_F(SceneManagerTest, HeldBackActivationWaitsAtNinetyPercentForever) {
  const size_t before = objectCount();
  // The last argument holds back activation. The file may be read, but the scene must not enter
  // the world.
  auto op = scenes->loadSceneAsync("Town", LoadSceneMode::additive, false);
  scenes->finishBackgroundWork();
  // Waiting longer must change nothing. No object is made, and the scene is not even listed as
  // loading.
  w.frames(200);
  EXPECT_FALSE(op->isDone());
  EXPECT_FLOAT_EQ(op->progress(), 0.9f);
  EXPECT_EQ(objectCount(), before);
  EXPECT_TRUE(sceneNames().empty());

  op->allowSceneActivation = true;
  // The reading was finished long ago and no object count is set, so this one frame makes, fills,
  // wakes and joins all of Town.
  w.frames(1);
  EXPECT_TRUE(op->isDone());
  EXPECT_FALSE(op->failed());
  EXPECT_EQ(sceneNames(), Names{"Town"});
}

TEST_F(SceneManagerTest, RoutinesWaitForLoads) {
  // A component that loads one scene after another from a routine and notes how each went. The
  // second name has no file.
  struct Waiter : Component {
    std::vector<std::string> seen;
    Routine load() {
      auto op = SceneManager::of(world()).loadSceneAsync("School");
      // The routine goes on in a later frame, when the operation is done, so `scene()` can be used
      // right after it.
      co_await waitFor(op);
      seen.push_back(op->failed() ? "failed" : "loaded " + op->scene()->name);
      auto bad = SceneManager::of(world()).loadSceneAsync("Nowhere");
      // A failed load ends the wait too. The routine finds out by asking `failed()`.
      co_await waitFor(bad);
      seen.push_back(bad->failed() ? "failed" : "loaded");
    }
  };
  Waiter& waiter = w->createObject("Waiter").addComponent<Waiter>();
  LogCapture log;
  waiter.startRoutine(waiter.load());
  // Stops after 50 frames, so a wait that never ends fails the test and does not hang it.
  for (int i = 0; i < 50 && waiter.seen.size() < 2; ++i) {
    scenes->finishBackgroundWork();
    w.frames(1);
  }
  EXPECT_EQ(waiter.seen, (Names{"loaded School", "failed"}));
  // The good load logs nothing and the bad one logs once.
  EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(SceneManagerTest, UnloadsByNameAtTheEndOfTheFrame) {
  ASSERT_TRUE(scenes->loadSceneNow("Town").ok());
  // Loads by name are additive by default, unlike the loads by index above, so Town stays beside
  // School.
  ASSERT_TRUE(scenes->loadSceneNow("School").ok());
  std::vector<std::string> order;
  // The callback runs before anything is destroyed, so a listener can still reach the objects of
  // the scene.
  scenes->sceneUnloading.add([&](Scene& s) {
    order.push_back("unloading " + s.name);
    if (s.name == "Town") {
      EXPECT_TRUE(w->find("Town/House3/Lamp"));  // still there while the callback runs
    }
  });
  // Drops the wake events of the two loads, so that the count below is of destroys alone.
  events().clear();
  auto op = scenes->unloadSceneAsync("Town");
  EXPECT_FALSE(op->isDone());
  // The request changes nothing yet. Both scenes stay until the end of the frame.
  EXPECT_EQ(sceneNames(), (Names{"Town", "School"}));
  w.frames(1);
  ASSERT_TRUE(op->isDone());
  EXPECT_FALSE(op->failed());
  EXPECT_EQ(sceneNames(), Names{"School"});
  EXPECT_FALSE(w->find("Town", true));
  EXPECT_FALSE(w->find("Street", true));
  EXPECT_EQ(order, Names{"unloading Town"});
  EXPECT_EQ(events().size(), 6u);  // every Recorder of Town destroyed

  LogCapture log;
  // Town is gone by now, so asking again is an error, told through the operation and in one log
  // line.
  auto missing = scenes->unloadSceneAsync("Town");
  w.frames(1);
  ASSERT_TRUE(missing->isDone());
  EXPECT_TRUE(missing->failed());
  EXPECT_EQ(missing->error(), "Scene \"Town\" is not loaded");
  EXPECT_EQ(log.lines, Names{missing->error()});

  // The immediate form needs no frame, and School is gone when it returns.
  EXPECT_TRUE(scenes->unloadSceneNow("School").ok());
  EXPECT_TRUE(sceneNames().empty());
}

TEST_F(SceneManagerTest, UnloadingAStagedSceneStopsItsLoad) {
  // Three of Town's 12 steps run in the first frame, so the load is caught with objects made and
  // none filled.
  scenes->setObjectsPerFrame(3);
  auto load = scenes->loadSceneAsync("Town");
  scenes->finishBackgroundWork();
  w.frames(1);
  ASSERT_EQ(sceneNames(), Names{"Town (loading)"});
  int unloadingCalls = 0;  // a scene that never finished loading was never announced
  scenes->sceneUnloading.add([&](Scene&) { ++unloadingCalls; });
  LogCapture log;
  auto unload = scenes->unloadSceneAsync("Town");
  // More frames than the unload needs, so a load that carried on regardless would show itself.
  w.frames(3);
  EXPECT_TRUE(unload->isDone());
  EXPECT_FALSE(unload->failed());
  ASSERT_TRUE(load->isDone());
  EXPECT_TRUE(load->failed());
  EXPECT_EQ(load->error(), "Scene \"Town\" was unloaded before it finished loading");
  // Stopping the load counts as a failure of the load and is logged. The unload itself succeeds
  // and adds no line.
  EXPECT_EQ(log.lines, Names{load->error()});
  EXPECT_TRUE(sceneNames().empty());
  // The objects already made for the staged scene are removed with it.
  EXPECT_TRUE(w->objects().empty());
  EXPECT_TRUE(events().empty());  // nothing of it ever woke
  EXPECT_EQ(unloadingCalls, 0);
}

TEST_F(SceneManagerTest, SingleModeBackgroundLoadSwapsScenesOnActivation) {
  ASSERT_TRUE(scenes->loadSceneNow("Menu").ok());
  // Two steps a frame keep World staged after the first frame, so both scenes can be seen side by
  // side.
  scenes->setObjectsPerFrame(2);
  auto op = scenes->loadSceneAsync("World", LoadSceneMode::single);
  scenes->finishBackgroundWork();
  w.frames(1);
  EXPECT_EQ(sceneNames(), (Names{"Menu", "World (loading)"}));
  // Menu stays whole and active while its successor is being made. The swap comes on activation.
  EXPECT_TRUE(w->find("Menu"));
  ASSERT_TRUE(stepUntilDone(op));
  EXPECT_EQ(sceneNames(), Names{"World"});
  EXPECT_EQ(w->activeScene()->name, "World");
}

TEST_F(SceneManagerTest, SceneNamesStayPlainFileNamesInsideTheContentFolder) {
  // This folder lies beside the content folder but inside the same temporary directory, so
  // TearDown removes it as well.
  fs::create_directories(root_.parent_path() / "elsewhere/scenes");
  // A valid scene with no objects. If a bad name got through, the load would succeed, so the test
  // cannot pass by way of a parse error.
  std::ofstream(root_.parent_path() / "elsewhere/scenes/Evil.json") << R"({"objects": []})";
  // The link's own name is a plain one that the name rules accept. It has to be refused for where
  // it leads.
  fs::create_symlink(root_.parent_path() / "elsewhere/scenes/Evil.json", root_ / "scenes/Linked.json");
  ASSERT_TRUE(scenes->loadSceneNow("Menu").ok());
  const size_t before = objectCount();
  struct Case {
    const char* name;
    const char* scene;
    const char* expected;
  } cases[] = {
      {"parent folder", "../elsewhere/scenes/Evil", "Scene name \"../elsewhere/scenes/Evil\" is not allowed"},
      {"absolute", "/etc/passwd", "is not allowed"},
      {"sub folder", "Sub/Menu", "is not allowed: scene names are plain file names"},
      {"empty", "", "Scene name \"\" is not allowed: it is empty"},
      {"dot file", ".Menu", "it starts with '.'"},
      {"odd characters", "Menu;rm", "is not allowed"},
      {"a newline", "Menu\n", "is not allowed"},
      {"a link out of the folder", "Linked", "leads outside the content folder"},
      {"missing", "Nowhere", "Scene \"Nowhere\" not found (no scenes/Nowhere.json in the content folder)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    auto r = scenes->loadSceneNow(c.scene);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find(c.expected), std::string::npos) << r.error();
    // A refused name is known at the call, so the operation comes back done and failed, with no
    // frame stepped.
    auto op = scenes->loadSceneAsync(c.scene);
    EXPECT_TRUE(op->isDone());
    EXPECT_TRUE(op->failed());
    EXPECT_EQ(op->error(), r.error());
    // Both ways of loading give the same words, and each logs them once.
    EXPECT_EQ(log.lines, (Names{r.error(), r.error()}));
    EXPECT_EQ(sceneNames(), Names{"Menu"});
    EXPECT_EQ(objectCount(), before);
  }
}

// ---- bad data ----

struct BadCase {
  const char* name;
  // Written to scenes/Bad.json as it stands. The newlines are placed so that the fault falls on
  // the line its message names.
  std::string text;
  // Parts that must each occur somewhere in the message. Some rows leave out the start or the
  // parser's own detail.
  std::vector<std::string> expected;
};

// One fault per row, from broken JSON through ids, parents, components and fields to references
// and assets. The rows that use TwoRoots, Broken and Data rely on the test writing those templates
// first. The "too deep" row nests 100 lists, well past the limit of 64 levels.
std::vector<BadCase> badCases() {
  return {
      {"malformed JSON", "{ \"objects\": [\n  { \"id\": \"a\" },\n  { \"id\": \"b\" \n  ]\n}",
       {"scenes/Bad.json:4: malformed JSON"}},
      {"too deep", "{ \"objects\": [ { \"id\": \"a\", \"components\": [ { \"type\": \"Everything\", \"fields\": { \"floats\": " +
                       std::string(100, '[') + std::string(100, ']') + " } } ] } ] }",
       {"scenes/Bad.json:1: nested deeper than 64 levels"}},
      {"not an object", "[1, 2]", {"scenes/Bad.json:1: expected an object with a list of \"objects\""}},
      {"unknown top-level key", "{ \"objects\": [],\n  \"lights\": [] }", {"scenes/Bad.json:2: unknown key \"lights\""}},
      {"missing id", "{ \"objects\": [ { \"id\": \"a\" },\n { \"name\": \"Nameless\" } ] }",
       {"scenes/Bad.json:2: object number 2: needs an \"id\""}},
      {"duplicate id", "{ \"objects\": [\n { \"id\": \"a\" },\n { \"id\": \"b\" },\n { \"id\": \"a\", \"name\": \"Again\" } ] }",
       {"scenes/Bad.json:4: object \"a\" (\"Again\"): the id is used twice (first on line 2)"}},
      {"unknown object key", "{ \"objects\": [ { \"id\": \"a\",\n \"compnents\": [] } ] }",
       {"scenes/Bad.json:2: object \"a\": unknown key \"compnents\""}},
      {"bad layer", "{ \"objects\": [ { \"id\": \"a\", \"layer\": 32 } ] }",
       {"object \"a\": \"layer\" must be a whole number from 0 to 31, got the number 32"}},
      {"bad transform", "{ \"objects\": [ { \"id\": \"a\", \"transform\": {\n \"position\": [1, 2] } } ] }",
       {"scenes/Bad.json:2: object \"a\", transform.position: expected [x, y, z], got a list of 2"}},
      {"missing parent", "{ \"objects\": [ { \"id\": \"a\" },\n { \"id\": \"b\", \"parent\": \"nobody\" } ] }",
       {"scenes/Bad.json:2: object \"b\": parent \"nobody\" does not exist"}},
      {"own parent", "{ \"objects\": [ { \"id\": \"a\", \"parent\": \"a\" } ] }", {"object \"a\": an object cannot be its own parent"}},
      {"parent loop", "{ \"objects\": [ { \"id\": \"r\" },\n { \"id\": \"a\", \"parent\": \"b\" },\n { \"id\": \"b\", \"parent\": \"a\" } ] }",
       {"scenes/Bad.json:2: object \"a\": its parents lead back to itself"}},
      {"unknown component type", "{ \"objects\": [ { \"id\": \"door\", \"name\": \"Front door\",\n \"components\": [ { \"type\": \"Dor\" } ] } ] }",
       {"scenes/Bad.json:2: object \"door\" (\"Front door\"): unknown component type \"Dor\""}},
      {"abstract component type", "{ \"objects\": [ { \"id\": \"a\", \"components\": [ { \"type\": \"AbstractPart\" } ] } ] }",
       {"component type AbstractPart cannot be added (it is abstract)"}},
      {"unknown field", "{ \"objects\": [ { \"id\": \"a\", \"components\": [ { \"type\": \"Recorder\", \"fields\": {\n \"lable\": \"x\" } } ] } ] }",
       {"scenes/Bad.json:2: object \"a\", component Recorder: unknown field \"lable\""}},
      {"wrong value type", "{ \"objects\": [ { \"id\": \"a\", \"components\": [ { \"type\": \"Everything\", \"fields\": {\n \"f\": \"fast\" } } ] } ] }",
       {"scenes/Bad.json:2: object \"a\", component Everything, field \"f\": expected a number, got the string \"fast\""}},
      {"bad value deep inside", "{ \"objects\": [ { \"id\": \"a\", \"components\": [ { \"type\": \"Everything\", \"fields\": {\n \"route\": [ {},\n { \"wait\": true } ] } } ] } ] }",
       {"scenes/Bad.json:3: object \"a\", component Everything, field \"route[1].wait\": expected a number"}},
      {"reference to a missing id", "{ \"objects\": [ { \"id\": \"a\", \"components\": [ { \"type\": \"Recorder\", \"fields\": {\n \"target\": {\"ref\": \"ghost\"} } } ] } ] }",
       {"scenes/Bad.json:2: object \"a\", component Recorder, field \"target\": no object has the id \"ghost\""}},
      {"reference to a missing component", "{ \"objects\": [ { \"id\": \"a\" }, { \"id\": \"b\", \"components\": [ { \"type\": \"Recorder\", \"fields\": {\n \"peer\": {\"ref\": \"a\", \"component\": \"Recorder\"} } } ] } ] }",
       {"scenes/Bad.json:2: object \"b\", component Recorder, field \"peer\": \"a\" has no component Recorder"}},
      {"missing asset", "{ \"objects\": [ { \"id\": \"a\", \"components\": [ { \"type\": \"Everything\", \"fields\": {\n \"sound\": {\"asset\": \"Audio/clack\"} } } ] } ] }",
       {"scenes/Bad.json:2: object \"a\", component Everything, field \"sound\": Resource \"Audio/clack\" (testsound) not found"}},
      {"asset path leaving the folder", "{ \"objects\": [ { \"id\": \"a\", \"components\": [ { \"type\": \"Everything\", \"fields\": {\n \"sound\": {\"asset\": \"../../etc/passwd\"} } } ] } ] }",
       {"scenes/Bad.json:2: object \"a\", component Everything, field \"sound\": asset path \"../../etc/passwd\" is not allowed"}},
      {"missing template", "{ \"objects\": [ { \"id\": \"a\", \"components\": [ { \"type\": \"Everything\", \"fields\": {\n \"prefab\": {\"asset\": \"templates/Nope\"} } } ] } ] }",
       {"scenes/Bad.json:2: object \"a\", component Everything, field \"prefab\": Resource \"templates/Nope\" (template) not found"}},
      {"a template with two roots", "{ \"objects\": [ { \"id\": \"a\", \"components\": [ { \"type\": \"Everything\", \"fields\": {\n \"prefab\": {\"asset\": \"templates/TwoRoots\"} } } ] } ] }",
       {"field \"prefab\": templates/TwoRoots.json:1: a template has exactly one root object"}},
      {"a broken template", "{ \"objects\": [ { \"id\": \"a\", \"components\": [ { \"type\": \"Everything\", \"fields\": {\n \"prefab\": {\"asset\": \"templates/Broken\"} } } ] } ] }",
       {"field \"prefab\": templates/Broken.json:3: object \"x\", component Recorder, field \"target\": no object has the id \"y\""}},
      {"a data file set as a template", "{ \"objects\": [ { \"id\": \"a\", \"components\": [ { \"type\": \"Everything\", \"fields\": {\n \"prefab\": {\"asset\": \"templates/Data\"} } } ] } ] }",
       {"field \"prefab\": Resource \"templates/Data\" is not a template"}},
      {"a reference to nothing that fits", "{ \"objects\": [ { \"id\": \"a\", \"components\": [ { \"type\": \"Other\" } ] },\n { \"id\": \"b\", \"components\": [ { \"type\": \"Everything\", \"fields\": {\n \"recorder\": {\"ref\": \"a\"} } } ] } ] }",
       {"scenes/Bad.json:3: object \"b\", component Everything, field \"recorder\": \"a\" has no Recorder component"}},
      {"a Transform where it does not fit", "{ \"objects\": [ { \"id\": \"a\" },\n { \"id\": \"b\", \"components\": [ { \"type\": \"Everything\", \"fields\": {\n \"recorder\": {\"ref\": \"a\", \"component\": \"Transform\"} } } ] } ] }",
       {"scenes/Bad.json:3: object \"b\", component Everything, field \"recorder\": the Transform of \"a\" does not fit a reference to Recorder"}},
      {"a component that does not fit", "{ \"objects\": [ { \"id\": \"a\", \"components\": [ { \"type\": \"Other\" } ] },\n { \"id\": \"b\", \"components\": [ { \"type\": \"Recorder\" }, { \"type\": \"Everything\", \"fields\": {\n \"recorder\": {\"ref\": \"a\", \"component\": \"Other\"} } } ] } ] }",
       {"scenes/Bad.json:3: object \"b\", component Everything, field \"recorder\": component Other of \"a\" does not fit a reference to Recorder"}},
  };
}

TEST_F(SceneManagerTest, BadDataGivesOneClearErrorAndLeavesTheWorldAsItWas) {
  // Two roots where a template may have one.
  write("templates/TwoRoots.json", R"({ "objects": [ { "id": "a" }, { "id": "b" } ] })");
  write("templates/Broken.json", "{ \"objects\": [\n { \"id\": \"x\", \"components\": [ { \"type\": \"Recorder\", \"fields\": {\n \"target\": {\"ref\": \"y\"} } } ] } ] }");
  write("templates/Data.json", R"({ "type": "SomeDataAsset" })");
  // Something has to be loaded already, or there would be nothing for a failed load to disturb.
  ASSERT_TRUE(scenes->loadSceneNow("Menu").ok());
  const size_t before = objectCount();
  // Each row is tried three ways: at once, in the background, and as a single-mode load that would
  // replace Menu.
  for (const BadCase& c : badCases()) {
    SCOPED_TRACE(c.name);
    // The same file is overwritten for each row, so every load has to read it anew.
    write("scenes/Bad.json", c.text);
    events().clear();
    {
      LogCapture log;
      auto r = scenes->loadSceneNow("Bad");
      ASSERT_FALSE(r.ok());
      for (const std::string& e : c.expected) EXPECT_NE(r.error().find(e), std::string::npos) << r.error();
      // One fault gives one log line, with the same text as the result.
      EXPECT_EQ(log.lines, Names{r.error()});
      EXPECT_EQ(objectCount(), before);
      EXPECT_EQ(sceneNames(), Names{"Menu"});
      EXPECT_TRUE(events().empty());  // nothing woke, nothing was destroyed
    }
    {
      LogCapture log;
      auto op = scenes->loadSceneAsync("Bad");
      // A failing background load must still come to an end. An operation that never finished
      // would stop the test here.
      ASSERT_TRUE(stepUntilDone(op));
      EXPECT_TRUE(op->failed());
      for (const std::string& e : c.expected) EXPECT_NE(op->error().find(e), std::string::npos) << op->error();
      // A failed operation has no scene to offer.
      EXPECT_FALSE(op->scene());
      EXPECT_EQ(log.lines, Names{op->error()});
      // Whatever was staged before the fault came to light must be gone again.
      EXPECT_EQ(objectCount(), before);
      EXPECT_EQ(sceneNames(), Names{"Menu"});
      EXPECT_TRUE(events().empty());
    }
    {
      // A failed single-mode load keeps the scenes it would have replaced.
      LogCapture log;
      auto r = scenes->loadSceneNow("Bad", LoadSceneMode::single);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(sceneNames(), Names{"Menu"});
      EXPECT_EQ(objectCount(), before);
    }
    // Starts the next row with an empty cache, so its outcome does not hang on what earlier rows
    // loaded.
    Resources::clearCache();
  }
}

}  // namespace
}  // namespace engine::scenetest
