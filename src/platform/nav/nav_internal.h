#pragma once
#ifndef AMBLE_BUILDING_PLATFORM_NAV
#error "platform/nav/nav_internal.h is internal to platform_nav: include its public headers"
#endif
// Inside NavigationWorld: the Detour mesh, the tiles and their builds, the
// links, and the crowd. Private to src/platform/nav (benchmarks and tests read
// it through nav_testing.h).
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/nav/nav_build.h"
#include "platform/nav/nav_components.h"
#include "platform/nav/navigation.h"

namespace engine {

namespace nav {

// Detour keeps points as float[3].
inline void copy3(float* dst, const float* src) { std::copy(src, src + 3, dst); }
inline void toArray(Vector3 v, float* out) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}
inline Vector3 toVector(const float* p) { return {p[0], p[1], p[2]}; }

// Far agents of one turn are split over this many crowds, stepped side by side.
inline constexpr int kFarCrowdsPerTurn = 8;

// An agent of a neighbouring crowd, copied in as an obstacle for one step.
struct Ghost {
  float pos[3] = {}, vel[3] = {}, dvel[3] = {};
  float radius = 0, height = 0;
};

// One dtCrowd. Its agents are kept contiguous from index 0: a removed agent is
// parked (inactive in all but name, far below the world) and its index reused,
// because the crowd animates link traversals by position in its active list.
//
// Ghosts are agents of neighbouring crowds near this one's edge. They stand in
// the crowd in the invalid state: the crowd finds them as neighbours, steers
// round them and pushes its own agents off them, but never moves them, and
// they cost it no more than a place on its grid.
class CrowdLayer {
 public:
  CrowdLayer() = default;
  ~CrowdLayer();
  CrowdLayer(const CrowdLayer&) = delete;
  CrowdLayer& operator=(const CrowdLayer&) = delete;

  bool init(dtNavMesh* mesh, int capacity, float maxAgentRadius);
  // The index of the new agent, or -1 when `pos` is not on the mesh.
  int add(const float* pos, const dtCrowdAgentParams& params);
  // Removal; an agent on a link finishes crossing it first (unseen).
  void remove(int index);
  // This step's ghosts, in place of the last step's.
  void setGhosts(const std::vector<Ghost>& ghosts);
  dtCrowdAgent* agent(int index) { return crowd_->getEditableAgent(index); }
  void update(float dt);
  // Whether update has anything to step.
  bool busy() const { return live_ > 0 || !crossing_.empty(); }
  void setFilter(int slot, const dtQueryFilter& filter);
  dtCrowd* crowd() { return crowd_; }
  int live() const { return live_; }
  int used() const { return used_; }

 private:
  void park(int index);
  int takeIndex(const float* pos, const dtCrowdAgentParams& params);
  void grow();

  dtNavMesh* mesh_ = nullptr;
  dtCrowd* crowd_ = nullptr;
  int capacity_ = 0;
  int used_ = 0;  // agents 0..used_-1 are active, parked ones and ghosts included
  int live_ = 0;
  float maxRadius_ = 1;
  std::vector<int> parked_;
  std::vector<int> crossing_;  // removed while on a link
  std::vector<int> ghosts_;
  std::array<std::optional<dtQueryFilter>, DT_CROWD_MAX_QUERY_FILTER_TYPE> filters_;
};

// Copies an agent's movement state (position, velocity, corridor, target).
void copyAgentState(const dtCrowdAgent& from, dtCrowdAgent& to);

// A full A* search in one go: the polygons (empty when it failed), whether
// they stop short of endRef, and the end point (endPos or the reachable point
// nearest it). Returns the search steps taken.
int searchPath(dtNavMeshQuery& query, std::vector<dtPolyRef>& buffer, dtPolyRef startRef, const float* startPos,
               dtPolyRef endRef, const float* endPos, const dtQueryFilter& filter, std::vector<dtPolyRef>& polys,
               bool& partial, float* end);

// Threads that run path searches and crowd steps for the main thread while it
// waits, each with its own query. Only used inside the navigation step, when
// nothing changes the mesh.
class PathWorkers {
 public:
  using Task = std::function<void(size_t index, dtNavMeshQuery& query, std::vector<dtPolyRef>& buffer)>;
  PathWorkers(const dtNavMesh* mesh, int threads, int nodes, size_t bufferPolys);
  ~PathWorkers();
  PathWorkers(const PathWorkers&) = delete;
  PathWorkers& operator=(const PathWorkers&) = delete;
  // Runs task(i) for every i below n, on the workers and the calling thread,
  // and returns when all are done.
  void run(size_t n, const Task& task);
  // The same begun on the workers alone, returning at once, so the caller's
  // thread goes on with its frame; finish() helps with what is left and
  // returns when all is done. Nothing else runs on the workers in between.
  void start(size_t n, Task task);
  // Between start and finish: runs one task not yet taken on this thread;
  // false when none is left.
  bool helpOne();
  void finish();
  bool started() const { return started_; }

