#pragma once
// The immediate-mode layer for developer panels (the crash list, debug
// overlays) on Dear ImGui. Not the game's HUD: that is the canvases.
//
// Once a frame, in the rendering phase, the UI module calls onGui of every
// enabled DevGuiComponent of the world (in creation order) and then every
// drawer added from code. They build panels of labels and buttons:
//
//   void onGui(engine::DevGui& gui) override {
//     gui.begin("Crashes");
//     gui.label("Crash reports:");
//     for (auto& r : reports) {
//       gui.beginRow();
//       gui.label("Crash: " + r.when);
//       if (gui.button("Log")) engine::log(r.text);
//       gui.endRow();
//     }
//     gui.end();
//   }
//
// Every frame is recorded, with or without a display, so tests and scenarios
// read what was shown and press buttons by label; with a GL context the same
// calls also draw through Dear ImGui.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/result.h"
#include "platform/math/math.h"

namespace engine {

namespace detail {
class ImGuiLayer;
}

enum class DevGuiItemKind { label, button };

struct DevGuiItem {
  DevGuiItemKind kind = DevGuiItemKind::label;
  std::string text;
  int row = 0;  // rows count from 0 within the panel
};

struct DevGuiPanel {
  std::string title;
  std::vector<DevGuiItem> items;
  int rowCount() const { return items.empty() ? 0 : items.back().row + 1; }
  // Each row as text: labels as they are, buttons in brackets, " " between:
  // "Crash: 2024-05-01 10:00:00 [Log] [Remove]".
  std::vector<std::string> rows() const;
};

struct DevGuiFrame {
  std::vector<DevGuiPanel> panels;
  const DevGuiPanel* panel(std::string_view title) const;
  std::vector<std::string> labels() const;   // every label, in order
  std::vector<std::string> buttons() const;  // every button's text, in order
};

class DevGui {
 public:
  DevGui();
  ~DevGui();
  DevGui(const DevGui&) = delete;
  DevGui& operator=(const DevGui&) = delete;

  // A panel; widgets outside any panel go into one titled "Debug". Panels of
  // the same title in one frame are one panel.
  void begin(std::string_view title);
  void end();
  void label(std::string_view text);
  // True in the frame the button was pressed.
  bool button(std::string_view text);
  // The next widget goes on the row of the previous one.
  void sameLine();
  // Widgets between these share one row.
  void beginRow();
  void endRow();

  // What the last completed frame showed.
  const DevGuiFrame& lastFrame() const { return last_; }
  // Presses, in the next frame, the occurrence-th button (from 0, in frame
  // order) whose text is `text` in the last frame; an error when there is none.
  Status click(std::string_view text, int occurrence = 0);

  // Whether the pointer is over a developer panel (the event system then
  // leaves the mouse alone).
  bool wantsMouse() const;

  using DrawerId = int;
  DrawerId addDrawer(std::function<void(DevGui&)> drawer);
  void removeDrawer(DrawerId id);

  // The frame, run by the UI module.
  void runFrame(World& world);
  void attach(std::unique_ptr<detail::ImGuiLayer> layer);
  detail::ImGuiLayer* layer() const { return layer_.get(); }

 private:
  DevGuiItem& add(DevGuiItemKind kind, std::string_view text);
  DevGuiPanel& openPanel();
  void closePanel();

  DevGuiFrame building_, last_;
  int panel_ = -1;            // index into building_.panels, -1 outside a panel
  bool imguiOpen_ = false;    // an ImGui window is begun
  bool implicit_ = false;     // the open panel is the "Debug" one
  bool inRow_ = false;
  bool rowStarted_ = false;   // the row in progress has a widget
  bool sameLine_ = false;
  int itemIndex_ = 0;
  struct Pending {
    std::string text;
    int occurrence;
  };
  std::vector<Pending> pending_;
  std::vector<std::pair<std::string, int>> seen_;  // buttons of each text so far this frame
  struct Drawer {
    DrawerId id;
    std::function<void(DevGui&)> fn;
  };
  std::vector<Drawer> drawers_;
  DrawerId nextDrawer_ = 1;
  std::unique_ptr<detail::ImGuiLayer> layer_;
};

// A component that draws developer panels: override onGui.
class DevGuiComponent : public Component {
 public:
  ~DevGuiComponent() override;
  virtual void onGui(DevGui& gui) = 0;

  // Every DevGuiComponent that exists, in creation order.
  static const std::vector<DevGuiComponent*>& all();

 protected:
  DevGuiComponent();
};

}  // namespace engine
