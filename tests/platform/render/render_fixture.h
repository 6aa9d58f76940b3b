/*
 * Builds a test world whose render module gets a fixed screen size instead of a window, and puts
 * cameras and boxes into it: a test places its objects, calls frame() to step once, then reads the
 * results through render.
 */
#pragma once
// A headless world with a renderer of a fixed screen size and helpers to put
// cameras and boxes in it.
#include <string>

#include "platform/core/game_object.h"
#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "platform/render/render_module.h"
#include "support/test_world.h"

namespace engine::testing {

class RenderWorld {
 public:
  explicit RenderWorld(int width = 1280, int height = 720) { render = &w->addModule<RenderModule>(width, height); }

  Camera& camera(Vector3 position = {0, 0, 0}, Vector3 euler = {0, 0, 0}, std::string tag = "MainCamera") {
    GameObject& o = w->createObject("Camera");
    o.tag = std::move(tag);
    o.transform().setPosition(position);
    o.transform().setEulerAngles(euler);
    return o.addComponent<Camera>();
  }

  MeshRenderer& box(Vector3 position, Vector3 scale = {1, 1, 1}, std::string name = "Box") {
    GameObject& o = w->createObject(std::move(name));
    o.transform().setPosition(position);
    o.transform().setLocalScale(scale);
    o.addComponent<MeshFilter>().primitive = "box";
    return o.addComponent<MeshRenderer>();
  }

  void frame() { w.frames(1); }

  TestWorld w;
  // Set in the constructor body, once w exists. The module is added to w, so the pointer is good
  // only while this object lives.
  RenderModule* render = nullptr;
};

}  // namespace engine::testing
