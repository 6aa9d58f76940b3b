#pragma once
// A world panel that pops up while the player stands in its trigger volume.
// It starts shrunk to 0.01; each entry of a player grows it by 0.1 on every
// axis (a second entry without a leave grows it again), and any leave shrinks
// it back.
//
// The player is a self-contained controller (VR::PlayerController) or, in the
// town, the player character's body.
//
// What grows is `popUp` when the scene names one, else the volume's own
// object. Scaling the own object scales its trigger volume too, so a panel
// shrunk to 0.01 would leave a volume too small to walk into: scenes hang the
// panel under the volume and name it.
#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"

namespace engine {
class Transform;
}

namespace amble::VR {

class ShowUI final : public engine::Component {
 public:
  engine::Handle<engine::Transform> popUp;  // the panel that grows; empty: this object

  static constexpr float kHiddenScale = 0.01f;
  static constexpr float kGrowth = 0.1f;

  void onTriggerEnter(engine::Collider& other) override;
  void onTriggerExit(engine::Collider& other) override;

  static void describe(engine::Describe<ShowUI>& d);

 protected:
  void start() override;

 private:
  engine::Transform& grown();
};

}  // namespace amble::VR
