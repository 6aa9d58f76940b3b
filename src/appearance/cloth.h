#pragma once
// The player character's outfit: nine choices, two of them textures (hair
// colour on the shared hair material, eyes on the face's second material) and
// seven of them which one of a set of alternative child objects is shown.
// The choices start from the player record; each change is shown, stored in
// the save store as one batch and copied into the record (the clock and the
// coins are left alone).
#include <cstdint>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"
#include "platform/render/material.h"
#include "platform/render/texture.h"

namespace engine {
class GameObject;
class SkinnedMeshRenderer;
}  // namespace engine

namespace amble {

// The range rule of every choice: values are kept in first … count − 1; a value
// above becomes `first`, one below becomes count − 1 (no modulo). With no
// range to keep (count − 1 < first) the value is kept as it is.
int32_t keepChoice(int32_t value, int32_t count, int32_t first);

class Cloth final : public engine::Component {
 public:
  // The single outfit; a second one enabled while it lives removes its own object.
  static engine::Handle<Cloth> S;

  engine::Handle<engine::GameObject> Face;                  // carries the face's skinned renderer
  engine::Handle<engine::SkinnedMeshRenderer> FaceRenderer; // found at start; slot 1 shows the eyes
  std::vector<engine::AssetRef<engine::Texture>> EyeTexture;   // "Eyes/" in name order, loaded at start
  std::vector<engine::AssetRef<engine::Texture>> HairTexture;  // "Hair/" likewise
  engine::AssetRef<engine::Material> HairMat;               // shared: every renderer using it changes
  std::vector<engine::Handle<engine::GameObject>> HairMassive;
  std::vector<engine::Handle<engine::GameObject>> UpBodyMassive;
  std::vector<engine::Handle<engine::GameObject>> AccessoryMassive;
  std::vector<engine::Handle<engine::GameObject>> BottomBodyMassive;
  std::vector<engine::Handle<engine::GameObject>> SkirtMassive;
  std::vector<engine::Handle<engine::GameObject>> SocksMassive;
  std::vector<engine::Handle<engine::GameObject>> ShoesMassive;
  int32_t HairColor = 1;  // index into HairTexture
  int32_t Eyes = 1;       // Eyes − 1 indexes EyeTexture
  int32_t Hair = 1;       // index into HairMassive (from 0)
  int32_t UpBody = 1;
  int32_t Accessory = 1;
  int32_t BotBody = 1;
  int32_t Skirts = 1;
  int32_t Socks = 1;
  int32_t Shoes = 1;

  // Reading gives the field; writing keeps the value in range (keepChoice) and
  // does not change what is shown until Customize.
  int32_t currHairColor() const { return HairColor; }
  void setCurrHairColor(int32_t v);
  int32_t currEyes() const { return Eyes; }
  void setCurrEyes(int32_t v);
  int32_t currHair() const { return Hair; }
  void setCurrHair(int32_t v);
  int32_t currUpBody() const { return UpBody; }
  void setCurrUpBody(int32_t v);
  int32_t currAccessory() const { return Accessory; }
  void setCurrAccessory(int32_t v);
  int32_t currBBody() const { return BotBody; }
  void setCurrBBody(int32_t v);
  int32_t currSkirt() const { return Skirts; }
  void setCurrSkirt(int32_t v);
  int32_t currSocks() const { return Socks; }
  void setCurrSocks(int32_t v);
  int32_t currShoes() const { return Shoes; }
  void setCurrShoes(int32_t v);

  // Shows the current choices, stores the nine outfit keys in one batch and
  // copies them into the player record.
  void Customize();

  static void describe(engine::Describe<Cloth>& d);

 protected:
  void onEnable() override;
  void start() override;

 private:
  void loadTextures();
  void showTextures();
  void storeOutfit();
};

}  // namespace amble
