/*
 * Carries out the debug panel's actions on the running game and refreshes its clock text. Most
 * actions reach the game through Managers or the player character and do nothing when those are
 * absent. Playing an animation is the one action that lasts: it holds the player's body and leaves
 * a routine behind to release it.
 */
#include "tools/diagnostics/debug_menu.h"

#include "agents/agent_component.h"
#include "frame/managers.h"
#include "interaction/viewer_panel.h"
#include "platform/anim/animator.h"
#include "platform/core/game_object.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/ui/graphic.h"
#include "platform/ui/widgets.h"
#include "scenes/portal.h"
#include "world/culture.h"
#include "world/time_manager.h"

namespace amble::VR {

engine::Handle<DebugMenu> DebugMenu::S;

namespace {

// The animator that plays the player's body states: on the agent's own
// object, else the body's own.
engine::Animator* playerAnimator(AIComponent& player) {
  if (engine::Animator* a = player.getComponent<engine::Animator>()) return a;
  return player.humanAnimator.get();
}

}  // namespace

// A second menu destroys its object, and update returns early for it, so one F1 press cannot
// toggle two panels.
void DebugMenu::onEnable() {
  if (!S) S = this;
  if (S.get() != this) world().destroy(gameObject());
}

void DebugMenu::start() {
  if (engine::GameObject* p = panel.get()) p->setActive(false);
}

// Only the holder clears S; a duplicate being destroyed must leave the real menu in place.
void DebugMenu::onDestroy() {
  if (S.get() == this) S = nullptr;
}

void DebugMenu::update() {
  if (S.get() != this) return;
  if (const engine::Input* input = world().module<engine::Input>(); input && input->getKeyDown(engine::KeyCode::F1)) {
    TogglePanel();
  }
  Managers* registry = Managers::instance.get();
  TimeManager* clock = registry ? registry->TimeManager.get() : nullptr;
  if (engine::Text* t = time.get(); t && clock) t->text = Culture::current().shortTime(clock->Date);
}

// Flips the panel's own active flag. The flag is read again afterwards, so the panel is placed
// only when it has just been shown.
void DebugMenu::TogglePanel() {
  engine::GameObject* p = panel.get();
  if (!p) return;
  p->setActive(!p->activeSelf());
  // In the viewer the panel comes up in front of where the player now looks.
  if (ViewerPanel* placement = getComponent<ViewerPanel>(); placement && p->activeSelf()) placement->faceCamera();
}

void DebugMenu::GiveMoney() {
  Managers* registry = Managers::instance.get();
  if (!registry) return;
  registry->playerManager.setCoins(registry->playerManager.Coins() + kGift);
  registry->SaveLoadManager.SaveCharacter();
}

// Passes true for portalActive, so the jump does not depend on the target portal's own switch.
void DebugMenu::LvlTeleport(int scene) {
  if (AIComponent* player = AIComponent::playerCharacter.get()) Portal::Teleport(world(), scene, *player, true);
}

// A negative number moves the clock back. The lighting is applied after the date has changed, and
// the character is saved even when there is no clock.
void DebugMenu::changetime(int hours) {
  Managers* registry = Managers::instance.get();
  if (!registry) return;
  if (TimeManager* clock = registry->TimeManager.get()) {
    clock->Date.addHours(hours);
    clock->SetLight();
  }
  registry->SaveLoadManager.SaveCharacter();
}

void DebugMenu::recenter() { world().messages().broadcast("CAMERARECENTER"); }

// The hold is set before the state is played and taken back if it cannot play. Otherwise
// liftRestrictionAfter is responsible for ending it.
void DebugMenu::playanim(const std::string& anim) {
  AIComponent* player = AIComponent::playerCharacter.get();
  if (!player || !player->humanBody) return;
  player->humanBody->isResticted = true;
  engine::Animator* animator = playerAnimator(*player);
  if (!animator || !animator->play(anim)) {
    // Nothing plays, so nothing would ever lift the hold.
    player->humanBody->isResticted = false;
    return;
  }
  startRoutine(liftRestrictionAfter(anim));
}

// Keeps handles and not pointers, since the player or the animator may be destroyed during the
// waits. The hold ends when the animator is gone, has left the state or has reached a normalized
// time of 1, which is one full pass.
engine::Routine DebugMenu::liftRestrictionAfter(std::string anim) {
  engine::Handle<AIComponent> player = AIComponent::playerCharacter;
  engine::Handle<engine::Animator> animator = player ? playerAnimator(*player) : nullptr;
  // Gives the animator a frame to enter the state; if it were not yet in it, the loop below would
  // end at once and lift the hold early.
  co_await engine::waitNextFrame();
  while (animator && animator->isInState(anim) && animator->normalizedTime() < 1) co_await engine::waitNextFrame();
  if (player && player->humanBody) player->humanBody->isResticted = false;
}

void DebugMenu::describe(engine::Describe<DebugMenu>& d) {
  d.field("time", &DebugMenu::time)
      .field("panel", &DebugMenu::panel)
      .op("GiveMoney", &DebugMenu::GiveMoney)
      .op("LvlTeleport", &DebugMenu::LvlTeleport)
      .op("changetime", &DebugMenu::changetime)
      .op("recenter", &DebugMenu::recenter)
      .op("playanim", &DebugMenu::playanim)
      .op("TogglePanel", &DebugMenu::TogglePanel);
}

}  // namespace amble::VR
