#pragma once
// Navigation: one tiled navigation mesh for the whole world, built from the
// walkable geometry of the loaded scenes, and a crowd of agents that walk it.
//
// Scenes add and remove their tiles while the game runs. A build collects the
// scene's geometry on the main thread, rasterises the touched tiles on worker
// threads and swaps them in at a later navigation step, so a frame never waits
// for Recast. Geometry from several scenes that meets in a tile is built into
// that one tile, so neighbouring scenes join without seams.
//
// Agents are stepped once per frame in the animate phase (after update and the
// routines, before lateUpdate), with the frame's time: a destination set in
// update is searched and walked in the same frame (budget allowing), and the
// body mover and the camera see this frame's positions. Not in the fixed steps:
// agents are no physics, and several fixed steps in a slow frame would multiply
// the crowd's cost just when time is short. Add NavigationWorld before the
// animation module so that "animator moved" callbacks read the new positions.
//
// The crowds themselves step on the path threads while the frame goes on. The
// step lands (positions and headings written to the transforms) as soon as
// anything asks navigation about an agent, a crowd or the mesh, and at the
// latest in the render hook: add NavigationWorld before the renderer. A
// transform that game code moves meanwhile, without asking, keeps the move,
// and the agent follows it at the next step.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/core/world.h"
#include "platform/math/math.h"

namespace engine {

class NavMeshAgent;
class NavMeshLink;

// Areas 0..15. An area mask is a bit set of areas: a path may cross area i
// when bit i is set. Where sources of different areas meet at the same height
// the higher area wins, except that kNotWalkableArea always blocks.
inline constexpr int kWalkableArea = 0;
inline constexpr int kNotWalkableArea = 1;  // built as an obstacle, never walked
inline constexpr int kMaxNavAreas = 16;
inline constexpr int32_t kAllAreas = -1;

// One triangle of walkable (or blocking) geometry, world space, any winding.
struct NavTriangle {
  Vector3 a{0}, b{0}, c{0};
  int area = kWalkableArea;
};

// A solid box, world space: its inside is never walkable, its top is when the
// box stands upright enough. Triangles are surfaces and leave closed shapes
// hollow; colliders and blocks should come as boxes.
struct NavBox {
  Vector3 center{0};
  Quaternion rotation{1, 0, 0, 0};
  Vector3 halfExtents{0.5f};  // metres
  int area = kWalkableArea;
};

struct NavGeometry {
  std::vector<NavTriangle> triangles;
  std::vector<NavBox> boxes;
};

struct NavMeshHit {
  Vector3 position{0};  // on the mesh
  Vector3 normal{0};    // raycasts: the wall's normal at the hit
  float distance = 0;   // metres from the query point
  int area = kWalkableArea;
  bool hit = false;
};

enum class NavMeshPathStatus { complete, partial, invalid };

// A computed path. `partial` paths end at the reachable point nearest the target.
class NavMeshPath {
 public:
  std::vector<Vector3> corners;  // start, turning points (link ends included), end
  NavMeshPathStatus status = NavMeshPathStatus::invalid;

  void clear();
  float length() const;  // metres along the corners

