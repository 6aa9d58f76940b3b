/*
 * Runs Dear ImGui in a context of its own over OpenGL. create sets up the context, font and
 * backend; each frame then goes through newFrame, widget calls, endFrame and draw. ImGui works on
 * one global current context, so these steps select the layer's own before touching it.
 */
#include "platform/ui/dev_gui_imgui.h"

#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cfloat>
#include <system_error>

namespace engine::detail {

Result<std::unique_ptr<ImGuiLayer>> ImGuiLayer::create(const std::filesystem::path& fontFile) {
  if (!epoxy_is_desktop_gl()) return fail("developer panels: not drawn on OpenGL ES (recorded only)");
  std::unique_ptr<ImGuiLayer> layer(new ImGuiLayer());
  ImGuiContext* previous = ImGui::GetCurrentContext();
  layer->ctx_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(layer->ctx_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // no imgui.ini in the working directory
  io.LogFilename = nullptr;
  ImGui::StyleColorsDark();
  std::error_code ec;
  if (!fontFile.empty() && std::filesystem::is_regular_file(fontFile, ec)) {
    io.Fonts->AddFontFromFileTTF(fontFile.string().c_str(), 16.f);
  }
  if (io.Fonts->Fonts.empty()) io.Fonts->AddFontDefault();
  layer->backend_ = ImGui_ImplOpenGL3_Init("#version 330 core");
  // The caller's context is put back; if there was none, the new one stays current.
  if (previous) ImGui::SetCurrentContext(previous);
  // Returning destroys the layer, and with backend_ false its destructor skips the backend
  // shutdown.
  if (!layer->backend_) return fail("developer panels: the ImGui OpenGL backend did not start");
  return layer;
}

ImGuiLayer::~ImGuiLayer() {
  if (!ctx_) return;
  // The backend shuts down through the current context, so it must go before the context is
  // destroyed.
  ImGui::SetCurrentContext(ctx_);
  if (backend_) ImGui_ImplOpenGL3_Shutdown();
  ImGui::DestroyContext(ctx_);
}

void ImGuiLayer::makeCurrent() const { ImGui::SetCurrentContext(ctx_); }

void ImGuiLayer::newFrame(const FrameInput& in) {
  makeCurrent();
  if (inFrame_) endFrame();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(std::max(1.f, in.display.x), std::max(1.f, in.display.y));
  // ImGui needs a positive time step, so a paused frame's 0 becomes 0.0001.
  io.DeltaTime = std::max(in.dt, 1e-4f);
  // -FLT_MAX is ImGui's mark for no mouse.
  io.MousePos = in.mouse.x < 0 ? ImVec2(-FLT_MAX, -FLT_MAX) : ImVec2(in.mouse.x, in.mouse.y);
  for (int b = 0; b < 3; ++b) io.MouseDown[b] = in.down[b];
  io.MouseWheel = in.wheel;
  ImGui_ImplOpenGL3_NewFrame();
  ImGui::NewFrame();
  inFrame_ = true;
}

void ImGuiLayer::endFrame() {
  if (!inFrame_) return;
  makeCurrent();
  ImGui::Render();
  // Kept so that wantsMouse can answer between frames without switching contexts.
  wantsMouse_ = ImGui::GetIO().WantCaptureMouse;
  inFrame_ = false;
  hasDrawData_ = true;
}

void ImGuiLayer::draw() {
  if (!hasDrawData_) return;
  makeCurrent();
  if (ImDrawData* data = ImGui::GetDrawData(); data && data->CmdListsCount > 0) ImGui_ImplOpenGL3_RenderDrawData(data);
}

}  // namespace engine::detail
