/*
 * Keeps a tiled Detour mesh in step with scene geometry and links, and answers path, sample and
 * ray queries on it. A geometry change finds the touched tiles and launch() builds them on a
 * background thread; integrate() later swaps the results into the live mesh. Generation numbers on
 * the tiles decide whether a finished result is still wanted. Links take the same road, but their
 * ends are snapped to the mesh first, so a swapped tile may call for another link bake. Code that
 * changes geometry, costs or tiles calls settle() before it does so.
 */
#include "platform/nav/navigation.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <chrono>
#include <thread>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sched.h>
#endif

#include "platform/core/log.h"
#include "platform/nav/nav_internal.h"
#include "platform/nav/nav_testing.h"

namespace engine {

namespace {

constexpr int kPathPolys = 4096;    // longest corridor a search returns
// Corners one straight path can hold; straightLength closes a longer one with a single straight
// piece to its end.
constexpr int kStraightCorners = 256;
constexpr int kQueryNodes = 8192;   // search nodes; longer searches end partial

// The cores this process may run on: more threads than that only take turns.
int usableCores() {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the cores in the process's affinity mask: bound to 2 cores of a 16-core machine, this
  // gives 2. If the call fails, the general count below is used.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return CPU_COUNT(&set);
#endif
  // The standard lets this be 0 when the count is unknown. Both callers subtract one and clamp, so
  // 0 ends as no path threads or one build thread.
  return int(std::thread::hardware_concurrency());
}

using nav::copy3;
using nav::toArray;
using nav::toVector;

}  // namespace

// ---- NavMeshPath ----

void NavMeshPath::clear() {
  corners.clear();
  status = NavMeshPathStatus::invalid;
  polys_.clear();
  meshVersion_ = 0;
}

float NavMeshPath::length() const {
  float sum = 0;
  // Starts at the second corner, so a path with no corners or just one has length 0.
  for (size_t i = 1; i < corners.size(); ++i) sum += glm::distance(corners[i - 1], corners[i]);
  return sum;
}

// ---- Impl: set-up ----

NavigationWorld::Impl::Impl(NavMeshBuildSettings build, CrowdSettings crowd)
    : buildSettings(build), crowdSettings(crowd) {
  assert(build.cellSize > 0 && build.cellHeight > 0 && build.tileCells >= 16 &&
         "NavMeshBuildSettings: cellSize and cellHeight must be positive and tileCells at least 16");
  assert(build.agentRadius >= 0 && build.agentHeight > 0 && build.agentMaxSlope > 0 && build.agentMaxSlope < 90 &&
         "NavMeshBuildSettings: agent height > 0, radius >= 0, slope in (0, 90) degrees");
  assert(crowd.maxAgentRadius > 0 && crowd.initialCapacity > 0 && "CrowdSettings: positive capacity and radius");
  assert(crowd.regionSize > 0 && "CrowdSettings: regions need a positive size");
  // These three are pulled into range instead of asserted: a farUpdateInterval of 20 becomes 8, a
  // corridorPolys of 1 becomes 2.
  crowdSettings.farUpdateInterval = std::clamp(crowd.farUpdateInterval, 1, 8);
  crowdSettings.corridorPolys = std::clamp(crowd.corridorPolys, 2, 255);
  crowdSettings.pathIterationsPerFrame = std::max(1, crowd.pathIterationsPerFrame);
  cfg = nav::BuildConfig::from(build);

  mesh = dtAllocNavMesh();
  // The braces zero the mesh origin as well, so tile 0,0 starts at the world's origin.
  dtNavMeshParams params{};
  params.tileWidth = cfg.tileWorld;
  params.tileHeight = cfg.tileWorld;
  params.maxTiles = nav::kMaxTiles;
  params.maxPolys = nav::kMaxPolysPerTile;
  [[maybe_unused]] const dtStatus meshStatus = mesh->init(&params);
  assert(dtStatusSucceed(meshStatus) && "the navigation mesh could not be set up");
  query = dtAllocNavMeshQuery();
  [[maybe_unused]] const dtStatus queryStatus = query->init(mesh, kQueryNodes);
  assert(dtStatusSucceed(queryStatus) && "the navigation query could not be set up");

  // Must come before the first filterFor call below, because a filter copies these costs when it
  // is made.
  areaCosts.fill(1.0f);
  const int far = crowdSettings.farUpdateInterval;
  farLayers = far * nav::kFarCrowdsPerTurn;
  for (int i = 0; i < farLayers; ++i) {
    auto layer = std::make_unique<nav::CrowdLayer>();
    // The initial capacity is shared out among the far crowds, but none starts below 16: with 8
    // layers, 256 gives 32 each, while 64 would give 8 and is raised to 16.
    [[maybe_unused]] const bool ok =
        layer->init(mesh, std::max(16, crowdSettings.initialCapacity / farLayers), crowdSettings.maxAgentRadius);
    assert(ok && "the crowd could not be set up");
    layers.push_back(std::move(layer));
  }
  farDt.assign(size_t(far), 0.0f);
  layerStepDt.assign(layers.size(), -1.0f);
  // Slot 0 is set aside for the all-areas mask; areaCostsChanged refreshes it even when it has no
  // users.
  filterSlots[0].mask = kAllAreas;
  for (auto& layer : layers) layer->setFilter(0, filterFor(kAllAreas));
  pathBuffer.resize(kPathPolys);
  int pathThreads = crowdSettings.pathThreads;
  // A negative setting means choose by core count, leaving one core for the caller: 4 cores give 3
  // threads and 1 core gives 0, in which case no workers are made at all.
  if (pathThreads < 0) pathThreads = std::clamp(usableCores() - 1, 0, 7);
#ifdef __EMSCRIPTEN__
  // A browser's threads come from the page's fixed pool of workers; past it a
  // new one waits for the main thread, which may be waiting for the crowd step.
  pathThreads = std::min(pathThreads, 3);
#endif
  if (pathThreads > 0) pathWorkers = std::make_unique<nav::PathWorkers>(mesh, pathThreads, kQueryNodes, kPathPolys);
  // Detour writes three floats for each corner.
  straightBuffer.resize(kStraightCorners * 3);
  straightFlags.resize(kStraightCorners);
  straightRefs.resize(kStraightCorners);
}

// The order matters. Builds hold a pointer to the cancel flag, so they must end while it still
// exists. The workers and crowds were set up on the mesh and go before it, as does the query, and
// the mesh is freed last.
NavigationWorld::Impl::~Impl() {
  cancel = true;
  for (auto& j : jobs) {
    // A future whose result has been taken is no longer valid, and waiting on it would be
    // undefined.
    if (j.result.valid()) j.result.wait();
  }
  jobs.clear();
  pathWorkers.reset();  // a step still in flight ends here, unwritten: its agents may be gone
  layers.clear();
  dtFreeNavMeshQuery(query);
  dtFreeNavMesh(mesh);
}

World& NavigationWorld::Impl::currentWorld() {
  // The member is set by animate and sceneChanges; until one of them has run, the current world
  // stands in, so a scene can be built before the first frame.
  World* w = world ? world : World::current();
  assert(w && "NavigationWorld needs a world: add it with world.addModule<NavigationWorld>()");
  return *w;
}

// ---- Impl: building ----

void NavigationWorld::Impl::setGeometry(uint64_t key, NavGeometry input, bool scene, bool persistent) {
  settle();
  int badAreas = 0;
  auto check = [&](int& area) {
    // Runs before makeGeometry, which therefore gets only area numbers in range; the bad ones are
    // counted so that one message covers them all.
    if (area < 0 || area >= kMaxNavAreas) {
      area = kWalkableArea;
      ++badAreas;
    }
  };
  for (NavTriangle& t : input.triangles) check(t.area);
  for (NavBox& b : input.boxes) check(b.area);
  if (badAreas > 0) {
    log("Navigation: " + std::to_string(badAreas) + " shapes have an area outside 0.." +
        std::to_string(kMaxNavAreas - 1) + "; built as area 0");
  }
  auto g = nav::makeGeometry(input.triangles, input.boxes, cfg);
  std::unordered_set<nav::TileKey> touched;
  // The tiles of the old geometry count as touched too. If a floor moves from tile A to tile B, A
  // must be rebuilt as well, or the old floor would stay walkable there.
  if (auto it = geometry.find(key); it != geometry.end()) {
    for (const auto& [k, refs] : it->second.geometry->tiles) touched.insert(k);
  }
  for (const auto& [k, refs] : g->tiles) touched.insert(k);
  GeometrySet& set = geometry[key];
  set.geometry = std::move(g);
  set.scene = scene;
  set.persistent = persistent;
  // The key goes along as owner, so sceneReady stays false while these builds are pending.
  rebuildTiles(touched, key);
}

void NavigationWorld::Impl::removeGeometry(uint64_t key) {
  settle();
  auto it = geometry.find(key);
  // An unknown key is ignored, so removing the same geometry twice does no harm.
  if (it == geometry.end()) return;
  std::unordered_set<nav::TileKey> touched;
  for (const auto& [k, refs] : it->second.geometry->tiles) touched.insert(k);
  geometry.erase(it);
  // Owner 0 stands for nobody: the entry is already erased and has no pending count to keep.
  rebuildTiles(touched, 0);
}

void NavigationWorld::Impl::rebuildTiles(const std::unordered_set<nav::TileKey>& keys, uint64_t owner) {
  std::vector<nav::TileKey> sorted(keys.begin(), keys.end());
  // Hash sets have no fixed order; sorting makes the order of work, and of the generation numbers,
  // the same for the same keys.
  std::sort(sorted.begin(), sorted.end());
  std::vector<nav::TileWork> work;
  for (nav::TileKey key : sorted) {
    std::vector<std::shared_ptr<const nav::Geometry>> contributors;
    // A tile is built from all geometry that touches it, not just the set that changed, so two
    // scenes sharing a tile both keep their ground.
    for (const auto& [id, set] : geometry) {
      if (set.geometry->tiles.count(key)) contributors.push_back(set.geometry);
    }
    Tile& t = tiles[key];
    // A new number makes earlier builds of this tile stale: integrate drops a rebuild whose
    // meshGen differs from it.
    t.meshGen = ++generation;
    if (contributors.empty()) {
      // Nothing is left here: the tile goes now, and builds in flight for it are void.
      t.mesh.reset();
      // Relinks in flight carry the former live number and no longer match, so they cannot bring
      // the emptied tile back.
      t.liveMeshGen = t.meshGen;
      swapTile(key, t, {});
      continue;
    }
    nav::TileWork w;
    w.key = key;
    w.meshGen = t.meshGen;
    // Noted so that integrate can tell whether the links changed while the build ran.
    w.linkGen = t.linkGen;
    w.rebuild = true;
    w.geometry = std::move(contributors);
    w.links = linksIn(key);
    work.push_back(std::move(w));
  }
  std::vector<uint64_t> owners;
  if (owner) owners.push_back(owner);
  // When the tiles were merely emptied there is nothing to build, and no job is started.
  if (!work.empty()) {
    launch(std::move(work), std::move(owners));
  }
}

// Bakes the links of these tiles again on the surface they already have, which is cheaper than a
// rebuild: the work item carries the finished mesh in place of geometry.
void NavigationWorld::Impl::relinkTiles(const std::unordered_set<nav::TileKey>& keys) {
  std::vector<nav::TileKey> sorted(keys.begin(), keys.end());
  std::sort(sorted.begin(), sorted.end());
  std::vector<nav::TileWork> work;
  for (nav::TileKey key : sorted) {
    Tile& t = tiles[key];
    t.linkGen = ++generation;
    // Without a mesh yet, the rebuild in flight sees the newer links when it lands.
    if (!t.mesh) continue;
    nav::TileWork w;
    w.key = key;
    // Takes the number of the mesh now live, not of the newest build asked for. With 5 live and
    // build 9 on its way, the relink carries 5 and is used only if 5 is still live when it lands.
    w.meshGen = t.liveMeshGen;
    w.linkGen = t.linkGen;
    w.rebuild = false;
    w.mesh = t.mesh;
    w.links = linksIn(key);
    work.push_back(std::move(w));
  }
  if (!work.empty()) launch(std::move(work), {});
}

std::vector<nav::LinkBake> NavigationWorld::Impl::linksIn(nav::TileKey key) {
  std::vector<nav::LinkBake> out;
  for (auto& [id, l] : links) {
    // A link belongs to the tile that holds its snapped start, so it is baked in one tile only,
    // even when its end lies in the next.
    if (!l.baked || l.tile != key) continue;
    nav::LinkBake b;
    copy3(b.start, l.start);
    copy3(b.end, l.end);
    b.flags = nav::areaFlags(l.area);
    b.area = linkDetourArea(l.area, l.cost);
    b.bidirectional = l.bidirectional;
    // The id travels into the Detour connection, where linkConnected looks for it.
    b.userId = id;
    out.push_back(b);
  }
  return out;
}

void NavigationWorld::Impl::launch(std::vector<nav::TileWork> work, std::vector<uint64_t> owners) {
  if (cancel) return;  // shutting down
  for (uint64_t o : owners) {
    // Raised before the job starts and lowered in integrate once its results are in, so an owner
    // never looks ready in between.
    if (auto it = geometry.find(o); it != geometry.end()) ++it->second.pendingJobs;
  }
  int threads = buildSettings.buildThreads;
  // Without a set number, one core is left free and at most 4 are used: 8 cores give 4 threads, 2
  // cores give 1.
  if (threads <= 0) threads = std::clamp(usableCores() - 1, 1, 4);
#ifdef __EMSCRIPTEN__
  // In a browser a worker's new thread is started by the main thread, which
  // may be waiting for this very build: the build runs on its one worker.
  threads = 1;
#endif
  Job job;
  job.owners = std::move(owners);
  // The job owns copies of the settings, the hook and the work, and shares the geometry through
  // its pointers, so geometry may be removed while it runs. Only the cancel flag is reached by
  // address, which is why shutdown and the destructor wait for jobs.
  job.result = std::async(std::launch::async,
                          [c = cfg, threads, hook = buildHook, flag = &cancel, w = std::move(work)]() mutable {
                            if (hook) hook();
                            return nav::runTileWork(c, std::move(w), threads, *flag);
                          });
  jobs.push_back(std::move(job));
}

void NavigationWorld::Impl::integrate(bool wait) {
  settle();
  // Gathered here and launched after the loop, because a launch appends to jobs while the loop
  // holds a reference into it.
  std::unordered_set<nav::TileKey> relink;
  for (size_t i = 0; i < jobs.size();) {
    Job& job = jobs[i];
    // A wait of zero seconds just asks whether the job is done; unfinished jobs are left for a
    // later call.
    if (!wait && job.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      ++i;
      continue;
    }
    std::vector<nav::TileOutput> outputs;
    try {
      // An exception thrown by the build comes out here. The outputs then stay empty, so the live
      // tiles remain as they were, and the job is still removed and its owners' counts lowered.
      outputs = job.result.get();
    } catch (const std::exception& e) {
      log(std::string("Navigation mesh build failed: ") + e.what());
    }
    for (nav::TileOutput& o : outputs) {
      if (!o.error.empty()) log("Navigation: " + o.error);
      auto it = tiles.find(o.key);
      if (it == tiles.end()) continue;
      Tile& t = it->second;
      if (o.rebuild) {
        if (o.meshGen != t.meshGen) continue;  // a newer build of this tile is on its way
        t.mesh = o.mesh;
        t.liveMeshGen = o.meshGen;
        t.liveLinkGen = o.linkGen;
        swapTile(o.key, t, std::move(o.data));
        // The links changed during the build, so the tile just swapped in holds the older ones and
        // is queued for a relink.
        if (t.mesh && t.linkGen != o.linkGen) relink.insert(o.key);
      } else {
        // A relink must fit the live mesh and bring newer links than it has. Jobs can finish out
        // of order: once link generation 12 is live, a result with 10 is dropped.
        if (o.meshGen != t.liveMeshGen || o.linkGen <= t.liveLinkGen) continue;
        t.liveLinkGen = o.linkGen;
        swapTile(o.key, t, std::move(o.data));
      }
    }
    for (uint64_t owner : job.owners) {
      // The owner may have been removed while its job ran, hence the lookup.
      if (auto g = geometry.find(owner); g != geometry.end()) --g->second.pendingJobs;
    }
    // The next job slides into this place, so the index stays as it is.
    jobs.erase(jobs.begin() + std::ptrdiff_t(i));
  }
  if (!relink.empty()) relinkTiles(relink);
}

void NavigationWorld::Impl::swapTile(nav::TileKey key, Tile& t, nav::TileData data) {
  // The old tile goes first, since Detour does not accept a second tile at the same place. With
  // empty data the function stops after that and leaves a hole.
  if (t.ref) {
    mesh->removeTile(t.ref, nullptr, nullptr);
    t.ref = 0;
    meshChanged = true;
  }
  if (!data) return;
  dtTileRef ref = 0;
  const dtStatus s = mesh->addTile(data.data(), data.size(), DT_TILE_FREE_DATA, 0, &ref);
  if (dtStatusSucceed(s)) {
    // With DT_TILE_FREE_DATA the mesh frees the buffer when the tile is removed, so ownership is
    // given up here, and only on success; after a failure the buffer still belongs to data.
    data.release();
    t.ref = ref;
    meshChanged = true;
  } else {
    log("Navigation: tile " + std::to_string(nav::tileKeyX(key)) + "," + std::to_string(nav::tileKeyZ(key)) +
        " could not be added (the mesh holds at most " + std::to_string(nav::kMaxTiles) + " tiles)");
  }
}

// ---- Impl: links ----

unsigned char NavigationWorld::Impl::linkDetourArea(int area, float cost) {
  // A negative cost means the link has none of its own and is charged as its area.
  if (cost < 0) return nav::recastArea(area);
  size_t best = 0;
  for (size_t k = 0; k < linkCostClasses.size(); ++k) {
    // Links with equal costs share one Detour area. With classes 2 and 5, a cost of 5 gives the
    // second class and a cost of 3 opens a third; if no more were allowed, 3 would be charged as
    // 2, the closest.
    if (std::abs(linkCostClasses[k] - cost) < 1e-4f) return static_cast<unsigned char>(nav::kLinkCostAreaBase + k);
    if (std::abs(linkCostClasses[k] - cost) < std::abs(linkCostClasses[best] - cost)) best = k;
  }
  if (linkCostClasses.size() < size_t(nav::kLinkCostClasses)) {
    linkCostClasses.push_back(cost);
    const size_t k = linkCostClasses.size() - 1;
    // Stored before areaCostsChanged, which rebuilds the crowd filters from this array.
    areaCosts[nav::kLinkCostAreaBase + k] = cost;
    areaCostsChanged();
    return static_cast<unsigned char>(nav::kLinkCostAreaBase + k);
  }
  return static_cast<unsigned char>(nav::kLinkCostAreaBase + best);  // out of classes: the closest cost
}

void NavigationWorld::Impl::syncLinks() {
  std::unordered_set<nav::TileKey> dirty;
  // Half sizes: the search reaches one link radius to the sides and one agent height both up and
  // down.
  const float snapExtents[3] = {cfg.linkRadius, cfg.agentHeight, cfg.linkRadius};
  // A default Detour filter accepts polygons with any flag set, so ends may snap to ground of any
  // area.
  dtQueryFilter any;
  for (auto& [id, l] : links) {
    const NavMeshLink& link = *l.link;
    const Vector3 rs = link.start(), re = link.end();
    const bool props = l.bidirectional != link.bidirectional || l.area != link.area || l.cost != link.costModifier;
    const bool moved = !l.baked || !approx(rs, l.rawStart, 1e-3f) || !approx(re, l.rawEnd, 1e-3f);
    // The mesh version is compared too, because a rebuild can move the ground under a link that
    // has not itself changed.
    if (!props && !moved && l.snappedAt == meshVersion) continue;
    l.rawStart = rs;
    l.rawEnd = re;
    l.snappedAt = meshVersion;
    // Ends snap to the mesh here, where the whole mesh is known, so a portal's
    // centre a metre above the floor still lands on it.
    float s[3], e[3], p[3];
    toArray(rs, p);
    // With no mesh in reach the raw point is kept; the link is looked at again when the mesh
    // version changes.
    if (!nearest(p, snapExtents, any, s)) copy3(s, p);
    toArray(re, p);
    if (!nearest(p, snapExtents, any, e)) copy3(e, p);
    const bool ends = !approx(toVector(s), toVector(l.start), 1e-3f) || !approx(toVector(e), toVector(l.end), 1e-3f);
    // The mesh changed but the ends landed where they were. Without this test, the tile swap
    // caused by a bake would call for the next bake of the same link.
    if (l.baked && !ends && !props) continue;
    // The tile the link was in must be baked again to lose it, and the new tile, added below, to
    // gain it.
    if (l.baked) dirty.insert(l.tile);
    copy3(l.start, s);
    copy3(l.end, e);
    l.bidirectional = link.bidirectional;
    l.area = std::clamp(link.area, 0, kMaxNavAreas - 1);
    l.cost = link.costModifier;
    l.tile = nav::tileKey(cfg.tileOf(s[0]), cfg.tileOf(s[2]));
    l.baked = true;
    dirty.insert(l.tile);
    // Detour joins a link's far end only within its own tile or a direct neighbour. A start in
    // column 3 and an end in column 5 differ by 2, so a message is logged.
    const int dx = std::abs(cfg.tileOf(e[0]) - nav::tileKeyX(l.tile));
    const int dz = std::abs(cfg.tileOf(e[2]) - nav::tileKeyZ(l.tile));
    if (dx > 1 || dz > 1) {
      log("Navigation: link on " + link.gameObject().name + " is longer than a tile (" +
          std::to_string(int(cfg.tileWorld)) + " m); its end cannot be reached");
    }
  }
  if (!dirty.empty()) relinkTiles(dirty);
}

bool NavigationWorld::Impl::linkConnected(unsigned id) const {
  auto it = links.find(id);
  if (it == links.end() || !it->second.baked) return false;
  const dtMeshTile* tile = mesh->getTileAt(nav::tileKeyX(it->second.tile), nav::tileKeyZ(it->second.tile), 0);
  if (!tile || !tile->header) return false;
  for (int i = 0; i < tile->header->offMeshConCount; ++i) {
    const dtOffMeshConnection& con = tile->offMeshCons[i];
    if (con.userId != id) continue;
    const dtPoly& poly = tile->polys[con.poly];
    bool start = false, end = false;
    // Detour marks the join at a connection's start as edge 0 and at its end as edge 1. Both are
    // needed: with one missing, that end found no ground.
    for (unsigned k = poly.firstLink; k != DT_NULL_LINK; k = tile->links[k].next) {
      if (tile->links[k].edge == 0) start = true;
      if (tile->links[k].edge == 1) end = true;
    }
    return start && end;
  }
  return false;
}

// ---- Impl: queries ----

const dtQueryFilter& NavigationWorld::Impl::filterFor(int32_t mask) {
  auto it = filterCache.find(mask);
  if (it != filterCache.end()) return it->second;
  dtQueryFilter f;
  // Only the low 16 bits of the mask are kept, as Detour's polygon flags are 16 bits wide.
  f.setIncludeFlags(static_cast<unsigned short>(uint32_t(mask) & 0xffffu));
  f.setExcludeFlags(0);
  for (int a = 0; a < DT_MAX_AREAS; ++a) f.setAreaCost(a, areaCosts[size_t(a)]);
  // The returned reference lasts until areaCostsChanged empties the cache, so it should not be
  // kept across a cost change.
  return filterCache.emplace(mask, f).first->second;
}

void NavigationWorld::Impl::areaCostsChanged() {
  settle();
  // Cached filters hold copies of the old costs and must be made anew.
  filterCache.clear();
  for (size_t slot = 0; slot < filterSlots.size(); ++slot) {
    // Slots without users are passed over, apart from slot 0.
    if (slot != 0 && filterSlots[slot].users == 0) continue;
    const dtQueryFilter& f = filterFor(filterSlots[slot].mask);
    for (auto& layer : layers) layer->setFilter(int(slot), f);
  }
}

dtPolyRef NavigationWorld::Impl::nearest(const float* p, const float* halfExtents, const dtQueryFilter& f,
                                          float* out) const {
  dtPolyRef ref = 0;
  // The result goes into a local first, and out is written only when a polygon is found. So out
  // may be the same array as p, as raycast does, and keeps its contents on a miss.
  float pt[3] = {p[0], p[1], p[2]};
  if (dtStatusFailed(query->findNearestPoly(p, halfExtents, &f, &ref, pt))) return 0;
  // Detour reports success even when the box holds no polygon, so the reference has to be tested
  // as well.
  if (ref) copy3(out, pt);
  return ref;
}

dtPolyRef NavigationWorld::Impl::placeOnMesh(const float* p, const dtQueryFilter& f, float* out) const {
  const float ext[3] = {1.0f, cfg.agentHeight, 1.0f};
  return nearest(p, ext, f, out);
}

dtPolyRef NavigationWorld::Impl::snapDestination(const float* p, const dtQueryFilter& f, float* out) const {
  const float d = crowdSettings.destinationSearch;
  // Looks twice as far up and down as sideways: a setting of 2 reaches 2 m across and 4 m in
  // height.
  const float ext[3] = {d, 2 * d, d};
  return nearest(p, ext, f, out);
}

int NavigationWorld::Impl::findPath(dtPolyRef startRef, const float* startPos, dtPolyRef endRef, const float* endPos,
                                    const dtQueryFilter& f, std::vector<dtPolyRef>& polys, bool& partial,
                                    float* end) {
  return nav::searchPath(*query, pathBuffer, startRef, startPos, endRef, endPos, f, polys, partial, end);
}

// Runs Detour's sliced search to its end in one call and returns the iterations used, at least 1.
// Failure is told by empty polys, with partial left true and end unwritten, so callers must test
// polys before using end.
int nav::searchPath(dtNavMeshQuery& query, std::vector<dtPolyRef>& buffer, dtPolyRef startRef, const float* startPos,
                    dtPolyRef endRef, const float* endPos, const dtQueryFilter& filter, std::vector<dtPolyRef>& polys,
                    bool& partial, float* end) {
  polys.clear();
  partial = true;
  int iterations = 0;
  dtStatus st = query.initSlicedFindPath(startRef, endRef, startPos, endPos, &filter);
  while (dtStatusInProgress(st)) {
    int done = 0;
    st = query.updateSlicedFindPath(1 << 16, &done);
    iterations += done;
  }
  iterations = std::max(iterations, 1);
  if (dtStatusFailed(st)) return iterations;
  int n = 0;
  st = query.finalizeSlicedFindPath(buffer.data(), &n, int(buffer.size()));
  if (dtStatusFailed(st) || n == 0) return iterations;
  polys.assign(buffer.begin(), buffer.begin() + n);
  // Detour also succeeds when it only got closer to the goal, or when the buffer filled up, so the
  // last polygon decides. A partial path ends at the point of that polygon closest to the goal.
  partial = polys.back() != endRef;
  if (!partial) {
    copy3(end, endPos);
  } else if (dtStatusFailed(query.closestPointOnPoly(polys.back(), endPos, end, nullptr))) {
    copy3(end, startPos);
  }
  return iterations;
}

float NavigationWorld::Impl::straightLength(const float* start, const float* end, std::span<const dtPolyRef> polys,
                                            std::vector<Vector3>* corners) {
  int n = 0;
  const dtStatus st = query->findStraightPath(start, end, polys.data(), int(polys.size()), straightBuffer.data(),
                                              straightFlags.data(), straightRefs.data(), &n, kStraightCorners);
  if (corners) corners->clear();
  // Without a usable corridor, the direct line between the two points serves as both length and
  // corners.
  if (dtStatusFailed(st) || n == 0) {
    if (corners) *corners = {toVector(start), toVector(end)};
    return glm::distance(toVector(start), toVector(end));
  }
  float sum = 0;
  for (int i = 0; i < n; ++i) {
    const Vector3 p = toVector(&straightBuffer[size_t(i) * 3]);
    if (corners) corners->push_back(p);
    if (i > 0) sum += glm::distance(toVector(&straightBuffer[size_t(i - 1) * 3]), p);
  }
  // The corner buffer ran full: the rest is counted as one straight piece, so the length is then a
  // lower estimate.
  if (dtStatusDetail(st, DT_BUFFER_TOO_SMALL)) {
    sum += glm::distance(toVector(&straightBuffer[size_t(n - 1) * 3]), toVector(end));
    if (corners) corners->push_back(toVector(end));
  }
  return sum;
}

bool NavigationWorld::Impl::calculatePath(const float* from, dtPolyRef fromRef, Vector3 to, int32_t mask,
                                          NavMeshPath& path) {
  // Cleared first, so each early return leaves an empty, invalid path and not the previous route.
  path.clear();
  const dtQueryFilter& f = filterFor(mask);
  float start[3];
  copy3(start, from);
  // A zero reference means the start is not yet on the mesh and is snapped here; otherwise the
  // caller's polygon and point are used as given.
  if (!fromRef) fromRef = placeOnMesh(from, f, start);
  float target[3], raw[3];
  toArray(to, raw);
  const dtPolyRef toRef = fromRef ? snapDestination(raw, f, target) : 0;
  if (!fromRef || !toRef) return false;
  std::vector<dtPolyRef> polys;
  bool partial = true;
  float end[3];
  findPath(fromRef, start, toRef, target, f, polys, partial, end);
  if (polys.empty()) return false;
  straightLength(start, end, polys, &path.corners);
  NavAccess::polys(path).assign(polys.begin(), polys.end());
  // Polygon references belong to the mesh they were found on, so its version is kept beside them.
  NavAccess::version(path) = meshVersion;
  path.status = partial ? NavMeshPathStatus::partial : NavMeshPathStatus::complete;
  return true;
}

// ---- NavigationWorld ----

NavigationWorld::NavigationWorld(NavMeshBuildSettings build, CrowdSettings crowd)
    : impl_(std::make_unique<Impl>(build, crowd)) {}

// Defined here because destroying the unique_ptr needs the full Impl type.
NavigationWorld::~NavigationWorld() = default;

void NavigationWorld::buildForScene(Scene& scene) {
  World& w = impl_->currentWorld();
  NavGeometry g;
  for (GameObject* root : w.rootsOf(scene)) {
    for (NavMeshSource* s : root->getComponentsInChildren<NavMeshSource>()) {
      if (s->enabled() && s->navigationStatic) s->collect(g);
    }
  }
  for (const auto& c : impl_->collectors) c(scene, g);
  // The scene's id is the key, so building the same scene again replaces its earlier geometry.
  impl_->setGeometry(scene.id, std::move(g), true, scene.persistent);
}

NavigationWorld::GeometryId NavigationWorld::build(std::span<const NavTriangle> triangles,
                                                   std::span<const NavBox> boxes) {
  // These ids and the scene ids are keys of the same map, so the two must not overlap.
  const GeometryId id = impl_->nextGeometryId++;
  NavGeometry g;
  g.triangles.assign(triangles.begin(), triangles.end());
  g.boxes.assign(boxes.begin(), boxes.end());
  impl_->setGeometry(id, std::move(g), false, false);
  return id;
}

void NavigationWorld::removeScene(const Scene& scene) { impl_->removeGeometry(scene.id); }

void NavigationWorld::remove(GeometryId id) { impl_->removeGeometry(id); }

void NavigationWorld::addGeometryCollector(GeometryCollector collector) {
  impl_->collectors.push_back(std::move(collector));
}

bool NavigationWorld::building() const { return !impl_->jobs.empty(); }

bool NavigationWorld::sceneReady(const Scene& scene) const {
  auto it = impl_->geometry.find(scene.id);
  // False for a scene that was never built; true at once when its geometry touched no tiles, as
  // then no job was started.
  return it != impl_->geometry.end() && it->second.pendingJobs == 0;
}

void NavigationWorld::waitForBuilds() {
  for (;;) {
    // Links changed since the last step bake now; swapped-in tiles move link
    // ends onto the mesh, which may bake them again.
    impl_->syncLinks();
    // Tested after syncLinks, since that call may itself have launched a job.
    if (impl_->jobs.empty()) break;
    impl_->integrate(true);
    if (impl_->meshChanged) impl_->meshWasChanged();
  }
}

bool NavigationWorld::calculatePath(Vector3 from, Vector3 to, int32_t areaMask, NavMeshPath& path) {
  float p[3];
  toArray(from, p);
  return impl_->calculatePath(p, 0, to, areaMask, path);
}

std::optional<NavMeshHit> NavigationWorld::samplePosition(Vector3 point, float maxDistance, int32_t areaMask) {
  // Written as a negation so that NaN is turned away too.
  if (!(maxDistance > 0)) return std::nullopt;
  float p[3], out[3];
  toArray(point, p);
  const float ext[3] = {maxDistance, maxDistance, maxDistance};
  const dtPolyRef ref = impl_->nearest(p, ext, impl_->filterFor(areaMask), out);
  if (!ref) return std::nullopt;
  NavMeshHit hit;
  hit.position = toVector(out);
  hit.distance = glm::distance(hit.position, point);
  // The search box reaches further at its corners than the distance allows: with a limit of 1, a
  // point 1 m off along all three axes is about 1.73 m away and is refused.
  if (hit.distance > maxDistance) return std::nullopt;
  hit.normal = kUp;
  unsigned char area = 0;
  impl_->mesh->getPolyArea(ref, &area);
  // Stored areas are one higher than the public ones, so 1 to 16 become 0 to 15; other values,
  // such as the link cost classes, are reported as walkable.
  hit.area = area >= 1 && area <= kMaxNavAreas ? area - 1 : kWalkableArea;
  hit.hit = true;
  return hit;
}

NavMeshHit NavigationWorld::raycast(Vector3 from, Vector3 to, int32_t areaMask) {
  NavMeshHit hit;
  const dtQueryFilter& f = impl_->filterFor(areaMask);
  float s[3], e[3];
  toArray(from, s);
  toArray(to, e);
  const dtPolyRef ref = impl_->placeOnMesh(s, f, s);
  // A start off the mesh counts as blocked on the spot.
  if (!ref) {
    hit.position = from;
    hit.hit = true;
    return hit;
  }
  float t = 0, normal[3] = {0, 0, 0};
  int n = 0;
  // Borrows the path search's buffer for the polygons crossed; its contents are good only within
  // this call.
  auto& buf = impl_->pathBuffer;
  if (dtStatusFailed(impl_->query->raycast(ref, s, e, &f, &t, normal, buf.data(), &n, int(buf.size())))) {
    hit.position = toVector(s);
    hit.hit = true;
    return hit;
  }
  const Vector3 start = toVector(s);
  // Detour gives the hit as a fraction of the ray, or a huge value if no wall was met. A t of 0.25
  // on an 8 m ray stops 2 m from the start.
  hit.hit = t <= 1.0f;
  Vector3 p = hit.hit ? start + (to - start) * t : to;
  float h = p.y, pp[3];
  toArray(p, pp);
  // Detour casts the ray across the ground plan, so the height comes from the last polygon
  // crossed; if that fails, the height along the line stays.
  if (n > 0 && dtStatusSucceed(impl_->query->getPolyHeight(buf[size_t(n - 1)], pp, &h))) p.y = h;
  hit.position = p;
  hit.normal = toVector(normal);
  hit.distance = glm::distance(start, p);
  unsigned char area = 0;
  if (n > 0) impl_->mesh->getPolyArea(buf[size_t(n - 1)], &area);
  hit.area = area >= 1 && area <= kMaxNavAreas ? area - 1 : kWalkableArea;
  return hit;
}

void NavigationWorld::setAreaCost(int area, float cost) {
  assert(area >= 0 && area < kMaxNavAreas && "setAreaCost: areas are 0..15");
  assert(cost >= 1.0f && "setAreaCost: costs below 1 break the path search's estimate; use 1 or more");
  impl_->areaCosts[size_t(nav::recastArea(area))] = cost;
  impl_->areaCostsChanged();
}

float NavigationWorld::areaCost(int area) const {
  assert(area >= 0 && area < kMaxNavAreas && "areaCost: areas are 0..15");
  return impl_->areaCosts[size_t(nav::recastArea(area))];
}

void NavigationWorld::setFocus(Vector3 point) { impl_->focus = point; }
void NavigationWorld::clearFocus() { impl_->focus.reset(); }

const NavMeshBuildSettings& NavigationWorld::buildSettings() const { return impl_->buildSettings; }
const CrowdSettings& NavigationWorld::crowdSettings() const { return impl_->crowdSettings; }

NavStats NavigationWorld::stats() const {
  impl_->settle();
  NavStats s;
  for (const auto& a : impl_->agents) {
    if (!a.agent) continue;
    ++s.agents;
    const dtCrowdAgent* ag = impl_->crowdAgent(a);
    // Off-mesh, near and far exclude one another, while pending and idle are counted on top, so
    // one agent can appear in two totals.
    if (!ag || ag->state == DT_CROWDAGENT_STATE_INVALID) {
      ++s.offMesh;
    } else if (!impl_->isFarLayer(a.layer)) {
      ++s.nearAgents;
    } else {
      ++s.farAgents;
    }
    if (a.pending) ++s.pendingPaths;
    if (ag && !a.hasPath && !a.pending) ++s.idleAgents;
  }
  for (const auto& [k, t] : impl_->tiles) {
    // Emptied tiles keep their entry in the map, so only those with a live reference count.
    if (t.ref) ++s.tiles;
  }
  s.buildsInFlight = int(impl_->jobs.size());
  s.meshVersion = impl_->meshVersion;
  return s;
}

void NavigationWorld::animate(World& world, float dt) {
  // Set before the step, so that currentWorld already gives this world during it.
  impl_->world = &world;
  impl_->step(dt);
}

void NavigationWorld::render(World&) { impl_->settle(); }

void NavigationWorld::sceneChanges(World& world) {
  impl_->world = &world;
  impl_->settle();
  // A scene unloaded without removeScene still takes its tiles with it.
  std::vector<uint64_t> gone;
  const auto loaded = world.loadedScenes();
  for (const auto& [id, set] : impl_->geometry) {
    // Geometry from build() and from persistent scenes stays until it is removed by name.
    if (!set.scene || set.persistent) continue;
    const uint64_t key = id;  // the browser build's compiler cannot capture a structured binding
    const bool live = std::any_of(loaded.begin(), loaded.end(), [&](const Scene* s) { return s->id == key; });
    if (!live) gone.push_back(key);
  }
  // Removed in a second pass, because removeGeometry erases from the map walked above.
  for (uint64_t key : gone) impl_->removeGeometry(key);
}

void NavigationWorld::shutdown(World&) {
  impl_->settle();
  // From here on launch returns at once, so no new build can start after the wait below.
  impl_->cancel = true;
  for (auto& j : impl_->jobs) {
    if (j.result.valid()) j.result.wait();
  }
  impl_->jobs.clear();
}

// ---- test access ----

namespace navtest {

// Jobs copy the hook when launched, so a new hook affects later builds only.
void setBuildHook(NavigationWorld& nav, std::function<void()> hook) { NavAccess::impl(nav).buildHook = std::move(hook); }

dtNavMesh* detourMesh(NavigationWorld& nav) { return NavAccess::impl(nav).mesh; }

int crowdLayer(const NavMeshAgent& agent) {
  NavigationWorld::Impl* impl = nullptr;
  const auto* s = NavAccess::slot(agent, &impl);
  if (!s || s->index < 0) return -1;
  // Far layers are numbered from 0, so one is added to leave 0 for near agents: far layer 0
  // reports 1.
  return impl->isFarLayer(s->layer) ? 1 + s->layer : 0;
}

std::size_t polyCount(const NavMeshPath& path) { return NavAccess::polys(path).size(); }

std::size_t polysBeyondCorridor(const NavMeshAgent& agent) {
  const auto* s = NavAccess::slot(agent);
  return s ? s->rest.size() : 0;
}

std::size_t regionCrowds(NavigationWorld& nav) { return NavAccess::impl(nav).regions.size(); }

}  // namespace navtest

}  // namespace engine