 private:
  friend struct NavAccess;
  std::vector<uint32_t> polys_;  // the polygon corridor, valid for meshVersion_
  uint64_t meshVersion_ = 0;
};

// How the mesh is built; given when NavigationWorld is made.
struct NavMeshBuildSettings {
  float agentRadius = 0.3f;     // metres kept clear of walls
  float agentHeight = 2.0f;     // metres of headroom
  float agentMaxClimb = 0.4f;   // metres, steps and kerbs
  float agentMaxSlope = 45.0f;  // degrees
  float cellSize = 0.15f;       // metres, horizontal voxel size
  float cellHeight = 0.1f;      // metres, vertical voxel size
  int tileCells = 160;          // voxels along a tile's side (24 m with the default cell)
  float linkSnapRadius = 1.0f;  // metres around a link end searched for the mesh
  int buildThreads = 0;         // tiles built in parallel per build; 0: up to 4
};

// How the crowd spends its time.
struct CrowdSettings {
  int initialCapacity = 256;          // agents per crowd before it grows
  float maxAgentRadius = 1.0f;        // metres; larger agent radii are clamped
  int pathIterationsPerFrame = 4096;  // search steps per frame for near agents; 10x that for far ones
  int pathThreads = -1;               // threads helping with far searches and crowd steps; -1: up to 7, 0: none
  float nearRadius = 30.0f;           // metres around the focus point with full steering
  float nearHysteresis = 5.0f;        // metres beyond nearRadius before an agent counts as far
  float regionSize = 16.0f;           // metres; near agents are stepped in square regions side by side
  int farUpdateInterval = 4;          // far agents are stepped every N frames (1..8), round robin
  float destinationSearch = 10.0f;    // metres around a destination searched for the mesh
  int corridorPolys = 255;            // polygons handed to the crowd at a time (2..255)
};

// Counts for the debug overlay, tests and benchmarks.
struct NavStats {
  int agents = 0;        // enabled agents
  int nearAgents = 0;    // agents with full steering
  int farAgents = 0;     // agents stepped every farUpdateInterval frames
  int idleAgents = 0;    // standing with nowhere to go: no avoidance, no neighbour queries
  int offMesh = 0;       // agents waiting for a mesh under them
  int pendingPaths = 0;  // queued path requests
  int tiles = 0;         // tiles in the mesh
  int buildsInFlight = 0;
  uint64_t meshVersion = 0;  // grows whenever tiles change
};

class NavigationWorld final : public WorldModule {
 public:
  explicit NavigationWorld(NavMeshBuildSettings build = {}, CrowdSettings crowd = {});
  ~NavigationWorld() override;
  NavigationWorld(const NavigationWorld&) = delete;
  NavigationWorld& operator=(const NavigationWorld&) = delete;

  // ---- building ----
  using GeometryId = uint64_t;
  // Collects the scene's enabled, navigation-static NavMeshSource components (and
  // what the geometry collectors add) and builds the tiles they touch. Building a
  // scene again replaces its earlier geometry.
  void buildForScene(Scene& scene);
  // Geometry not tied to a scene; remove it with remove(id).
  GeometryId build(std::span<const NavTriangle> triangles, std::span<const NavBox> boxes = {});
  // Tiles that only this scene touched go at once; tiles shared with other
  // geometry keep their old mesh until the rebuild without it arrives. Scenes
  // unloaded without this call are removed at the end of the frame.
  void removeScene(const Scene& scene);
  void remove(GeometryId id);
  // Other facilities (meshes, colliders) add their navigation-static geometry.
  using GeometryCollector = std::function<void(Scene&, NavGeometry&)>;
  void addGeometryCollector(GeometryCollector collector);

  bool building() const;                     // builds in flight
  bool sceneReady(const Scene& scene) const;  // built and swapped in
  // Blocks until every build in flight has finished and swaps the results in.
  // Main thread; for loaders that must not go on without a mesh, and for tests.
  void waitForBuilds();

  // ---- queries ----
  // False (status invalid) when `from` is not on the mesh or `to` has no mesh
  // within CrowdSettings::destinationSearch.
  bool calculatePath(Vector3 from, Vector3 to, int32_t areaMask, NavMeshPath& path);
  std::optional<NavMeshHit> samplePosition(Vector3 point, float maxDistance, int32_t areaMask = kAllAreas);
  // Walks the mesh surface from `from` towards `to`; hit is true when a wall
  // (or an excluded area) stops it first.
  NavMeshHit raycast(Vector3 from, Vector3 to, int32_t areaMask = kAllAreas);
  // Cost per metre of crossing an area; at least 1.
  void setAreaCost(int area, float cost);
  float areaCost(int area) const;

  // ---- crowd level of detail ----
  // Agents within nearRadius of the focus (the player) get full steering and
  // their paths first; the others step less often and skip avoidance. Without
  // a focus every agent is near.
  void setFocus(Vector3 point);
  void clearFocus();

  const NavMeshBuildSettings& buildSettings() const;
  const CrowdSettings& crowdSettings() const;
  NavStats stats() const;

  // ---- WorldModule ----
  void animate(World& world, float dt) override;
  void render(World& world) override;  // the crowds' step lands here at the latest
  void sceneChanges(World& world) override;
  void shutdown(World& world) override;

  struct Impl;

 private:
  friend struct NavAccess;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
