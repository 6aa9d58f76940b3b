#pragma once
// The player's menu panel and the helpers that hang things onto it.
//
// PlayerUI is the single menu panel: save, load, reset and quick travel, each a
// button handler bound in the scene. Its canvas goes off while the loading
// gate is up (the gate broadcasts "LOADINGON" and "LOADINGOFF"), and the
// player's body stops then. The panel's buttons sit under `panel`, which Esc
// (or a gaze target in the viewer) opens and closes; the canvas itself is the
// gate's.
#include <cstdint>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/message_bus.h"
#include "platform/core/reflect.h"

namespace engine {
class Canvas;
class ScrollRect;
}  // namespace engine

namespace amble {

class PlayerUI final : public engine::Component {
 public:
  // The single menu panel; a second one destroys its own object.
  static engine::Handle<PlayerUI> S;

  engine::Handle<engine::GameObject> menuList;   // the debug list of buttons; shown only with isDebug
  engine::Handle<engine::Canvas> PlayerUiCanvas;  // the canvas on this object, taken at start
  engine::Handle<engine::GameObject> panel;      // what opening the menu shows; hidden at start
  // In the viewer: a small world panel with a button that opens the menu,
  // kept low in front of the player's feet (look down to find it).
  engine::Handle<engine::GameObject> gazeTab;
  engine::Handle<engine::GameObject> flatButton;  // "back to flat play", shown in the viewer

  void SaveCharacter();
  void EventUpdate();
  void LoadCharacter();
  // Deletes the saved game; the player's settings stay (see SaveLoadManager).
  void ResetAll();
  void LoadRoom();
  void LoadStreet();
  void LoadStreettoSchool();
  void LoadSchooltoStreet();
  void LoadSchooltoRoof();
  void LoadRooftoSchool();

  // Opens or closes the panel (Esc on a desktop; the gaze target in the viewer).
  void ToggleMenu();
  void OpenMenu();
  void CloseMenu();
  bool isOpen() const;
  // Opens the player's settings panel (the one the start menu uses too).
  void OpenSettings();
  // Leaves the viewer for play on the screen.
  void FlatPlay();

  // Where the gaze tab hangs: ahead of the camera along the ground and below it (metres).
  static constexpr float kTabAhead = 0.7f, kTabBelow = 1.1f;

  // Moves the player character to portal `to`, when that portal is live;
  // otherwise logs "Portal doesn't exist" and changes nothing. False then.
  bool travel(int to);

  static constexpr int kRoomPortal = 1, kStreetPortal = 4, kStreetToSchoolPortal = 7, kSchoolToStreetPortal = 70,
                       kSchoolToRoofPortal = 741, kRoofToSchoolPortal = 731;

  static void describe(engine::Describe<PlayerUI>& d);

 protected:
  void onEnable() override;
  void start() override;
  void update() override;
  void onDestroy() override;

 private:
  void gateRose();
  void gateFell();
  void followViewer();
  engine::ListenerId onListener_ = 0, offListener_ = 0;
};

// Hangs its object under the menu panel at start, in the panel's place.
class MenuUITransform final : public engine::Component {
 public:
  static void describe(engine::Describe<MenuUITransform>&) {}

 protected:
  void start() override;
};

// The same, re-parented keeping its world placement first, then moved onto
// the panel (rotation, then position).
class TransformSynctoUI final : public engine::Component {
 public:
  static void describe(engine::Describe<TransformSynctoUI>&) {}

 protected:
  void start() override;
};

// Scroll buttons for a list: each press moves the scroll view on this object a
// hundredth of the way.
class ScrollViewButton final : public engine::Component {
 public:
  engine::Handle<engine::ScrollRect> scrollrect;  // taken at start

  void ScrollUp();
  void ScrollDown();
  static constexpr float kStep = 0.01f;  // of the normalised position

  static void describe(engine::Describe<ScrollViewButton>& d);

 protected:
  void start() override;
};

}  // namespace amble
