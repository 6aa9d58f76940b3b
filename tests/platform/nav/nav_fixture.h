/*
 * Lays out walkable boxes, agents and links in a level scene, bakes them and steps the world, so
 * that a test can query the result. SetUp adds the navigation module and creates the level; the
 * helpers use both, so they work after SetUp has run. Boxes become mesh through bake, while agents
 * and links act as the world steps or builds are waited for.
 */
#pragma once
// A world with navigation and a level scene built from boxes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/core/game_object.h"
#include "platform/nav/nav_components.h"
#include "platform/nav/navigation.h"
#include "support/test_world.h"

namespace engine::navtest {

inline std::string show(Vector3 v) {
  return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

inline float flatDistance(Vector3 a, Vector3 b) { return glm::distance(Vector2(a.x, a.z), Vector2(b.x, b.z)); }

class NavFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    nav = &w->addModule<NavigationWorld>(buildSettings(), crowdSettings());
    level = &w->createScene("Level");
  }
  virtual NavMeshBuildSettings buildSettings() const { return {}; }
  virtual CrowdSettings crowdSettings() const { return {}; }

  // A walkable box whose top is at `top`, centred on (x, z).
  NavMeshSource& platform(float x, float z, float sizeX, float sizeZ, float top = 0, Scene* in = nullptr) {
    // The centre lies half the 0.2 m thickness below the top, so top = 0 gives a box from y = -0.2
    // to 0.
    return box({x, top - 0.1f, z}, {sizeX, 0.2f, sizeZ}, kWalkableArea, in);
  }
  NavMeshSource& box(Vector3 center, Vector3 size, int area = kWalkableArea, Scene* in = nullptr) {
    GameObject& o = w->createObjectInScene("Box", in ? *in : *level);
    o.transform().setPosition(center);
    auto& s = o.addComponent<NavMeshSource>();
    s.size = size;
    s.area = area;
    return s;
  }
  void bake(Scene* s = nullptr) {
    nav->buildForScene(s ? *s : *level);
    // buildForScene returns before the mesh is in place; waiting lets the caller query it on the
    // next line.
    nav->waitForBuilds();
  }
  NavMeshAgent& agent(Vector3 at, float radius = 0.3f, std::string name = "Agent") {
    GameObject& o = w->createObjectInScene(std::move(name), *level);
    o.transform().setPosition(at);
    auto& a = o.addComponent<NavMeshAgent>();
    a.radius = radius;
    return a;
  }
  NavMeshLink& link(Vector3 from, Vector3 to, bool bidirectional = true) {
    GameObject& o = w->createObjectInScene("Link", *level);
    auto& l = o.addComponent<NavMeshLink>();
    l.startPoint = from;
    l.endPoint = to;
    l.bidirectional = bidirectional;
    return l;
  }
  // Steps frames until `done` holds or `seconds` of game time pass; the frames taken.
  int stepUntil(const std::function<bool()>& done, double seconds) {
    int frames = 0;
    // A timeout returns a count too, so the caller must check its condition again afterwards.
    while (!done() && double(frames) * testing::TestWorld::kDt < seconds) {
      w.frames(1);
      ++frames;
    }
    return frames;
  }
  // Says nothing about where the agent stands; check its position as well.
  bool arrived(const NavMeshAgent& a) { return !a.pathPending() && !a.hasPath(); }

  testing::TestWorld w;
  NavigationWorld* nav = nullptr;
  Scene* level = nullptr;
};

}  // namespace engine::navtest
