/*
 * Turns triangles and boxes into Detour tile data, one square tile at a time. BuildConfig::from
 * converts the settings to cell units, makeGeometry sorts the input into the tiles it touches,
 * buildTileMesh runs the Recast stages on one tile, and bakeTile adds links and packs the result
 * for Detour. runTileWork drives the last two on several threads. The polygon mesh is kept apart
 * from the baked data, so a tile whose links alone changed can be baked again without repeating
 * the Recast stages.
 */
#include "platform/nav/nav_build.h"

#include <DetourAlloc.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <future>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

namespace engine::nav {

static_assert(sizeof(dtPolyRef) == 4, "the navigation code assumes Detour's 32-bit polygon references");

// Rounds against the agent, so that the cell grid never grants more room than the settings do.
// With cells 0.3 wide and 0.25 high, height 1.8 becomes 8 cells, climb 0.4 becomes 1 and radius
// 0.5 becomes 2, which makes the border 5 cells. Both cell sizes must be above zero, since they
// are divisors.
BuildConfig BuildConfig::from(const NavMeshBuildSettings& s) {
  BuildConfig c;
  c.cs = s.cellSize;
  c.ch = s.cellHeight;
  c.tileCells = s.tileCells;
  c.walkableHeight = int(std::ceil(s.agentHeight / s.cellHeight));
  c.walkableClimb = int(std::floor(s.agentMaxClimb / s.cellHeight));
  c.walkableRadius = int(std::ceil(s.agentRadius / s.cellSize));
  // The border lets a tile see the walls just outside it, so erosion and
  // region edges match along tile seams.
  c.borderCells = c.walkableRadius + 3;
  c.tileWorld = float(s.tileCells) * s.cellSize;
  c.slopeCos = std::cos(s.agentMaxSlope * 3.14159265f / 180.0f);
  c.agentHeight = s.agentHeight;
  c.agentRadius = s.agentRadius;
  c.agentClimb = s.agentMaxClimb;
  c.linkRadius = s.linkSnapRadius;
  return c;
}

// Rounds down rather than towards zero, so that coordinates just below 0 fall in tile -1 and not
// in tile 0.
int BuildConfig::tileOf(float v) const { return int(std::floor(v / tileWorld)); }

// Frees the buffer held so far, then takes over the other one and empties its source, so each
// buffer has one owner and is freed once. The memory must come from Detour's allocator, because
// dtFree releases it.
TileData& TileData::operator=(TileData&& o) noexcept {
  if (this != &o) {
    if (data_) dtFree(data_);
    data_ = o.data_;
    size_ = o.size_;
    o.data_ = nullptr;
    o.size_ = 0;
  }
  return *this;
}

TileData::~TileData() {
  if (data_) dtFree(data_);
}

std::shared_ptr<const Geometry> makeGeometry(std::span<const NavTriangle> triangles, std::span<const NavBox> boxes,
                                             const BuildConfig& c) {
  auto g = std::make_shared<Geometry>();
  g->verts.reserve(triangles.size() * 9);
  g->areas.reserve(triangles.size());
  const float border = float(c.borderCells) * c.cs;
  // Registers an item with every tile whose bordered square its bounds touch. With 10 m tiles and
  // a 1 m border, an item spanning x 9.5 to 9.8 goes to tiles 0 and 1, because 9.8 + 1 reaches
  // past 10. Without the border, neighbouring tiles would disagree about walls at their seam.
  auto bucket = [&](float minX, float maxX, float minZ, float maxZ, auto add) {
    for (int x = c.tileOf(minX - border); x <= c.tileOf(maxX + border); ++x) {
      for (int z = c.tileOf(minZ - border); z <= c.tileOf(maxZ + border); ++z) add(g->tiles[tileKey(x, z)]);
    }
  };
  for (const NavTriangle& t : triangles) {
    Vector3 n = glm::cross(t.b - t.a, t.c - t.a);
    const float len = glm::length(n);
    if (!(len > 1e-12f)) continue;  // degenerate (or NaN): nothing to rasterise
    n /= len;
    // Triangles are walkable from either side, so the winding does not matter.
    unsigned char area = recastArea(t.area);
    // The normal's y is the cosine of the slope: at a 45 degree limit (0.707) a 60 degree face has
    // 0.5 and gets area 0. It is still stored, because it has to act as an obstacle.
    if (std::abs(n.y) < c.slopeCos) area = 0;
    // Taken before the pushes, so it names this triangle in areas, and its nine floats begin at
    // index * 9 in verts. Skipped triangles use up no index.
    const int index = int(g->areas.size());
    for (const Vector3& v : {t.a, t.b, t.c}) {
      g->verts.push_back(v.x);
      g->verts.push_back(v.y);
      g->verts.push_back(v.z);
    }
    g->areas.push_back(area);
    bucket(std::min({t.a.x, t.b.x, t.c.x}), std::max({t.a.x, t.b.x, t.c.x}), std::min({t.a.z, t.b.z, t.c.z}),
           std::max({t.a.z, t.b.z, t.c.z}), [&](Geometry::Refs& r) { r.triangles.push_back(index); });
  }
  for (const NavBox& b : boxes) {
    // Written as a negated test so that NaN extents are skipped too, along with flat or inverted
    // boxes.
    if (!(b.halfExtents.x > 0 && b.halfExtents.y > 0 && b.halfExtents.z > 0)) continue;
    SolidBox box;
    // The columns of this matrix are the box's axes in world space. The quaternion is normalised
    // first because the code below relies on unit axes.
    const glm::mat3 r = glm::mat3_cast(glm::normalize(b.rotation));
    for (int i = 0; i < 3; ++i) {
      box.center[i] = b.center[i];
      box.half[i] = b.halfExtents[i];
      for (int k = 0; k < 3; ++k) box.axes[i][k] = r[i][k];
    }
    for (int k = 0; k < 3; ++k) {
      // Half the size of the upright bounds along world axis k, summed from the three tilted axes.
      // A box with half extents 1 yawed by 45 degrees reaches 0.707 + 0.707 = 1.414 along x and z.
      const float reach = std::abs(r[0][k]) * box.half[0] + std::abs(r[1][k]) * box.half[1] + std::abs(r[2][k]) * box.half[2];
      box.bmin[k] = box.center[k] - reach;
      box.bmax[k] = box.center[k] + reach;
    }
    // The top is walkable when the box's up axis is within the slope limit.
    box.area = std::abs(r[1][1]) >= c.slopeCos ? recastArea(b.area) : 0;
    // Only the requested area makes a box blocking. A box that is merely too steep gets area 0,
    // but its footprint is not cleared later.
    box.blocks = b.area == kNotWalkableArea;
    const int index = int(g->boxes.size());
    g->boxes.push_back(box);
    bucket(box.bmin[0], box.bmax[0], box.bmin[2], box.bmax[2], [&](Geometry::Refs& refs) { refs.boxes.push_back(index); });
  }
  return g;
}

namespace {

// Where the vertical line through (x, z) runs inside the box, as heights.
bool columnThrough(const SolidBox& b, float x, float z, float& y0, float& y1) {
  // Starts the line at world height 0, so the distances found along it are world heights. An
  // upright box centred at y 5 with half height 1 has origin -5 and slope 1, giving 4 to 6. The
  // three axes are orthonormal, so at least one slope is well away from zero and a successful
  // result is finite.
  const float p[3] = {x - b.center[0], -b.center[1], z - b.center[2]};
  float tmin = -FLT_MAX, tmax = FLT_MAX;
  for (int i = 0; i < 3; ++i) {
    const float* a = b.axes[i];
    const float origin = a[0] * p[0] + a[1] * p[1] + a[2] * p[2];  // along this axis at height 0
    const float slope = a[1];                                        // change per metre of height
    // The line runs parallel to this pair of faces, so it is either between them at every height
    // or at none.
    if (std::abs(slope) < 1e-6f) {
      if (std::abs(origin) > b.half[i]) return false;
      continue;
    }
    float t0 = (-b.half[i] - origin) / slope, t1 = (b.half[i] - origin) / slope;
    // An axis pointing downwards meets its two faces in the opposite order.
    if (t0 > t1) std::swap(t0, t1);
    tmin = std::max(tmin, t0);
    tmax = std::min(tmax, t1);
    if (tmin > tmax) return false;
  }
  y0 = tmin;
  y1 = tmax;
  return true;
}

// Adds the box as solid spans, one for each cell column whose centre line passes through it, so
// its inside is filled and not just its surface. The cell ranges are clipped to the heightfield,
// since a box may reach far beyond this tile. In rcHeightfield, height counts cells along z, not
// up.
void fillBox(rcContext& ctx, rcHeightfield& hf, const SolidBox& b, int climb) {
  const float ich = 1.0f / hf.ch;
  const int x0 = std::max(0, int(std::floor((b.bmin[0] - hf.bmin[0]) / hf.cs)));
  const int x1 = std::min(hf.width - 1, int(std::floor((b.bmax[0] - hf.bmin[0]) / hf.cs)));
  const int z0 = std::max(0, int(std::floor((b.bmin[2] - hf.bmin[2]) / hf.cs)));
  const int z1 = std::min(hf.height - 1, int(std::floor((b.bmax[2] - hf.bmin[2]) / hf.cs)));
  const int maxHeight = RC_SPAN_MAX_HEIGHT;
  for (int z = z0; z <= z1; ++z) {
    for (int x = x0; x <= x1; ++x) {
      float y0, y1;
      const float cx = hf.bmin[0] + (float(x) + 0.5f) * hf.cs, cz = hf.bmin[2] + (float(z) + 0.5f) * hf.cs;
      if (!columnThrough(b, cx, cz, y0, y1)) continue;
      const int smin = std::clamp(int(std::floor((y0 - hf.bmin[1]) * ich)), 0, maxHeight);
      const int smax = std::clamp(int(std::ceil((y1 - hf.bmin[1]) * ich)), smin + 1, maxHeight);
      if (smin >= maxHeight) continue;
      rcAddSpan(&ctx, hf, x, z, static_cast<unsigned short>(smin), static_cast<unsigned short>(smax), b.area, climb);
    }
  }
}

// Recast favours walkable over blocked where spans meet within a step, so a
// low not-walkable box would be walked over. Its footprint (the convex hull of
// its corners seen from above) is cleared from the compact heightfield instead.
void clearFootprint(rcContext& ctx, rcCompactHeightfield& chf, const SolidBox& b, float climb) {
  std::vector<Vector2> pts;
  for (int i = 0; i < 8; ++i) {
    float p[3] = {b.center[0], b.center[1], b.center[2]};
    for (int a = 0; a < 3; ++a) {
      // Bit a of i picks the side on axis a, so 0 to 7 covers the eight corners: i = 5 is plus,
      // minus, plus.
      const float s = (i >> a) & 1 ? b.half[a] : -b.half[a];
      for (int k = 0; k < 3; ++k) p[k] += b.axes[a][k] * s;
    }
    pts.emplace_back(p[0], p[2]);
  }
  // The hull walk below needs the points ordered by x, then by z, which is held in y here. It
  // builds one chain going forwards and one going back, and its <= 0 tests drop the coinciding
  // corners of an upright box.
  std::sort(pts.begin(), pts.end(), [](Vector2 a, Vector2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  auto cross = [](Vector2 o, Vector2 a, Vector2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
  std::vector<Vector2> hull(16);
  size_t k = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
    hull[k++] = pts[i];
  }
  // The limit, set one past the end of the first chain, keeps the second chain from removing its
  // points.
  for (size_t i = pts.size() - 1, lower = k + 1; i > 0; --i) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], pts[i - 1]) <= 0) --k;
    hull[k++] = pts[i - 1];
  }
  if (k < 4) return;  // the last point repeats the first
  std::vector<float> verts;
  for (size_t i = 0; i + 1 < k; ++i) verts.insert(verts.end(), {hull[i].x, b.bmin[1], hull[i].y});
  // The height band is widened by the climb on both sides, so that floor within a step of the box
  // is cleared too: a box from 0 to 0.3 with climb 0.25 clears -0.25 to 0.55.
  rcMarkConvexPolyArea(&ctx, verts.data(), int(k - 1), b.bmin[1] - climb, b.bmax[1] + climb, RC_NULL_AREA, chf);
}

