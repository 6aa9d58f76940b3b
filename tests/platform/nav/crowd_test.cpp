// The crowd at scale: near and far agents, the path budget, long paths fed in
// pieces, and crowds that grow and shrink.
#include <algorithm>
#include <cmath>
#include <random>

#include "nav_fixture.h"
#include "platform/nav/nav_testing.h"

namespace engine::navtest {
namespace {

// A 96 m square with a grid of pillars, so that paths turn and cross tiles.
class NavCrowd : public NavFixture {
 protected:
  void SetUp() override {
    NavFixture::SetUp();
    platform(0, 0, 96, 96);
    for (int x = -40; x <= 40; x += 10) {
      for (int z = -40; z <= 40; z += 10) box({float(x) + 5, 2, float(z) + 5}, {2, 4, 2});
    }
    bake();
  }
  CrowdSettings crowdSettings() const override {
    CrowdSettings c;
    c.initialCapacity = 16;  // small, so the crowds grow
    c.pathIterationsPerFrame = 300;
    c.pathThreads = 1;  // the same batches on any machine
    return c;
  }
  // Pillars stand at 10 k + 5; the mirror image of a free place is free too.
  static bool byPillar(float v) { return std::abs(v - (std::round((v - 5) / 10) * 10 + 5)) < 2; }
  std::vector<NavMeshAgent*> spawn(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-44, 44);
    std::vector<NavMeshAgent*> out;
    for (int i = 0; i < n; ++i) {
      float x = u(rng), z = u(rng);
      while (byPillar(x) && byPillar(z)) {
        x = u(rng);
        z = u(rng);
      }
      NavMeshAgent& a = agent({x, 0, z}, 0.3f, "Agent" + std::to_string(i));
      a.updateRotation = false;
      out.push_back(&a);
    }
    return out;
  }
  static bool fullPath(const NavMeshAgent* a) {
    return !a->pathPending() && a->hasPath() && a->pathStatus() == NavMeshPathStatus::complete;
  }
};

TEST_F(NavCrowd, NearAgentsAreServedFirstAndEveryAgentGetsItsFullPathSoon) {
  nav->setFocus({-40, 0, -40});
  std::vector<NavMeshAgent*> agents = spawn(120, 7);
  w.frames(1);
  // Far agents ask first, across the square; near ones ask last, for a step.
  std::vector<NavMeshAgent*> near, far;
  for (NavMeshAgent* a : agents) (crowdLayer(*a) == 0 ? near : far).push_back(a);
  ASSERT_GT(near.size(), 5u);
  ASSERT_GT(far.size(), 60u);
  for (NavMeshAgent* a : far) ASSERT_TRUE(a->setDestination(-a->transform().position())) << a->gameObject().name;
  for (NavMeshAgent* a : near) ASSERT_TRUE(a->setDestination(a->transform().position() + Vector3(1, 0, 0)));
  w.frames(1);
  EXPECT_TRUE(std::all_of(near.begin(), near.end(), fullPath)) << "agents by the focus go first";
  const auto farServed = std::count_if(far.begin(), far.end(), fullPath);
  EXPECT_LT(farServed, std::ptrdiff_t(far.size()) / 2) << "the budget leaves far agents for later frames";

  const int frames = stepUntil([&] { return std::all_of(agents.begin(), agents.end(), fullPath); }, 5);
  EXPECT_TRUE(std::all_of(far.begin(), far.end(), fullPath)) << "every path within five seconds";
  EXPECT_LT(frames, 150);
  EXPECT_EQ(nav->stats().pendingPaths, 0);
}

TEST_F(NavCrowd, FarAgentsAreServedEvenWhenNearOnesTakeTheWholeBudget) {
  nav->setFocus({-40, 0, -40});
  std::vector<NavMeshAgent*> agents = spawn(120, 7);
  w.frames(1);
  std::vector<NavMeshAgent*> near, far;
  for (NavMeshAgent* a : agents) (crowdLayer(*a) == 0 ? near : far).push_back(a);
  ASSERT_GT(near.size(), 5u);
  // Across the whole square: each near search alone takes most of the budget.
  for (NavMeshAgent* a : near) ASSERT_TRUE(a->setDestination({42, 0, 42}));
  for (NavMeshAgent* a : far) ASSERT_TRUE(a->setDestination(-a->transform().position()));
  w.frames(1);
  EXPECT_LT(std::count_if(near.begin(), near.end(), fullPath), std::ptrdiff_t(near.size())) << "the budget is spent";
  EXPECT_GT(std::count_if(far.begin(), far.end(), fullPath), 5) << "far agents still get their share";
}

// The same crowd walking across the square, with the far agents' searches on
// `pathThreads` helpers and the tiles built on `buildThreads`.
class NavCrowdOnThreads : public NavCrowd {
 public:
  NavCrowdOnThreads(int pathThreads, int buildThreads) : pathThreads_(pathThreads), buildThreads_(buildThreads) {}
  void TestBody() override {}
  int walked = 0;  // agents more than 5 m from where they started
  // Where every agent stands after a while, exactly.
  std::vector<Vector3> walk() {
    SetUp();
    nav->setFocus({-40, 0, -40});
    std::vector<NavMeshAgent*> agents = spawn(80, 11);
    w.frames(1);
    std::vector<Vector3> start;
    for (NavMeshAgent* a : agents) {
      start.push_back(a->transform().position());
      a->setDestination(-a->transform().position());
    }
    w.frames(240);
    std::vector<Vector3> at;
    for (size_t i = 0; i < agents.size(); ++i) {
      at.push_back(agents[i]->transform().position());
      walked += flatDistance(at[i], start[i]) > 5;
    }
    return at;
  }

