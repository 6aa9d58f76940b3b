/*
 * Holds images as 8-bit RGBA rows, reads and writes them as PNG, and loads textures and render
 * textures from files. readPng checks size, signature, chunk lengths and dimensions before it
 * decodes, and loadTextureFile wraps its result in a Texture. Failures with files come back as a
 * Result or Status with a message, while wrong sizes and coordinates passed by code are asserted.
 * Textures and render textures raise revision_ whenever their image or size is set.
 */
#include "platform/render/texture.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/core/asset_loader.h"
#include "platform/render/gpu_release.h"
#include "platform/resources/json_file.h"

namespace engine {

namespace {
// Also keeps the byte count well within the int that the decoder takes as its length.
constexpr uintmax_t kMaxPngBytes = 64u << 20;
// Bounds the decoded size too: 8192 x 8192 pixels of 4 bytes are 256 MiB.
constexpr int kMaxSide = 8192;

// Rounds to the nearest step, so 0.5 gives 127.5 and then 128. Clamping comes first because a
// value such as 1.2 would otherwise wrap in the byte.
uint8_t toByte(float v) { return uint8_t(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); }
}  // namespace

Image::Image(int w, int h, Color fill) : width(w), height(h), rgba(size_t(w) * size_t(h) * 4) {
  assert(w >= 0 && h >= 0 && "image size must not be negative");
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = toByte(fill.r);
    rgba[i + 1] = toByte(fill.g);
    rgba[i + 2] = toByte(fill.b);
    rgba[i + 3] = toByte(fill.a);
  }
}

Color Image::pixel(int x, int y) const {
  assert(x >= 0 && y >= 0 && x < width && y < height && "pixel outside the image");
  // Rows follow each other without padding: in an image 4 wide, pixel (1, 2) starts at byte (2 * 4
  // + 1) * 4 = 36.
  const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
  return {p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, p[3] / 255.f};
}

void Image::setPixel(int x, int y, Color c) {
  assert(x >= 0 && y >= 0 && x < width && y < height && "pixel outside the image");
  uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
  p[0] = toByte(c.r);
  p[1] = toByte(c.g);
  p[2] = toByte(c.b);
  p[3] = toByte(c.a);
}

Result<Image> readPng(const std::filesystem::path& file) {
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  if (ec) return fail(file.string() + ": cannot read: " + ec.message());
  if (size > kMaxPngBytes) return fail(file.string() + ": image file is larger than 64 MiB");
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The decoder reads other formats too (its PNM reader runs past short data): PNG only.
  if (bytes.size() < 8 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0) {
    return fail(file.string() + ": not a readable image (not a PNG file)");
  }
  // Every chunk up to the end chunk must lie inside the file: the decoder sizes
  // its buffer from a chunk's claimed length before it reads the chunk.
  for (size_t at = 8; at + 8 <= bytes.size();) {
    const auto byte = [&](size_t i) { return uint32_t(static_cast<unsigned char>(bytes[at + i])); };
    const uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, so 12 bytes
    // besides the data. The first test keeps the subtraction in the second from wrapping below
    // zero. A header chunk at 8 with length 13 puts the next chunk at 8 + 12 + 13 = 33.
    if (at + 12 > bytes.size() || length > bytes.size() - at - 12) {
      return fail(file.string() + ": not a readable image (a chunk runs past the end of the file)");
    }
    const bool end = bytes.compare(at + 4, 4, "IEND") == 0;
    at += 12 + size_t(length);
    if (end) break;
  }
  auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  int len = int(bytes.size());
  int w = 0, h = 0, comp = 0;
  // Reads the header alone, so that an oversized image is refused before memory for its pixels is
  // taken.
  if (!stbi_info_from_memory(data, len, &w, &h, &comp)) {
    return fail(file.string() + ": not a readable image (" + stbi_failure_reason() + ")");
  }
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
    return fail(file.string() + ": image of " + std::to_string(w) + "x" + std::to_string(h) +
                " pixels is outside 1.." + std::to_string(kMaxSide));
  }
  // The final 4 asks for RGBA whatever the file holds; comp still reports the file's own channel
  // count and is not used.
  stbi_uc* px = stbi_load_from_memory(data, len, &w, &h, &comp, 4);
  if (!px) return fail(file.string() + ": cannot decode (" + stbi_failure_reason() + ")");
  Image img;
  img.width = w;
  img.height = h;
  img.rgba.assign(px, px + size_t(w) * size_t(h) * 4);
  stbi_image_free(px);
  return img;
}

