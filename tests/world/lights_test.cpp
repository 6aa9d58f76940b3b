/*
 * Tests a pool of lights shared among sources near the camera, and lamp beams that follow the
 * clock. In the first half a manager builds its pool on its first frame, sources register with it
 * when enabled, and an assigning pass lends lights to near sources and takes them back from far
 * ones. Most of these tests run passes by hand through the static manager handle, so a manager
 * must exist first. In the second half the clock's phase is set, and its tick carries that phase
 * to the beams.
 */
#include <string>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/transform.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/scene/scene_file.h"
#include "platform/scene/template.h"
#include "world/lights.h"
#include "world_fixture.h"

namespace amble::testing {
namespace {

// A main camera at the origin and a light pool built in code.
class LightsTest : public WorldFixture {
 protected:
  // The camera stays at the origin, so a source's distance from it is simply the length of the
  // source's position.
  LightsTest() {
    engine::GameObject& eye = w->createObject("Camera");
    eye.tag = "MainCamera";
    eye.addComponent<engine::Camera>();
    camera = &eye.transform();
  }
  // The count and root have to be set before the frame is stepped, because the pool is built from
  // them then. A root of null is allowed.
  LightManager& makeManager(int count, engine::GameObject* root = nullptr) {
    engine::GameObject& go = w->createObject("LightManager");
    auto& m = go.addComponent<LightManager>();
    m.MaxLightCount = count;
    m.LPRoot = root;
    w.frames(1);  // the pool is built before the first frame
    return m;
  }
  // Registration happens as the component is enabled, so a manager has to exist before this call
  // if the source is to be listed. The values set afterwards are copied when a light is handed
  // out.
  lightSource& makeSource(const std::string& name, engine::Vector3 at) {
    engine::GameObject& go = w->createObject(name);
    go.transform().setPosition(at);
    auto& s = go.addComponent<lightSource>();
    s.color = {1, 0.5f, 0.25f, 1};
    s.range = 7;
    s.intensity = 2;
    s.spotAngle = 55;
    return s;
  }
  // One pass as the system runs it, from the camera.
  bool pass() { return LightManagerSystem::Assign(*LightManager::S, camera->position()); }
  // Counts from the pool's side, so a lamp left burning with no source would still be noticed. It
  // needs a living manager.
  size_t litCount() const {
    size_t n = 0;
    for (const auto& p : LightManager::S->poolLights) n += p.light && p.light->isActiveAndEnabled();
    return n;
  }
  // Takes the world down while this fixture's members still exist; the base destructor's own reset
  // then finds nothing to do.
  ~LightsTest() override { w.world.reset(); }

