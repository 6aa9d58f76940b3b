/*
 * Gives UI tests a world they can step frame by frame and question about what lies under a screen
 * point. SetUp adds the modules first, then the camera and the event system as ordinary objects,
 * and keeps a raw pointer to each. The canvas helpers make root objects, element and image hang
 * children under them, and hitNames reads back what a point meets. A derived fixture that
 * overrides SetUp must call this one before anything else, because the pointers are null until it
 * has run.
 */
#pragma once
// A headless world with a 1280 × 720 screen, scripted input, a main camera at
// the origin looking along +z, an event system and helpers that build canvases.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/core/game_object.h"
#include "platform/input/input.h"
#include "platform/input/scripted_input_source.h"
#include "platform/render/camera.h"
#include "platform/render/render_module.h"
#include "platform/ui/canvas.h"
#include "platform/ui/event_system.h"
#include "platform/ui/graphic.h"
#include "platform/ui/ui_module.h"
#include "platform/ui/widgets.h"
#include "support/test_world.h"

namespace engine::testing {

class UiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto source = std::make_unique<ScriptedInputSource>();
    // Taken before the move: afterwards the module owns the source, and this pointer is how tests
    // still script it.
    input = source.get();
    world->addModule<Input>(std::move(source));
    render = &world->addModule<RenderModule>(1280, 720);
    ui = &world->addModule<UiModule>();
    GameObject& cam = world->createObject("Main Camera");
    cam.tag = "MainCamera";
    camera = &cam.addComponent<Camera>();
    events = &world->createObject("EventSystem").addComponent<EventSystem>();
  }

  GameObject& screenCanvas(std::string name, int sortingOrder = 0) {
    GameObject& o = world->createObject(std::move(name));
    Canvas& c = o.addComponent<Canvas>();
    c.sortingOrder = sortingOrder;
    return o;
  }

  // size: canvas units; scale: metres per canvas unit.
  GameObject& worldCanvas(std::string name, Vector3 position, Vector3 euler = {0, 0, 0}, Vector2 size = {100, 100},
                          float scale = 0.01f) {
    GameObject& o = world->createObject(std::move(name));
    o.transform().setPosition(position);
    o.transform().setEulerAngles(euler);
    // With the default arguments, 100 units at 0.01 make a panel 1 m on a side.
    o.transform().setLocalScale(Vector3(scale));
    Canvas& c = o.addComponent<Canvas>();
    c.renderMode = RenderMode::worldSpace;
    c.size = size;
    return o;
  }

  // An element centred at `position` (from the parent's centre) of `size`.
  GameObject& element(GameObject& parent, std::string name, Vector2 position, Vector2 size) {
    GameObject& o = world->createObject(std::move(name), &parent.transform());
    RectLayout& l = o.addComponent<RectLayout>();
    l.anchoredPosition = position;
    l.sizeDelta = size;
    return o;
  }

  GameObject& image(GameObject& parent, std::string name, Vector2 position, Vector2 size) {
    GameObject& o = element(parent, std::move(name), position, size);
    o.addComponent<UiImage>();
    return o;
  }

  // Keeps the order in which raycastAll returns its hits, so a test can check which object comes
  // first; empty when the point meets nothing.
  std::vector<std::string> hitNames(Vector2 point) {
    std::vector<std::string> names;
    for (const RaycastResult& r : events->raycastAll(point)) names.push_back(r.gameObject->name);
    return names;
  }

  TestWorld world;
  ScriptedInputSource* input = nullptr;
  RenderModule* render = nullptr;
  UiModule* ui = nullptr;
  Camera* camera = nullptr;
  EventSystem* events = nullptr;
};

}  // namespace engine::testing