 protected:
  CrowdSettings crowdSettings() const override {
    CrowdSettings c = NavCrowd::crowdSettings();
    c.pathThreads = pathThreads_;
    return c;
  }
  NavMeshBuildSettings buildSettings() const override {
    NavMeshBuildSettings b;
    b.buildThreads = buildThreads_;
    return b;
  }

 private:
  int pathThreads_, buildThreads_;
};

TEST(NavCrowdThreads, TheSamePathsOnAnyNumberOfThreads) {
  NavCrowdOnThreads first(0, 1);
  const std::vector<Vector3> alone = first.walk();
  ASSERT_GT(first.walked, 60) << "the crowd is on its way";
  struct Case {
    int pathThreads, buildThreads;
  } cases[] = {{0, 1}, {1, 1}, {3, 4}, {2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("path threads " + std::to_string(c.pathThreads) + ", build threads " + std::to_string(c.buildThreads));
    const std::vector<Vector3> at = NavCrowdOnThreads(c.pathThreads, c.buildThreads).walk();
    ASSERT_EQ(at.size(), alone.size());
    for (size_t i = 0; i < at.size(); ++i) EXPECT_EQ(at[i], alone[i]) << "agent " << i;
  }
}

TEST_F(NavCrowd, FarAgentsStepLessOftenAndStillArrive) {
  nav->setFocus({-40, 0, -40});
  NavMeshAgent& far = agent({30, 0, 30});
  NavMeshAgent& near = agent({-40, 0, -38});
  w.frames(1);
  ASSERT_GT(crowdLayer(far), 0);
  ASSERT_EQ(crowdLayer(near), 0);
  far.setDestination({30, 0, 10});
  near.setDestination({-40, 0, -20});
  w.frames(8);
  int farMoves = 0, nearMoves = 0;
  Vector3 farAt = far.transform().position(), nearAt = near.transform().position();
  for (int i = 0; i < 16; ++i) {
    w.frames(1);
    farMoves += far.transform().position() != farAt;
    nearMoves += near.transform().position() != nearAt;
    farAt = far.transform().position();
    nearAt = near.transform().position();
  }
  EXPECT_EQ(nearMoves, 16);
  EXPECT_EQ(farMoves, 16 / nav->crowdSettings().farUpdateInterval);
  stepUntil([&] { return arrived(far) && arrived(near); }, 15);
  EXPECT_LT(flatDistance(far.transform().position(), {30, 0, 10}), 0.1f);
  EXPECT_LT(flatDistance(near.transform().position(), {-40, 0, -20}), 0.1f);
}

TEST_F(NavCrowd, AgentsChangeCrowdsAsTheFocusMovesAndKeepTheirPaths) {
  std::vector<NavMeshAgent*> agents = spawn(40, 3);
  w.frames(1);
  EXPECT_EQ(nav->stats().nearAgents, 40) << "without a focus every agent is near";
  for (NavMeshAgent* a : agents) a->setDestination(-a->transform().position());
  w.frames(20);
  nav->setFocus({100, 0, 100});
  w.frames(1);
  EXPECT_EQ(nav->stats().nearAgents, 0);
  EXPECT_EQ(nav->stats().farAgents, 40);
  nav->setFocus({0, 0, 0});
  w.frames(1);
  const NavStats s = nav->stats();
  EXPECT_GT(s.nearAgents, 0);
  EXPECT_EQ(s.nearAgents + s.farAgents, 40);
  for (NavMeshAgent* a : agents) EXPECT_TRUE(a->hasPath() || arrived(*a)) << a->gameObject().name;
  stepUntil([&] { return std::all_of(agents.begin(), agents.end(), [&](NavMeshAgent* a) { return arrived(*a); }); },
            40);
  int there = 0;
  for (NavMeshAgent* a : agents) there += flatDistance(a->transform().position(), a->destination()) < 0.3f;
  EXPECT_GE(there, 38) << "agents meeting in a crowd may stop a little short";
}

// Townspeople standing about with nowhere to go cost no avoidance and no
// neighbour queries; they stand firm, and one walking through finds its way
// between them.
TEST_F(NavCrowd, IdleAgentsStandFirmAndWalkersGoBetweenThem) {
  std::vector<NavMeshAgent*> standing;
  for (int i = -2; i <= 2; ++i) standing.push_back(&agent({1.5f * float(i), 0, 0}, 0.3f, "Standing" + std::to_string(i)));
  NavMeshAgent& walker = agent({0, 0, -8}, 0.3f, "Walker");
  w.frames(2);
  std::vector<Vector3> at;
  for (NavMeshAgent* a : standing) at.push_back(a->transform().position());
  EXPECT_EQ(nav->stats().idleAgents, 6) << "the walker too, before it has somewhere to go";

  ASSERT_TRUE(walker.setDestination({0, 0, 8}));
  w.frames(1);
  EXPECT_EQ(nav->stats().idleAgents, 5);
  stepUntil([&] { return arrived(walker); }, 20);
  EXPECT_LT(flatDistance(walker.transform().position(), {0, 0, 8}), 0.3f) << show(walker.transform().position());
  for (size_t i = 0; i < standing.size(); ++i) {
    EXPECT_LT(flatDistance(standing[i]->transform().position(), at[i]), 1e-3f) << standing[i]->gameObject().name;
  }
  EXPECT_EQ(nav->stats().idleAgents, 6) << "standing again once there";
}

// Near agents are stepped in small regions side by side; agents of
// neighbouring regions still see each other and keep apart.
class NavRegions : public NavCrowd {
 protected:
  CrowdSettings crowdSettings() const override {
    CrowdSettings c = NavCrowd::crowdSettings();
    c.regionSize = 4;
    return c;
  }
};

TEST_F(NavRegions, AgentsOfNeighbouringRegionsAvoidEachOther) {
  // Head on along a street of regions, and two more crossing their way.
  struct Walk {
    Vector3 from, to;
  } walks[] = {{{-7, 0, 0.05f}, {7, 0, 0.05f}},
               {{7, 0, -0.05f}, {-7, 0, -0.05f}},
               {{0.5f, 0, -3.5f}, {0.5f, 0, 3.5f}},
               {{-0.5f, 0, 3.5f}, {-0.5f, 0, -3.5f}}};
  std::vector<NavMeshAgent*> agents;
  for (const Walk& k : walks) {
    agents.push_back(&agent(k.from, 0.3f, "Walker" + std::to_string(agents.size())));
    agents.back()->updateRotation = false;
  }
  w.frames(1);
  for (size_t i = 0; i < agents.size(); ++i) ASSERT_TRUE(agents[i]->setDestination(walks[i].to));
  float closest = 100;
  const int frames = stepUntil(
      [&] {
        for (size_t i = 0; i < agents.size(); ++i) {
          for (size_t k = i + 1; k < agents.size(); ++k) {
            closest = std::min(closest, flatDistance(agents[i]->transform().position(), agents[k]->transform().position()));
          }
        }
        return std::all_of(agents.begin(), agents.end(), [&](NavMeshAgent* a) { return arrived(*a); });
      },
      30);
  EXPECT_LT(frames * testing::TestWorld::kDt, 30.0) << "everyone gets there";
  EXPECT_GT(closest, 0.5f) << "two radii are 0.6 m: nobody walks through anybody";
  for (size_t i = 0; i < agents.size(); ++i) {
    EXPECT_LT(flatDistance(agents[i]->transform().position(), walks[i].to), 0.3f) << agents[i]->gameObject().name;
  }
}

TEST_F(NavRegions, AWalkerGoesRoundIdleAgentsAcrossRegionEdges) {
  // Standing just past the edges at x = 0 and x = 4, in the walker's way,
  // where the walker still belongs to the region behind it.
  std::vector<NavMeshAgent*> standing;
  for (float x : {0.7f, 4.7f}) standing.push_back(&agent({x, 0, 0}, 0.3f, "Standing" + std::to_string(x)));
  NavMeshAgent& walker = agent({-4, 0, 0.02f}, 0.3f, "Walker");
  w.frames(1);
  std::vector<Vector3> at;
  for (NavMeshAgent* a : standing) at.push_back(a->transform().position());
  ASSERT_TRUE(walker.setDestination({8, 0, 0.02f}));
  float closest = 100;
  stepUntil(
      [&] {
        for (NavMeshAgent* a : standing) {
          closest = std::min(closest, flatDistance(a->transform().position(), walker.transform().position()));
        }
        return arrived(walker);
      },
      20);
  EXPECT_LT(flatDistance(walker.transform().position(), {8, 0, 0.02f}), 0.3f) << show(walker.transform().position());
  EXPECT_GT(closest, 0.5f);
  for (size_t i = 0; i < standing.size(); ++i) {
    EXPECT_LT(flatDistance(standing[i]->transform().position(), at[i]), 1e-3f) << standing[i]->gameObject().name;
  }
}

TEST_F(NavRegions, AWalkAcrossTownKeepsOnlyTheRegionsInUse) {
  NavMeshAgent& walker = agent({-42, 0, -44}, 0.3f, "Walker");
  NavMeshAgent& stayer = agent({-44, 0, -44}, 0.3f, "Stayer");
  w.frames(1);
  ASSERT_TRUE(walker.setDestination({42, 0, -44}));
  stepUntil([&] { return arrived(walker); }, 40);
  EXPECT_LT(flatDistance(walker.transform().position(), {42, 0, -44}), 0.1f) << "through twenty regions";
  EXPECT_LE(regionCrowds(*nav), 4u) << "regions left behind are reused on the way";
  EXPECT_LT(flatDistance(stayer.transform().position(), {-44, 0, -44}), 0.01f);
}

// Thousands of standing agents, read for changes in chunks side by side:
// what game code does to any of them, at either side of a chunk's edge, is
// picked up, and nobody else moves.
TEST_F(NavCrowd, AMoveOfAnyOfThousandsOfAgentsIsPickedUp) {
  std::vector<NavMeshAgent*> all;
  for (int line = 0; line < 20; ++line) {
    for (int k = 0; k < 120; ++k) {
      // Lines between the pillars, 0.75 m apart along them.
      all.push_back(&agent({-47.5f + 5.0f * float(line), 0, -44.5f + 0.75f * float(k)}, 0.3f));
    }
  }
  w.frames(2);
  const size_t moved[] = {0, 255, 256, 511, 512, 2047, 2048, all.size() - 1};
  std::vector<Vector3> before;
  for (NavMeshAgent* a : all) before.push_back(a->nextPosition());
  for (size_t i : moved) all[i]->transform().setPosition(before[i] + Vector3(0, 0, 0.3f));
  w.frames(1);
  for (size_t i = 0; i < all.size(); ++i) {
    const bool wasMoved = std::find(std::begin(moved), std::end(moved), i) != std::end(moved);
    const Vector3 want = wasMoved ? before[i] + Vector3(0, 0, 0.3f) : before[i];
    EXPECT_LT(flatDistance(all[i]->nextPosition(), want), 0.02f) << "agent " << i << (wasMoved ? ", moved" : "");
  }
}

TEST_F(NavCrowd, GrowsAndShrinksWithoutLosingAgents) {
  // Agents in rows clear of the pillars, each stepping a metre along its row.
  std::vector<Vector3> places;
  for (float z = -43; z < 44; z += 3) {
    for (float x = -43; x < 42; x += 3) {
      if (!(byPillar(x) || byPillar(x + 1)) || !byPillar(z)) places.push_back({x, 0, z});
    }
  }
  ASSERT_GT(places.size(), 130u);
  auto spawnAt = [&](size_t from, size_t n) {
    std::vector<NavMeshAgent*> out;
    for (size_t i = from; i < from + n; ++i) out.push_back(&agent(places[i], 0.3f, "Agent" + std::to_string(i)));
    return out;
  };
  std::vector<NavMeshAgent*> agents = spawnAt(0, 100);  // far past the initial 16
  w.frames(1);
  EXPECT_EQ(nav->stats().nearAgents, 100);
  for (NavMeshAgent* a : agents) a->setDestination(a->transform().position() + Vector3(1, 0, 0));
  w.frames(5);
  for (size_t i = 0; i < agents.size(); i += 2) w->destroy(agents[i]->gameObject());
  w.frames(1);
  EXPECT_EQ(nav->stats().agents, 50);
  std::vector<NavMeshAgent*> more = spawnAt(100, 30);  // into the parked places
  for (NavMeshAgent* a : more) a->setDestination(a->transform().position() + Vector3(1, 0, 0));
  for (size_t i = 1; i < agents.size(); i += 2) more.push_back(agents[i]);
  stepUntil([&] { return std::all_of(more.begin(), more.end(), [&](NavMeshAgent* a) { return arrived(*a); }); }, 10);
  for (NavMeshAgent* a : more) {
    EXPECT_LT(flatDistance(a->transform().position(), a->destination()), 0.1f) << a->gameObject().name;
  }
  EXPECT_EQ(nav->stats().agents, 80);
}

class NavLongPaths : public NavCrowd {
 protected:
  CrowdSettings crowdSettings() const override {
    CrowdSettings c = NavCrowd::crowdSettings();
    c.corridorPolys = 8;  // the crowd holds eight polygons at a time
    return c;
  }
};

TEST_F(NavLongPaths, AreFedToTheCrowdInPieces) {
  NavMeshAgent& a = agent({-44, 0, -44});
  NavMeshPath p;
  ASSERT_TRUE(a.calculatePath({42, 0, 42}, p));
  ASSERT_GT(polyCount(p), 16u) << "the mesh is fine enough for the test to mean something";
  a.setDestination({42, 0, 42});
  w.frames(1);
  EXPECT_GT(polysBeyondCorridor(a), 0u);
  EXPECT_EQ(a.pathStatus(), NavMeshPathStatus::complete);
  EXPECT_GT(a.remainingDistance(), 115.0f);
  EXPECT_NEAR(a.path().length(), p.length(), 2.0f);
  stepUntil([&] { return arrived(a); }, 60);
  EXPECT_LT(flatDistance(a.transform().position(), {42, 0, 42}), 0.1f);
}

}  // namespace
}  // namespace engine::navtest
