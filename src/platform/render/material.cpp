/*
 * Stores a material's named values and fills them from JSON files. Names pass through canonical()
 * on both writing and reading, so either spelling of the main texture or colour reaches the same
 * map entry. Shaders come from a fixed table and are held by pointer, which is also how
 * drawsAlike() compares them. Loading goes from materialLoader() through loadMaterialFile(), which
 * starts from a default material and applies the file's fields with the public setters. The first
 * bad field ends the load with an error naming its file and line, and the half-filled material is
 * dropped.
 */
#include "platform/render/material.h"

#include <algorithm>
#include <array>
#include <functional>

#include "platform/core/asset_loader.h"
#include "platform/resources/json_file.h"
#include "platform/resources/resources.h"

namespace engine {

namespace {

// The table is built on first use and lives until the program ends, so materials can keep plain
// pointers into it. standard() takes entry 0, so "Standard" must stay first.
const std::array<Shader, 11>& shaders() {
  static const std::array<Shader, 11> all = {{
      {"Standard", ShaderKind::lit, BlendMode::opaque},
      {"Universal Render Pipeline/Lit", ShaderKind::lit, BlendMode::opaque},
      {"Unlit/Texture", ShaderKind::unlit, BlendMode::opaque},
      {"Unlit/Color", ShaderKind::unlit, BlendMode::opaque},
      {"Unlit/Transparent", ShaderKind::unlit, BlendMode::alpha},
      {"Universal Render Pipeline/Unlit", ShaderKind::unlit, BlendMode::opaque},
      // No lightmaps are baked here, so this one draws as plain unlit.
      {"Mobile/Unlit (Supports Lightmap)", ShaderKind::unlit, BlendMode::opaque},
      {"Skybox", ShaderKind::skybox, BlendMode::opaque},
      {"Skybox/Procedural", ShaderKind::skybox, BlendMode::opaque},
      {"Particles/Additive", ShaderKind::additive, BlendMode::additive},
      {"Legacy Shaders/Particles/Additive", ShaderKind::additive, BlendMode::additive},
  }};
  return all;
}

// Two spellings of the main texture and colour, one slot each.
std::string_view canonical(std::string_view name) {
  if (name == "_BaseMap") return "_MainTex";
  if (name == "_BaseColor") return "_Color";
  return name;
}

// Returns null for a name that is not set. The maps compare with std::less<>, so the search needs
// no temporary string; the setters do build one, since they may have to store the key.
template <class Map>
auto* lookup(Map& m, std::string_view name) {
  auto it = m.find(canonical(name));
  return it == m.end() ? nullptr : &it->second;
}

}  // namespace

const Shader* Shader::find(std::string_view name) {
  for (const Shader& s : shaders()) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

const Shader& Shader::standard() { return shaders()[0]; }

// Keeps the address only, so a shader from outside the table must outlive the material.
Material::Material(const Shader& shader) : shader_(&shader) {}

Status Material::setShader(std::string_view name) {
  const Shader* s = Shader::find(name);
  if (!s) return fail("unknown shader '" + std::string(name) + "'");
  shader_ = s;
  return {};
}

Color Material::color(std::string_view name) const {
  const Color* c = lookup(colors_, name);
  return c ? *c : Color{};
}

void Material::setColor(std::string_view name, Color c) { colors_[std::string(canonical(name))] = c; }
bool Material::hasColor(std::string_view name) const { return lookup(colors_, name) != nullptr; }

float Material::getFloat(std::string_view name, float fallback) const {
  const float* f = lookup(floats_, name);
  return f ? *f : fallback;
}

void Material::setFloat(std::string_view name, float value) { floats_[std::string(canonical(name))] = value; }
bool Material::hasFloat(std::string_view name) const { return lookup(floats_, name) != nullptr; }

// Null means either no slot at all or a slot that so far has only an offset or scale.
std::shared_ptr<Texture> Material::texture(std::string_view name) const {
  const TextureSlot* s = lookup(textures_, name);
  return s ? s->texture : nullptr;
}

// operator[] makes a missing slot with offset 0 and scale 1 and leaves the other members of an
// existing one alone, so texture, offset and scale can be set in any order.
void Material::setTexture(std::string_view name, std::shared_ptr<Texture> texture) {
  textures_[std::string(canonical(name))].texture = std::move(texture);
}

const TextureSlot* Material::slot(std::string_view name) const { return lookup(textures_, name); }

// The fallbacks here and in textureScale() equal TextureSlot's own defaults, so an unset slot
// reads the same as a fresh one.
Vector2 Material::textureOffset(std::string_view name) const {
  const TextureSlot* s = slot(name);
  return s ? s->offset : Vector2(0);
}

Vector2 Material::textureScale(std::string_view name) const {
  const TextureSlot* s = slot(name);
  return s ? s->scale : Vector2(1);
}

void Material::setTextureOffset(std::string_view name, Vector2 offset) {
  textures_[std::string(canonical(name))].offset = offset;
}

void Material::setTextureScale(std::string_view name, Vector2 scale) {
  textures_[std::string(canonical(name))].scale = scale;
}

int Material::renderQueue() const {
  // Negative means not set. The default is worked out on each call, so it follows a later change
  // of shader.
  if (renderQueue_ >= 0) return renderQueue_;
  return shader_->blend == BlendMode::opaque ? 2000 : 3000;
}

bool Material::drawsAlike(const Material& other) const {
  // Queues are compared by their effective value: an opaque material with its queue set to 2000
  // matches one that leaves it unset.
  if (shader_ != other.shader_ || renderQueue() != other.renderQueue() || enableInstancing != other.enableInstancing ||
      floats_ != other.floats_) {
    return false;
  }
  // Textures are compared by pointer, so two separately loaded copies of one image count as
  // different.
  auto sameSlot = [](const auto& a, const auto& b) {
    return a.first == b.first && a.second.texture == b.second.texture && a.second.offset == b.second.offset &&
           a.second.scale == b.second.scale;
  };
  // The form of std::equal with both ends also returns false when the slot counts differ.
  if (!std::equal(textures_.begin(), textures_.end(), other.textures_.begin(), other.textures_.end(), sameSlot)) {
    return false;
  }
  // The colours but the main one.
  auto a = colors_.begin(), b = other.colors_.begin();
  // Walks both sorted maps in step, each side stepping over its own "_Color". With {_Color,
  // _HorizonColor} against {_HorizonColor}, the left side skips ahead, the horizon colours are
  // compared, and both then end together, giving true. A side that runs out first means a colour
  // the other lacks, giving false.
  for (;; ++a, ++b) {
    if (a != colors_.end() && a->first == "_Color") ++a;
    if (b != other.colors_.end() && b->first == "_Color") ++b;
    if (a == colors_.end() || b == other.colors_.end()) return a == colors_.end() && b == other.colors_.end();
    if (*a != *b) return false;
  }
}

// The value maps are copied, so edits to the clone leave the source alone, but the textures
// themselves stay shared. The raw renderQueue_ is copied, not renderQueue(), so an unset queue
// stays unset.
std::shared_ptr<Material> Material::clone() const {
  auto m = std::make_shared<Material>(*shader_);
  m->colors_ = colors_;
  m->floats_ = floats_;
  m->textures_ = textures_;
  m->renderQueue_ = renderQueue_;
  m->enableInstancing = enableInstancing;
  m->path = path;
  m->name = name + " (Instance)";
  return m;
}

// ---- loading ----

namespace {

using nlohmann::json;

// Names a field of a material file with the line it is on. Finding the line
// reads the file, so messages are only made when there is an error.
struct FieldNamer {
  // Held by reference: the parsed file must outlive the namer.
  const JsonFile& f;
  std::string operator()(const std::string& pointer, const std::string& field) const {
    return fileAndLine(f.file, lineOfPointer(f.text, pointer)) + ": field '" + field + "'";
  }
  std::function<std::string()> later(std::string pointer, std::string field) const {
    // Captures this, so the returned function may only be called while the namer exists. Pointer
    // and field are moved in and belong to the function.
    return [this, pointer = std::move(pointer), field = std::move(field)] { return (*this)(pointer, field); };
  }
};
using Where = std::function<std::string()>;

Result<Color> readColor(const json& v, const Where& where) {
  auto num = [](const json& x) { return x.is_number(); };
  if (v.is_array() && (v.size() == 3 || v.size() == 4) && std::all_of(v.begin(), v.end(), num)) {
    // Three numbers give an opaque colour: [1, 0.5, 0.5] gets alpha 1.
    return Color{v[0].get<float>(), v[1].get<float>(), v[2].get<float>(), v.size() == 4 ? v[3].get<float>() : 1.f};
  }
  if (v.is_object()) {
    Color c;
    for (auto [key, dst] : {std::pair{"r", &c.r}, {"g", &c.g}, {"b", &c.b}, {"a", &c.a}}) {
      // A channel left out keeps its value from the default Color.
      if (!v.contains(key)) continue;
      if (!v[key].is_number()) return fail(where() + ": '" + key + "' is not a number");
      *dst = v[key].get<float>();
    }
    return c;
  }
  return fail(where() + ": a colour is [r, g, b], [r, g, b, a] or {\"r\": .., \"g\": .., \"b\": .., \"a\": ..}, not " +
              describeJson(v));
}

Result<Vector2> readVector2(const json& v, const Where& where) {
  if (v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number()) {
    return Vector2(v[0].get<float>(), v[1].get<float>());
  }
  return fail(where() + ": expected [x, y], not " + describeJson(v));
}

// Plain textures first; a render texture (the mirror's) is shared with the camera
// that draws into it through the same cache.
Result<std::shared_ptr<Texture>> findTexture(const std::string& path) {
  auto t = Resources::tryLoad(path, Texture::kAssetKind);
  if (!t) {
    auto rt = Resources::tryLoad(path, RenderTexture::kAssetKind);
    // When both kinds fail, the error reported is the one from the plain texture lookup.
    if (!rt) return fail(t.error());
    t = std::move(rt);
  }
  auto tex = std::dynamic_pointer_cast<Texture>(*t);
  if (!tex) return fail("\"" + path + "\" is not a texture");
  return tex;
}

Status readTextureEntry(Material& mat, const std::string& prop, const json& v, const std::string& pointer,
                        const FieldNamer& at) {
  const Where where = at.later(pointer, "textures." + prop);
  // A bare string is itself the path. An object may leave out "texture" and set only the offset or
  // scale; the pointer is then null and the texture is not touched.
  const json* texPath = v.is_string() ? &v : (v.is_object() && v.contains("texture") ? &v["texture"] : nullptr);
  if (!texPath && !v.is_object()) {
    return fail(where() + ": expected a resource path or {\"texture\": .., \"offset\": .., \"scale\": ..}");
  }
  if (texPath) {
    if (!texPath->is_string()) return fail(where() + ": 'texture' must be a resource path, not " + describeJson(*texPath));
    auto tex = findTexture(texPath->get<std::string>());
    if (!tex) return fail(where() + ": " + tex.error());
    mat.setTexture(prop, *tex);
  }
  // The short form ends here; only an object has further entries to read.
  if (!v.is_object()) return {};
  for (const auto& [key, entry] : v.items()) {
    if (key == "texture") continue;
    if (key != "offset" && key != "scale") return fail(where() + ": unknown entry '" + key + "' (texture, offset, scale)");
    auto vec = readVector2(entry, at.later(pointer + "/" + key, "textures." + prop + "." + key));
    if (!vec) return fail(vec.error());
    if (key == "offset") {
      mat.setTextureOffset(prop, *vec);
    } else {
      mat.setTextureScale(prop, *vec);
    }
  }
  return {};
}

// Adapts loadMaterialFile() to the loader's signature by passing the material on as an Asset.
Result<std::shared_ptr<Asset>> loadMaterialAsset(const std::filesystem::path& file, std::string_view resourcePath) {
  auto m = loadMaterialFile(file, resourcePath);
  if (!m) return fail(m.error());
  return std::shared_ptr<Asset>(std::move(m).value());
}

}  // namespace

AssetLoader materialLoader() { return {"material", {".json"}, loadMaterialAsset}; }

Result<std::shared_ptr<Material>> loadMaterialFile(const std::filesystem::path& file, std::string_view resourcePath) {
  // The name shown in errors: "Materials/brick" loaded from a .json file reads as
  // "Materials/brick.json".
  std::string display = resourcePath.empty() ? file.string() : std::string(resourcePath) + file.extension().string();
  auto parsed = readJsonFile(file, display);
  if (!parsed) return fail(parsed.error());
  const JsonFile& f = *parsed;
  const json& doc = f.value;
  // contains() must come before the lookup, because operator[] on a const json needs the key to
  // exist. The message keeps the "not a " opening that the header promises.
  if (!doc.is_object() || !doc.contains("kind") || doc["kind"] != "material") return fail("not a material: " + display);

  // Declared beside the parsed file, so both outlive the deferred messages made below.
  FieldNamer at{f};
  auto mat = std::make_shared<Material>();
  mat->path = std::string(resourcePath);
  // Takes the part after the last slash: "Materials/brick" gives "brick". With no slash, npos + 1
  // wraps to 0 and the whole path is the name.
  mat->name = mat->path.substr(mat->path.find_last_of('/') + 1);
  if (mat->name.empty()) mat->name = file.stem().string();

  // nlohmann::json iterates object keys in sorted order, not file order. So "color" is applied
  // before "colors", and a "_Color" inside "colors" wins over the short form.
  for (const auto& [key, value] : doc.items()) {
    std::string ptr = "/" + key;
    if (key == "kind") continue;
    if (key == "shader") {
      if (!value.is_string()) return fail(at(ptr, key) + ": expected a shader name, not " + describeJson(value));
      if (auto st = mat->setShader(value.get<std::string>()); !st) return fail(at(ptr, key) + ": " + st.error());
    } else if (key == "color") {
      auto c = readColor(value, at.later(ptr, key));
      if (!c) return fail(c.error());
      mat->setColor(*c);
    } else if (key == "colors" || key == "floats" || key == "textures") {
      if (!value.is_object()) return fail(at(ptr, key) + ": expected an object of named values");
      // Two spellings of one slot are both applied, the later in sorted order last: "_MainTex"
      // overrides what "_BaseMap" set, but an offset given only under "_BaseMap" remains.
      for (const auto& [prop, v] : value.items()) {
        std::string propPtr = ptr + "/" + prop;
        if (key == "colors") {
          auto c = readColor(v, at.later(propPtr, key + "." + prop));
          if (!c) return fail(c.error());
          mat->setColor(prop, *c);
        } else if (key == "floats") {
          if (!v.is_number()) return fail(at(propPtr, key + "." + prop) + ": expected a number, not " + describeJson(v));
          mat->setFloat(prop, v.get<float>());
        } else if (auto st = readTextureEntry(*mat, prop, v, propPtr, at); !st) {
          return fail(st.error());
        }
      }
    } else if (key == "renderQueue") {
      // The type check comes first because get() throws on a value that is not a number. Rejecting
      // negatives also keeps a file from writing the value that means "not set".
      if (!value.is_number_integer() || value.get<int64_t>() < 0 || value.get<int64_t>() > 5000) {
        return fail(at(ptr, key) + ": expected a whole number in 0..5000");
      }
      mat->setRenderQueue(value.get<int>());
    } else if (key == "enableInstancing") {
      if (!value.is_boolean()) return fail(at(ptr, key) + ": expected true or false, not " + describeJson(value));
      mat->enableInstancing = value.get<bool>();
    } else {
      return fail(at(ptr, key) +
                  ": not a material field (shader, color, colors, floats, textures, renderQueue, enableInstancing)");
    }
  }
  return mat;
}

}  // namespace engine