// Wraps a Recast free function as a stateless deleter, so each early return in buildTileMesh
// releases whatever was allocated up to then.
template <class T, void (*Free)(T*)>
struct RcFree {
  void operator()(T* p) const { Free(p); }
};
using Heightfield = std::unique_ptr<rcHeightfield, RcFree<rcHeightfield, rcFreeHeightField>>;
using Compact = std::unique_ptr<rcCompactHeightfield, RcFree<rcCompactHeightfield, rcFreeCompactHeightfield>>;
using Contours = std::unique_ptr<rcContourSet, RcFree<rcContourSet, rcFreeContourSet>>;
using PolyMesh = std::unique_ptr<rcPolyMesh, RcFree<rcPolyMesh, rcFreePolyMesh>>;
using Detail = std::unique_ptr<rcPolyMeshDetail, RcFree<rcPolyMeshDetail, rcFreePolyMeshDetail>>;

std::string tileName(int tx, int tz) { return "navigation tile " + std::to_string(tx) + "," + std::to_string(tz); }

}  // namespace

// Builds the polygon mesh of one tile from all geometry sets. A null result with error untouched
// means the tile has nothing to walk on, which is normal; a null result with error set means a
// stage failed. The error string is not cleared here, so callers must pass an empty one to tell
// the two apart.
std::shared_ptr<const TileMesh> buildTileMesh(const BuildConfig& c, int tx, int tz,
                                              std::span<const Geometry* const> geometry, std::string& error) {
  const TileKey key = tileKey(tx, tz);
  std::vector<float> verts;
  std::vector<unsigned char> areas;
  std::vector<const SolidBox*> boxes;
  float ymin = FLT_MAX, ymax = -FLT_MAX;
  bool walkable = false;
  for (const Geometry* g : geometry) {
    auto it = g->tiles.find(key);
    if (it == g->tiles.end()) continue;
    for (int t : it->second.triangles) {
      const float* v = &g->verts[size_t(t) * 9];
      verts.insert(verts.end(), v, v + 9);
      areas.push_back(g->areas[size_t(t)]);
      // Unwalkable pieces are gathered as well, as obstacles, but a tile needs at least one
      // walkable piece to be worth building.
      walkable = walkable || g->areas[size_t(t)] != 0;
      for (int k = 0; k < 3; ++k) {
        ymin = std::min(ymin, v[k * 3 + 1]);
        ymax = std::max(ymax, v[k * 3 + 1]);
      }
    }
    for (int b : it->second.boxes) {
      const SolidBox& box = g->boxes[size_t(b)];
      boxes.push_back(&box);
      walkable = walkable || box.area != 0;
      ymin = std::min(ymin, box.bmin[1]);
      ymax = std::max(ymax, box.bmax[1]);
    }
  }
  if (!walkable) return nullptr;

  // The grid covers the tile plus its border on each side: 64 tile cells with a border of 5 give
  // 74. The pad below moves the bounds out by the same amount in world units, and the two must
  // agree.
  const int size = c.tileCells + 2 * c.borderCells;
  const float pad = float(c.borderCells) * c.cs;
  const float bmin[3] = {float(tx) * c.tileWorld - pad, ymin, float(tz) * c.tileWorld - pad};
  const float bmax[3] = {float(tx + 1) * c.tileWorld + pad, ymax + c.ch * float(c.walkableHeight),
                         float(tz + 1) * c.tileWorld + pad};

  rcContext ctx(false);
  Heightfield solid(rcAllocHeightfield());
  if (!solid || !rcCreateHeightfield(&ctx, *solid, size, size, bmin, bmax, c.cs, c.ch)) {
    error = tileName(tx, tz) + ": out of memory for the heightfield";
    return nullptr;
  }
  if (!areas.empty() &&
      !rcRasterizeTriangles(&ctx, verts.data(), areas.data(), int(areas.size()), *solid, c.walkableClimb)) {
    error = tileName(tx, tz) + ": rasterising failed";
    return nullptr;
  }
  for (const SolidBox* b : boxes) fillBox(ctx, *solid, *b, c.walkableClimb);
  // The order matters: the first filter can make low obstacles walkable again, and would undo the
  // ledge filter if it ran after it.
  rcFilterLowHangingWalkableObstacles(&ctx, c.walkableClimb, *solid);
  rcFilterLedgeSpans(&ctx, c.walkableHeight, c.walkableClimb, *solid);
  rcFilterWalkableLowHeightSpans(&ctx, c.walkableHeight, *solid);

  Compact chf(rcAllocCompactHeightfield());
  if (!chf || !rcBuildCompactHeightfield(&ctx, c.walkableHeight, c.walkableClimb, *solid, *chf)) {
    error = tileName(tx, tz) + ": compacting the heightfield failed";
    return nullptr;
  }
  solid.reset();
  // Must come before erosion, so that the agent's radius is also kept clear around the blocking
  // boxes.
  for (const SolidBox* b : boxes) {
    if (b->blocks) clearFootprint(ctx, *chf, *b, float(c.walkableClimb) * c.ch);
  }
  if (c.walkableRadius > 0 && !rcErodeWalkableArea(&ctx, c.walkableRadius, *chf)) {
    error = tileName(tx, tz) + ": eroding the walkable area failed";
    return nullptr;
  }
  // Both are counted in cells: isolated regions under 64 cells are dropped, and those under 400
  // are merged into neighbours where possible.
  const int minRegionArea = 8 * 8, mergeRegionArea = 20 * 20;
  // The region step reads the distance field, so that has to be built first.
  if (!rcBuildDistanceField(&ctx, *chf) ||
      !rcBuildRegions(&ctx, *chf, c.borderCells, minRegionArea, mergeRegionArea)) {
    error = tileName(tx, tz) + ": building regions failed";
    return nullptr;
  }
  Contours cset(rcAllocContourSet());
  const float maxError = 1.3f;
  // Edge length is given to Recast in cells: 12 m at a cell size of 0.25 is 48.
  const int maxEdgeLen = int(12.0f / c.cs);
  if (!cset || !rcBuildContours(&ctx, *chf, maxError, maxEdgeLen, *cset)) {
    error = tileName(tx, tz) + ": tracing contours failed";
    return nullptr;
  }
  if (cset->nconts == 0) return nullptr;
  PolyMesh pmesh(rcAllocPolyMesh());
  const int nvp = DT_VERTS_PER_POLYGON;
  if (!pmesh || !rcBuildPolyMesh(&ctx, *cset, nvp, *pmesh)) {
    error = tileName(tx, tz) + ": building polygons failed";
    return nullptr;
  }
  if (pmesh->npolys == 0) return nullptr;
  if (pmesh->npolys > kMaxPolysPerTile) {
    error = tileName(tx, tz) + " has " + std::to_string(pmesh->npolys) + " polygons; at most " +
            std::to_string(kMaxPolysPerTile) + " fit, use smaller tiles";
    return nullptr;
  }
  Detail dmesh(rcAllocPolyMeshDetail());
  if (!dmesh || !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, 6.0f * c.cs, 1.0f * c.ch, *dmesh)) {
    error = tileName(tx, tz) + ": building the detail mesh failed";
    return nullptr;
  }

  // Copies everything out of the Recast objects, which are freed on return, so the result owns its
  // data and can be baked repeatedly.
  auto out = std::make_shared<TileMesh>();
  out->nverts = pmesh->nverts;
  out->npolys = pmesh->npolys;
  out->nvp = pmesh->nvp;
  out->verts.assign(pmesh->verts, pmesh->verts + size_t(pmesh->nverts) * 3);
  // Each polygon takes 2 * nvp entries: its vertex indices, then its neighbour data.
  out->polys.assign(pmesh->polys, pmesh->polys + size_t(pmesh->npolys) * 2 * size_t(pmesh->nvp));
  out->areas.assign(pmesh->areas, pmesh->areas + pmesh->npolys);
  out->flags.resize(size_t(pmesh->npolys));
  for (int i = 0; i < pmesh->npolys; ++i) {
    const unsigned char a = pmesh->areas[i];
    // Area 0 is Recast's unwalkable value, so navigation areas are stored one higher: stored area
    // 1 takes the flags of area 0. Values out of range get no flags.
    out->flags[size_t(i)] = a > 0 && a <= kMaxNavAreas ? areaFlags(a - 1) : 0;
  }
  out->detailMeshes.assign(dmesh->meshes, dmesh->meshes + size_t(dmesh->nmeshes) * 4);
  out->detailVerts.assign(dmesh->verts, dmesh->verts + size_t(dmesh->nverts) * 3);
  out->detailTris.assign(dmesh->tris, dmesh->tris + size_t(dmesh->ntris) * 4);
  out->ndetailVerts = dmesh->nverts;
  out->ndetailTris = dmesh->ntris;
  std::copy(pmesh->bmin, pmesh->bmin + 3, out->bmin);
  std::copy(pmesh->bmax, pmesh->bmax + 3, out->bmax);
  return out;
}

