/*
 * Turns the entries gathered by an activated object into buttons and keeps their box over the
 * activated world point. ContextMenuUI reads the owner's ContextEvents list in place, copies the
 * template once per entry and adds a closing button; a click finds its entry again by index.
 * Closing goes through DestoyButtonList, reached from the closing button directly or through
 * "CLEARCONTEXT", which ClampContextUI broadcasts when the point leaves the usable area.
 * ContextEventsOwner has to be set before CreateButtonList, or just the closing button appears.
 */
#include "interaction/context_menu.h"

#include <limits>

#include "platform/core/game_object.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/scene/instantiate.h"
#include "platform/ui/event_system.h"
#include "platform/ui/graphic.h"
#include "platform/ui/rect_layout.h"
#include "platform/ui/widgets.h"
#include "platform/core/reflect_registry.h"

namespace amble {

engine::Handle<ContextMenuUI> ContextMenuUI::S;

namespace {

// A copy of the template under the box, shown even when the template is kept hidden.
engine::Button* copyTemplate(ContextMenuUI& menu, const std::string& label) {
  // Without a template there is nothing to copy; both callers then leave the buttons list as it
  // is.
  engine::Button* original = menu.ButtonTemplate.get();
  if (!original) return nullptr;
  engine::GameObject& copy = engine::instantiate(original->gameObject(), &menu.transform());
  copy.setActive(true);
  if (engine::Text* text = copy.getComponentInChildren<engine::Text>(true)) text->text = label;
  return copy.getComponent<engine::Button>();
}

}  // namespace

std::vector<ContextEvent>* ContextMenuUI::ContextEvents() const {
  ActivatableComponent* owner = ContextEventsOwner.get();
  return owner ? &owner->ContextEvents : nullptr;
}

void ContextMenuUI::onEnable() {
  if (!S) S = this;
  if (S.get() != this) {
    world().destroy(gameObject());
  }
}

void ContextMenuUI::start() {
  engine::Handle<ContextMenuUI> self(this);
  // The callback holds a handle instead of this, so a message that outlives the component does
  // nothing. The subscription lasts while the box is hidden, since it is dropped in onDestroy and
  // not on disable.
  clearListener_ = world().messages().subscribe(
      "CLEARCONTEXT", [self] { if (self) self->DestoyButtonList(); }, objectId());
}

void ContextMenuUI::onDestroy() {
  if (clearListener_) world().messages().unsubscribe(clearListener_);
  clearListener_ = 0;
}

// Appends to buttons without removing earlier ones, so a menu that is still open has to be cleared
// first. Three entries give four buttons: indexes 0 to 2 for the entries, 3 for closing.
void ContextMenuUI::CreateButtonList() {
  const std::vector<ContextEvent>* entries = ContextEvents();
  const size_t count = entries ? entries->size() : 0;
  for (size_t i = 0; i < count; ++i) CreateButton(int(i));

  engine::Button* close = copyTemplate(*this, "Close");
  if (!close) return;
  engine::Handle<ContextMenuUI> self(this);
  close->onClick.addListener([self] { if (self) self->DestoyButtonList(); });
  buttons.emplace_back(close);
}

void ContextMenuUI::CreateButton(int I) {
  const std::vector<ContextEvent>* entries = ContextEvents();
  if (!entries || I < 0 || size_t(I) >= entries->size()) return;
  engine::Button* button = copyTemplate(*this, (*entries)[size_t(I)].ActionName);
  if (!button) return;
  // The action clears the very list the entry lives in: look the entry up when
  // clicked and run a copy of it.
  engine::Handle<ActivatableComponent> owner = ContextEventsOwner;
  button->onClick.addListener([owner, I] {
    // The list may have been emptied or refilled since the button was made, so the owner and the
    // index are checked again at the click.
    if (!owner || size_t(I) >= owner->ContextEvents.size()) return;
    ContextEvent entry = owner->ContextEvents[size_t(I)];
    entry.InvokeEvent();
  });
  buttons.emplace_back(button);
}

// A second call during the same closing finds both lists empty and merely hides the box again.
// Buttons already destroyed elsewhere have null handles and are just dropped.
void ContextMenuUI::DestoyButtonList() {
  while (!buttons.empty()) {
    if (engine::Button* button = buttons.back().get()) world().destroy(button->gameObject());
    buttons.pop_back();
  }
  if (std::vector<ContextEvent>* entries = ContextEvents()) entries->clear();
  gameObject().setActive(false);
}

void ContextMenuUI::describe(engine::Describe<ContextMenuUI>& d) {
  d.field("contextPos", &ContextMenuUI::contextPos)
      .field("ButtonTemplate", &ContextMenuUI::ButtonTemplate)
      .field("buttons", &ContextMenuUI::buttons)
      .field("ContextEventsOwner", &ContextMenuUI::ContextEventsOwner)
      .op("CreateButtonList", &ContextMenuUI::CreateButtonList)
      .op("CreateButton", &ContextMenuUI::CreateButton)
      .op("DestoyButtonList", &ContextMenuUI::DestoyButtonList);
}

void ClampContextUI::start() { MainCamera = engine::Camera::main(); }

void ClampContextUI::update() {
  const engine::Camera* camera = MainCamera.get();
  if (!camera) return;
  engine::Vector3 viewport = camera->worldToViewportPoint(MenuPoint);
  if (viewport.z < 0) {
    // Behind the camera the projection mirrors onto the screen; make sure it never passes.
    viewport.z = 0;
    viewport = engine::normalized(viewport);
    // A positive x becomes minus infinity, a negative one plus infinity and zero a NaN; the range
    // test below rejects all three.
    viewport.x *= -std::numeric_limits<float>::infinity();
  }
  const engine::Vector3 point = camera->viewportToScreenPoint(viewport);

  // Written so that a coordinate that is not a number fails. The screen is the
  // image the camera draws: the window, or one eye's image in the viewer.
  const float m = float(margin);
  auto within = [](float v, float lo, float hi) { return v >= lo && v <= hi; };
  // The upper sides keep twice the margin: with margin 50 on a 1920 by 1080 image, x must lie in
  // 50 to 1820 and y in 50 to 980.
  const bool usable = within(point.x, m, float(camera->pixelWidth()) - 2 * m) &&
                      within(point.y, m, float(camera->pixelHeight()) - 2 * m);
  if (!usable) {
    world().messages().broadcast("CLEARCONTEXT");
    return;
  }

  engine::GameObject* parent = gameObject().parent();
  engine::RectLayout* area = parent ? parent->getComponent<engine::RectLayout>() : nullptr;
  engine::Vector2 local{0};
  // Without a layout on the parent, or when the conversion fails, the box keeps its last position.
  if (area && engine::screenPointToLocalPointInRectangle(*area, {point.x, point.y}, camera, local)) {
    transform().setLocalPosition({local.x, local.y, 0});
  }
}

void ClampContextUI::describe(engine::Describe<ClampContextUI>& d) {
  d.field("MenuPoint", &ClampContextUI::MenuPoint)
      .field("MainCamera", &ClampContextUI::MainCamera)
      .field("margin", &ClampContextUI::margin);
}

}  // namespace amble
