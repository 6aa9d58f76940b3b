// Objects that follow the main camera, and objects hung under a target.
#include <gtest/gtest.h>

#include <vector>

#include "player/movement/camera_follow.h"
#include "player/player_fixture.h"

namespace amble::testing {
namespace {

// Runs worlds of a few objects to check two ways of tying one object to another. In the first,
// followers enter a shared system's list when they start, and the system then copies the camera's
// position to them frame by frame. In the second, a component parents its own object under a
// target at a local offset, on its first frame or when Inject is called. Tests set up the poses,
// run frames so that the components start, then compare transforms, so a check placed before the
// first frame sees the untouched state.
class CameraFollowTest : public PlayerFixture {
 protected:
  // The tagged camera exists before the system is added, because the first test expects mCam to be
  // set without a frame having run.
  CameraFollowTest() {
    GameObject& go = w->createObject("MainCamera");
    go.tag = "MainCamera";
    camera = &go.addComponent<engine::Camera>();
    go.transform().setPosition({1, 2, 3});
    system = &w->createObject("Follow").addComponent<FindCameraMainSystem>();
  }
  FindCameraMainObject& follower(const char* name, engine::Quaternion rotation) {
    GameObject& go = w->createObject(name);
    go.transform().setRotation(rotation);
    return go.addComponent<FindCameraMainObject>();
  }

