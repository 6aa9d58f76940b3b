#pragma once
// A small world for the lifecycle tests: named objects and probes, and a driver
// component (always first in the frame's update order) that runs a scripted
// action in the update phase of a chosen frame.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "platform/core/world.h"
#include "probe.h"
#include "support/test_world.h"

namespace engine::testing {

class Driver : public Component {
 public:
  std::function<void()> onUpdate;

 protected:
  void update() override {
    if (onUpdate) onUpdate();
  }
};

struct Stage {
  Journal j;  // before the world: shutdown callbacks still write to it
  TestWorld tw;
  std::map<std::string, Handle<GameObject>> objects;
  std::map<std::string, Handle<Probe>> probes;
  std::map<uint64_t, std::function<void(Stage&)>> atUpdate;  // frame -> action

  Stage() {
    GameObject& d = tw->createObject("Driver");
    d.addComponent<Driver>().onUpdate = [this] {
      auto it = atUpdate.find(tw->time().frameCount);
      if (it != atUpdate.end()) it->second(*this);
    };
  }

  World& world() { return *tw; }
  GameObject& object(const std::string& name, const std::string& parent = {}) {
    Transform* p = parent.empty() ? nullptr : &obj(parent).transform();
    GameObject& o = tw->createObject(name, p);
    objects[name] = o;
    return o;
  }
  Probe& probe(const std::string& objectName, const std::string& label) {
    Probe& p = obj(objectName).addComponent<Probe>(j, label);
    probes[label] = p;
    return p;
  }
  GameObject& obj(const std::string& name) {
    GameObject* o = objects.at(name).get();
    EXPECT_NE(o, nullptr) << "object " << name << " is gone";
    return *o;
  }
  Probe& p(const std::string& label) {
    Probe* pr = probes.at(label).get();
    EXPECT_NE(pr, nullptr) << "probe " << label << " is gone";
    return *pr;
  }
  void frames(int n) { tw.frames(n); }
};

}  // namespace engine::testing