 private:
  struct Lane {
    dtNavMeshQuery* query = nullptr;
    std::vector<dtPolyRef> buffer;
  };
  void begin(size_t n, const Task* task);
  void end();
  void work(Lane& lane);
  void loop(size_t lane);

  std::vector<std::unique_ptr<Lane>> lanes_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  uint64_t round_ = 0;
  int active_ = 0;  // workers inside the round
  bool stop_ = false;
  const Task* task_ = nullptr;
  Task startedTask_;
  bool started_ = false;
  size_t count_ = 0;
  std::atomic<size_t> next_{0};
};

// One path request between preparing it on the main thread and handing its
// result to the crowd there.
struct PathTask {
  int slot = -1;
  dtPolyRef startRef = 0, endRef = 0;
  float startPos[3] = {}, endPos[3] = {};
  const dtQueryFilter* filter = nullptr;
  std::vector<dtPolyRef> polys;
  bool partial = true;
  float end[3] = {};
  int iterations = 0;
};

}  // namespace nav

struct NavigationWorld::Impl {
  explicit Impl(NavMeshBuildSettings build, CrowdSettings crowd);
  ~Impl();

  // ---- state ----
  NavMeshBuildSettings buildSettings;
  CrowdSettings crowdSettings;
  nav::BuildConfig cfg;
  World* world = nullptr;
  dtNavMesh* mesh = nullptr;
  dtNavMeshQuery* query = nullptr;
  uint64_t meshVersion = 1;
  bool meshChanged = false;
  uint64_t frame = 0;

  // Geometry sets by key: a scene's id, or from 2^32 up for build().
  struct GeometrySet {
    std::shared_ptr<const nav::Geometry> geometry;
    int pendingJobs = 0;
    bool scene = false;
    bool persistent = false;
  };
  std::map<uint64_t, GeometrySet> geometry;
  uint64_t nextGeometryId = uint64_t(1) << 32;
  std::vector<GeometryCollector> collectors;

  // meshGen/linkGen: the newest scheduled; live*: what the mesh holds now.
  struct Tile {
    uint64_t meshGen = 0, liveMeshGen = 0;
    uint64_t linkGen = 0, liveLinkGen = 0;
    std::shared_ptr<const nav::TileMesh> mesh;
    dtTileRef ref = 0;
  };
  std::unordered_map<nav::TileKey, Tile> tiles;
  uint64_t generation = 0;
  struct Job {
    std::future<std::vector<nav::TileOutput>> result;
    std::vector<uint64_t> owners;
  };
  std::vector<Job> jobs;
  std::atomic<bool> cancel{false};
  std::function<void()> buildHook;  // runs on the worker at the start of each build

  // Links by id; baked into the tile under their (snapped) start.
  struct LinkSlot {
    NavMeshLink* link = nullptr;
    Vector3 rawStart{0}, rawEnd{0};
    uint64_t snappedAt = 0;  // mesh version of the snap
    float start[3] = {}, end[3] = {};
    bool bidirectional = true;
    int area = 0;
    float cost = -1;
    bool baked = false;
    nav::TileKey tile = 0;
  };
  std::map<unsigned, LinkSlot> links;
  unsigned nextLinkId = 1;
  std::vector<float> linkCostClasses;

  std::array<float, DT_MAX_AREAS> areaCosts{};
  std::unordered_map<int32_t, dtQueryFilter> filterCache;

