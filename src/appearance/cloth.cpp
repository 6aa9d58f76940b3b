/*
 * Dresses the player character from nine integer choices. At start the textures are loaded, the
 * choices are read from the player record through the range-keeping setters, and Customize applies
 * them. Customize swaps textures on shared materials, leaves at most one object active per group,
 * then hands the nine values to the save manager. Setters only change fields, so a caller sets
 * first and calls Customize after. Two member-pointer tables drive the showing and the storing.
 */
#include "appearance/cloth.h"

#include <array>
#include <string>

#include "frame/managers.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/render/renderer.h"
#include "platform/resources/resources.h"
#include "platform/core/reflect_registry.h"

namespace amble {
namespace {

using Objects = std::vector<engine::Handle<engine::GameObject>>;

// The seven choices that show one of a set of objects, in the order they are
// dressed. The record's fields and the saved keys carry the same names.
struct ObjectChoice {
  int32_t Cloth::*index;
  Objects Cloth::*objects;
};
// Pairs each index with the list it selects from; hair colour and eyes are absent because they
// choose textures, which showTextures handles.
constexpr std::array<ObjectChoice, 7> kObjectChoices = {{
    {&Cloth::Hair, &Cloth::HairMassive},
    {&Cloth::UpBody, &Cloth::UpBodyMassive},
    {&Cloth::Accessory, &Cloth::AccessoryMassive},
    {&Cloth::BotBody, &Cloth::BottomBodyMassive},
    {&Cloth::Skirts, &Cloth::SkirtMassive},
    {&Cloth::Socks, &Cloth::SocksMassive},
    {&Cloth::Shoes, &Cloth::ShoesMassive},
}};

// The component's choices beside the record's of the same names.
struct OutfitField {
  int32_t Cloth::*mine;
  int32_t Outfit::*record;
};
// storeOutfit copies by this table, so a choice without a row here would be shown but not stored.
constexpr std::array<OutfitField, 9> kOutfitFields = {{
    {&Cloth::HairColor, &Outfit::HairColor},
    {&Cloth::Eyes, &Outfit::Eyes},
    {&Cloth::Hair, &Outfit::Hair},
    {&Cloth::UpBody, &Outfit::UpBody},
    {&Cloth::Accessory, &Outfit::Accessory},
    {&Cloth::BotBody, &Outfit::BotBody},
    {&Cloth::Skirts, &Outfit::Skirts},
    {&Cloth::Socks, &Outfit::Socks},
    {&Cloth::Shoes, &Outfit::Shoes},
}};

int32_t countOf(const auto& list) { return int32_t(list.size()); }

std::vector<engine::AssetRef<engine::Texture>> loadFolder(std::string_view folder) {
  std::vector<engine::AssetRef<engine::Texture>> out;
  for (auto& t : engine::Resources::loadAll<engine::Texture>(folder)) out.push_back({t->path, t});
  return out;
}

// Gives null for an index outside the list. This is still needed after keepChoice, which returns
// the value unchanged when the list is too short.
template <class List>
const typename List::value_type* entry(const List& list, int32_t index) {
  return index >= 0 && index < countOf(list) ? &list[size_t(index)] : nullptr;
}

}  // namespace

// With count 5 and first 1 the range is 1 to 4: 5 becomes 1, 0 becomes 4 and 3 stays. An empty
// list gives last = -1, so the value passes through.
int32_t keepChoice(int32_t value, int32_t count, int32_t first) {
  const int32_t last = count - 1;
  if (last < first) return value;
  if (value > last) return first;
  if (value < first) return last;
  return value;
}

engine::Handle<Cloth> Cloth::S;

void Cloth::setCurrHairColor(int32_t v) { HairColor = keepChoice(v, countOf(HairTexture), 1); }
void Cloth::setCurrEyes(int32_t v) { Eyes = keepChoice(v, countOf(EyeTexture), 1); }
// Hair alone starts at 0, so its first object can be chosen; the other setters wrap back to 1.
void Cloth::setCurrHair(int32_t v) { Hair = keepChoice(v, countOf(HairMassive), 0); }
void Cloth::setCurrUpBody(int32_t v) { UpBody = keepChoice(v, countOf(UpBodyMassive), 1); }
void Cloth::setCurrAccessory(int32_t v) { Accessory = keepChoice(v, countOf(AccessoryMassive), 1); }
void Cloth::setCurrBBody(int32_t v) { BotBody = keepChoice(v, countOf(BottomBodyMassive), 1); }
void Cloth::setCurrSkirt(int32_t v) { Skirts = keepChoice(v, countOf(SkirtMassive), 1); }
void Cloth::setCurrSocks(int32_t v) { Socks = keepChoice(v, countOf(SocksMassive), 1); }
void Cloth::setCurrShoes(int32_t v) { Shoes = keepChoice(v, countOf(ShoesMassive), 1); }

// The first instance claims S and so passes the second test; a later one finds S taken and
// destroys its whole game object.
void Cloth::onEnable() {
  if (!S) S = this;
  if (S.get() != this) world().destroy(gameObject());
}

void Cloth::start() {
  if (S.get() != this) return;  // a duplicate on its way out dresses nothing
  FaceRenderer = Face ? Face->getComponent<engine::SkinnedMeshRenderer>() : nullptr;
  // Must come before the setters: they wrap against the list sizes, and an empty list would let
  // any value through.
  loadTextures();
  if (Managers* registry = Managers::instance.get()) {
    // Eyes first, then hair colour, then the rest in the order of their keys.
    const PlayerManager& record = registry->playerManager;
    setCurrEyes(record.Eyes);
    setCurrHairColor(record.HairColor);
    setCurrHair(record.Hair);
    setCurrUpBody(record.UpBody);
    setCurrAccessory(record.Accessory);
    setCurrBBody(record.BotBody);
    setCurrSkirt(record.Skirts);
    setCurrSocks(record.Socks);
    setCurrShoes(record.Shoes);
  }
  // Runs without a registry too, showing the field values as they stand. With one, values the
  // setters wrapped are also written back to the record.
  Customize();
}

void Cloth::loadTextures() {
  EyeTexture = loadFolder("Eyes/");
  HairTexture = loadFolder("Hair/");
  std::string shortOnes;
  for (auto [folder, list] : {std::pair{"\"Eyes/\"", &EyeTexture}, std::pair{"\"Hair/\"", &HairTexture}}) {
    // The setters keep these choices in 1 to size - 1, which is empty below two textures.
    if (list->size() >= 2) continue;
    shortOnes += (shortOnes.empty() ? "" : " and ") + std::string(folder) + " holds " + std::to_string(list->size());
  }
  if (!shortOnes.empty()) {
    engine::log("Outfit: " + shortOnes + " of the two or more textures it needs; those choices keep what they show");
  }
}

void Cloth::Customize() {
  showTextures();
  for (const ObjectChoice& c : kObjectChoices) {
    const Objects& objects = this->*c.objects;
    // Everything is hidden before one is shown, so an object listed twice still ends up active if
    // chosen. A bad index or null entry leaves the group with nothing shown.
    for (const auto& o : objects) {
      if (o) o->setActive(false);
    }
    if (auto* shown = entry(objects, this->*c.index); shown && *shown) (*shown)->setActive(true);
  }
  storeOutfit();
}

void Cloth::showTextures() {
  if (auto* hair = entry(HairTexture, HairColor); hair && HairMat) HairMat->setTexture("_BaseMap", hair->asset);
  // HairColor indexes its list directly, while Eyes is shifted by one: Eyes 1 shows EyeTexture[0].
  auto* eyes = entry(EyeTexture, Eyes - 1);
  if (!eyes || !FaceRenderer) return;
  std::vector<std::shared_ptr<engine::Material>> shared = FaceRenderer->sharedMaterials();
  // The vector is a local copy but its pointers are shared, so setting the texture reaches the
  // material without assigning the list back.
  if (shared.size() > 1 && shared[1]) shared[1]->setTexture("_BaseMap", eyes->asset);
}

// Only the outfit is stored and copied into the record: reloading the whole
// saved game here would wind the clock and the coins back to the last save
// at every press.
void Cloth::storeOutfit() {
  // Without a registry the outfit is shown but not stored.
  Managers* registry = Managers::instance.get();
  if (!registry) return;
  Outfit chosen;
  for (const OutfitField& f : kOutfitFields) chosen.*f.record = this->*f.mine;
  registry->SaveLoadManager.SaveOutfit(chosen);
}

// Fields are bound as member pointers, so writes made this way skip keepChoice; the bounds check
// in entry covers them when Customize runs.
void Cloth::describe(engine::Describe<Cloth>& d) {
  d.field("Face", &Cloth::Face)
      .field("FaceRenderer", &Cloth::FaceRenderer)
      .field("EyeTexture", &Cloth::EyeTexture)
      .field("HairTexture", &Cloth::HairTexture)
      .field("HairMat", &Cloth::HairMat)
      .field("HairMassive", &Cloth::HairMassive)
      .field("UpBodyMassive", &Cloth::UpBodyMassive)
      .field("AccessoryMassive", &Cloth::AccessoryMassive)
      .field("BottomBodyMassive", &Cloth::BottomBodyMassive)
      .field("SkirtMassive", &Cloth::SkirtMassive)
      .field("SocksMassive", &Cloth::SocksMassive)
      .field("ShoesMassive", &Cloth::ShoesMassive)
      .field("HairColor", &Cloth::HairColor)
      .field("Eyes", &Cloth::Eyes)
      .field("Hair", &Cloth::Hair)
      .field("UpBody", &Cloth::UpBody)
      .field("Accessory", &Cloth::Accessory)
      .field("BotBody", &Cloth::BotBody)
      .field("Skirts", &Cloth::Skirts)
      .field("Socks", &Cloth::Socks)
      .field("Shoes", &Cloth::Shoes)
      .op("Customize", &Cloth::Customize);
}

}  // namespace amble
