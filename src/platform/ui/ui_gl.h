#pragma once
#ifndef AMBLE_BUILDING_PLATFORM_UI
#error "platform/ui/ui_gl.h is internal to platform_ui: include its public headers"
#endif
// The GL side of the interface: one program, one streamed vertex buffer and
// GPU copies of the textures the quads use. Needs a current OpenGL 3.3 core or
// OpenGL ES 3.0 context. Private to platform_ui.
#include <memory>

#include "platform/core/result.h"
#include "platform/render/texture.h"
#include "platform/ui/ui_mesh.h"

namespace engine::detail {

class UiGl {
 public:
  static Result<std::unique_ptr<UiGl>> create();
  ~UiGl();
  UiGl(const UiGl&) = delete;
  UiGl& operator=(const UiGl&) = delete;

  // Frees the GPU copies of textures that died since the last frame.
  void beginFrame();
  // Draws into the bound framebuffer and viewport, blending over what is
  // there. depthTest: against the scene's depth (world canvases), without
  // writing it. GL state touched here is put back.
  void draw(const UiMesh& mesh, const Matrix4& viewProj, bool depthTest);
  int drawCalls() const { return drawCalls_; }

  // Test support: draw straight into the window's framebuffer, cleared, and
  // read the bound framebuffer's pixels (rows from the top).
  static void bindWindowFramebuffer(int width, int height, Color clear);
  static Image readFramebuffer(int width, int height);

 private:
  struct Impl;
  explicit UiGl(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  int drawCalls_ = 0;
};

}  // namespace engine::detail