  // Agents.
  struct AgentSlot {
    NavMeshAgent* agent = nullptr;
    Transform* transform = nullptr;  // the agent's, kept: an object keeps its transform for life
    uint32_t serial = 0;
    int layer = -1, index = -1;  // in the crowd; index -1 while off the mesh
    int filterSlot = 0;
    int32_t mask = kAllAreas;
    dtCrowdAgentParams applied{};
    bool near = true;
    // Destination and path.
    bool hasDestination = false;
    float destination[3] = {};
    dtPolyRef destRef = 0;
    bool pending = false;
    bool queued = false;
    bool hasPath = false;
    bool arrived = false;
    NavMeshPathStatus status = NavMeshPathStatus::invalid;
    std::vector<dtPolyRef> rest;  // the path beyond what the crowd holds
    dtPolyRef chunkEnd = 0;
    float pathEnd[3] = {};
    // Transform sync.
    Vector3 written{0};
    bool wrote = false;
    Quaternion writtenRotation{1, 0, 0, 0};
    float writtenYaw = 0;  // degrees
    bool turned = false;
    // Reads within one frame.
    uint64_t remainingFrame = 0;
    float remaining = 0;
  };
  std::vector<AgentSlot> agents;
  std::vector<int> freeAgentSlots;
  uint32_t nextSerial = 1;
  // Crowds: the far ones first, stepped in turns; then one per region of
  // regionSize metres that near agents walk in, all stepped every frame, side
  // by side on the path threads.
  std::vector<std::unique_ptr<nav::CrowdLayer>> layers;
  int farLayers = 0;
  struct Region {
    int x = 0, z = 0;  // in regions
  };
  std::vector<Region> regions;  // by layer - farLayers
  std::unordered_map<uint64_t, int> regionLayers;  // region key to layer
  std::vector<float> farDt;  // by turn: time since the turn's far crowds stepped
  std::vector<float> layerStepDt;  // by layer: this frame's step, or -1
  std::vector<std::vector<nav::Ghost>> ghostsFor;  // by region
  std::vector<int> dueLayers;  // the crowds this frame's step runs, largest first
  // The crowds step on the path threads from the end of the navigation step
  // until settle(): the frame goes on with animation and lateUpdate meanwhile.
  // Whatever reads or changes agents, crowds or the mesh settles first; the
  // module's render hook settles at the latest, before anything is drawn.
  bool stepInFlight = false;
  // By layer, while a step is in flight: stepped (set by the path thread that
  // stepped it), and written back to the transforms.
  std::unique_ptr<std::atomic<bool>[]> layerStepped;
  size_t layerFlags = 0;
  std::vector<unsigned char> layerLanded;
  std::optional<Vector3> focus;
  std::vector<std::pair<int, uint32_t>> pathQueue;  // slot, serial
  std::unique_ptr<nav::PathWorkers> pathWorkers;
  float averageSearch = 200;  // search steps per far path, a running mean that sizes their batches
  struct FilterSlot {
    int32_t mask = kAllAreas;
    int users = 0;
  };
  std::array<FilterSlot, DT_CROWD_MAX_QUERY_FILTER_TYPE> filterSlots{};
  bool warnedFilters = false;
  std::vector<dtPolyRef> pathBuffer;
  std::vector<float> straightBuffer;
  std::vector<unsigned char> straightFlags;
  std::vector<dtPolyRef> straightRefs;

  // ---- building (navigation.cpp) ----
  World& currentWorld();
  void setGeometry(uint64_t key, NavGeometry g, bool scene, bool persistent);
  void removeGeometry(uint64_t key);
  void rebuildTiles(const std::unordered_set<nav::TileKey>& keys, uint64_t owner);
  void relinkTiles(const std::unordered_set<nav::TileKey>& keys);
  std::vector<nav::LinkBake> linksIn(nav::TileKey key);
  void launch(std::vector<nav::TileWork> work, std::vector<uint64_t> owners);
  void integrate(bool wait);
  void swapTile(nav::TileKey key, Tile& tile, nav::TileData data);
  void syncLinks();
  unsigned char linkDetourArea(int area, float cost);
  bool linkConnected(unsigned id) const;

  // ---- queries (navigation.cpp) ----
  const dtQueryFilter& filterFor(int32_t mask);
  void areaCostsChanged();
  dtPolyRef nearest(const float* p, const float* halfExtents, const dtQueryFilter& f, float* out) const;
  dtPolyRef placeOnMesh(const float* p, const dtQueryFilter& f, float* out) const;
  dtPolyRef snapDestination(const float* p, const dtQueryFilter& f, float* out) const;
  // A full search; returns the iterations it took.
  int findPath(dtPolyRef startRef, const float* startPos, dtPolyRef endRef, const float* endPos,
               const dtQueryFilter& f, std::vector<dtPolyRef>& polys, bool& partial, float* end);
  float straightLength(const float* start, const float* end, std::span<const dtPolyRef> polys,
                       std::vector<Vector3>* corners);
  bool calculatePath(const float* from, dtPolyRef fromRef, Vector3 to, int32_t mask, NavMeshPath& path);

