#pragma once
// Materials: a shader found by name plus named colours, floats and textures
// (each texture with an offset and scale). "_BaseMap" and "_MainTex" name the
// same main texture, "_BaseColor" and "_Color" the same main colour.
//
// Resource kind "material", from .json files:
//   { "kind": "material", "shader": "Standard", "color": [1, 0.5, 0.5, 1],
//     "textures": { "_MainTex": { "texture": "Textures/brick", "offset": [0, 0], "scale": [2, 2] } },
//     "colors": { "_HorizonColor": [0.8, 0.9, 1] }, "floats": { "_Exposure": 1.2 }, "renderQueue": 2000 }
// A texture entry may also be just its resource path; textures are found
// through Resources (kind "texture", then "renderTexture").
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/asset.h"
#include "platform/core/result.h"
#include "platform/math/math.h"
#include "platform/render/texture.h"

namespace engine {

enum class ShaderKind {
  lit,       // ambient plus up to eight lights, main texture times colour
  unlit,     // main texture times colour
  skybox,    // drawn behind everything: "_Color" at the zenith, "_HorizonColor", "_GroundColor"
  additive,  // glows: adds colour × alpha, for light beams and the like
};
enum class BlendMode { opaque, alpha, additive };

struct Shader {
  std::string name;
  ShaderKind kind = ShaderKind::lit;
  BlendMode blend = BlendMode::opaque;

  // Known names: "Standard", "Unlit/Texture", "Unlit/Color", "Unlit/Transparent",
  // "Mobile/Unlit (Supports Lightmap)" (drawn unlit), "Skybox", "Particles/Additive",
  // and the "Universal Render Pipeline/Lit" and ".../Unlit" spellings.
  static const Shader* find(std::string_view name);
  static const Shader& standard();
};

struct TextureSlot {
  std::shared_ptr<Texture> texture;
  Vector2 offset{0, 0};
  Vector2 scale{1, 1};
};

class Material final : public Asset {
 public:
  static constexpr std::string_view kAssetKind = "material";
  std::string_view kind() const override { return kAssetKind; }

  explicit Material(const Shader& shader = Shader::standard());

  const Shader& shader() const { return *shader_; }
  void setShader(const Shader& shader) { shader_ = &shader; }
  // Unknown names are an error and leave the shader as it was.
  Status setShader(std::string_view name);

  Color color() const { return color("_Color"); }
  void setColor(Color c) { setColor("_Color", c); }
  Color color(std::string_view name) const;  // white when not set
  void setColor(std::string_view name, Color c);
  bool hasColor(std::string_view name) const;

  float getFloat(std::string_view name, float fallback = 0) const;
  void setFloat(std::string_view name, float value);
  bool hasFloat(std::string_view name) const;

  std::shared_ptr<Texture> texture(std::string_view name) const;
  void setTexture(std::string_view name, std::shared_ptr<Texture> texture);
  Texture* mainTexture() const { return texture("_MainTex").get(); }
  Vector2 textureOffset(std::string_view name) const;
  Vector2 textureScale(std::string_view name) const;
  void setTextureOffset(std::string_view name, Vector2 offset);
  void setTextureScale(std::string_view name, Vector2 scale);
  const TextureSlot* slot(std::string_view name) const;

  // Opaque draws of this material that share a mesh are drawn together in one
  // instanced draw, with those of every instancing material that draws alike
  // (crowds of many looks).
  bool enableInstancing = false;
  // Whether everything but the main colour is the same (shader, textures with
  // their offset and scale, the other colours, floats, queue, instancing), so
  // that draws of both can be one draw, each copy in its own colour.
  bool drawsAlike(const Material& other) const;

  // 2000 for opaque shaders and 3000 for blended ones unless set.
  int renderQueue() const;
  void setRenderQueue(int queue) { renderQueue_ = queue; }

  // A copy of its own (a renderer's material instance); the name gains " (Instance)".
  std::shared_ptr<Material> clone() const;

 private:
  const Shader* shader_;
  std::map<std::string, Color, std::less<>> colors_;
  std::map<std::string, float, std::less<>> floats_;
  std::map<std::string, TextureSlot, std::less<>> textures_;
  int renderQueue_ = -1;
};

// file: the material's file; resourcePath: "Materials/brick". Files whose
// "kind" is not "material" give an error starting "not a ".
Result<std::shared_ptr<Material>> loadMaterialFile(const std::filesystem::path& file, std::string_view resourcePath);

}  // namespace engine
