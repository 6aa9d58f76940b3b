#pragma once
// The debug panel's buttons (give coins, jump to a portal, move the clock,
// recentre the camera, play a body animation) and its game-time readout. F1
// shows and hides `panel` on a desktop.
#include <string>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"
#include "platform/core/routine.h"

namespace engine {
class Text;
}

namespace amble::VR {

class DebugMenu final : public engine::Component {
 public:
  // The single debug menu; a second one destroys its own object.
  static engine::Handle<DebugMenu> S;

  engine::Handle<engine::Text> time;         // the game time, each frame
  engine::Handle<engine::GameObject> panel;  // what F1 shows and hides; hidden at start

  void GiveMoney();                  // +100 coins, saved
  void LvlTeleport(int scene);       // the player jumps to portal `scene`
  void changetime(int time);         // ± hours on the clock, the lighting re-applied, saved
  void recenter();                   // "CAMERARECENTER" on the bus
  // Holds the player's body still (isResticted) and plays the state `anim` on
  // the player's animator; the hold ends when the state has played through
  // (or at once when there is no such state).
  void playanim(const std::string& anim);
  void TogglePanel();

  static constexpr int kGift = 100;

  static void describe(engine::Describe<DebugMenu>& d);

 protected:
  void onEnable() override;
  void start() override;
  void update() override;
  void onDestroy() override;

 private:
  engine::Routine liftRestrictionAfter(std::string anim);
};

}  // namespace amble::VR
