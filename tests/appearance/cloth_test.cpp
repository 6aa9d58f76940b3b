/*
 * Checks how an outfit keeps nine choices in range, takes them from the player record or the save,
 * and shows them through textures and active objects. A table, kChoices, pairs each choice with
 * its accessors, mirror step, record field and size, so most tests loop over it instead of naming
 * the choices. The fixture fills the texture folders and makes the registry first; a test then
 * prepares the record or store, builds the outfit and runs a frame before it looks at the result.
 * Writing a choice changes only its value, while Customize or a mirror step also changes what is
 * shown.
 */
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appearance/cloth.h"
#include "appearance/mirror.h"
#include "appearance_fixture.h"
#include "platform/render/renderer.h"

namespace amble::testing {
namespace {

// A value above the range goes to its first entry and one below it to its last, however far out it
// is. With six garments starting at 1, 17 becomes 1, where 17 % 6 would give 5.
TEST(KeepChoice, RangeRulesAreNotModulo) {
  struct Case {
    const char* name;
    // The range runs from first to count - 1, so count is the number of entries including any
    // below first. When count - 1 is less than first the range is empty and the value is expected
    // back unchanged.
    int value, count, first, expected;
  };
  const Case cases[] = {
      {"eight hair colours: 8 becomes 1", 8, 8, 1, 1},
      {"eight hair colours: 0 becomes 7", 0, 8, 1, 7},
      {"five hair styles: 5 becomes 0", 5, 5, 0, 0},
      {"five hair styles: -1 becomes 4", -1, 5, 0, 4},
      {"six garments: 0 becomes 5", 0, 6, 1, 5},
      {"six garments: 6 becomes 1", 6, 6, 1, 1},
      {"far above is the first, not the remainder", 17, 6, 1, 1},
      {"far below is the last, not the remainder", -13, 6, 1, 5},
      {"hair style far above is 0", 12, 5, 0, 0},
      {"hair style far below is the last", -9, 5, 0, 4},
      {"the first of the range stays", 1, 6, 1, 1},
      {"the last of the range stays", 5, 6, 1, 5},
      {"hair style 0 stays", 0, 5, 0, 0},
      {"two entries: only 1 is in range", 3, 2, 1, 1},
      {"one entry leaves nothing to keep", 4, 1, 1, 4},
      {"no entries leave nothing to keep", -2, 0, 0, -2},
  };
  for (const Case& c : cases) EXPECT_EQ(keepChoice(c.value, c.count, c.first), c.expected) << c.name;
}

// The nine choices with the sizes the outfit below is built with.
struct Choice {
  const char* name;
  // Member pointers let one loop drive all nine choices; they are called on whichever outfit or
  // mirror the test holds.
  int32_t (Cloth::*get)() const;
  void (Cloth::*set)(int32_t);
  void (MirrorTurningClothComponent::*step)(int);
  int32_t PlayerManager::*record;
  int count;
  // Lowest value the range rules allow: 0 for hair style, 1 for the others, whose entry 0 exists
  // but is outside the range.
  int first;
};
// The order matters. Entries 0 and 1 are texture choices whose counts size the Hair and Eyes
// folders, entries 2 to 8 are object sets looked up by position in objectsOf, and the tests' value
// lists and kOutfitKeys follow the same order.
const std::array<Choice, 9> kChoices = {{
    {"hair colour", &Cloth::currHairColor, &Cloth::setCurrHairColor, &MirrorTurningClothComponent::ChooseHairColor,
     &PlayerManager::HairColor, 8, 1},
    {"eyes", &Cloth::currEyes, &Cloth::setCurrEyes, &MirrorTurningClothComponent::ChooseEyesColor, &PlayerManager::Eyes,
     4, 1},
    {"hair style", &Cloth::currHair, &Cloth::setCurrHair, &MirrorTurningClothComponent::ChooseHair, &PlayerManager::Hair,
     5, 0},
    {"upper body", &Cloth::currUpBody, &Cloth::setCurrUpBody, &MirrorTurningClothComponent::ChooseUpBody,
     &PlayerManager::UpBody, 6, 1},
    {"accessory", &Cloth::currAccessory, &Cloth::setCurrAccessory, &MirrorTurningClothComponent::ChooseAccessory,
     &PlayerManager::Accessory, 3, 1},
    {"lower body", &Cloth::currBBody, &Cloth::setCurrBBody, &MirrorTurningClothComponent::ChooseBottomBody,
     &PlayerManager::BotBody, 4, 1},
    {"skirt", &Cloth::currSkirt, &Cloth::setCurrSkirt, &MirrorTurningClothComponent::ChooseSkirt, &PlayerManager::Skirts,
     3, 1},
    {"socks", &Cloth::currSocks, &Cloth::setCurrSocks, &MirrorTurningClothComponent::ChooseSocks, &PlayerManager::Socks,
     5, 1},
    {"shoes", &Cloth::currShoes, &Cloth::setCurrShoes, &MirrorTurningClothComponent::ChooseShoes, &PlayerManager::Shoes,
     3, 1},
}};

// Store keys in the order of kChoices; the two are indexed together, so a new choice needs an
// entry in both at the same place.
constexpr const char* kOutfitKeys[] = {"HairColor", "Eyes", "Hair", "UpBody", "Accessory",
                                       "BotBody",   "Skirts", "Socks", "Shoes"};

class ClothTest : public AppearanceFixture {
 protected:
  // The textures are written before any outfit exists, so a test's first frame finds full folders:
  // four eye textures and eight hair textures.
  ClothTest() {
    writeTextures("Eyes", kChoices[1].count);
    writeTextures("Hair", kChoices[0].count);
    makeRegistry();
  }

