#pragma once
// The speech box and the choice menu as interface elements. Each view mirrors
// the active flowchart dialog every frame: it shows its panel while a line or
// a menu waits, and its buttons continue the line or pick an option, so the
// mouse and the gaze pointer click them like any other button.
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/ui/graphic.h"
#include "platform/ui/widgets.h"

namespace engine {

template <class T>
class Describe;

class SayDialogView final : public Component {
 public:
  Handle<GameObject> panel;  // a child of this object: shown while a line waits
  Handle<Text> nameText;     // the speaker's display name, in the speaker's colour
  Handle<Text> storyText;    // the line
  Handle<Button> continueButton;

  static void describe(Describe<SayDialogView>& d);

 protected:
  void start() override;
  void update() override;
  void onDestroy() override;

 private:
  UiListenerId listener_ = 0;
  Handle<Button> listenedTo_;
};

class MenuDialogView final : public Component {
 public:
  Handle<GameObject> panel;           // a child of this object: shown while options wait
  Handle<GameObject> optionTemplate;  // an inactive Button object with a Text below it
  Handle<Transform> optionParent;     // where the option buttons go
  float spacing = 70;                 // canvas units between option buttons, downwards

  static void describe(Describe<MenuDialogView>& d);
  size_t buttonCount() const { return buttons_.size(); }

 protected:
  void update() override;

 private:
  void rebuild(const std::vector<std::string>& options);
  std::vector<Handle<GameObject>> buttons_;
  std::vector<std::string> shown_;
  const void* shownFor_ = nullptr;
};

}  // namespace engine
