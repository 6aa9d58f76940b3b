/*
 * Runs the player's menu panel: opening and closing it, saving and loading, travelling between
 * places, and hiding it while the game loads. PlayerUI is a single instance reached through S; its
 * start looks up the canvas and subscribes to the loading messages, which switch that canvas off
 * and on. Each update reads the Escape key and moves the viewer's gaze tab. The smaller components
 * attach objects to the panel or scroll a list, and the attaching ones need S to be set before
 * they start.
 */
#include "interaction/menu/player_ui.h"

#include "agents/agent_component.h"
#include "frame/game_settings.h"
#include "frame/managers.h"
#include "interaction/menu/settings_panel.h"
#include "interaction/menu/travel.h"
#include "interaction/player_hud.h"
#include "interaction/viewer_panel.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"
#include "platform/ui/widgets.h"
#include "platform/viewer/xr_settings.h"
#include "scenes/portal.h"

namespace amble {

engine::Handle<PlayerUI> PlayerUI::S;

namespace {

// Null without a registry, in which case the save, load and reset calls below do nothing. It is
// looked up for each call and not kept.
SaveLoadManager* saver() {
  Managers* registry = Managers::instance.get();
  return registry ? &registry->SaveLoadManager : nullptr;
}

bool debugMode() {
  Managers* registry = Managers::instance.get();
  GameSettingsManager* settings = registry ? registry->GameSettingsManager.get() : nullptr;
  return settings && settings->isDebug;
}

}  // namespace

void PlayerUI::onEnable() {
  if (!S) S = this;
  if (S.get() != this) world().destroy(gameObject());
}

void PlayerUI::start() {
  // Returning here keeps the duplicate from subscribing, so loading messages reach one panel.
  if (S.get() != this) return;  // a duplicate on its way out
  // Has to come before the loading check at the end, because gateRose switches the canvas off
  // through this handle.
  PlayerUiCanvas = getComponent<engine::Canvas>();
  // Debug mode is read once here; changing it later does not show or hide the list.
  if (engine::GameObject* list = menuList.get()) list->setActive(debugMode());
  if (engine::GameObject* p = panel.get()) p->setActive(false);
  engine::Handle<PlayerUI> self(this);
  onListener_ = world().messages().subscribe(
      GameSettingsManager::kLoadingOnMessage, [self] { if (self) self->gateRose(); }, objectId());
  offListener_ = world().messages().subscribe(
      GameSettingsManager::kLoadingOffMessage, [self] { if (self) self->gateFell(); }, objectId());
  // A gate already up when the panel arrives (a scene streaming in) counts too.
  Managers* registry = Managers::instance.get();
  GameSettingsManager* settings = registry ? registry->GameSettingsManager.get() : nullptr;
  if (settings && settings->_isLoading) gateRose();
}

// A duplicate gets here with both ids still 0 and with S naming the first panel, so it neither
// unsubscribes anything nor clears S.
void PlayerUI::onDestroy() {
  if (onListener_) world().messages().unsubscribe(onListener_);
  if (offListener_) world().messages().unsubscribe(offListener_);
  onListener_ = offListener_ = 0;
  if (S.get() == this) S = nullptr;
}

void PlayerUI::update() {
  const engine::Input* input = world().module<engine::Input>();
  if (input && input->getKeyDown(engine::KeyCode::Escape)) ToggleMenu();
  // Checked every frame, so turning the viewer on or off while playing is picked up without a
  // message.
  followViewer();
}

void PlayerUI::followViewer() {
  const engine::XRSettings* xr = world().module<engine::XRSettings>();
  const bool viewer = xr && xr->enabled();
  // Calls setActive just when the state differs, since this runs every frame.
  auto show = [](engine::GameObject* o, bool on) {
    if (o && o->activeSelf() != on) o->setActive(on);
  };
  show(flatButton.get(), viewer);
  engine::GameObject* tab = gazeTab.get();
  show(tab, viewer);
  engine::Camera* camera = engine::Camera::main();
  if (!viewer || !tab || !camera) return;
  // Only the heading follows the head, so the tab stays put while the player looks down at it.
  const engine::Transform& eye = camera->transform();
  engine::Vector3 ahead = eye.forward();
  // Flattening and rescaling keep the tab at the same distance however far the head tilts: a
  // forward of (0, -0.8, 0.6) becomes (0, 0, 0.6), length 0.6, then (0, 0, 1).
  ahead.y = 0;
  const float length = engine::length(ahead);
  // Also keeps the division below away from a length of zero.
  if (length < 1e-4f) return;  // looking straight down: keep the tab where it is
  ahead /= length;
  const float yaw = engine::eulerAngles(eye.rotation()).y;
  tab->transform().setPositionAndRotation(eye.position() + ahead * kTabAhead - engine::Vector3(0, kTabBelow, 0),
                                          engine::euler({90, yaw, 0}));
}

// Does not hide the button or the tab itself; followViewer does that once the viewer settings
// report disabled.
void PlayerUI::FlatPlay() {
  Managers* registry = Managers::instance.get();
  if (GameSettingsManager* settings = registry ? registry->GameSettingsManager.get() : nullptr) settings->VRoff();
}

// Switches off the canvas, not the panel, so an open menu is still open when gateFell brings the
// canvas back. The player's body is also marked as not moving; gateFell does not restore that
// mark.
void PlayerUI::gateRose() {
  if (engine::Canvas* canvas = PlayerUiCanvas.get()) canvas->setEnabled(false);
  if (AIComponent* player = AIComponent::playerCharacter.get(); player && player->humanBody) {
    player->humanBody->isMoving = false;
  }
}

void PlayerUI::gateFell() {
  if (engine::Canvas* canvas = PlayerUiCanvas.get()) canvas->setEnabled(true);
  if (PlayerHUDComponent* hud = PlayerHUDComponent::S.get(); hud && hud->alertText) {
    hud->alertText->gameObject().setActive(false);
  }
}

// Reads the panel's own active flag, so the answer does not depend on the canvas being hidden for
// loading. Without a panel the menu counts as closed.
bool PlayerUI::isOpen() const {
  const engine::GameObject* p = panel.get();
  return p && p->activeSelf();
}

void PlayerUI::OpenMenu() {
  engine::GameObject* p = panel.get();
  if (!p) return;
  // Calling this on an open menu leaves it open and turns it to the camera again.
  p->setActive(true);
  // In the viewer the panel comes up in front of where the player now looks.
  if (ViewerPanel* placement = getComponent<ViewerPanel>()) placement->faceCamera();
}

void PlayerUI::CloseMenu() {
  if (engine::GameObject* p = panel.get()) p->setActive(false);
}

void PlayerUI::ToggleMenu() {
  if (isOpen()) {
    CloseMenu();
  } else {
    OpenMenu();
  }
}

// The menu closes even when there is no settings panel to open.
void PlayerUI::OpenSettings() {
  if (SettingsPanel* settings = SettingsPanel::S.get()) settings->Open();
  CloseMenu();
}

void PlayerUI::SaveCharacter() {
  if (SaveLoadManager* s = saver()) s->SaveCharacter();
}

void PlayerUI::EventUpdate() { SaveCharacter(); }

void PlayerUI::LoadCharacter() {
  if (SaveLoadManager* s = saver()) s->LoadCharacter();
}

void PlayerUI::ResetAll() {
  if (SaveLoadManager* s = saver()) s->ResetAll();
}

// The player is looked up for the destination before anything moves; if none is found, the failure
// is logged and nobody is teleported.
bool PlayerUI::travel(int to) {
  AIComponent* player = playerBoundFor(world(), to);
  if (!player) {
    engine::log(Portal::kMissingPortalLog);
    return false;
  }
  Portal::Teleport(world(), to, *player, true);
  return true;
}

// These six fix the destination so that each can be offered as an operation without arguments.
// They drop travel's result, so a failure shows just in the log.
void PlayerUI::LoadRoom() { travel(kRoomPortal); }
void PlayerUI::LoadStreet() { travel(kStreetPortal); }
void PlayerUI::LoadStreettoSchool() { travel(kStreetToSchoolPortal); }
void PlayerUI::LoadSchooltoStreet() { travel(kSchoolToStreetPortal); }
void PlayerUI::LoadSchooltoRoof() { travel(kSchoolToRoofPortal); }
void PlayerUI::LoadRooftoSchool() { travel(kRoofToSchoolPortal); }

// isOpen is exposed as a reading because it is computed from the panel and has no field. S and the
// listener ids are left out, as onEnable and start set them afresh.
void PlayerUI::describe(engine::Describe<PlayerUI>& d) {
  d.field("menuList", &PlayerUI::menuList)
      .field("PlayerUiCanvas", &PlayerUI::PlayerUiCanvas)
      .field("panel", &PlayerUI::panel)
      .field("gazeTab", &PlayerUI::gazeTab)
      .field("flatButton", &PlayerUI::flatButton)
      .reading("isOpen", &PlayerUI::isOpen)
      .op("SaveCharacter", &PlayerUI::SaveCharacter)
      .op("EventUpdate", &PlayerUI::EventUpdate)
      .op("LoadCharacter", &PlayerUI::LoadCharacter)
      .op("ResetAll", &PlayerUI::ResetAll)
      .op("LoadRoom", &PlayerUI::LoadRoom)
      .op("LoadStreet", &PlayerUI::LoadStreet)
      .op("LoadStreettoSchool", &PlayerUI::LoadStreettoSchool)
      .op("LoadSchooltoStreet", &PlayerUI::LoadSchooltoStreet)
      .op("LoadSchooltoRoof", &PlayerUI::LoadSchooltoRoof)
      .op("LoadRooftoSchool", &PlayerUI::LoadRooftoSchool)
      .op("ToggleMenu", &PlayerUI::ToggleMenu)
      .op("OpenMenu", &PlayerUI::OpenMenu)
      .op("CloseMenu", &PlayerUI::CloseMenu)
      .op("OpenSettings", &PlayerUI::OpenSettings)
      .op("FlatPlay", &PlayerUI::FlatPlay);
}

// ---- hanging things onto the panel ----

void MenuUITransform::start() {
  // World rotation and position are set after the parent, so the object ends exactly on the
  // panel's origin whatever its earlier place. This happens once; later it moves as the panel's
  // child. Without a panel it stays where it was.
  PlayerUI* menu = PlayerUI::S.get();
  if (!menu) return;
  const engine::Transform& anchor = menu->transform();
  transform().setParent(&menu->transform());
  transform().setRotation(anchor.rotation());
  transform().setPosition(anchor.position());
}

// Ends in the same pose as MenuUITransform, since both values are overwritten after the parent is
// set.
void TransformSynctoUI::start() {
  PlayerUI* menu = PlayerUI::S.get();
  if (!menu) return;
  const engine::Transform& anchor = menu->transform();
  transform().setParent(&menu->transform(), true);
  transform().setRotation(anchor.rotation());
  transform().setPosition(anchor.position());
}

// ---- scrolling ----

void ScrollViewButton::start() { scrollrect = getComponent<engine::ScrollRect>(); }

// A larger normalized position lies higher in the list, so this adds the step that ScrollDown
// subtracts. Without a scroll rect on the object, both do nothing.
void ScrollViewButton::ScrollUp() {
  if (engine::ScrollRect* s = scrollrect.get()) s->setVerticalNormalizedPosition(s->verticalNormalizedPosition() + kStep);
}

void ScrollViewButton::ScrollDown() {
  if (engine::ScrollRect* s = scrollrect.get()) s->setVerticalNormalizedPosition(s->verticalNormalizedPosition() - kStep);
}

void ScrollViewButton::describe(engine::Describe<ScrollViewButton>& d) {
  d.field("scrollrect", &ScrollViewButton::scrollrect)
      .op("ScrollUp", &ScrollViewButton::ScrollUp)
      .op("ScrollDown", &ScrollViewButton::ScrollDown);
}

}  // namespace amble