// Packs a mesh and its links into one Detour buffer owned by the returned TileData. The mesh is
// only read. On failure error is set and the result is empty.
TileData bakeTile(const BuildConfig& c, int tx, int tz, const TileMesh& mesh, std::span<const LinkBake> links,
                  std::string& error) {
  std::vector<float> conVerts, conRad;
  std::vector<unsigned short> conFlags;
  std::vector<unsigned char> conAreas, conDir;
  std::vector<unsigned int> conIds;
  // The arrays run in parallel, so each link must add one entry to every one of them, and six
  // floats to conVerts: start, then end. They have to outlive the dtCreateNavMeshData call,
  // because p only points into them.
  for (const LinkBake& l : links) {
    conVerts.insert(conVerts.end(), l.start, l.start + 3);
    conVerts.insert(conVerts.end(), l.end, l.end + 3);
    conRad.push_back(c.linkRadius);
    conFlags.push_back(l.flags);
    conAreas.push_back(l.area);
    conDir.push_back(l.bidirectional ? DT_OFFMESH_CON_BIDIR : 0);
    conIds.push_back(l.userId);
  }
  dtNavMeshCreateParams p{};
  p.verts = mesh.verts.data();
  p.vertCount = mesh.nverts;
  p.polys = mesh.polys.data();
  p.polyAreas = mesh.areas.data();
  p.polyFlags = mesh.flags.data();
  p.polyCount = mesh.npolys;
  p.nvp = mesh.nvp;
  p.detailMeshes = mesh.detailMeshes.data();
  p.detailVerts = mesh.detailVerts.data();
  p.detailVertsCount = mesh.ndetailVerts;
  p.detailTris = mesh.detailTris.data();
  p.detailTriCount = mesh.ndetailTris;
  p.offMeshConVerts = conVerts.data();
  p.offMeshConRad = conRad.data();
  p.offMeshConFlags = conFlags.data();
  p.offMeshConAreas = conAreas.data();
  p.offMeshConDir = conDir.data();
  p.offMeshConUserID = conIds.data();
  p.offMeshConCount = int(links.size());
  p.tileX = tx;
  // Detour's second tile coordinate runs along world z.
  p.tileY = tz;
  p.tileLayer = 0;
  std::copy(mesh.bmin, mesh.bmin + 3, p.bmin);
  std::copy(mesh.bmax, mesh.bmax + 3, p.bmax);
  // Agent sizes go in as world units here, not as the cell counts used by the Recast stages.
  p.walkableHeight = c.agentHeight;
  p.walkableRadius = c.agentRadius;
  p.walkableClimb = c.agentClimb;
  p.cs = c.cs;
  p.ch = c.ch;
  p.buildBvTree = true;
  unsigned char* data = nullptr;
  int size = 0;
  if (!dtCreateNavMeshData(&p, &data, &size)) {
    error = tileName(tx, tz) + ": Detour rejected the tile data";
    return {};
  }
  return TileData(data, size);
}

