#pragma once
// Scene components of navigation: geometry sources, agents and links. Their
// fields are plain values that scenes set and game code may change at run
// time; the navigation step picks changes up.
#include <cstdint>
#include <vector>

#include "platform/core/handle.h"
#include "platform/core/reflect.h"
#include "platform/nav/navigation.h"

namespace engine {

enum class NavSourceShape { box, mesh };

// Walkable (or blocking) geometry on an object. Only sources marked
// navigationStatic go into the mesh; they are read when the scene is built.
// A box is solid (walkable on top); a mesh is a surface.
class NavMeshSource : public Component {
 public:
  NavSourceShape shape = NavSourceShape::box;
  Vector3 size{1, 1, 1};         // metres, box in the object's local space
  Vector3 center{0, 0, 0};       // metres, box centre in the object's local space
  std::vector<Vector3> vertices;  // mesh, object's local space
  std::vector<int> indices;       // three per triangle; empty: vertices taken in threes
  bool navigationStatic = true;
  int area = kWalkableArea;  // 0..15; kNotWalkableArea blocks

  // Appends the source's geometry in world space.
  void collect(NavGeometry& out) const;

  static void describe(Describe<NavMeshSource>& d);
};

enum class ObstacleAvoidance { none, low, medium, good, high };

// An agent that walks the navigation mesh as one of the crowd.
//
// With updatePosition on, each navigation step writes the simulated position
// to the transform (and a transform moved by game code pulls the agent along
// the mesh; more than 3 m at once places it anew). With it off the transform
// is left alone: game code reads nextPosition and moves the object itself.
//
// An agent off the mesh waits for a tile under it (warp puts it on the mesh);
// it answers "no path": setDestination returns false, velocity is zero. So do
// disabled agents and agents in a world without NavigationWorld.
class NavMeshAgent : public Component {
 public:
  float speed = 3.5f;            // metres per second along a path
  float acceleration = 8.0f;     // metres per second squared
  float angularSpeed = 120.0f;   // degrees per second, turning with updateRotation
  float radius = 0.5f;           // metres, up to CrowdSettings::maxAgentRadius
  float height = 2.0f;           // metres
  float stoppingDistance = 0.0f;  // metres short of the end at which the path is done
  bool autoBraking = true;       // slow down before the end; off: keep speed into it
  bool updatePosition = true;
  bool updateRotation = true;    // turn the transform's yaw towards the direction of travel
  int32_t areaMask = kAllAreas;
  ObstacleAvoidance obstacleAvoidanceType = ObstacleAvoidance::high;

  // Asks for a path to the point of the mesh nearest `target`; an unreachable
  // target leads to the nearest reachable point. The path arrives at a later
  // navigation step (pathPending until then); the agent keeps following its old
  // path meanwhile. False when the agent is not on the mesh or no mesh is near.
  bool setDestination(Vector3 target);
  Vector3 destination() const;
  // Moves the agent at once to the mesh point nearest `position` and clears its path.
  bool warp(Vector3 position);
  // Computes a path from the agent's simulated position now, without following it.
  bool calculatePath(Vector3 target, NavMeshPath& path) const;
  bool calculatePath(Vector3 target, int32_t mask, NavMeshPath& path) const;
  // Follows a path from calculatePath. A path computed on an older mesh, or one
  // the agent has left, is computed again towards its last corner.
  bool setPath(const NavMeshPath& path);
  void resetPath();
  NavMeshPath path() const;  // the remaining route from the agent's position

  Vector3 nextPosition() const;  // the simulated position
  // Moves the simulated position towards `position` along the mesh surface.
  void setNextPosition(Vector3 position);
  void move(Vector3 offset);  // setNextPosition(nextPosition() + offset)

  // Metres along the path to its end (beyond the next few corners, the
  // straight line from the last of them); the straight distance to the
  // destination while a path is pending; after arriving, what is left to the
  // end; 0 without a destination.
  float remainingDistance() const;
  Vector3 velocity() const;  // metres per second
  // Takes effect at once; steering goes on from it within the acceleration limit.
  void setVelocity(Vector3 v);
  Vector3 desiredVelocity() const;  // the steering velocity, avoidance included
  bool hasPath() const;
  bool pathPending() const;
  NavMeshPathStatus pathStatus() const;
  bool isOnNavMesh() const;
  bool isOnOffMeshLink() const;
  bool isStopped() const { return stopped_; }
  void setStopped(bool stopped) { stopped_ = stopped; }  // keeps the path, stops moving along it

  static void describe(Describe<NavMeshAgent>& d);

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  friend struct NavAccess;
  NavigationWorld* nav_ = nullptr;
  int slot_ = -1;
  bool stopped_ = false;
};

// A link between two points that paths may use (a door, a portal, a jump).
// Links are baked into the mesh tile under their start point; moving an end at
// run time bakes that tile again off the main thread, from the tile's kept
// Recast output, and swaps it in at a later step. Both ends snap to the mesh
// within NavMeshBuildSettings::linkSnapRadius; the end must lie in the start's
// tile or a neighbouring one (links up to one tile long, 24 m by default).
class NavMeshLink : public Component {
 public:
  Vector3 startPoint{0, 0, 0};      // world space, used when startTransform is empty
  Vector3 endPoint{0, 0, 0};        // world space, used when endTransform is empty
  Handle<Transform> startTransform;  // followed while set
  Handle<Transform> endTransform;
  bool bidirectional = true;
  float costModifier = -1;  // cost per metre of the link; below 0: its area's cost
  int area = kWalkableArea;

  Vector3 start() const;  // the resolved ends, world space
  Vector3 end() const;
  // Whether the mesh now joins both ends to walkable ground.
  bool isConnected() const;

  static void describe(Describe<NavMeshLink>& d);

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  friend struct NavAccess;
  NavigationWorld* nav_ = nullptr;
  unsigned id_ = 0;
};

// The same link under its older name, for scenes that use it.
class OffMeshLink : public NavMeshLink {
 public:
  static void describe(Describe<OffMeshLink>& d) { d.base<NavMeshLink>(); }
};

}  // namespace engine
