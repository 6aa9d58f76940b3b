#pragma once
#ifndef AMBLE_BUILDING_PLATFORM_NAV
#error "platform/nav/nav_testing.h is internal to platform_nav: include its public headers"
#endif
// Reach into navigation for tests and benchmarks only; game code has no use for it.
#include <cstddef>
#include <functional>

class dtNavMesh;

namespace engine {

class NavigationWorld;
class NavMeshAgent;
class NavMeshPath;

namespace navtest {

// Runs on the worker thread at the start of every build, before any tile.
void setBuildHook(NavigationWorld& nav, std::function<void()> hook);
dtNavMesh* detourMesh(NavigationWorld& nav);
int crowdLayer(const NavMeshAgent& agent);  // 0 near, above 0 far, -1 off the mesh
std::size_t polyCount(const NavMeshPath& path);
std::size_t polysBeyondCorridor(const NavMeshAgent& agent);  // what the crowd has not been given yet
std::size_t regionCrowds(NavigationWorld& nav);  // crowds kept for near agents' regions

}  // namespace navtest
}  // namespace engine
