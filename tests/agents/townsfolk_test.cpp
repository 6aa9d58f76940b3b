// A crowd placed from templates: each copy named apart, on the mesh inside the
// crowd's area, in the same places for the same seed; a look that does not
// load places nobody.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "agents/agent_component.h"
#include "agents/agent_type.h"
#include "agents/townsfolk.h"
#include "platform/core/game_object.h"
#include "platform/core/random_source.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/nav/nav_components.h"
#include "platform/nav/navigation.h"
#include "platform/resources/resources.h"
#include "platform/scene/template.h"
#include "support/test_world.h"

namespace amble {
namespace {

using engine::Vector3;

class TownsfolkTest : public ::testing::Test {
 protected:
  TownsfolkTest() {
    // The resource root is shared by the whole process, so it is saved here and put back in the
    // destructor. The static AIComponent list and player pointer are reset there too, since they
    // would otherwise carry over into later tests.
    previous_ = engine::Resources::root();
    engine::Resources::setRoot(std::getenv("AMBLE_CONTENT") ? std::getenv("AMBLE_CONTENT") : "content");
  }
  ~TownsfolkTest() override {
    engine::Resources::setRoot(previous_);
    AIComponent::AIs.clear();
    AIComponent::playerCharacter = nullptr;
  }

  // A world of its own with a 30 m floor; the crowd's people, placed at once.
  struct Placed {
    std::vector<std::string> names;
    std::vector<Vector3> spots;
    int made = 0;
    int offMesh = 0;
  };
  // Builds a complete world, fills it, copies names and positions out by value and destroys the
  // world. The result therefore stays valid afterwards, and two calls can be compared without
  // sharing a world or a random source.
  Placed place(uint64_t seed, std::vector<std::string> looks, int n, bool playerInTheMiddle = false) {
    engine::testing::TestWorld w;
    w->addModule<engine::RandomSource>(seed);
    auto& nav = w->addModule<engine::NavigationWorld>(engine::NavMeshBuildSettings{}, engine::CrowdSettings{});
    engine::Scene& level = w->createScene("Level");
    engine::GameObject& floor = w->createObjectInScene("Floor", level);
    // The slab is 0.2 high, so a centre at -0.1 puts its top at ground level: -0.1 + 0.2 / 2 = 0.
    floor.transform().setPosition({0, -0.1f, 0});
    floor.addComponent<engine::NavMeshSource>().size = {30, 0.2f, 30};
    nav.buildForScene(level);
    // Populate needs a finished mesh to place people on, so the build is waited for first.
    nav.waitForBuilds();
    if (playerInTheMiddle) {
      engine::GameObject& body = w->createObject("Player");
      // Inactive until TurnOnStart is set, so the component sees the flag when it wakes.
      body.setActive(false);
      body.transform().setPosition({2, 0, -1});
      body.addComponent<AIComponent>().TurnOnStart = true;
      body.setActive(true);
    }
    engine::GameObject& go = w->createObject("Crowd");
    go.transform().setPosition({2, 0, -1});
    auto& crowd = go.addComponent<Townsfolk>();
    // With a count of zero the crowd adds nobody by itself, so the people found later are the n
    // asked of Populate.
    crowd.count = 0;
    crowd.area = {10, 6};
    for (const std::string& look : looks) {
      auto loaded = engine::Resources::tryLoad(look, engine::Template::kAssetKind);
      // A look that fails to load, or is not a template, is still listed under its name with a
      // null template. That is how the missing-look test reaches Populate.
      crowd.looks.push_back({look, loaded.ok() ? std::dynamic_pointer_cast<engine::Template>(loaded.value()) : nullptr});
    }
    w.frames(1);
    Placed out;
    out.made = crowd.Populate(n);
    w.frames(1);
    out.offMesh = crowd.offMesh();
    for (engine::Transform* t : go.transform().children()) {
      out.names.push_back(t->gameObject().name);
      out.spots.push_back(t->position());
      auto* ai = t->gameObject().getComponent<AIComponent>();
      EXPECT_TRUE(ai && dynamic_cast<Citizen*>(ai->type.get())) << t->gameObject().name << " wanders as a citizen";
    }
    w.world.reset();
    return out;
  }
  std::filesystem::path previous_;
};

TEST_F(TownsfolkTest, PlacesNamedCitizensOnTheMeshInsideItsAreaTheSameForOneSeed) {
  const std::vector<std::string> looks = {"templates/TownspersonBaker", "templates/TownspersonRunner"};
  const Placed a = place(3, looks, 12);
  EXPECT_EQ(a.made, 12);
  EXPECT_EQ(a.offMesh, 0);
  ASSERT_EQ(a.names.size(), 12u);
  EXPECT_EQ(std::set<std::string>(a.names.begin(), a.names.end()).size(), 12u) << "each copy has a name of its own";
  for (const Vector3& p : a.spots) {
    // The area of 10 by 6 is centred on the crowd at (2, -1), so x may lie 5 to either side (-3 to
    // 7) and z 3 to either side (-4 to 2). The extra 0.01 allows for rounding.
    EXPECT_LE(std::abs(p.x - 2), 5.01f);
    EXPECT_LE(std::abs(p.z + 1), 3.01f);
  }
  const Placed again = place(3, looks, 12);
  EXPECT_EQ(again.names, a.names);
  EXPECT_EQ(again.spots, a.spots) << "one seed, one crowd";
  const Placed other = place(4, looks, 12);
  EXPECT_NE(other.spots, a.spots);
}

TEST_F(TownsfolkTest, NobodyIsPlacedInThePlayersFace) {
  engine::testing::LogCapture logs;  // the player's body names itself
  // The player stands at the very centre of the crowd's area, where random places would easily
  // land. Asserting that all 30 were made shows that the clearance does not cost anyone their
  // place.
  const Placed crowd = place(3, {"templates/TownspersonBaker"}, 30, true);
  ASSERT_EQ(crowd.made, 30);
  for (const Vector3& p : crowd.spots) {
    // Height is dropped from the distance, so only the gap along the ground counts.
    EXPECT_GE(glm::distance(Vector3(p.x, 0, p.z), Vector3(2, 0, -1)), Townsfolk::kPlayerClearance - 0.01f);
  }
}

TEST_F(TownsfolkTest, ALookThatDoesNotLoadPlacesNobody) {
  engine::testing::LogCapture logs;
  const Placed none = place(3, {"templates/NoSuchTownsperson"}, 5);
  EXPECT_EQ(none.made, 0);
  EXPECT_TRUE(none.names.empty());
  EXPECT_TRUE(logs.contains("No template to copy"));
  EXPECT_EQ(place(3, {}, 5).made, 0) << "a crowd without looks";
}

}  // namespace
}  // namespace amble
