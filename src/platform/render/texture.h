#pragma once
// Images in memory, textures (loaded from PNG) and render textures (what a
// camera draws into, e.g. the mirror).
//
// Resource kinds: "texture" from .png files; "renderTexture" from .json files
// of the form {"kind": "renderTexture", "width": 512, "height": 512}.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/core/asset.h"
#include "platform/core/result.h"
#include "platform/math/math.h"

namespace engine {

// 8-bit RGBA pixels, rows from the top down.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  Image() = default;
  Image(int w, int h, Color fill = {0, 0, 0, 1});
  // (0, 0) is the top-left pixel.
  Color pixel(int x, int y) const;
  void setPixel(int x, int y, Color c);
};

Result<Image> readPng(const std::filesystem::path& file);
Status writePng(const std::filesystem::path& file, const Image& image);

enum class FilterMode { point, bilinear };
enum class WrapMode { repeat, clamp };

class Texture : public Asset {
 public:
  static constexpr std::string_view kAssetKind = "texture";
  std::string_view kind() const override { return kAssetKind; }

  Texture();
  explicit Texture(Image image);
  ~Texture() override;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  const Image& image() const { return image_; }
  void setImage(Image image);

  FilterMode filter = FilterMode::bilinear;
  WrapMode wrap = WrapMode::repeat;

  uint64_t id() const { return id_; }
  uint64_t revision() const { return revision_; }

 protected:
  int width_ = 0;
  int height_ = 0;
  uint64_t revision_ = 1;

 private:
  Image image_;
  uint64_t id_;
};

// A colour and depth target of a fixed size; sampled like any texture.
class RenderTexture final : public Texture {
 public:
  static constexpr std::string_view kAssetKind = "renderTexture";
  std::string_view kind() const override { return kAssetKind; }

  RenderTexture(int width, int height);
  void resize(int width, int height);
};

Result<std::shared_ptr<Texture>> loadTextureFile(const std::filesystem::path& file, std::string_view resourcePath = {});

}  // namespace engine
