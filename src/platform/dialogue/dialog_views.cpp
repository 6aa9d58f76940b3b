/*
 * Polls the active flowchart dialog on every update and copies its state into UI elements, while
 * button clicks go back to whichever dialog is active at that moment. The speech view rewrites its
 * texts on each update while shown; the menu view keeps a copy of the options it last built
 * buttons for and rebuilds when they differ. Handles are resolved at each use, and an element that
 * resolves to null is skipped.
 */
#include "platform/dialogue/dialog_views.h"

#include "platform/core/reflect_registry.h"
#include "platform/core/world.h"
#include "platform/flowchart/dialog.h"
#include "platform/scene/instantiate.h"
#include "platform/ui/rect_layout.h"

namespace engine {

void SayDialogView::describe(Describe<SayDialogView>& d) {
  d.field("panel", &SayDialogView::panel)
      .field("nameText", &SayDialogView::nameText)
      .field("storyText", &SayDialogView::storyText)
      .field("continueButton", &SayDialogView::continueButton);
}

void SayDialogView::start() {
  if (Button* b = continueButton.get()) {
    listener_ = b->onClick.addListener([] {
      if (SayDialog* d = SayDialog::activeSayDialog()) d->continueClicked();
    });
    // Removal has to reach the button that issued the id, even if continueButton is reassigned
    // later.
    listenedTo_ = b;
  }
}

void SayDialogView::onDestroy() {
  if (Button* b = listenedTo_.get()) b->onClick.removeListener(listener_);
}

void SayDialogView::update() {
  SayDialog* d = SayDialog::activeSayDialog();
  bool show = d && d->isActiveAndEnabled();
  if (GameObject* p = panel.get()) p->setActive(show);
  if (!show) return;
  if (Text* t = storyText.get()) t->text = d->text();
  if (Text* t = nameText.get()) {
    t->text = d->speakerName();
    if (d->hasSpeaker()) t->color = d->speakerColor();
  }
}

void MenuDialogView::describe(Describe<MenuDialogView>& d) {
  d.field("panel", &MenuDialogView::panel)
      .field("optionTemplate", &MenuDialogView::optionTemplate)
      .field("optionParent", &MenuDialogView::optionParent)
      .field("spacing", &MenuDialogView::spacing);
}

void MenuDialogView::update() {
  MenuDialog* m = MenuDialog::activeMenuDialog();
  bool show = m && m->isActiveAndEnabled();
  if (GameObject* p = panel.get()) p->setActive(show);
  if (!show) {
    if (!buttons_.empty()) rebuild({});
    return;
  }
  // Options are compared by value, so an equal menu from the same dialog keeps its buttons; their
  // listeners hold an index, not a dialog.
  if (shownFor_ != m || shown_ != m->options()) {
    shownFor_ = m;
    rebuild(m->options());
  }
}

void MenuDialogView::rebuild(const std::vector<std::string>& options) {
  for (auto& b : buttons_) {
    // Destruction waits for the end of the frame, so the old buttons still exist while the new
    // ones are made.
    if (GameObject* o = b.get()) world().destroy(*o);
  }
  buttons_.clear();
  shown_ = options;
  GameObject* original = optionTemplate.get();
  Transform* parent = optionParent.get();
  if (!original || !parent) return;
  for (size_t i = 0; i < options.size(); ++i) {
    GameObject& copy = instantiate(*original, parent);
    copy.name = "Option " + std::to_string(i + 1);
    if (Text* t = copy.getComponentInChildren<Text>(true)) t->text = options[i];
    // With spacing 70, the third option (i = 2) sits 140 units below the copied position.
    if (RectLayout* r = copy.getComponent<RectLayout>()) r->anchoredPosition.y -= spacing * float(i);
    if (Button* b = copy.getComponent<Button>()) {
      b->onClick.addListener([i] {
        if (MenuDialog* m = MenuDialog::activeMenuDialog()) m->choose(i);
      });
    }
    copy.setActive(true);
    buttons_.emplace_back(&copy);
  }
}

}  // namespace engine