  engine::Camera* camera = nullptr;
  FindCameraMainSystem* system = nullptr;
};

TEST_F(CameraFollowTest, FollowersRegisterBeforeTheirFirstFrameAndTakeTheCamerasPositionOnly) {
  EXPECT_EQ(FindCameraMainSystem::S.get(), system);
  EXPECT_EQ(system->mCam.get(), camera);
  // Three different rotations, none equal to the camera's later yaw of 90, so a follower that took
  // the camera's rotation would fail the check below.
  const engine::Quaternion turns[] = {engine::euler(0, 30, 0), engine::euler(10, 0, 5), engine::identityRotation()};
  std::vector<FindCameraMainObject*> followers = {&follower("A", turns[0]), &follower("B", turns[1]),
                                                  &follower("C", turns[2])};
  EXPECT_TRUE(system->objects.empty()) << "they register when they start";
  w.frames(1);
  ASSERT_EQ(system->objects.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(system->objects[i].get(), followers[i]) << "in registration order";

  camera->transform().setPosition({-4, 1.5f, 7});
  camera->transform().setRotation(engine::euler(0, 90, 0));
  w.frames(1);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(engine::approx(followers[i]->transform().position(), Vector3(-4, 1.5f, 7)));
    EXPECT_TRUE(engine::approx(followers[i]->transform().rotation(), turns[i])) << "rotations are left alone";
  }

  // Switching off and on between two frames must not add a second entry for the same follower.
  followers[1]->gameObject().setActive(false);
  followers[1]->gameObject().setActive(true);
  w.frames(1);
  EXPECT_EQ(system->objects.size(), 3u) << "registered once";
}

TEST_F(CameraFollowTest, ADestroyedFollowerIsDroppedAndTheOthersGoOn) {
  FindCameraMainObject& a = follower("A", engine::identityRotation());
  FindCameraMainObject& b = follower("B", engine::identityRotation());
  FindCameraMainObject& c = follower("C", engine::identityRotation());
  w.frames(1);
  // The middle entry goes, so the list must close up: A stays at index 0 and C moves from 2 to 1.
  w->destroy(b.gameObject());
  w.frames(1);
  camera->transform().setPosition({5, 5, 5});
  w.frames(1);
  ASSERT_EQ(system->objects.size(), 2u);
  EXPECT_EQ(system->objects[0].get(), &a);
  EXPECT_EQ(system->objects[1].get(), &c);
  EXPECT_TRUE(engine::approx(a.transform().position(), Vector3(5)));
  EXPECT_TRUE(engine::approx(c.transform().position(), Vector3(5)));
}

TEST_F(CameraFollowTest, WithoutItsCameraTheSystemMovesNothing) {
  FindCameraMainObject& a = follower("A", engine::identityRotation());
  // The camera goes before the follower's first frame, so the follower starts with no camera to
  // follow. Its position is set after that frame, and the two further frames must leave it at (9,
  // 9, 9).
  w->destroy(camera->gameObject());
  w.frames(1);
  a.transform().setPosition({9, 9, 9});
  w.frames(2);
  EXPECT_TRUE(engine::approx(a.transform().position(), Vector3(9)));
}

// --- TransformSync -----------------------------------------------------------

class TransformSyncTest : public PlayerFixture {
 protected:
  engine::Transform& target(Vector3 position, engine::Quaternion rotation, Vector3 scale) {
    engine::Transform& t = w->createObject("Target").transform();
    t.setPosition(position);
    t.setRotation(rotation);
    t.setLocalScale(scale);
    return t;
  }
  // The batch stays open until the return, so targetransform and offset are filled in while it is
  // still open. The start pose is away from the origin and turned by 45 degrees, which makes both
  // a move and a missing move visible.
  TransformSync& sync(engine::Transform* to, Vector3 offset) {
    engine::World::ActivationBatch batch(*w);
    GameObject& go = w->createObject("Hung");
    go.transform().setPosition({10, 0, -3});
    go.transform().setRotation(engine::euler(0, 45, 0));
    auto& s = go.addComponent<TransformSync>();
    s.targetransform = to;
    s.offset = offset;
    return s;
  }
};

TEST_F(TransformSyncTest, HangsUnderTheTargetAtTheOffsetInItsLocalFrame) {
  struct Case {
    engine::Quaternion rotation;
    Vector3 scale;
  };
  // The rolled case shows why up and scale both matter: a roll of 90 points up along -x, and a
  // scale of 2 doubles the offset, so from (1, 2, 3) the object lands at (-1, 2, 3).
  const Case cases[] = {
      {engine::identityRotation(), {1, 1, 1}},
      {engine::euler(0, 0, 90), {2, 2, 2}},
      {engine::euler(30, 60, 0), {1, 3, 1}},
  };
  for (const Case& c : cases) {
    engine::Transform& t = target({1, 2, 3}, c.rotation, c.scale);
    TransformSync& s = sync(&t, {0, 1, 0});
    EXPECT_EQ(s.transform().parent(), nullptr) << "re-hung before its first frame, not at creation";
    w.frames(1);
    EXPECT_EQ(s.selftransform.get(), &s.transform());
    EXPECT_EQ(s.transform().parent(), &t);
    EXPECT_TRUE(engine::approx(s.transform().position(), t.position() + t.up() * c.scale.y, 1e-4f))
        << "one unit along the target's up, scaled";
    EXPECT_TRUE(engine::approx(s.transform().position(), t.transformPoint({0, 1, 0}), 1e-4f));
    EXPECT_TRUE(engine::approx(s.transform().rotation(), t.rotation(), 1e-4f));
    // Keeping a world size of 1 under a target scaled by 2 takes a local scale of 0.5, so the
    // parent's scale stretches the offset but not the object.
    EXPECT_TRUE(engine::approx(s.transform().lossyScale(), Vector3(1), 1e-4f)) << "its size kept through the move";
  }
}

TEST_F(TransformSyncTest, InjectAgainTakesTheNewTargetAndOffset) {
  engine::Transform& first = target({1, 0, 0}, engine::identityRotation(), {1, 1, 1});
  engine::Transform& second = target({0, 0, 5}, engine::euler(0, 90, 0), {1, 1, 1});
  TransformSync& s = sync(&first, {0, 0, 0});
  w.frames(1);
  EXPECT_TRUE(engine::approx(s.transform().position(), first.position()));
  s.targetransform = &second;
  s.offset = {0, 0, 2};
  // No frame runs after this call, so the new parent and position must be in place when it
  // returns. The second target's yaw of 90 points its forward along +x, which takes (0, 0, 5) with
  // offset (0, 0, 2) to (2, 0, 5).
  s.Inject();
  EXPECT_EQ(s.transform().parent(), &second);
  EXPECT_TRUE(engine::approx(s.transform().position(), Vector3(2, 0, 5), 1e-4f)) << "two metres along its forward";
}

TEST_F(TransformSyncTest, WithoutATargetNothingMoves) {
  TransformSync& s = sync(nullptr, {0, 1, 0});
  w.frames(1);
  EXPECT_EQ(s.transform().parent(), nullptr);
  EXPECT_TRUE(engine::approx(s.transform().position(), Vector3(10, 0, -3)));
}

}  // namespace
}  // namespace amble::testing
