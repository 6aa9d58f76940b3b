/*
 * A door offers one entry whose label depends on whether it is open, and choosing that entry flips
 * both its IsOpen field and the animator's flag of the same name. The fixture puts the door, its
 * animator and its activatable on one object, and activate() returns the labels offered, so a test
 * can alternate between activating and choosing. The last tests call ToggleDoor directly and
 * through the type registry.
 */
#include <memory>
#include <string>
#include <vector>

#include "interaction/door.h"
#include "interaction_fixture.h"
#include "platform/anim/animator.h"
#include "platform/anim/animator_controller.h"
#include "platform/core/reflect_registry.h"

namespace amble::testing {
namespace {

using Labels = std::vector<std::string>;

class DoorTest : public InteractionFixture {
 protected:
  DoorTest() {
    makeHud();
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& go = w->createObject("Door");
    animator = &go.addComponent<engine::Animator>();
    auto controller = std::make_shared<engine::AnimatorController>();
    controller->parameters.push_back({"IsOpen", false});
    controller->states.push_back({.name = "Closed"});
    animator->controller.asset = controller;
    door = &go.addComponent<Door>();
    activatable = &go.addComponent<ActivatableComponent>();
    activatable->ObjectName = "Door";
    activatable->FunctionGameobjects.emplace_back(&go);
    requester = &w->createObject("Pointer");
  }
  // Activation as the pointer does it: clear every list first.
  Labels activate() {
    w->messages().broadcast("CLEARCONTEXT");
    activatable->Activate({0, 1, 0}, requester);
    return labels(activatable->ContextEvents);
  }

  engine::Animator* animator = nullptr;
  Door* door = nullptr;
  ActivatableComponent* activatable = nullptr;
  engine::GameObject* requester = nullptr;
};

TEST_F(DoorTest, OffersOpenWhileClosedAndCloseWhileOpenTogglingTheAnimatorFlag) {
  w.frames(1);
  // The fixture never assigns `anim`; the door has found the animator on its own object by the
  // first frame.
  ASSERT_EQ(door->anim.get(), animator);
  struct Step {
    Labels offered;
    bool openAfterChoosing;
  };
  // Each step starts from the state the one before left: false offers "Open door", choosing it
  // sets true, and true offers "Close door".
  const Step steps[] = {{{"Open door"}, true}, {{"Close door"}, false}, {{"Open door"}, true}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.offered[0]);
    ASSERT_EQ(activate(), s.offered);
    activatable->ContextEvents[0].InvokeEvent();
    EXPECT_EQ(door->IsOpen, s.openAfterChoosing);
    EXPECT_EQ(animator->getBool("IsOpen"), s.openAfterChoosing);
    EXPECT_TRUE(activatable->ContextEvents.empty()) << "choosing closes the menu";
  }
}

TEST_F(DoorTest, ADoorOpenInTheSceneOffersClose) {
  door->IsOpen = true;
  w.frames(1);
  EXPECT_EQ(activate(), (Labels{"Close door"}));
}

TEST_F(DoorTest, ToggleDoorIgnoresItsArgumentAndWorksWithoutAnAnimator) {
  w.frames(1);
  door->ToggleDoor(nullptr);
  EXPECT_TRUE(animator->getBool("IsOpen"));
  w->destroy(*animator);
  w.frames(1);
  // The second toggle takes IsOpen from true to false although no animator is left to tell.
  door->ToggleDoor(requester);
  EXPECT_FALSE(door->IsOpen);
}

TEST_F(DoorTest, IsRegisteredWithItsFieldsAndAction) {
  const engine::ComponentType* type = engine::TypeRegistry::instance().find("Door");
  ASSERT_NE(type, nullptr);
  EXPECT_NE(type->field("IsOpen"), nullptr);
  ASSERT_NE(type->operation("ToggleDoor"), nullptr);
  w.frames(1);
  // The argument is given a kind but no object, which is enough because ToggleDoor ignores it.
  engine::OpArg arg;
  arg.kind = engine::ArgKind::object;
  type->operation("ToggleDoor")->invoke(*door, arg);
  EXPECT_TRUE(door->IsOpen);
}

}  // namespace
}  // namespace amble::testing
