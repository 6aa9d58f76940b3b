// The mesh: building off the main thread, scenes coming and going, queries,
// areas, sources and links.
#include <future>
#include <thread>

#include "nav_fixture.h"
#include "platform/core/reflect_registry.h"
#include "platform/nav/nav_testing.h"

namespace engine::navtest {
namespace {

using NavBuild = NavFixture;

TEST_F(NavBuild, RunsOnAWorkerAndArrivesAtALaterStep) {
  platform(0, 0, 20, 20);
  std::promise<void> release;
  // A shared_future can be copied into the hook, which a plain future cannot.
  std::shared_future<void> gate = release.get_future().share();
  std::promise<std::thread::id> builtOn;
  // The hook runs on the building thread: it reports that thread's id, then blocks until the test
  // opens the gate. A promise takes one value, so a second run of this hook would throw.
  setBuildHook(*nav, [&, gate] {
    builtOn.set_value(std::this_thread::get_id());
    gate.wait();
  });
  nav->buildForScene(*level);
  NavMeshAgent& a = agent({0, 0, 0});

  // Frames go on while the worker is held: nothing is swapped in meanwhile.
  w.frames(5);
  EXPECT_TRUE(nav->building());
  EXPECT_FALSE(nav->sceneReady(*level));
  EXPECT_FALSE(nav->samplePosition({0, 0, 0}, 1).has_value());
  EXPECT_FALSE(a.isOnNavMesh());
  // An agent off the mesh refuses a destination, which is why the same call is made again once the
  // tile has arrived.
  EXPECT_FALSE(a.setDestination({5, 0, 5}));

  release.set_value();
  EXPECT_NE(builtOn.get_future().get(), std::this_thread::get_id());
  // The hook refers to locals of this test and can report just once, so it is taken out before
  // another build could run it.
  setBuildHook(*nav, nullptr);
  // No waiting: the finished build is picked up by a later step on its own.
  for (int i = 0; i < 5000 && !nav->sceneReady(*level); ++i) {
    // Frames advance game time, not the worker's. Sleeping gives the worker real time to finish;
    // 5000 rounds allow it at least five seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    w.frames(1);
  }
  ASSERT_TRUE(nav->sceneReady(*level));
  EXPECT_FALSE(nav->building());
  EXPECT_TRUE(nav->samplePosition({0, 0, 0}, 1).has_value());
  EXPECT_TRUE(a.isOnNavMesh()) << "an agent waiting off the mesh is placed when its tile arrives";
  EXPECT_TRUE(a.setDestination({5, 0, 5}));
}

TEST_F(NavBuild, RemovingASceneTakesItsOwnTilesAtOnce) {
  Scene& other = w->createScene("Other");
  platform(0, 0, 10, 10);
  // At 100 m apart the two platforms share no tile, so removing one scene leaves nothing of the
  // other to rebuild.
  platform(100, 0, 10, 10, 0, &other);
  bake(level);
  bake(&other);
  NavMeshAgent& a = agent({0, 0, 0});
  ASSERT_TRUE(a.isOnNavMesh());

  nav->removeScene(*level);
  EXPECT_FALSE(nav->samplePosition({0, 0, 0}, 1).has_value()) << "no rebuild needed for tiles only it touched";
  EXPECT_TRUE(nav->samplePosition({100, 0, 0}, 1).has_value());
  // The query must fail straight after the removal, but the agent is given a frame to notice that
  // its tile has gone.
  w.frames(1);
  EXPECT_FALSE(a.isOnNavMesh());

  // Unloaded without removeScene: its tiles go at the end of the frame.
  w->unloadSceneNow(other);
  w.frames(1);
  EXPECT_FALSE(nav->samplePosition({100, 0, 0}, 1).has_value());
  EXPECT_EQ(nav->stats().tiles, 0);
}

TEST_F(NavBuild, ATileSharedWithAnotherSceneKeepsItsMeshUntilTheRebuildLands) {
  Scene& other = w->createScene("Other");
  platform(2, 2, 4, 4);
  platform(12, 2, 4, 4, 0, &other);  // same 24 m tile
  bake(level);
  bake(&other);
  // The platforms cover x from 0 to 4 and from 10 to 14 in one tile. Dropping that tile at once
  // would take the other scene's floor with it, so it has to be rebuilt from what remains.
  nav->removeScene(*level);
  EXPECT_TRUE(nav->samplePosition({2, 0, 2}, 0.5f).has_value()) << "the old tile stays while its rebuild runs";
  nav->waitForBuilds();
  EXPECT_FALSE(nav->samplePosition({2, 0, 2}, 0.5f).has_value());
  EXPECT_TRUE(nav->samplePosition({12, 0, 2}, 0.5f).has_value());
}

TEST_F(NavBuild, NeighbouringScenesJoinAcrossTheirSeam) {
  Scene& other = w->createScene("Other");
  platform(0, 0, 20, 6);                 // x in [-10, 10]
  platform(20, 0, 20, 6, 0, &other);     // x in [10, 30], over a tile border at 24
  bake(level);
  NavMeshPath path;
  // The mesh ends at x = 10, so the target at x = 28 has nothing near it to end a path on. The
  // call fails outright instead of giving a partial path.
  EXPECT_FALSE(nav->calculatePath({-8, 0, 0}, {28, 0, 0}, kAllAreas, path)) << "the other scene is not built yet";
  bake(&other);
  ASSERT_TRUE(nav->calculatePath({-8, 0, 0}, {28, 0, 0}, kAllAreas, path));
  EXPECT_EQ(path.status, NavMeshPathStatus::complete);
  // The seam at x = 10 and the tile border at 24 must add no detour: from -8 to 28 in a straight
  // line is 36 m.
  EXPECT_NEAR(path.length(), 36.0f, 0.5f);
}

TEST_F(NavBuild, AgentsWalkOnWhileTheirTilesAreRebuilt) {
  platform(0, 0, 40, 6);  // x in [-20, 20] over two tiles
  bake();
  std::vector<NavMeshAgent*> walkers;
  for (int i = 0; i < 3; ++i) {
    // The walkers get lanes at z = -2, 0 and 2, so that with a radius of 0.3 they do not have to
    // dodge one another.
    walkers.push_back(&agent({-18.0f + float(i), 0, -2.0f + 2.0f * float(i)}, 0.3f, "Walker" + std::to_string(i)));
    walkers.back()->setDestination({18, 0, -2.0f + 2.0f * float(i)});
  }
  // Gets the walkers under way first, so that the rebuild meets paths in use.
  w.frames(50);
  // Another scene's kiosk lands in both tiles: they are rebuilt under the walkers.
  Scene& other = w->createScene("Other");
  // The kiosk covers z from 7 to 11, clear of the walkers' floor, which ends at z = 3. Their tiles
  // change but their way does not.
  box({0, 1, 9}, {4, 2, 4}, kWalkableArea, &other);
  platform(0, 12, 40, 6, 0, &other);
  const uint64_t before = nav->stats().meshVersion;
  bake(&other);
  EXPECT_GT(nav->stats().meshVersion, before);
  // Running out of time is not reported here; the distance checks below catch a walker that never
  // got there.
  stepUntil([&] { return std::all_of(walkers.begin(), walkers.end(), [&](NavMeshAgent* a) { return arrived(*a); }); },
            20);
  for (NavMeshAgent* a : walkers) {
    EXPECT_LT(flatDistance(a->transform().position(), a->destination()), 0.1f) << a->gameObject().name;
    EXPECT_EQ(a->pathStatus(), NavMeshPathStatus::complete) << a->gameObject().name;
  }
}

TEST_F(NavBuild, BuildingASceneAgainReplacesItsGeometry) {
  NavMeshSource& s = platform(0, 0, 4, 4);
  bake();
  EXPECT_TRUE(nav->samplePosition({0, 0, 0}, 0.5f).has_value());
  // Keeps y at -0.1, the box's centre, so its top stays at 0 in the new place.
  s.transform().setPosition({50, -0.1f, 0});
  bake();
  // Fails if the second build were added to the first instead of taking its place.
  EXPECT_FALSE(nav->samplePosition({0, 0, 0}, 0.5f).has_value());
  EXPECT_TRUE(nav->samplePosition({50, 0, 0}, 0.5f).has_value());
}

TEST_F(NavBuild, GeometryWithoutASceneIsAddedAndRemovedById) {
  // A 10 m square cut along the diagonal from (-5, -5) to (5, 5); both triangles wind the same
  // way.
  const NavTriangle quad[] = {{{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}}, {{-5, 0, -5}, {5, 0, 5}, {-5, 0, 5}}};
  // With no scene to name this geometry by, the id is what remove needs later.
  const NavigationWorld::GeometryId id = nav->build(quad);
  nav->waitForBuilds();
  EXPECT_TRUE(nav->samplePosition({0, 0, 0}, 0.5f).has_value());
  nav->remove(id);
  // No wait before this query: nothing else lies in these tiles, so they must go at once.
  EXPECT_FALSE(nav->samplePosition({0, 0, 0}, 0.5f).has_value());
}

TEST_F(NavBuild, OnlyNavigationStaticEnabledSourcesCount) {
  platform(0, 0, 4, 4);
  // Three ways for a source to drop out: its own flag, a disabled component and an inactive
  // object. The platforms stand 20 m apart so that a sample cannot find a neighbour instead.
  platform(20, 0, 4, 4).navigationStatic = false;
  platform(40, 0, 4, 4).setEnabled(false);
  platform(60, 0, 4, 4).gameObject().setActive(false);
  bake();
  EXPECT_TRUE(nav->samplePosition({0, 0, 0}, 0.5f).has_value());
  for (float x : {20.0f, 40.0f, 60.0f}) EXPECT_FALSE(nav->samplePosition({x, 0, 0}, 0.5f).has_value()) << x;
}

TEST_F(NavBuild, GeometryCollectorsAddTheirShapes) {
  // The level has no source of its own here, so mesh at x = 30 can come from the collector alone.
  nav->addGeometryCollector([](Scene&, NavGeometry& g) { g.boxes.push_back({{30, -0.1f, 0}, identityRotation(), {2, 0.1f, 2}}); });
  bake();
  EXPECT_TRUE(nav->samplePosition({30, 0, 0}, 0.5f).has_value());
}

using NavSources = NavFixture;

TEST_F(NavSources, BoxesAreSolidAndWalkableOnTop) {
  platform(0, 0, 20, 20);
  box({0, 1.5f, 0}, {4, 3, 4});  // a block standing on the floor
  bake();
  // From y = 3.2 a reach of 0.5 m gets to the block's top at 3 but not to the floor at 0.
  auto top = nav->samplePosition({0, 3.2f, 0}, 0.5f);
  ASSERT_TRUE(top.has_value());
  EXPECT_NEAR(top->position.y, 3.0f, 0.15f);
  // The block covers x and z from -2 to 2, so the open floor is at least 2 m away and the top is 3
  // m up, both beyond the 1 m reach.
  EXPECT_FALSE(nav->samplePosition({0, 0, 0}, 1.0f).has_value()) << "no floor inside the block";
  EXPECT_TRUE(nav->samplePosition({5, 0, 5}, 0.5f).has_value());
}

TEST_F(NavSources, BoxesFollowTheirTransform) {
  NavMeshSource& s = platform(0, 0, 8, 2);
  s.transform().setEulerAngles({0, 90, 0});  // the long side now runs along z
  // Scaled, the 8 m side is 12 m long and reaches z = 6. Unscaled it would end at z = 4 and miss
  // the sample at 5; unturned it would lie under the sample at x = 5.
  s.transform().setLocalScale({1.5f, 1, 1});
  bake();
  EXPECT_TRUE(nav->samplePosition({0, 0, 5}, 0.3f).has_value());
  EXPECT_FALSE(nav->samplePosition({5, 0, 0}, 0.3f).has_value());
}

TEST_F(NavSources, MeshesAreTrianglesInLocalSpace) {
  GameObject& o = w->createObjectInScene("Ramp", *level);
  o.transform().setPosition({10, 0, 0});
  auto& m = o.addComponent<NavMeshSource>();
  m.shape = NavSourceShape::mesh;
  // The ramp climbs 2 m over 8 m of x. Its middle, local x = 0, is 1 m high and lies at world x =
  // 10.
  m.vertices = {{-4, 0, -4}, {4, 2, -4}, {4, 2, 4}, {-4, 0, 4}};
  m.indices = {0, 1, 2, 0, 2, 3};
  bake();
  auto mid = nav->samplePosition({10, 1, 0}, 0.5f);
  ASSERT_TRUE(mid.has_value());
  EXPECT_NEAR(mid->position.y, 1.0f, 0.2f);

  testing::LogCapture logs;
  // There are four vertices, so index 9 is out of range. The triangle must be left out with a log
  // message, and collect is called directly because no bake is needed to see that.
  m.indices = {0, 1, 9};
  NavGeometry g;
  m.collect(g);
  EXPECT_TRUE(g.triangles.empty());
  EXPECT_TRUE(logs.contains("triangles name vertices it does not have"));
}

TEST_F(NavSources, AreRegisteredWithTheirFields) {
  struct Case {
    const char* type;
    std::vector<const char*> fields;
  };
  const Case cases[] = {
      {"NavMeshSource", {"shape", "size", "center", "vertices", "indices", "navigationStatic", "area"}},
      {"NavMeshAgent",
       {"speed", "acceleration", "angularSpeed", "radius", "height", "stoppingDistance", "autoBraking",
        "updatePosition", "updateRotation", "areaMask", "obstacleAvoidanceType"}},
      {"NavMeshLink", {"startPoint", "endPoint", "startTransform", "endTransform", "bidirectional", "costModifier", "area"}},
      {"OffMeshLink", {"startPoint", "endPoint", "bidirectional", "costModifier", "area"}},
  };
  for (const Case& c : cases) {
    const ComponentType* t = TypeRegistry::instance().find(c.type);
    ASSERT_NE(t, nullptr) << c.type;
    // Fields are looked up by name, so renaming or dropping one fails here with its type and name.
    for (const char* f : c.fields) EXPECT_NE(t->field(f), nullptr) << c.type << "." << f;
  }
  // The result of find is used unchecked because the loop above has already asserted that
  // NavMeshAgent is registered.
  const FieldDesc* quality = TypeRegistry::instance().find("NavMeshAgent")->field("obstacleAvoidanceType");
  // Asserts before the next line dereferences a lookup of the same kind.
  ASSERT_NE(quality->type->enumValue("none"), nullptr);
  EXPECT_EQ(*quality->type->enumValue("medium"), int64_t(ObstacleAvoidance::medium));
}

using NavQueries = NavFixture;

TEST_F(NavQueries, SamplePositionAndRaycast) {
  platform(0, 0, 20, 20);
  box({0, 1.5f, 4}, {8, 3, 1});  // a wall across z = 4
  bake();
  struct Case {
    const char* name;
    Vector3 point;
    float maxDistance;
    bool found;
  };
  // The floor ends at x = 10, so x = 13 is 3 m off with a reach of 1. A distance of zero finds
  // nothing even for a point on the floor.
  const Case cases[] = {
      {"on the floor", {3, 0, -3}, 0.5f, true},
      {"above the floor within reach", {3, 0.4f, -3}, 0.5f, true},
      {"above the floor out of reach", {3, 2, -3}, 0.5f, false},
      {"beyond the edge", {13, 0, 0}, 1, false},
      {"zero distance", {3, 0, -3}, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nav->samplePosition(c.point, c.maxDistance).has_value(), c.found) << c.name;
  }

  const NavMeshHit blocked = nav->raycast({0, 0, 0}, {0, 0, 8});
  EXPECT_TRUE(blocked.hit);
  // The wall is 1 m thick, so its face is at z = 3.5; less the radius of 0.3 the ray stops near
  // 3.2.
  EXPECT_NEAR(blocked.position.z, 4 - 0.5f - 0.3f, 0.2f) << "the wall's face, less the agent radius";
  // The normal points back towards the start of the ray.
  EXPECT_LT(blocked.normal.z, -0.9f);
  const NavMeshHit clear = nav->raycast({0, 0, 0}, {8, 0, 0});
  EXPECT_FALSE(clear.hit);
  // An unblocked ray reports its own end as the position.
  EXPECT_NEAR(clear.position.x, 8, 1e-3f);
}

TEST_F(NavQueries, CalculatePathAroundAWall) {
  platform(0, 0, 20, 20);
  box({0, 1.5f, 0}, {12, 3, 1});
  bake();
  NavMeshPath path;
  ASSERT_TRUE(nav->calculatePath({0, 0, -4}, {0, 0, 4}, kAllAreas, path));
  EXPECT_EQ(path.status, NavMeshPathStatus::complete);
  ASSERT_GE(path.corners.size(), 3u) << "it turns round an end of the wall";
  EXPECT_NEAR(path.corners.front().z, -4, 1e-3f);
  EXPECT_NEAR(path.corners.back().z, 4, 1e-3f);
  // The wall ends at x = 6. Even hugging it, the way is 2 × sqrt(6² + 3.5²) + 1, about 14.9 m,
  // against 8 m straight through.
  EXPECT_GT(path.length(), 14.0f);

  EXPECT_FALSE(nav->calculatePath({0, 10, -4}, {0, 0, 4}, kAllAreas, path)) << "start off the mesh";
  EXPECT_EQ(path.status, NavMeshPathStatus::invalid);
  EXPECT_FALSE(nav->calculatePath({0, 0, -4}, {0, 0, 60}, kAllAreas, path)) << "no mesh near the target";
  // The same path object held corners from the first call; a failed call must not leave them
  // behind.
  EXPECT_TRUE(path.corners.empty());
}

// A floor 30 by 20 with a strip of area 3 across the middle. The short strip
// leaves a way round at the far end; the long one reaches both walls.
struct AreaCase {
  const char* name;
  bool longStrip;
  // Bit n lets the path use area n.
  int32_t mask;
  // A value of 1 leaves the area's cost as it was, since the test sets a cost only above 1.
  float stripCost;
  NavMeshPathStatus status;
  float minLength, maxLength;
};

class NavAreas : public NavFixture, public ::testing::WithParamInterface<AreaCase> {};

TEST_P(NavAreas, PathsKeepToTheirMask) {
  const AreaCase& c = GetParam();
  constexpr int kStrip = 3;
  platform(0, 0, 30, 20);
  const float stripLength = c.longStrip ? 20.0f : 15.0f;
  // The floor runs from z = -10 to 10. A 15 m strip is centred at -2.5 and ends at z = 5, leaving
  // 5 m to walk round; a 20 m strip is centred at 0 and leaves none.
  box({0, -0.1f, -10 + stripLength / 2}, {4, 0.2f, stripLength}, kStrip);
  bake();
  if (c.stripCost > 1) nav->setAreaCost(kStrip, c.stripCost);
  NavMeshPath path;
  // True for a partial path as well, which is why the status is compared separately.
  ASSERT_TRUE(nav->calculatePath({-10, 0, 0}, {10, 0, 0}, c.mask, path)) << c.name;
  EXPECT_EQ(path.status, c.status) << c.name;
  EXPECT_GE(path.length(), c.minLength) << c.name;
  EXPECT_LE(path.length(), c.maxLength) << c.name;
  auto hit = nav->samplePosition({0, 0, 0}, 0.5f);
  ASSERT_TRUE(hit.has_value());
  // Strip and floor both have their top at y = 0; where they overlap the strip's area must win.
  EXPECT_EQ(hit->area, kStrip);
}

// Clears bit 3 and keeps the others, so just the strip is barred.
constexpr int32_t kNoStrip = ~(1 << 3);
// Straight across is 20 m. Round the short strip, by its corners at x = -2 and 2, z = 5, is about
// 22.9 m. At cost 10 the 4 m of strip count as 40, so crossing costs 56 and the way round wins;
// wall to wall there is no way round, and the length is still 20 because cost does not alter it.
// The partial path stops at the strip's edge, about 8 m along.
INSTANTIATE_TEST_SUITE_P(
    Masks, NavAreas,
    ::testing::Values(AreaCase{"all areas go straight", false, kAllAreas, 1, NavMeshPathStatus::complete, 19.9f, 20.1f},
                      AreaCase{"excluded strip is walked round", false, kNoStrip, 1, NavMeshPathStatus::complete, 22, 30},
                      AreaCase{"excluded wall-to-wall strip stops the path", true, kNoStrip, 1,
                               NavMeshPathStatus::partial, 6, 9},
                      AreaCase{"costly strip is walked round", false, kAllAreas, 10, NavMeshPathStatus::complete, 22, 30},
                      AreaCase{"costly wall-to-wall strip is still crossed", true, kAllAreas, 10,
                               NavMeshPathStatus::complete, 19.9f, 20.1f}),
    [](const ::testing::TestParamInfo<AreaCase>& i) {
      std::string n = i.param.name;
      for (char& ch : n) {
        // gtest does not accept spaces or dashes in a parameter name. The cast is needed because
        // isalnum is undefined for negative char values.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return n;
    });

TEST_F(NavQueries, NotWalkableAreaIsAnObstacle) {
  platform(0, 0, 20, 20);
  // The box tops out at y = 0.2, within the sample's reach, so a miss shows that its area is
  // barred and not that it is too far away.
  box({0, 0.05f, 0}, {4, 0.3f, 4}, kNotWalkableArea);
  bake();
  EXPECT_FALSE(nav->samplePosition({0, 0, 0}, 0.5f).has_value());
  EXPECT_TRUE(nav->samplePosition({6, 0, 6}, 0.5f).has_value());
}

// Two platforms with a 2 m gap between them, joined only by links. Platform
// C lies beside B with its own gap, so a link can be moved over to it.
class NavLinks : public NavFixture {
 protected:
  void SetUp() override {
    NavFixture::SetUp();
    platform(-6, 0, 10, 6);  // A: x in [-11, -1]
    platform(6, 0, 10, 6);   // B: x in [1, 11], z in [-3, 3]
    platform(6, 9, 10, 6);   // C: z in [6, 12]
    bake();
  }
  NavMeshPathStatus status(Vector3 from, Vector3 to) {
    NavMeshPath p;
    // Turns a refused call into invalid, so that it reads differently from a partial path, for
    // which calculatePath returns true.
    if (!nav->calculatePath(from, to, kAllAreas, p)) return NavMeshPathStatus::invalid;
    return p.status;
  }
  const Vector3 a{-8, 0, 0}, b{8, 0, 0}, c{8, 0, 9};
};

TEST_F(NavLinks, PathsCrossTheGapOnlyThroughALink) {
  // Partial, not invalid: the target is on the mesh, but the path ends on A's side of the gap.
  EXPECT_EQ(status(a, b), NavMeshPathStatus::partial);
  NavMeshLink& l = link({-1.5f, 0, 0}, {1.5f, 0, 0});
  EXPECT_FALSE(l.isConnected()) << "baked at a later step";
  // No frame is stepped here, so the wait itself has to take in the new link.
  nav->waitForBuilds();
  EXPECT_TRUE(l.isConnected());
  NavMeshPath p;
  ASSERT_TRUE(nav->calculatePath(a, b, kAllAreas, p));
  EXPECT_EQ(p.status, NavMeshPathStatus::complete);
  // The link starts at x = -1.5, so a corner within 0.35 m of that shows the path used it.
  const bool throughLink = std::any_of(p.corners.begin(), p.corners.end(),
                                       [](Vector3 v) { return std::abs(v.x + 1.5f) < 0.35f; });
  EXPECT_TRUE(throughLink) << "a corner at the link's start";
  EXPECT_EQ(status(b, a), NavMeshPathStatus::complete) << "bidirectional";

  l.setEnabled(false);
  nav->waitForBuilds();
  EXPECT_EQ(status(a, b), NavMeshPathStatus::partial) << "a disabled link leaves the mesh";
}

TEST_F(NavLinks, OneWayLinksOnlyLeadFromStartToEnd) {
  link({-1.5f, 0, 0}, {1.5f, 0, 0}, false);
  nav->waitForBuilds();
  EXPECT_EQ(status(a, b), NavMeshPathStatus::complete);
  EXPECT_EQ(status(b, a), NavMeshPathStatus::partial);
}

TEST_F(NavLinks, MovingAnEndAtRunTimeUpdatesTheMesh) {
  NavMeshLink& l = link({-1.5f, 0, 0}, {1.5f, 0, 0});
  nav->waitForBuilds();
  ASSERT_EQ(status(a, b), NavMeshPathStatus::complete);
  // The link reaches B, but the gap between B and C is still open.
  ASSERT_EQ(status(a, c), NavMeshPathStatus::partial);

  // B ends at z = 3 and C begins at 6, so both ends sit half a metre inside their platforms.
  l.startPoint = {8, 0, 2.5f};  // now from B over its gap to C
  l.endPoint = {8, 0, 6.5f};
  // The ends were assigned directly, with no call to the module, so a frame runs to let the move
  // be noticed before the wait.
  w.frames(1);
  nav->waitForBuilds();
  // The old crossing must be gone, not merely joined by the new one.
  EXPECT_EQ(status(a, b), NavMeshPathStatus::partial);
  EXPECT_EQ(status(b, c), NavMeshPathStatus::complete);

  // Ends that follow transforms follow them when they move.
  GameObject& from = w->createObjectInScene("From", *level);
  GameObject& to = w->createObjectInScene("To", *level);
  from.transform().setPosition({-1.5f, 1.0f, 0});  // a portal's centre, a metre above the floor
  to.transform().setPosition({1.5f, 1.0f, 0});
  // startPoint and endPoint still name the crossing from B to C. A complete path from a to b shows
  // that the transforms take their place.
  l.startTransform = &from.transform();
  l.endTransform = &to.transform();
  w.frames(1);
  nav->waitForBuilds();
  EXPECT_TRUE(l.isConnected());
  EXPECT_EQ(status(a, b), NavMeshPathStatus::complete);
}

TEST_F(NavLinks, ALinkWithItsOwnCostIsAvoidedWhenDearer) {
  // Two links over the same gap: a short dear one and a longer cheap one.
  NavMeshLink& dear = link({-1.5f, 0, 0}, {1.5f, 0, 0});
  // Set before the wait, so the link is first baked with this cost.
  dear.costModifier = 50;
  link({-1.5f, 0, 2.5f}, {1.5f, 0, 2.5f});
  nav->waitForBuilds();
  NavMeshPath p;
  ASSERT_TRUE(nav->calculatePath({-3, 0, 0}, {3, 0, 0}, kAllAreas, p));
  EXPECT_EQ(p.status, NavMeshPathStatus::complete);
  // By the cheap link the way is 2 × sqrt(1.5² + 2.5²) + 3, about 8.8 m; straight over the dear
  // one it is 6 m.
  EXPECT_GT(p.length(), 7.0f) << "round by the cheap link";
  // At equal cost the straight way must win again, which shows that a changed cost reaches a link
  // already baked.
  dear.costModifier = 1;
  w.frames(1);
  nav->waitForBuilds();
  ASSERT_TRUE(nav->calculatePath({-3, 0, 0}, {3, 0, 0}, kAllAreas, p));
  EXPECT_LT(p.length(), 6.5f);
}

}  // namespace
}  // namespace engine::navtest