  engine::Transform* camera = nullptr;
};

TEST_F(LightsTest, BuildsItsPoolOfDisabledLightsUnderTheRootAndStaysTheOnlyManager) {
  engine::GameObject& root = w->createObject("LPRoot");
  LightManager& m = makeManager(3, &root);
  ASSERT_EQ(LightManager::S.get(), &m);
  ASSERT_EQ(m.poolLights.size(), 3u);
  for (const PooledLight& p : m.poolLights) {
    ASSERT_TRUE(p.light);
    EXPECT_FALSE(p.light->enabled());
    EXPECT_EQ(p.object->parent(), &root);
  }
  EXPECT_NE(m.freeLight(), nullptr);

  // The second manager asks for 5 lights, yet the pool must stay at 3: it gives way on its first
  // frame without touching the first one.
  engine::GameObject& second = w->createObject("SecondManager");
  second.addComponent<LightManager>().MaxLightCount = 5;
  w.frames(1);
  EXPECT_EQ(w->find("SecondManager"), nullptr) << "a second manager destroys its own object";
  EXPECT_EQ(LightManager::S.get(), &m);
  EXPECT_EQ(m.poolLights.size(), 3u);
}

TEST_F(LightsTest, CopiesItsTemplateAndStopsAtATemplateWithoutALight) {
  struct Case {
    const char* name;
    const char* components;
    size_t pooled;
  };
  const Case cases[] = {
      {"a light", R"([{"type": "Light", "fields": {"range": 4}}])", 3},
      {"no light", R"([{"type": "AudioSource"}])", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = engine::parseSceneText(std::string(R"({"objects": [{"id": "l", "name": "Lamp light", "components": )") +
                                           c.components + "}]}",
                                       "templates/Test", engine::SceneFileKind::templateFile);
    ASSERT_TRUE(data.ok()) << data.error();
    // Assets are resolved while the parsed data is still held here; further down it is moved into
    // the template and can't be used again.
    ASSERT_TRUE(engine::resolveSceneAssets(**data).ok());
    engine::GameObject& go = w->createObject("LightManager");
    auto& m = go.addComponent<LightManager>();
    m.MaxLightCount = 3;
    m.lightTemplate = {"templates/Test", std::make_shared<engine::Template>(std::move(data).value())};
    w.frames(1);
    ASSERT_EQ(m.poolLights.size(), c.pooled);
    for (const PooledLight& p : m.poolLights) {
      EXPECT_EQ(p.object->name, "Lamp light");
      EXPECT_EQ(p.light->range, 4.f) << "the template's values";
      EXPECT_FALSE(p.light->enabled());
    }
    if (c.pooled == 0) {
      EXPECT_TRUE(logs.hasLine("LightManager: the lightTemplate templates/Test carries no Light"));
    }
    // Removes the manager at once. Otherwise the next row's manager would meet a standing one and
    // destroy its own object instead of building a pool.
    w->destroyImmediate(go);
  }
}

// The limit itself counts as too far: 9.99 is lit, 10 is not.
TEST_F(LightsTest, LitBelowTenMetresAndReleasedFromTenOn) {
  makeManager(2);
  lightSource& s = makeSource("Lamp", {0, 0, 0});
  struct Case {
    float distance;
    bool lit;
  };
  // One source goes through all rows, so each starts from the state the last one left. Lit and
  // unlit alternate, which makes each row a change and has the light handed out afresh at a new
  // position.
  const Case cases[] = {{9.99f, true}, {10.f, false}, {0.f, true}, {25.f, false}, {9.99f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    s.transform().setPosition({0, 0, c.distance});
    pass();
    EXPECT_EQ(s.activated(), c.lit);
    EXPECT_EQ(bool(s.currLight), c.lit);
    EXPECT_EQ(litCount(), c.lit ? 1u : 0u);
    if (c.lit) {
      EXPECT_EQ(s.currLight->transform().position(), s.transform().position());
    }
  }
}

TEST_F(LightsTest, HandsOutOneLightPerPassAndEndsThePassThere) {
  makeManager(3);
  lightSource& a = makeSource("A", {30, 0, 0});
  lightSource& b = makeSource("B", {2, 0, 0});
  lightSource& c = makeSource("C", {3, 0, 0});
  // A at 30 is out of reach and B at 2 takes a light, which ends the pass. C at 3 must wait
  // although two lights are still free.
  EXPECT_TRUE(pass());
  EXPECT_TRUE(b.activated());
  EXPECT_FALSE(c.activated()) << "one light per pass";

  // B walks off as A comes near: the pass that lights A stops before B.
  a.transform().setPosition({1, 0, 0});
  b.transform().setPosition({40, 0, 0});
  EXPECT_TRUE(pass());
  EXPECT_TRUE(a.activated());
  EXPECT_TRUE(b.activated()) << "the pass ended on A";
  EXPECT_TRUE(pass()) << "B gives its light back and C takes one";
  EXPECT_FALSE(b.activated());
  EXPECT_TRUE(c.activated());
  // False means the pass reached the end of the list without handing out a light. Two sources are
  // lit and the third light stays unused.
  EXPECT_FALSE(pass()) << "nothing left to hand out: the pass visits every source";
  EXPECT_EQ(litCount(), 2u);
}

// With one light, the order of the list decides. A gives the light back before B is visited, so a
// single pass can move it from one to the other.
TEST_F(LightsTest, AFullPoolLeavesSourcesUnlitUntilALightComesBack) {
  makeManager(1);
  lightSource& a = makeSource("A", {1, 0, 0});
  lightSource& b = makeSource("B", {2, 0, 0});
  pass();
  // B is near enough but finds no free light, so the pass hands out nothing and returns false.
  EXPECT_FALSE(pass());
  EXPECT_TRUE(a.activated());
  EXPECT_FALSE(b.activated());
  a.transform().setPosition({40, 0, 0});
  EXPECT_TRUE(pass()) << "a, first in the list, gives its light back before b is met";
  EXPECT_TRUE(b.activated());
  EXPECT_EQ(b.currLight, LightManager::S->poolLights[0].light);
  EXPECT_FALSE(a.activated());
}

TEST_F(LightsTest, GivesItsValuesAndTheConeAngleOnlyToSpotLights) {
  makeManager(2);
  // Both pool lights start at 30, so an angle that was left alone can be told from the 55 of the
  // source, whichever light is handed out.
  for (auto* p : {&LightManager::S->poolLights[0], &LightManager::S->poolLights[1]}) p->light->spotAngle = 30;
  struct Case {
    engine::LightType type;
    float angle;
  };
  const Case cases[] = {{engine::LightType::spot, 55}, {engine::LightType::point, 30}};
  for (const Case& c : cases) {
    lightSource& s = makeSource("Source", {1, 2, 3});
    s.eType = c.type;
    // The source of the first row stays lit, so the second row depends on the pool's other light.
    ASSERT_TRUE(pass());
    engine::Light& light = *s.currLight;
    EXPECT_EQ(light.type, c.type);
    EXPECT_EQ(light.spotAngle, c.angle);
    EXPECT_EQ(light.color, s.color);
    EXPECT_EQ(light.range, 7.f);
    EXPECT_EQ(light.intensity, 2.f);
    EXPECT_EQ(light.transform().position(), (engine::Vector3{1, 2, 3}));
  }
}

TEST_F(LightsTest, TheSystemPassesEveryHalfSecondSoTwoSourcesLightHalfASecondApart) {
  makeManager(2);
  w->createObject("Systems").addComponent<LightManagerSystem>();
  lightSource& a = makeSource("A", {50, 0, 0});
  lightSource& b = makeSource("B", {50, 0, 1});
  // Both sources are out of reach here, so passes go by without lighting anything before the two
  // move near together.
  w.seconds(0.6);
  a.transform().setPosition({1, 0, 0});
  b.transform().setPosition({2, 0, 0});
  int lit = 0;
  std::vector<int> litAt;  // frames after the move when the count grew
  for (int frame = 1; frame <= 60; ++frame) {
    w.frames(1);
    int now = int(a.activated()) + int(b.activated());
    // Two sources lit in the same frame would add a single entry, so the size of 2 checked below
    // also proves that they were lit in different frames.
    if (now > lit) litAt.push_back(frame);
    lit = now;
  }
  ASSERT_EQ(litAt.size(), 2u);
  EXPECT_NEAR((litAt[1] - litAt[0]) * engine::testing::TestWorld::kDt, 0.5, 0.03);
  // The first light has to come within one interval of the move, with a little room for frame
  // rounding.
  EXPECT_LE(litAt[0] * engine::testing::TestWorld::kDt, 0.52);
}

// A source switched off or destroyed while lit used to keep its light on, in
// its old place, for good; one enabled again was listed twice.
TEST_F(LightsTest, DisablingOrDestroyingALitSourceGivesItsLightBackAndItIsListedOnce) {
  LightManager& m = makeManager(1);
  lightSource& s = makeSource("Lamp", {1, 0, 0});
  ASSERT_TRUE(pass());
  // Keeps its own handle to the lamp, so the lamp can still be checked once the source has let go
  // of it.
  engine::Handle<engine::Light> light = s.currLight;

  s.setEnabled(false);
  EXPECT_FALSE(light->enabled());
  EXPECT_FALSE(s.activated());
  EXPECT_TRUE(m.mapLights.empty());
  // Switches the source on both by component and by object, twice over, since each way could add
  // it to the list again.
  for (int i = 0; i < 2; ++i) {
    s.setEnabled(true);
    s.gameObject().setActive(false);
    s.gameObject().setActive(true);
  }
  EXPECT_EQ(m.mapLights.size(), 1u) << "enabled again, listed once";

  lightSource& other = makeSource("Other", {2, 0, 0});
  ASSERT_TRUE(pass());
  // The source listed first must hold the only light here, or destroying it would prove nothing
  // about the light's return.
  ASSERT_TRUE(s.activated());
  w->destroy(s.gameObject());
  w.frames(1);
  EXPECT_FALSE(light->enabled()) << "a destroyed source's lamp goes out";
  EXPECT_EQ(m.mapLights.size(), 1u);
  EXPECT_TRUE(pass()) << "the pool has its light back";
  EXPECT_TRUE(other.activated());
}

// A source looks for the manager when it is enabled and is not picked up later. The 1.2 seconds
// span two half-second passes, which must cope with there being no manager.
TEST_F(LightsTest, WithoutAManagerSourcesRegisterNowhereAndNothingIsLit) {
  w->createObject("Systems").addComponent<LightManagerSystem>();
  lightSource& early = makeSource("Early", {1, 0, 0});
  w.seconds(1.2);
  EXPECT_FALSE(early.activated());
  LightManager& m = makeManager(1);
  EXPECT_TRUE(m.mapLights.empty()) << "a source enabled before the manager is not registered";
  makeSource("Late", {1, 0, 0});
  EXPECT_EQ(m.mapLights.size(), 1u);
}

TEST_F(LightsTest, TheManagerGoingAwayPutsItsLampsOut) {
  LightManager& m = makeManager(1);
  lightSource& s = makeSource("Lamp", {1, 0, 0});
  ASSERT_TRUE(pass());
  engine::Handle<engine::Light> light = s.currLight;
  w->destroy(m.gameObject());
  w.frames(1);
  EXPECT_FALSE(LightManager::S);
  EXPECT_FALSE(s.activated());
  // The lamp may have gone together with its manager, which is dark enough; a surviving one must
  // be disabled.
  if (light) {
    EXPECT_FALSE(light->enabled());
  }
  s.setEnabled(false);  // nothing left to tell
}

// ---- beams ----

class LightSetupTest : public WorldFixture {
 protected:
  // The registry object supplies the clock, set to 10:00 so that the beams start in the day phase.
  LightSetupTest() {
    makeRegistryObject();
    clock->Date = {2007, 6, 1, 10, 0, 0};
  }
  // The beam is attached as a child before a frame is stepped, because the setup looks for it on
  // its first frame. Without a beam, the member keeps its earlier value.
  LightSetup& makeSetup(bool withBeam) {
    engine::GameObject& go = w->createObject("Street lamp");
    auto& setup = go.addComponent<LightSetup>();
    if (withBeam) beam = &w->createObject("Beam", &go.transform()).addComponent<engine::LightBeam>();
    return setup;
  }
  // Moves the date and works out the phase but does not invoke the tick, so callers can check the
  // two steps apart.
  void at(int hour) {
    clock->Date = {2007, 6, 1, hour, 0, 0};
    clock->SetLight();
  }
  engine::LightBeam* beam = nullptr;
};

TEST_F(LightSetupTest, TheHourTickSetsTheBeamByThePhaseButADirectSetLightDoesNot) {
  LightSetup& setup = makeSetup(true);
  w.frames(1);
  EXPECT_EQ(setup.beam.get(), beam);
  EXPECT_FALSE(beam->on()) << "day at start";
  struct Case {
    int hour;
    bool on;
  };
  // The beam starts off and each row flips it, so a tick that did nothing would fail at once. It
  // is on at 21, 23 and 4, and off at 7, 10 and 19.
  const Case cases[] = {{21, true}, {10, false}, {23, true}, {7, false}, {4, true}, {19, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hour);
    const bool before = beam->on();
    at(c.hour);
    EXPECT_EQ(beam->on(), before) << "SetLight alone does not reach the beam";
    clock->tick.invoke();
    EXPECT_EQ(beam->on(), c.on);
  }
}

TEST_F(LightSetupTest, WithoutABeamNothingIsSubscribedAndADestroyedOneUnsubscribes) {
  w.frames(1);
  // Taken after a frame, so subscriptions made at start are already counted and the checks below
  // compare against this number.
  const size_t before = clock->tick.size();
  makeSetup(false);
  w.frames(1);
  EXPECT_EQ(clock->tick.size(), before);

  LightSetup& lit = makeSetup(true);
  w.frames(1);
  EXPECT_EQ(clock->tick.size(), before + 1);
  w->destroy(lit.gameObject());
  w.frames(1);
  EXPECT_EQ(clock->tick.size(), before);
}

}  // namespace
}  // namespace amble::testing
