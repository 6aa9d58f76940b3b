/*
 * Records each frame's developer panels as plain data and, while an ImGui frame is running, makes
 * the matching ImGui calls. runFrame empties the frame being built, lets components and then
 * drawers fill it through begin, label, button and end, and finally publishes it as the last
 * frame. click checks its target against that last frame and leaves a pending press, which button
 * consumes in the next one. Widgets added outside runFrame are lost, because it starts by clearing
 * what was built.
 */
#include "platform/ui/dev_gui.h"

#include <imgui.h>

#include <algorithm>
#include <cassert>

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/render/render_module.h"
#include "platform/ui/dev_gui_imgui.h"

namespace engine {

namespace {
std::vector<DevGuiComponent*>& components() {
  static std::vector<DevGuiComponent*> list;
  return list;
}
constexpr const char* kDefaultPanel = "Debug";
}  // namespace

std::vector<std::string> DevGuiPanel::rows() const {
  // add never lowers the row number, so the last item's row gives the size and every it.row is a
  // valid index.
  std::vector<std::string> out(static_cast<size_t>(rowCount()));
  for (const DevGuiItem& it : items) {
    std::string& row = out[size_t(it.row)];
    if (!row.empty()) row += ' ';
    row += it.kind == DevGuiItemKind::button ? "[" + it.text + "]" : it.text;
  }
  return out;
}

const DevGuiPanel* DevGuiFrame::panel(std::string_view title) const {
  for (const DevGuiPanel& p : panels) {
    if (p.title == title) return &p;
  }
  return nullptr;
}

std::vector<std::string> DevGuiFrame::labels() const {
  std::vector<std::string> out;
  for (const DevGuiPanel& p : panels) {
    for (const DevGuiItem& it : p.items) {
      if (it.kind == DevGuiItemKind::label) out.push_back(it.text);
    }
  }
  return out;
}

std::vector<std::string> DevGuiFrame::buttons() const {
  std::vector<std::string> out;
  for (const DevGuiPanel& p : panels) {
    for (const DevGuiItem& it : p.items) {
      if (it.kind == DevGuiItemKind::button) out.push_back(it.text);
    }
  }
  return out;
}

DevGui::DevGui() = default;
DevGui::~DevGui() = default;

void DevGui::attach(std::unique_ptr<detail::ImGuiLayer> layer) { layer_ = std::move(layer); }

bool DevGui::wantsMouse() const { return layer_ && layer_->wantsMouse(); }

DevGuiPanel& DevGui::openPanel() {
  if (panel_ < 0) {
    begin(kDefaultPanel);
    // Set after begin, which clears it.
    implicit_ = true;
  }
  return building_.panels[size_t(panel_)];
}

void DevGui::begin(std::string_view title) {
  // Panels do not nest: an open one is closed first, so its ImGui window gets its End.
  if (panel_ >= 0) closePanel();
  auto it = std::find_if(building_.panels.begin(), building_.panels.end(),
                         [&](const DevGuiPanel& p) { return p.title == title; });
  if (it == building_.panels.end()) {
    building_.panels.push_back({std::string(title), {}});
    it = building_.panels.end() - 1;
  }
  // An index, not a pointer: adding a panel can reallocate the vector. A reused title appends to
  // the panel's earlier items.
  panel_ = int(it - building_.panels.begin());
  implicit_ = false;
  inRow_ = rowStarted_ = sameLine_ = false;
  if (layer_ && layer_->inFrame()) {
    // Starting positions step diagonally so new windows do not cover each other: panel 0 at 10,
    // panel 2 at 58 pixels.
    float offset = 10.f + 24.f * float(panel_);
    ImGui::SetNextWindowPos(ImVec2(offset, offset), ImGuiCond_FirstUseEver);
    // The result is ignored because ImGui wants an End for every Begin, even for a collapsed
    // window.
    ImGui::Begin(it->title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    imguiOpen_ = true;
  }
}

void DevGui::closePanel() {
  if (imguiOpen_) ImGui::End();
  imguiOpen_ = false;
  panel_ = -1;
  implicit_ = false;
}

void DevGui::end() {
  // The implicit panel does not count as begun by the caller, so ending it is a pairing mistake
  // too.
  assert(panel_ >= 0 && !implicit_ && "DevGui::end without begin: pair each end with a begin");
  closePanel();
}

void DevGui::sameLine() { sameLine_ = true; }

void DevGui::beginRow() {
  inRow_ = true;
  rowStarted_ = false;
}

void DevGui::endRow() {
  inRow_ = false;
  rowStarted_ = false;
}

DevGuiItem& DevGui::add(DevGuiItemKind kind, std::string_view text) {
  DevGuiPanel& p = openPanel();
  // A panel's first item opens row 0. Later items stay on the last row after sameLine, or once the
  // current beginRow has a widget; otherwise they go one row down. Label, beginRow, label, button
  // gives rows 0, 1, 1.
  bool onSameRow = !p.items.empty() && (sameLine_ || (inRow_ && rowStarted_));
  int row = p.items.empty() ? 0 : p.items.back().row + (onSameRow ? 0 : 1);
  // ImGui::SameLine places the widget that follows it, so label and button call add before they
  // draw.
  if (imguiOpen_ && onSameRow) ImGui::SameLine();
  sameLine_ = false;
  if (inRow_) rowStarted_ = true;
  p.items.push_back({kind, std::string(text), row});
  ++itemIndex_;
  return p.items.back();
}

void DevGui::label(std::string_view text) {
  add(DevGuiItemKind::label, text);
  if (imguiOpen_) ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

bool DevGui::button(std::string_view text) {
  add(DevGuiItemKind::button, text);
  auto seen = std::find_if(seen_.begin(), seen_.end(), [&](const auto& s) { return s.first == text; });
  if (seen == seen_.end()) {
    seen_.emplace_back(std::string(text), 0);
    seen = seen_.end() - 1;
  }
  // Counts buttons of this text across all panels of the frame, pressed or not: two "Log" buttons
  // get 0 and 1, the same numbering click uses.
  int occurrence = seen->second++;
  bool pressed = false;
  auto p = std::find_if(pending_.begin(), pending_.end(),
                        [&](const Pending& c) { return c.text == text && c.occurrence == occurrence; });
  if (p != pending_.end()) {
    // Consumed here, so one click presses for one frame only.
    pending_.erase(p);
    pressed = true;
  }
  if (imguiOpen_) {
    // Several buttons may share a text ("Log" on every row): the index keeps them apart.
    ImGui::PushID(itemIndex_);
    std::string id(text);
    if (ImGui::Button(id.c_str())) pressed = true;
    ImGui::PopID();
  }
  return pressed;
}

Status DevGui::click(std::string_view text, int occurrence) {
  int found = 0;
  // With two "Log" buttons in the last frame, occurrences 0 and 1 are accepted and 2 is an error.
  for (const std::string& b : last_.buttons()) found += b == text;
  if (occurrence < 0 || occurrence >= found) {
    return fail("no button \"" + std::string(text) + "\"" + (occurrence ? " #" + std::to_string(occurrence) : "") +
                " in the developer panels");
  }
  pending_.push_back({std::string(text), occurrence});
  return {};
}

DevGui::DrawerId DevGui::addDrawer(std::function<void(DevGui&)> drawer) {
  DrawerId id = nextDrawer_++;
  drawers_.push_back({id, std::move(drawer)});
  return id;
}

void DevGui::removeDrawer(DrawerId id) {
  drawers_.erase(std::remove_if(drawers_.begin(), drawers_.end(), [&](const Drawer& d) { return d.id == id; }),
                 drawers_.end());
}

void DevGui::runFrame(World& world) {
  building_ = {};
  seen_.clear();
  itemIndex_ = 0;
  panel_ = -1;
  if (layer_) {
    detail::ImGuiLayer::FrameInput in;
    const RenderModule* render = world.module<RenderModule>();
    float h = render ? float(render->screenHeight()) : 720.f;
    in.display = {render ? float(render->screenWidth()) : 1280.f, h};
    in.dt = world.time().deltaTime;
    if (const Input* input = world.module<Input>(); input && input->cursorLockMode() != CursorLockMode::locked) {
      // ImGui counts y from the top while the input counts from the bottom: at height 720, y 700
      // becomes 20. With a locked cursor this block is skipped and the defaults tell ImGui there
      // is no mouse.
      in.mouse = {input->mousePosition().x, h - input->mousePosition().y};
      for (int b = 0; b < 3; ++b) in.down[b] = input->getMouseButton(b);
      // Dividing by the axis scale turns the axis value back into notches; the test avoids
      // dividing by zero.
      if (input->settings().scrollAxisScale > 0)
        in.wheel = input->getAxisRaw(InputAxis::MouseScrollWheel) / input->settings().scrollAxisScale;
    }
    // Must precede the panels: begin opens ImGui windows only while the layer is in a frame.
    layer_->newFrame(in);
  }

  // Handles: a panel may destroy objects or add components while it draws.
  std::vector<Handle<DevGuiComponent>> panels;
  for (DevGuiComponent* c : components()) {
    if (&c->world() == &world) panels.emplace_back(c);
  }
  for (const auto& h : panels) {
    DevGuiComponent* c = h.get();
    // Checked just before the call, as an earlier panel may have destroyed or disabled this one.
    // Components added during the loop wait for the next frame.
    if (!c || !c->isActiveAndEnabled()) continue;
    c->onGui(*this);
    if (panel_ >= 0) closePanel();  // a forgotten end() closes with the component
  }
  // A copy, so a drawer may add or remove drawers while it runs. One removed now still runs this
  // frame; one added now waits for the next.
  std::vector<Drawer> drawers = drawers_;
  for (const Drawer& d : drawers) {
    d.fn(*this);
    if (panel_ >= 0) closePanel();
  }

  if (layer_) layer_->endFrame();
  // Presses that found no button are logged and dropped, so they cannot fire in some later frame.
  if (!pending_.empty()) {
    for (const Pending& p : pending_) log("developer panels: the button \"" + p.text + "\" to press was not shown");
    pending_.clear();
  }
  // Until this point lastFrame still gives the previous complete frame, also to panels that read
  // it while drawing.
  last_ = std::move(building_);
  building_ = {};
}

// Registration happens at construction, whether enabled or not; runFrame does the filtering.
DevGuiComponent::DevGuiComponent() { components().push_back(this); }

DevGuiComponent::~DevGuiComponent() {
  auto& l = components();
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

const std::vector<DevGuiComponent*>& DevGuiComponent::all() { return components(); }

}  // namespace engine
