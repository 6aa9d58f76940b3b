#pragma once
// A world with a PhysicsWorld and helpers that build colliders the way the
// scene loader does: fields first, then the callbacks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/physics/physics.h"
#include "support/test_world.h"

namespace engine::testing {

inline std::string str(Vector3 v) {
  return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

// Writes "<object> enter <other>" / "<object> exit <other>" lines to a shared log.
struct TriggerLog : Component {
  std::vector<std::string>* log = nullptr;
  std::string label;  // instead of the object's name
  std::string me() const { return label.empty() ? gameObject().name : label; }
  void onTriggerEnter(Collider& other) override { log->push_back(me() + " enter " + other.gameObject().name); }
  void onTriggerExit(Collider& other) override { log->push_back(me() + " exit " + other.gameObject().name); }
  void onDestroy() override { log->push_back(me() + " destroyed"); }
};

// A world with physics; tables of cases build one per case.
struct PhysicsScene {
  PhysicsScene() : physics(tw->addModule<PhysicsWorld>()) {}

  GameObject& object(const std::string& name, Vector3 position, int layer = 0) {
    GameObject& o = tw->createObject(name);
    o.transform().setPosition(position);
    o.layer = layer;
    return o;
  }

  // Adds a component whose fields `setup` fills before it is enabled.
  template <class C, class Setup>
  C& add(GameObject& o, Setup&& setup) {
    World::ActivationBatch batch(*tw);
    C& c = o.template addComponent<C>();
    setup(c);
    return c;
  }

  BoxCollider& box(const std::string& name, Vector3 position, Vector3 size, bool trigger = false, int layer = 0) {
    return add<BoxCollider>(object(name, position, layer), [&](BoxCollider& b) {
      b.size = size;
      b.isTrigger = trigger;
    });
  }
  SphereCollider& sphere(const std::string& name, Vector3 position, float radius, bool trigger = false) {
    return add<SphereCollider>(object(name, position), [&](SphereCollider& s) {
      s.radius = radius;
      s.isTrigger = trigger;
    });
  }
  // A large floor whose top is at y = top.
  BoxCollider& floor(float top = 0, const std::string& name = "Floor") {
    return box(name, {0, top - 0.5f, 0}, {40, 1, 40});
  }

  TriggerLog& logOn(GameObject& o) {
    auto& l = o.addComponent<TriggerLog>();
    l.log = &log;
    return l;
  }
  std::vector<std::string> takeLog() { return std::exchange(log, {}); }

  std::vector<std::string> log;  // first in, last out: objects still log while the world goes down
  TestWorld tw;
  PhysicsWorld& physics;
};

class PhysicsFixture : public ::testing::Test, public PhysicsScene {};

}  // namespace engine::testing
