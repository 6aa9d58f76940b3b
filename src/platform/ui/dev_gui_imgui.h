#pragma once
#ifndef AMBLE_BUILDING_PLATFORM_UI
#error "platform/ui/dev_gui_imgui.h is internal to platform_ui: include its public headers"
#endif
// Dear ImGui on the current GL context: its own ImGui context, the OpenGL 3
// backend, input fed from the engine's Input. Private to platform_ui.
#include <filesystem>
#include <memory>

#include "platform/core/result.h"
#include "platform/math/math.h"

struct ImGuiContext;

namespace engine::detail {

class ImGuiLayer {
 public:
  // Needs a current desktop OpenGL 3.3 context.
  static Result<std::unique_ptr<ImGuiLayer>> create(const std::filesystem::path& fontFile);
  ~ImGuiLayer();
  ImGuiLayer(const ImGuiLayer&) = delete;
  ImGuiLayer& operator=(const ImGuiLayer&) = delete;

  struct FrameInput {
    Vector2 display{1280, 720};  // pixels
    float dt = 1.f / 60;         // seconds
    Vector2 mouse{-1, -1};       // pixels from the top left; negative: no mouse
    bool down[3] = {false, false, false};
    float wheel = 0;             // notches
  };
  void newFrame(const FrameInput& in);
  void endFrame();
  // Draws the last ended frame into the bound framebuffer.
  void draw();
  bool inFrame() const { return inFrame_; }
  bool wantsMouse() const { return wantsMouse_; }
  // Makes this layer's ImGui context current (widget calls need it).
  void makeCurrent() const;

 private:
  ImGuiLayer() = default;
  ImGuiContext* ctx_ = nullptr;
  bool backend_ = false;
  bool inFrame_ = false;
  bool hasDrawData_ = false;
  bool wantsMouse_ = false;
};

}  // namespace engine::detail