  // ---- agents (nav_crowd.cpp) ----
  void step(float dt);
  int addAgent(NavMeshAgent& a);
  void removeAgent(int slot);
  bool place(AgentSlot& s, int slotIndex, const float* pos);
  void unplace(AgentSlot& s);
  dtCrowdAgent* crowdAgent(const AgentSlot& s) const;
  dtCrowdAgentParams paramsFor(const AgentSlot& s) const;
  int acquireFilterSlot(int32_t mask);
  void releaseFilterSlot(int slot);
  int farLayerFor(int slotIndex) const;
  int regionLayerAt(const float* pos);
  int layerFor(const AgentSlot& s, int slotIndex, const float* pos);
  bool isFarLayer(int layer) const { return layer < farLayers; }
  bool farTurnNow(int layer) const { return uint64_t(layer % crowdSettings.farUpdateInterval) == frame % uint64_t(crowdSettings.farUpdateInterval); }
  void placeGhosts();
  void stepCrowds(float dt);
  void stepLayer(size_t due);
  // Waits for a step in flight and writes its results to the transforms.
  void settle();
  // The same for one agent's crowd alone, for reads of that agent: the other
  // crowds go on stepping.
  void settle(const AgentSlot& s);
  void land(int layer);
  void syncAgents();
  bool needsSync(AgentSlot& s) const;  // read-only but for s.wrote: runs side by side
  void syncAgent(int slotIndex);
  bool nearNow(const AgentSlot& s) const;  // by its distance from the focus
  bool outsideRegion(const AgentSlot& s) const;  // a near agent beyond its region's edge
  std::vector<unsigned char> syncWanted;  // by slot, syncAgents' marks
  void transfer(AgentSlot& s, bool near, int layer);
  void servePaths();
  enum class Prepared { wait, done, search };
  Prepared prepare(int slotIndex, nav::PathTask& task);
  void finish(nav::PathTask& task);
  void enqueue(int slotIndex);
  void giveCorridor(AgentSlot& s, std::span<const dtPolyRef> polys, const float* end, bool partial);
  void refreshCorners(AgentSlot& s);
  void refillCorridors();
  // Agents at the end of their path stop; run where the crowd was stepped.
  void settleArrivals(int layer);
  void checkArrival(AgentSlot& s);
  void afterStep();
  void arrive(AgentSlot& s);
  void writeTransform(AgentSlot& s, float dt);
  void meshWasChanged();
  void clearPath(AgentSlot& s);
  // What the agent component's operations do.
  bool setDestination(AgentSlot& s, int slotIndex, Vector3 target);
  bool warp(AgentSlot& s, int slotIndex, Vector3 position);
  bool setPath(AgentSlot& s, int slotIndex, const NavMeshPath& path);
  NavMeshPath pathOf(AgentSlot& s);
  void setNextPosition(AgentSlot& s, Vector3 position);
  void relocate(AgentSlot& s, int slotIndex, Vector3 position);
  float remainingDistance(const AgentSlot& s) const;
};

// The one door between the public classes and their insides.
struct NavAccess {
  static NavigationWorld::Impl& impl(NavigationWorld& w) { return *w.impl_; }
  static const NavigationWorld::Impl& impl(const NavigationWorld& w) { return *w.impl_; }
  static std::vector<uint32_t>& polys(NavMeshPath& p) { return p.polys_; }
  static const std::vector<uint32_t>& polys(const NavMeshPath& p) { return p.polys_; }
  static uint64_t& version(NavMeshPath& p) { return p.meshVersion_; }
  static uint64_t version(const NavMeshPath& p) { return p.meshVersion_; }
  static bool stopped(const NavMeshAgent& a) { return a.stopped_; }
  // The agent's slot in its navigation world, or null when it has none.
  static NavigationWorld::Impl::AgentSlot* slot(const NavMeshAgent& a, NavigationWorld::Impl** impl = nullptr);
  // The same for reading the agent alone: only its own crowd's step lands.
  static const NavigationWorld::Impl::AgentSlot* readSlot(const NavMeshAgent& a,
                                                           NavigationWorld::Impl** impl = nullptr);
  static void attach(NavMeshAgent& a);
  static void detach(NavMeshAgent& a);
  static void attach(NavMeshLink& l);
  static void detach(NavMeshLink& l);
  static bool connected(const NavMeshLink& l);
};

}  // namespace engine