  // The player's model: the outfit with its face, the shared hair material and
  // the seven sets of alternatives (sizes from kChoices), plus the mirror.
  Cloth& makeOutfit(const std::string& name = "Body") {
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& body = w->createObject(name);
    auto& cloth = body.addComponent<Cloth>();
    engine::GameObject& face = w->createObject("Face", &body.transform());
    auto& faceRenderer = face.addComponent<engine::SkinnedMeshRenderer>();
    faceSkin = std::make_shared<engine::Material>();
    eyeMaterial = std::make_shared<engine::Material>();
    // The eye material has to be the second slot: expectDressedAsChosen looks for the eye texture
    // in eyeMaterial, and faceSkin only fills the slot before it.
    faceRenderer.setSharedMaterials({faceSkin, eyeMaterial});
    cloth.Face = &face;
    hairMaterial = std::make_shared<engine::Material>();
    cloth.HairMat = {"Materials/Hair", hairMaterial};
    // Starts at 2 because hair colour and eyes are textures, not objects. An object's place in its
    // set is the choice value that shows it, so of six upper bodies numbered 0 to 5 the rules can
    // pick 1 to 5.
    for (size_t k = 2; k < kChoices.size(); ++k) {
      for (int i = 0; i < kChoices[k].count; ++i) {
        objectsOf(cloth, k).push_back(&w->createObject(kChoices[k].name + std::to_string(i), &body.transform()));
      }
    }
    mirror = &w->createObject("Mirror").addComponent<MirrorTurningClothComponent>();
    return cloth;
  }
  // The objects of one of the seven sets, by its place in kChoices (2 …).
  std::vector<engine::Handle<engine::GameObject>>& objectsOf(Cloth& c, size_t choice) {
    // Must list the sets in the order of kChoices from entry 2 on; a swapped pair would fill and
    // check the wrong set.
    std::vector<engine::Handle<engine::GameObject>>* arrays[] = {
        &c.HairMassive, &c.UpBodyMassive, &c.AccessoryMassive, &c.BottomBodyMassive,
        &c.SkirtMassive, &c.SocksMassive, &c.ShoesMassive};
    // Valid only for choice 2 to 8. A smaller one would wrap around in the unsigned subtraction
    // and read outside the array.
    return *arrays[choice - 2];
  }
  // Expects exactly `index` of the set to be shown.
  void expectShown(Cloth& c, size_t choice, int index) {
    auto& objects = objectsOf(c, choice);
    for (size_t i = 0; i < objects.size(); ++i) {
      EXPECT_EQ(objects[i]->activeSelf(), int(i) == index) << kChoices[choice].name << " object " << i;
    }
  }
  // Compares the materials and objects with the outfit's current values. Hair colour is the
  // texture's place itself, while eyes count from 1, so Eyes 3 must show the texture at place 2. A
  // missing texture gives -1 from placeOf and fails for in-range choices.
  void expectDressedAsChosen(Cloth& c) {
    EXPECT_EQ(placeOf(hairMaterial->texture("_BaseMap").get()), c.HairColor);
    EXPECT_EQ(placeOf(eyeMaterial->texture("_BaseMap").get()), c.Eyes - 1);
    for (size_t k = 2; k < kChoices.size(); ++k) expectShown(c, k, (c.*kChoices[k].get)());
  }