// Runs the jobs on up to the given number of threads, the calling one included, and returns one
// output per job in the same order. After a cancel, tiles in progress are finished and the rest
// keep default outputs with no mesh or data.
std::vector<TileOutput> runTileWork(const BuildConfig& c, std::vector<TileWork> work, int threads,
                                    const std::atomic<bool>& cancel) {
  std::vector<TileOutput> out(work.size());
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (;;) {
      // Each index is handed out once, so no two threads touch the same job or output slot, and no
      // lock is needed. The output vector has its full size beforehand and never moves.
      const size_t i = next.fetch_add(1);
      if (i >= work.size() || cancel.load(std::memory_order_relaxed)) return;
      TileWork& w = work[i];
      TileOutput& o = out[i];
      o.key = w.key;
      o.meshGen = w.meshGen;
      o.linkGen = w.linkGen;
      o.rebuild = w.rebuild;
      const int tx = tileKeyX(w.key), tz = tileKeyZ(w.key);
      if (w.rebuild) {
        std::vector<const Geometry*> geometry;
        for (const auto& g : w.geometry) geometry.push_back(g.get());
        o.mesh = buildTileMesh(c, tx, tz, geometry, o.error);
      } else {
        o.mesh = w.mesh;
      }
      // Without a mesh the data stays empty, and o.error tells a failed build from an empty tile.
      if (o.mesh) o.data = bakeTile(c, tx, tz, *o.mesh, w.links, o.error);
    }
  };
  // Eight threads and three jobs give 3, meaning two helpers plus the caller. The lower bound of 1
  // covers an empty list or a thread count of zero.
  const int n = std::max(1, std::min(threads, int(work.size())));
  std::vector<std::future<void>> helpers;
  for (int k = 1; k < n; ++k) helpers.push_back(std::async(std::launch::async, worker));
  worker();
  // Waits for the helpers and rethrows what one of them threw. If the caller's own worker throws
  // first, the futures' destructors still wait, before the state the helpers use goes away.
  for (auto& h : helpers) h.get();
  return out;
}

}  // namespace engine::nav
