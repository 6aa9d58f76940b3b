#pragma once
// What a running flowchart shows the player: the speech box and the choice
// menu. They are plain state that the UI reads and draws each frame, and whose
// buttons call continueClicked() and choose(); the gaze pointer asks whether
// either is open. Each flowchart owns one of each; the active ones are those
// of the flowchart that last showed a line or a menu.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"
#include "platform/flowchart/flowchart_asset.h"
#include "platform/math/math.h"

namespace engine {

class Flowchart;

// A speaker placed in a scene. It gives a flowchart character a place in the
// world (where the conversation is) and lets game code read the display name
// (talking to someone sends the flowcharts a message of that name). A line's
// character finds its stand-in by display name among the active Characters.
class Character : public Component {
 public:
  std::string nameText;  // display name
  Color nameColor;

  static void describe(Describe<Character>& d);
};

class SayDialog {
 public:
  // The box of the flowchart that last showed a line or a menu; null before
  // any did, or once that flowchart is gone.
  static SayDialog* activeSayDialog();

  bool isActive() const { return active_; }  // a line is waiting for continue
  bool enabled = true;                       // the UI may switch the box off
  bool isActiveAndEnabled() const { return active_ && enabled; }

  const std::string& text() const { return text_; }
  // The speaker of the last line of the running conversation, kept while a
  // menu follows it; empty for narration and once the conversation ends.
  const std::string& speakerName() const { return speaker_.nameText; }
  Color speakerColor() const { return speaker_.color; }
  bool hasSpeaker() const { return !speaker_.id.empty(); }
  // The speaker's scene stand-in; null when the scene has none.
  Character* speakingCharacter() const { return speakerObject_.get(); }

  // Continues the waiting line. Does nothing while no line is shown.
  void continueClicked();

  Flowchart& flowchart() const { return *owner_; }

 private:
  friend class Flowchart;
  explicit SayDialog(Flowchart& owner) : owner_(&owner) {}
  SayDialog(const SayDialog&) = delete;
  SayDialog& operator=(const SayDialog&) = delete;

  Flowchart* owner_;
  bool active_ = false;
  std::string text_;
  FlowchartCharacter speaker_;
  Handle<Character> speakerObject_;
  uint64_t ticket_ = 0;         // counts lines shown
  uint64_t continued_ = 0;      // the last ticket continued
  uint64_t execution_ = 0;      // which execution showed the last line
};

class MenuDialog {
 public:
  // As activeSayDialog, for the choice menu.
  static MenuDialog* activeMenuDialog();

  bool isActive() const { return active_; }  // options are shown and wait for a choice
  bool enabled = true;
  bool isActiveAndEnabled() const { return active_ && enabled; }

  const std::vector<std::string>& options() const { return options_; }
  // Picks option `index` (0-based). False when no menu is shown or out of range.
  bool choose(size_t index);

  // The speaker of the line before the menu, as SayDialog has it.
  Character* speakingCharacter() const;
  Flowchart& flowchart() const { return *owner_; }

 private:
  friend class Flowchart;
  explicit MenuDialog(Flowchart& owner) : owner_(&owner) {}
  MenuDialog(const MenuDialog&) = delete;
  MenuDialog& operator=(const MenuDialog&) = delete;

  Flowchart* owner_;
  bool active_ = false;
  std::vector<std::string> options_;
  int chosen_ = -1;
  uint64_t execution_ = 0;
};

}  // namespace engine