  // Kept by the fixture so that tests can read back the textures the outfit puts on them.
  std::shared_ptr<engine::Material> faceSkin, eyeMaterial, hairMaterial;
  // Null until makeOutfit runs, so a test must build the outfit before it uses the mirror.
  MirrorTurningClothComponent* mirror = nullptr;
};

TEST_F(ClothTest, PropertiesKeepEachChoiceInRangeAtBothEnds) {
  Cloth& c = makeOutfit();
  w.frames(1);
  for (const Choice& k : kChoices) {
    const int last = k.count - 1;
    // One step past each end, both ends themselves, and 40 past each end. For upper body the range
    // is 1 to 5, so 0 gives 5, 6 gives 1, 45 gives 1 and -39 gives 5.
    struct Write {
      int value, expected;
    } writes[] = {{k.first - 1, last}, {last + 1, k.first}, {k.first, k.first}, {last, last},
                  {last + 40, k.first}, {k.first - 40, last}};
    for (const Write& wr : writes) {
      (c.*k.set)(wr.value);
      EXPECT_EQ((c.*k.get)(), wr.expected) << k.name << " written " << wr.value;
    }
  }
}

TEST_F(ClothTest, WritingAChoiceDoesNotChangeWhatIsShown) {
  Cloth& c = makeOutfit();
  w.frames(1);
  const int shownUpBody = c.UpBody;
  // Picks a value that surely differs from the one shown, since writing the same value would prove
  // nothing.
  c.setCurrUpBody(shownUpBody == 1 ? 2 : 1);
  expectShown(c, 3, shownUpBody);
  c.Customize();
  expectShown(c, 3, c.UpBody);
}

TEST_F(ClothTest, StartsFromThePlayerRecordThroughTheRangeRules) {
  PlayerManager& record = registry().playerManager;
  const int32_t wanted[] = {3, 2, 4, 5, 2, 3, 1, 4, 2};  // in the order of kChoices
  // The record is filled before the outfit is built, because the outfit takes its starting choices
  // from it.
  for (size_t k = 0; k < kChoices.size(); ++k) record.*kChoices[k].record = wanted[k];
  Cloth& c = makeOutfit();
  w.frames(1);
  for (size_t k = 0; k < kChoices.size(); ++k) EXPECT_EQ((c.*kChoices[k].get)(), wanted[k]) << kChoices[k].name;
  expectDressedAsChosen(c);
  // The fixture sets only Face; the outfit is expected to find the renderer on it by itself.
  EXPECT_EQ(c.FaceRenderer.get(), c.Face->getComponent<engine::SkinnedMeshRenderer>());
  EXPECT_EQ(c.EyeTexture.size(), 4u);
  EXPECT_EQ(c.HairTexture.size(), 8u);
}

TEST_F(ClothTest, ARecordOfZerosStartsOnTheLastEntriesAndHairStyleZero) {
  PlayerManager& record = registry().playerManager;
  for (const Choice& k : kChoices) record.*k.record = 0;
  Cloth& c = makeOutfit();
  w.frames(1);
  for (const Choice& k : kChoices) {
    // Zero is below the range of every choice that starts at 1, so those go to count - 1, while
    // hair style 0 is already valid and stays.
    const int expected = k.first == 0 ? 0 : k.count - 1;
    EXPECT_EQ((c.*k.get)(), expected) << k.name;
    EXPECT_EQ(record.*k.record, expected) << k.name << " copied back into the record";
  }
  expectDressedAsChosen(c);
  // Eyes index Eyes - 1: the last eye texture is never shown.
  EXPECT_EQ(placeOf(eyeMaterial->texture("_BaseMap").get()), 2);
}

TEST_F(ClothTest, TheDefaultRecordIsWrappedIntoTheContent) {
  // The record starts with HairColor 9: above eight textures, so colour 1.
  Cloth& c = makeOutfit();
  w.frames(1);
  EXPECT_EQ(c.HairColor, 1);
  EXPECT_EQ(c.Skirts, 2);
  EXPECT_EQ(c.Socks, 3);
  expectDressedAsChosen(c);
}

TEST_F(ClothTest, ASavedOutfitIsWornWhenTheWorldStarts) {
  auto batch = store->batch();
  batch.setInt("year", 2010).setInt("month", 4).setInt("day", 2).setInt("hours", 8);
  const int32_t saved[] = {5, 3, 2, 4, 1, 2, 2, 1, 1};
  // The registry was made in the constructor, before these values were stored, so the test relies
  // on the save being read later than that. All values are within their ranges and must come back
  // unchanged.
  for (size_t k = 0; k < kChoices.size(); ++k) batch.setInt(kOutfitKeys[k], saved[k]);
  batch.commit();
  Cloth& c = makeOutfit();
  w.frames(1);
  for (size_t k = 0; k < kChoices.size(); ++k) EXPECT_EQ((c.*kChoices[k].get)(), saved[k]) << kChoices[k].name;
  expectDressedAsChosen(c);
}

TEST_F(ClothTest, MirrorStepsEachChoiceAcrossBothEndsAndDressesIt) {
  Cloth& c = makeOutfit();
  w.frames(1);
  for (size_t k = 0; k < kChoices.size(); ++k) {
    const Choice& ch = kChoices[k];
    const int last = ch.count - 1;
    (c.*ch.set)(last);
    // For hair colour the walk is 7 + 1 = 8, which becomes 1, then 0, which becomes 7, then 6. The
    // outfit must be dressed after each step without a call to Customize here.
    std::invoke(ch.step, *mirror, 1);
    EXPECT_EQ((c.*ch.get)(), ch.first) << ch.name << ": forwards from the last";
    expectDressedAsChosen(c);
    std::invoke(ch.step, *mirror, -1);
    EXPECT_EQ((c.*ch.get)(), last) << ch.name << ": backwards from the first";
    expectDressedAsChosen(c);
    std::invoke(ch.step, *mirror, -1);
    EXPECT_EQ((c.*ch.get)(), last - 1) << ch.name << ": one back";
    EXPECT_EQ(registry().playerManager.*ch.record, last - 1) << ch.name << " in the record";
  }
}

TEST_F(ClothTest, APressStoresTheOutfitAndLeavesTheClockAndCoinsAlone) {
  Cloth& c = makeOutfit();
  w.frames(1);
  TimeManager& clock = *registry().TimeManager;
  clock.Date = {2009, 5, 1, 9, 0, 0};
  registry().playerManager.setCoins(10);
  // Puts 9 o'clock and 10 coins in the store, so the later live values of 15:30 and 25 coins can
  // be told apart from the saved ones.
  registry().SaveLoadManager.SaveCharacter();
  // Time passes and coins are earned after the save.
  clock.Date = {2009, 5, 1, 15, 30, 0};
  registry().playerManager.setCoins(25);
  // Drops earlier lines, so a "Game Loaded" found below could only come from the mirror presses.
  logs.clear();

  mirror->ChooseUpBody(1);
  mirror->ChooseHairColor(-1);

  for (size_t k = 0; k < kChoices.size(); ++k) {
    // The default of -1 lies outside every range, so a key that was never written fails the
    // comparison.
    EXPECT_EQ(store->getInt(kOutfitKeys[k], -1), (c.*kChoices[k].get)()) << kOutfitKeys[k];
    EXPECT_EQ(registry().playerManager.*kChoices[k].record, (c.*kChoices[k].get)()) << kOutfitKeys[k];
  }
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(clock.Date, (DateTime{2009, 5, 1, 15, 30, 0}));
  EXPECT_EQ(registry().playerManager.Coins(), 25);
  EXPECT_EQ(store->getInt("hours", -1), 9) << "the saved clock is not rewritten either";
  EXPECT_EQ(store->getInt("Money", -1), 10);
  EXPECT_FALSE(logs.hasLine("Game Loaded"));
}

TEST_F(ClothTest, ASecondOutfitRemovesItsOwnObject) {
  Cloth& first = makeOutfit("Body");
  w.frames(1);
  // Held as a handle because the object is expected to be gone after the next frame; the handle
  // then tests false, where a plain reference would dangle.
  engine::Handle<engine::GameObject> second = &w->createObject("Other body");
  second->addComponent<Cloth>();
  w.frames(1);
  EXPECT_FALSE(second);
  EXPECT_EQ(Cloth::S.get(), &first);
}

// Derives from the base fixture because ClothTest's constructor would already have filled both
// folders.
class ShortTextureFolders : public AppearanceFixture {};

TEST_F(ShortTextureFolders, TheOutfitKeepsWhatItCanShowWithOneLogLine) {
  writeTextures("Eyes", 1);
  makeRegistry();
  engine::Handle<Cloth> c;
  std::shared_ptr<engine::Material> hair = std::make_shared<engine::Material>();
  {
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& body = w->createObject("Body");
    c = &body.addComponent<Cloth>();
    c->HairMat = {"Materials/Hair", hair};
    for (int i = 0; i < 3; ++i) c->UpBodyMassive.push_back(&w->createObject("Top" + std::to_string(i), &body.transform()));
  }
  // Set before the first frame so the outfit starts from it; with three tops, 2 is the last valid
  // entry.
  registry().playerManager.UpBody = 2;
  w.frames(2);
  ASSERT_TRUE(c);
  size_t lines = 0;
  // Counts lines that begin with "Outfit:". Two frames have run, so a message repeated each frame
  // would show up as more than one.
  for (const std::string& l : logs.lines) lines += l.rfind("Outfit:", 0) == 0 ? 1 : 0;
  EXPECT_EQ(lines, 1u);
  EXPECT_TRUE(logs.contains("\"Eyes/\" holds 1")) << ::testing::PrintToString(logs.lines);
  EXPECT_TRUE(logs.contains("\"Hair/\" holds 0"));
  EXPECT_EQ(hair->texture("_BaseMap"), nullptr);
  EXPECT_TRUE(c->UpBodyMassive[2]->activeSelf());
  EXPECT_FALSE(c->UpBodyMassive[1]->activeSelf());
  // A step with no range to keep it in goes through unchanged and shows nothing.
  c->setCurrHairColor(c->currHairColor() + 1);
  c->Customize();
  // With no hair textures there is no range, so the record's starting 9 was kept, and 9 + 1 = 10
  // is stored as written.
  EXPECT_EQ(c->HairColor, 10);
  EXPECT_EQ(hair->texture("_BaseMap"), nullptr);
}

}  // namespace
}  // namespace amble::testing