Status writePng(const std::filesystem::path& file, const Image& image) {
  if (image.width <= 0 || image.height <= 0) return fail(file.string() + ": nothing to write (empty image)");
  // Encoded in memory first: the encoder's own file writer ignores write errors
  // (a full disk would leave an empty file and report success).
  std::string png;
  // The encoder may hand over its output in several pieces, so each is appended. The lambda
  // captures nothing, which lets it convert to the plain function pointer the encoder wants.
  auto append = [](void* to, void* data, int size) { static_cast<std::string*>(to)->append(static_cast<char*>(data), size_t(size)); };
  if (!stbi_write_png_to_func(append, &png, image.width, image.height, 4, image.rgba.data(), image.width * 4)) {
    return fail(file.string() + ": cannot encode PNG");
  }
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return fail(file.string() + ": cannot write PNG (" + std::strerror(errno) + ")");
  bool failed = false;
  int error = 0;
  // Keeps the errno of the first failure, because the calls after it may overwrite errno.
  auto check = [&](bool ok) {
    if (!ok && !failed) error = errno;
    failed = failed || !ok;
  };
  check(std::fwrite(png.data(), 1, png.size(), out) == png.size());
  check(std::fflush(out) == 0);
  // Runs even after a failed write, so the file is closed on every path. Its result counts because
  // buffered data may fail to reach the disk only now.
  check(std::fclose(out) == 0);
  if (!failed) return {};
  // Remove what was written of it; never a device or anything but the file itself.
  std::error_code ec;
  // Errors from this clean-up land in ec and are dropped; the caller is told about the write that
  // failed.
  if (std::filesystem::is_regular_file(file, ec)) std::filesystem::remove(file, ec);
  return fail(file.string() + ": cannot write PNG (" + std::strerror(error) + ")");
}

// ---- Texture ----

Texture::Texture() : id_(detail::newGpuId()) {}

Texture::Texture(Image image) : Texture() { setImage(std::move(image)); }

Texture::~Texture() { detail::releaseGpu(detail::GpuKind::texture, id_); }

void Texture::setImage(Image image) {
  assert(image.rgba.size() == size_t(image.width) * size_t(image.height) * 4 && "image pixels do not match its size");
  image_ = std::move(image);
  // Sizes come from image_, since the pixels of the parameter have been moved away.
  width_ = image_.width;
  height_ = image_.height;
  ++revision_;
}

RenderTexture::RenderTexture(int width, int height) { resize(width, height); }

// Only the size is kept on this side; there are no pixels to reallocate. The revision goes up even
// if the size is the same as before.
void RenderTexture::resize(int width, int height) {
  assert(width > 0 && height > 0 && "render texture size must be positive");
  width_ = width;
  height_ = height;
  ++revision_;
}

Result<std::shared_ptr<Texture>> loadTextureFile(const std::filesystem::path& file, std::string_view resourcePath) {
  auto img = readPng(file);
  if (!img) return fail(img.error());
  auto tex = std::make_shared<Texture>(std::move(img).value());
  tex->path = std::string(resourcePath);
  // The name is the part after the last slash: "ui/star" gives "star". Without a slash, npos + 1
  // wraps to 0 and the whole path is taken. An empty path falls back to the file's stem.
  tex->name = tex->path.substr(tex->path.find_last_of('/') + 1);
  if (tex->name.empty()) tex->name = file.stem().string();
  return tex;
}

namespace {

Result<std::shared_ptr<Asset>> loadRenderTexture(const std::filesystem::path& file, std::string_view resourcePath) {
  std::string display = resourcePath.empty() ? file.string() : std::string(resourcePath) + ".json";
  auto j = readJsonFile(file, display);
  if (!j) return fail(j.error());
  const auto& doc = j->value;
  if (!doc.is_object() || !doc.contains("kind") || doc["kind"] != "renderTexture") {
    return fail("not a render texture: " + display);
  }
  // A missing width or height stays at 256; a present but wrong one is an error.
  int side[2] = {256, 256};
  const char* names[2] = {"width", "height"};
  for (int i = 0; i < 2; ++i) {
    if (!doc.contains(names[i])) continue;
    const auto& v = doc[names[i]];
    // The type is checked first, so text or a fraction is refused before get() is tried. The range
    // is tested in 64 bits, because 4294967297 cut to 32 bits would pass as 1.
    if (!v.is_number_integer() || v.get<int64_t>() < 1 || v.get<int64_t>() > kMaxSide) {
      return fail(fileAndLine(display, lineOfPointer(j->text, std::string("/") + names[i])) + ": field '" + names[i] +
                  "': expected a whole number of pixels in 1.." + std::to_string(kMaxSide));
    }
    side[i] = v.get<int>();
  }
  auto rt = std::make_shared<RenderTexture>(side[0], side[1]);
  rt->path = std::string(resourcePath);
  rt->name = rt->path.substr(rt->path.find_last_of('/') + 1);
  return std::shared_ptr<Asset>(rt);
}

}  // namespace

AssetLoader renderTextureLoader() { return {"renderTexture", {".json"}, loadRenderTexture}; }

}  // namespace engine
