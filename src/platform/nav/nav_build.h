#pragma once
// The Recast side of the navigation mesh: walkable triangles in, Detour tile
// data out. Everything here runs on worker threads and touches no engine object.
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/nav/navigation.h"

namespace engine::nav {

using TileKey = int64_t;
inline TileKey tileKey(int x, int z) { return (int64_t(x) << 32) | int64_t(uint32_t(z)); }
inline int tileKeyX(TileKey k) { return int(k >> 32); }
inline int tileKeyZ(TileKey k) { return int(int32_t(uint32_t(uint64_t(k) & 0xffffffffu))); }

// Detour's polygon references are 32 bits here: tile and polygon indices share
// 22 of them, the rest is the salt that tells a rebuilt tile from its old self.
inline constexpr int kMaxTiles = 4096;
inline constexpr int kMaxPolysPerTile = 1024;

// Recast area ids: 0 blocks; our area a is a + 1. Detour areas from
// kLinkCostAreaBase up carry the cost classes of links with a cost of their own.
inline constexpr unsigned char kLinkCostAreaBase = 32;
inline constexpr int kLinkCostClasses = 32;
inline unsigned char recastArea(int area) {
  return area == kNotWalkableArea ? 0 : static_cast<unsigned char>(area + 1);
}
inline unsigned short areaFlags(int area) { return static_cast<unsigned short>(1u << area); }

struct BuildConfig {
  float cs = 0, ch = 0;
  int tileCells = 0, borderCells = 0;
  float tileWorld = 0;  // metres along a tile's side
  int walkableHeight = 0, walkableClimb = 0, walkableRadius = 0;  // voxels
  float slopeCos = 0;
  float agentHeight = 0, agentRadius = 0, agentClimb = 0;  // metres
  float linkRadius = 0;

  static BuildConfig from(const NavMeshBuildSettings& s);
  int tileOf(float v) const;
};

// A box filled column by column into the heightfield.
struct SolidBox {
  float center[3] = {};
  float axes[3][3] = {};  // the box's local x, y, z in world space
  float half[3] = {};
  float bmin[3] = {}, bmax[3] = {};  // world bounds
  unsigned char area = 0;            // Recast area of its top
  bool blocks = false;               // not walkable: its footprint is cleared after rasterising
};

// One set of geometry (a scene, or a set given to build()), indexed by tile.
struct Geometry {
  std::vector<float> verts;          // nine floats per triangle, world space
  std::vector<unsigned char> areas;  // Recast area per triangle
  std::vector<SolidBox> boxes;
  struct Refs {
    std::vector<int> triangles, boxes;
  };
  std::unordered_map<TileKey, Refs> tiles;  // what touches each tile, border included
};
std::shared_ptr<const Geometry> makeGeometry(std::span<const NavTriangle> triangles, std::span<const NavBox> boxes,
                                             const BuildConfig& c);

// A tile's Recast output, kept so its links can be baked again without a rebuild.
struct TileMesh {
  std::vector<unsigned short> verts, polys, flags;
  std::vector<unsigned char> areas;
  int nverts = 0, npolys = 0, nvp = 0;
  std::vector<unsigned int> detailMeshes;
  std::vector<float> detailVerts;
  std::vector<unsigned char> detailTris;
  int ndetailVerts = 0, ndetailTris = 0;
  float bmin[3] = {}, bmax[3] = {};
};

struct LinkBake {
  float start[3] = {}, end[3] = {};
  unsigned short flags = 0;
  unsigned char area = 0;  // Detour area
  bool bidirectional = true;
  unsigned int userId = 0;
};

// Detour tile data, freed unless handed to the mesh.
class TileData {
 public:
  TileData() = default;
  TileData(unsigned char* data, int size) : data_(data), size_(size) {}
  TileData(TileData&& o) noexcept : data_(o.data_), size_(o.size_) { o.data_ = nullptr; o.size_ = 0; }
  TileData& operator=(TileData&& o) noexcept;
  TileData(const TileData&) = delete;
  TileData& operator=(const TileData&) = delete;
  ~TileData();
  unsigned char* data() const { return data_; }
  int size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }
  unsigned char* release() {
    unsigned char* d = data_;
    data_ = nullptr;
    size_ = 0;
    return d;
  }

 private:
  unsigned char* data_ = nullptr;
  int size_ = 0;
};

// Null when nothing walkable is left in the tile.
std::shared_ptr<const TileMesh> buildTileMesh(const BuildConfig& c, int tx, int tz,
                                              std::span<const Geometry* const> geometry, std::string& error);
TileData bakeTile(const BuildConfig& c, int tx, int tz, const TileMesh& mesh, std::span<const LinkBake> links,
                  std::string& error);

// A tile to rebuild from geometry, or (rebuild false) to bake again from its mesh.
struct TileWork {
  TileKey key = 0;
  uint64_t meshGen = 0, linkGen = 0;
  bool rebuild = true;
  std::vector<std::shared_ptr<const Geometry>> geometry;
  std::shared_ptr<const TileMesh> mesh;
  std::vector<LinkBake> links;
};

struct TileOutput {
  TileKey key = 0;
  uint64_t meshGen = 0, linkGen = 0;
  bool rebuild = true;
  std::shared_ptr<const TileMesh> mesh;
  TileData data;  // empty: the tile has nothing walkable
  std::string error;
};

// Runs the work on up to `threads` threads (the calling one included).
std::vector<TileOutput> runTileWork(const BuildConfig& c, std::vector<TileWork> work, int threads,
                                    const std::atomic<bool>& cancel);

}  // namespace engine::nav
