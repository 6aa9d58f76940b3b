// Clip and controller files: what they read, how they sample, and the errors
// bad data gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "anim_fixture.h"
#include "platform/core/asset_loader.h"

namespace engine {
namespace {

using anim_testing::clipFrom;
using anim_testing::ClipMap;
using anim_testing::clipsFrom;
using anim_testing::controllerFrom;
namespace fs = std::filesystem;

// Signed, so a turn of -30 degrees does not come back as 330.
float yawOf(Quaternion q) { return deltaAngle(0, eulerAngles(q).y); }

TEST(AnimationClipFile, ReadsBonesEventsAndRootMotion) {
  auto clip = clipFrom(R"({
    // comments are allowed in data files
    "kind": "animationClip", "length": 2, "loop": true,
    "bones": {
      "Hips": [{"t": 0, "euler": [0, 30, 0]}, {"t": 2, "quaternion": [0, 0, 0, 2]}],
      "Door/Hinge": [{"t": 1, "euler": [10, 0, 0]}]
    },
    "rootMotion": {"position": [{"t": 0, "position": [0, 0, 0]}, {"t": 2, "position": [0, 0, 3]}],
                   "rotation": [{"t": 0, "euler": [0, 0, 0]}]},
    "events": [{"time": 1.5, "function": "late", "string": "x"}, {"time": 0.5, "function": "step"},
               {"time": 1, "function": "count", "int": 3}, {"time": 1, "function": "scale", "float": 0.5}]
  })");
  // Ends the test if parsing failed, because clipFrom then returned null and every line below
  // reads through the pointer.
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->length, 2.f);
  EXPECT_TRUE(clip->loop);
  ASSERT_NE(clip->curve("Hips"), nullptr);
  // A bone key may be a path with slashes, and its first key need not lie at time 0.
  ASSERT_NE(clip->curve("Door/Hinge"), nullptr);
  EXPECT_EQ(clip->curve("Spine"), nullptr);
  const auto& hips = clip->curve("Hips")->keys;
  ASSERT_EQ(hips.size(), 2u);
  EXPECT_TRUE(approx(hips[0].rotation, euler(0, 30, 0)));
  // The last key is written with length 2, as [0, 0, 0, 2], and has to be scaled to unit length to
  // equal the identity.
  EXPECT_TRUE(approx(hips[1].rotation, identityRotation())) << "quaternions are [x, y, z, w], normalised";
  EXPECT_TRUE(clip->hasRootMotion());
  // Half way between the keys at 0 and 2 s, so half of 3 units.
  EXPECT_TRUE(approx(samplePosition(clip->rootPosition, 1), Vector3(0, 0, 1.5f)));

  // Events come in time order, file order among equal times.
  ASSERT_EQ(clip->events.size(), 4u);
  std::vector<std::string> order;
  for (const auto& e : clip->events) order.push_back(e.function);
  // The file lists late first and step second. Sorting must also be stable, since count and scale
  // share time 1 and keep the order they were written in.
  EXPECT_EQ(order, (std::vector<std::string>{"step", "count", "scale", "late"}));
  // An event without an argument field is valid and is told apart by its kind, not by a zero or
  // empty value.
  EXPECT_EQ(clip->events[0].argument.kind, ArgKind::none);
  EXPECT_EQ(clip->events[1].argument.kind, ArgKind::integer);
  EXPECT_EQ(clip->events[1].argument.i, 3);
  EXPECT_EQ(clip->events[2].argument.kind, ArgKind::floating);
  EXPECT_EQ(clip->events[2].argument.f, 0.5f);
  EXPECT_EQ(clip->events[3].argument.s, "x");
}

TEST(AnimationClipFile, BadDataNamesTheFileAndTheField) {
  struct Case {
    const char* name;
    std::string json;
    const char* expected;
  };
  const std::string head = R"({"kind": "animationClip", )";
  // Two hundred lists are opened and none is closed. The text is malformed as well, so the
  // expected message shows that the depth limit is met before the parser gets to the missing
  // brackets.
  std::string deep = head + R"("length": 1, "bones": {"Hips": )";
  for (int i = 0; i < 200; ++i) deep += "[";
  // Each expected text is a part of the message, and most begin with the path to the field, such
  // as bones.Hips[1].t for the second key of a bone. Rewording a parser message means changing its
  // row here. The rows for a wrong kind have no length problem to report first: the kind is named
  // as the reason even where other fields are missing.
  const Case cases[] = {
      {"syntax", head + R"("length": 1,, })", "malformed JSON"},
      {"another kind", R"({"kind": "scene"})", "not a clip"},
      {"no kind", R"({"length": 1})", "not a clip"},
      {"length missing", head + R"("loop": true})", "Broken.json: length: missing"},
      {"length zero", head + R"("length": 0})", "length: must be above 0"},
      {"length text", head + R"("length": "1"})", "length: expected a number, found a string"},
      {"misspelt field", head + R"("length": 1, "lop": true})", "lop: unknown field"},
      {"loop not bool", head + R"("length": 1, "loop": 1})", "loop: expected true or false"},
      {"key after the end",
       head + R"("length": 1, "bones": {"Hips": [{"t": 0, "euler": [0,0,0]}, {"t": 1.5, "euler": [0,0,0]}]}})",
       "bones.Hips[1].t: key time outside the clip"},
      {"keys out of order",
       head + R"("length": 1, "bones": {"Hips": [{"t": 0.5, "euler": [0,0,0]}, {"t": 0.2, "euler": [0,0,0]}]}})",
       "bones.Hips[1].t: keys must be in time order"},
      {"short euler", head + R"("length": 1, "bones": {"Hips": [{"t": 0, "euler": [0, 0]}]}})",
       "bones.Hips[0].euler: expected a list of 3 numbers"},
      {"two rotations",
       head + R"("length": 1, "bones": {"Hips": [{"t": 0, "euler": [0,0,0], "quaternion": [0,0,0,1]}]}})",
       "bones.Hips[0]: a key needs either"},
      {"no rotation", head + R"("length": 1, "bones": {"Hips": [{"t": 0}]}})", "a key needs either"},
      {"zero quaternion", head + R"("length": 1, "bones": {"Hips": [{"t": 0, "quaternion": [0,0,0,0]}]}})",
       "bones.Hips[0].quaternion: a rotation cannot be a zero quaternion"},
      {"no keys", head + R"("length": 1, "bones": {"Hips": []}})", "bones.Hips: needs at least one key"},
      {"bones not an object", head + R"("length": 1, "bones": []})", "bones: expected an object, found a list"},
      {"root key without position", head + R"("length": 1, "rootMotion": {"position": [{"t": 0}]}})",
       "rootMotion.position[0].position: missing"},
      {"event without function", head + R"("length": 1, "events": [{"time": 0.5}]})", "events[0].function: missing"},
      {"event after the end", head + R"("length": 1, "events": [{"time": 2, "function": "step"}]})",
       "events[0].time: event time outside the clip"},
      {"event with two arguments",
       head + R"("length": 1, "events": [{"time": 0, "function": "f", "int": 1, "string": "a"}]})",
       "events[0]: an event takes at most one"},
      {"event int not whole", head + R"("length": 1, "events": [{"time": 0, "function": "f", "int": 1.5}]})",
       "events[0].int: expected a whole number"},
      {"deep nesting", deep, "nested deeper than"},
  };
  for (const Case& c : cases) {
    // The path is only a name for the messages; the text comes from the row and nothing is read
    // from disk.
    auto clip = parseAnimationClip(c.json, "Animation/Broken.json");
    if (clip.ok()) {
      // Records the row that wrongly loaded and goes on, so one bad case does not hide the others.
      // It also keeps error() from being read on a successful result.
      ADD_FAILURE() << c.name << ": loaded";
      continue;
    }
    EXPECT_NE(clip.error().find(c.expected), std::string::npos) << c.name << ": " << clip.error();
    EXPECT_NE(clip.error().find("Broken.json"), std::string::npos) << c.name << ": " << clip.error();
  }
}

TEST(AnimationClipFile, SamplingInterpolatesBetweenKeysAndHoldsOutside) {
  // The first rotation key lies at 1 s and the last at 3.5 s of a 4 s clip, which leaves time on
  // both sides to check what happens outside the keys.
  auto clip = clipFrom(R"({"kind": "animationClip", "length": 4, "bones": {"Hips": [
      {"t": 1, "euler": [0, 0, 0]}, {"t": 2, "euler": [0, 90, 0]}, {"t": 3, "euler": [0, 90, 0]}, {"t": 3.5, "euler": [0, -30, 0]}]},
      "rootMotion": {"position": [{"t": 0, "position": [0, 0, 0]}, {"t": 2, "position": [2, 0, 4]}]}})");
  ASSERT_TRUE(clip);
  struct Case {
    float time;
    float yaw;
  };
  // At 1.9 s the yaw is nine tenths of 90, which is 81. At 3.25 s it is midway between 90 and -30,
  // which is 30. Between 2 and 3 s two equal keys give a constant 90. Before the first key and
  // after the last the nearest one holds, even at 9 s, well past the end of the clip.
  const Case cases[] = {{0, 0},     {1, 0},      {1.5f, 45},  {1.9f, 81}, {2, 90},
                        {2.5f, 90}, {3.25f, 30}, {3.5f, -30}, {4, -30},   {9, -30}};
  const auto& keys = clip->curve("Hips")->keys;
  for (const Case& c : cases) {
    EXPECT_NEAR(yawOf(sampleRotation(keys, c.time)), c.yaw, 1e-3f) << "t = " << c.time;
  }
  EXPECT_TRUE(approx(samplePosition(clip->rootPosition, 0.5f), Vector3(0.5f, 0, 1)));
  // The root curve ends at 2 s, so later times give its last position; sampling by itself does not
  // loop or extrapolate.
  EXPECT_TRUE(approx(samplePosition(clip->rootPosition, 3), Vector3(2, 0, 4)));
  // An empty list of keys is allowed and means no rotation.
  EXPECT_TRUE(approx(sampleRotation({}, 1), identityRotation()));
}

// A clip's keys blend by the turns worked out as it was read: the very result
// a plain spherical blend of the two keys gives, the short way round, and
// keys made in code (with no turns worked out) blend the same.
TEST(AnimationClipFile, KeysBlendAsASphericalBlendOfTheTwoWould) {
  // From 10 to 200 degrees is 190 one way and 170 the other, so the blend has to go backwards. A
  // negated quaternion is the same rotation with the opposite sign and would send a careless blend
  // the long way. Keys 0.001 degrees apart have an angle whose sine is almost zero, which a
  // spherical formula would divide by.
  const struct {
    const char* name;
    Quaternion from, to;
  } cases[] = {
      {"a quarter turn", euler({0, 0, 0}), euler({0, 90, 0})},
      {"over the half turn: the short way round", euler({0, 10, 0}), euler({0, 200, 0})},
      {"the next key negated", euler({20, 0, 0}), -euler({50, 0, 0})},
      {"nearly the same: blended linearly", euler({0, 30, 0}), euler({0, 30.001f, 0})},
      {"the same", euler({5, 6, 7}), euler({5, 6, 7})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The keys are one second apart and start at 0.5, so the blend fraction at time t is simply t
    // - 0.5.
    std::vector<RotationKey> read = {{0.5f, c.from}, {1.5f, c.to}};
    prepareBlends(read);
    // Left without prepareBlends on purpose, to stand for keys that were put together in code.
    const std::vector<RotationKey> made = {{0.5f, c.from}, {1.5f, c.to}};
    // At the last key its own value must come back unchanged, including the sign of a negated
    // quaternion.
    EXPECT_TRUE(sampleRotation(read, 1.5f) == c.to) << "the last key holds as it is";
    // Covers the first key itself, points between the two, and one just short of the last key.
    for (float t : {0.5f, 0.6f, 1.0f, 1.37f, 1.4999f}) {
      const Quaternion expected = slerp(c.from, c.to, t - 0.5f);
      const Quaternion got = sampleRotation(read, t);
      // Compared exactly and not within a tolerance, so a change in the order of the
      // floating-point operations in either path can fail here. The message gives the difference
      // in degrees.
      EXPECT_TRUE(got == expected) << "t = " << t << ": " << angleBetween(got, expected) << " degrees off";
      EXPECT_TRUE(sampleRotation(made, t) == expected) << "t = " << t;
    }
  }
}

// Has two states with clips and a third without. The transition from Any is written second and one
// condition uses an alias, so that reordering and alias lookup both have something to show.
const char* kTwoStates = R"({
  "kind": "animatorController",
  "parameters": {"isWalking": false, "isGrounded": true},
  "aliases": {"walking": "isWalking"},
  "states": [{"name": "Idle", "clip": "A"}, {"name": "Walk", "clip": "B", "speed": 2, "loop": false}, {"name": "Empty"}],
  "defaultState": "Walk", "defaultStateTime": 0.5,
  "transitions": [
    {"from": "Idle", "to": "Walk", "conditions": {"isWalking": true}, "duration": 0.25},
    {"from": "Any", "to": "Empty", "exitTime": 3},
    {"from": "Walk", "to": "Idle", "conditions": {"walking": false, "isGrounded": true}}
  ]})";

ClipMap twoClips() {
  // The lengths differ, so a state's length can be traced to its clip. Both clips loop, which lets
  // the false written on Walk stand out as an override.
  return {{"A", clipFrom(R"({"kind": "animationClip", "length": 2, "loop": true})")},
          {"B", clipFrom(R"({"kind": "animationClip", "length": 1, "loop": true})")}};
}

TEST(AnimatorControllerFile, ReadsParametersStatesAndTransitions) {
  auto c = controllerFrom(kTwoStates, twoClips());
  ASSERT_TRUE(c);
  // An alias resolves to the index of the parameter it stands for and adds no entry of its own.
  EXPECT_EQ(c->parameterIndex("isWalking"), c->parameterIndex("walking"));
  EXPECT_GE(c->parameterIndex("isGrounded"), 0);
  // -1 marks an unknown name, so the result has to be checked before it is used as an index.
  EXPECT_EQ(c->parameterIndex("nope"), -1);
  // The one parameter with a default of true, which shows that the value is read from the file.
  EXPECT_TRUE(c->parameters[size_t(c->parameterIndex("isGrounded"))].defaultValue);

  ASSERT_EQ(c->states.size(), 3u);
  EXPECT_EQ(c->stateIndex("Walk"), 1);
  EXPECT_EQ(c->stateIndex("Base Layer.Walk"), 1);
  EXPECT_EQ(c->stateIndex("Run"), -1);
  // Walk is the second state, so the named default is told apart from the fallback to the first.
  EXPECT_EQ(c->defaultState, 1);
  EXPECT_EQ(c->defaultStateTime, 0.5f);
  EXPECT_TRUE(c->states[0].loop) << "a state loops as its clip does";
  EXPECT_FALSE(c->states[1].loop) << "unless it says otherwise";
  EXPECT_EQ(c->states[1].speed, 2.f);
  EXPECT_EQ(c->states[0].length(), 2.f);
  EXPECT_EQ(c->states[2].length(), 1.f) << "a state without a clip lasts one second";

  ASSERT_EQ(c->transitions.size(), 3u);
  // The file has this one in second place. The other two keep their order behind it, so indices
  // into this list differ from positions in the file.
  EXPECT_EQ(c->transitions[0].from, AnimatorTransition::kAnyState) << "transitions from any state come first";
  // value_or(-1) makes a missing exit time fail the comparison instead of reading an empty
  // optional.
  EXPECT_EQ(c->transitions[0].exitTime.value_or(-1), 3.f);
  EXPECT_EQ(c->transitions[1].to, 1);
  EXPECT_EQ(c->transitions[1].duration, 0.25f);
  // The condition written with an alias counts like any other.
  EXPECT_EQ(c->transitions[2].conditions.size(), 2u);
}

TEST(AnimatorControllerFile, BadDataNamesTheFileAndTheField) {
  struct Case {
    const char* name;
    std::string json;
    const char* expected;
  };
  // This piece and the next leave the JSON object open, and each row adds its own field and the
  // closing brace. Parameter p and states A and B are therefore known to be good in the rows about
  // transitions.
  const std::string head = R"({"kind": "animatorController", "parameters": {"p": false}, )";
  const std::string states = R"("states": [{"name": "A", "clip": "A"}, {"name": "B"}])";
  // Some rows hold more than one fault, and the expected text settles which is reported. The
  // transition with the misspelt exittime also lacks a condition and an exit time, yet the unknown
  // field is what gets named. A transition with only a duration is refused because nothing would
  // hold it back. An alias may not reuse the name of a parameter, not even to point at that same
  // parameter.
  const Case cases[] = {
      {"another kind", R"({"kind": "animationClip", "length": 1})", "not a controller"},
      {"no states", head + R"("defaultState": "A"})", "Door.controller.json: states: missing"},
      {"empty states", head + R"("states": []})", "states: needs at least one state"},
      {"two states one name", head + R"("states": [{"name": "A"}, {"name": "A"}]})",
       "states[1].name: two states named 'A'"},
      {"state named Any", head + R"("states": [{"name": "Any"}]})", "states[0].name: a state cannot be named 'Any'"},
      {"missing clip", head + R"("states": [{"name": "A", "clip": "Animation/Gone"}]})",
       "states[0].clip: no such clip Animation/Gone"},
      {"negative speed", head + R"("states": [{"name": "A", "speed": -1}]})", "states[0].speed: must not be negative"},
      {"unknown default", head + states + R"(, "defaultState": "C"})", "defaultState: no state named 'C'"},
      {"default time", head + states + R"(, "defaultStateTime": 2})", "defaultStateTime: must lie in [0, 1]"},
      {"transition to nowhere",
       head + states + R"(, "transitions": [{"from": "A", "to": "C", "conditions": {"p": true}}]})",
       "transitions[0].to: no state named 'C'"},
      {"transition from nowhere",
       head + states + R"(, "transitions": [{"from": "C", "to": "A", "conditions": {"p": true}}]})",
       "transitions[0].from: no state named 'C'"},
      {"unknown parameter",
       head + states + R"(, "transitions": [{"from": "A", "to": "B", "conditions": {"q": true}}]})",
       "transitions[0].conditions.q: no parameter named 'q'"},
      {"condition not bool", head + states + R"(, "transitions": [{"from": "A", "to": "B", "conditions": {"p": 1}}]})",
       "transitions[0].conditions.p: expected true or false"},
      {"always firing", head + states + R"(, "transitions": [{"from": "A", "to": "B", "duration": 1}]})",
       "transitions[0]: a transition needs conditions or an exit time"},
      {"negative duration",
       head + states + R"(, "transitions": [{"from": "A", "to": "B", "exitTime": 1, "duration": -1}]})",
       "transitions[0].duration: must not be negative"},
      {"misspelt transition field", head + states + R"(, "transitions": [{"from": "A", "to": "B", "exittime": 1}]})",
       "transitions[0].exittime: unknown field"},
      {"alias of nothing", head + R"("aliases": {"q": "r"}, )" + states + "}", "aliases.q: no parameter named 'r'"},
      {"alias hides a parameter", head + R"("aliases": {"p": "p"}, )" + states + "}",
       "aliases.p: already names a parameter"},
      {"parameter not bool", R"({"kind": "animatorController", "parameters": {"p": 0}, )" + states + "}",
       "parameters.p: expected true or false"},
  };
  // Only A can be resolved, so the row that asks for Animation/Gone fails in the clip source and
  // the message arrives under states[0].clip.
  ClipMap clips = {{"A", clipFrom(R"({"kind": "animationClip", "length": 1})")}};
  for (const Case& c : cases) {
    // The map is copied for each row, as the clip source takes ownership of what it is given.
    auto controller = parseAnimatorController(c.json, "Animation/Door.controller.json", clipsFrom(clips));
    if (controller.ok()) {
      ADD_FAILURE() << c.name << ": loaded";
      continue;
    }
    EXPECT_NE(controller.error().find(c.expected), std::string::npos) << c.name << ": " << controller.error();
    EXPECT_NE(controller.error().find("Door.controller.json"), std::string::npos)
        << c.name << ": " << controller.error();
  }
}

// Gives an empty string for success, so results of different types can be checked through one
// variable.
template <class T>
std::string errorOf(const Result<T>& r) {
  return r.ok() ? std::string() : r.error();
}

// A content folder of its own per test.
class AnimationFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place and creates the folder, so pattern holds
    // the real path afterwards.
    std::string pattern = (fs::temp_directory_path() / "anim-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Content sits one level below the temporary folder, which leaves room beside it for files
    // that lie outside the content folder but are still cleaned up.
    root_ = dir_ / "content";
    fs::create_directories(root_ / "Animation");
  }
  // Removes symbolic links themselves without following them, so a link made by a test is no
  // trouble here.
  void TearDown() override { fs::remove_all(dir_); }
  // The stream is a temporary and closes at the end of its statement, so the text is on disk
  // before the path is returned to a loader.
  fs::path write(const fs::path& relative, const std::string& text) {
    fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // Takes a resource path without the .json ending. It goes into the text unescaped, so it must
  // not contain quotes or backslashes.
  static std::string controllerWithClip(const std::string& clipPath) {
    return R"({"kind": "animatorController", "states": [{"name": "A", "clip": ")" + clipPath + R"("}]})";
  }

  fs::path dir_, root_;
};

// A valid clip, so a test that expects an error while using it can only fail for a reason other
// than its content.
const char* kClip = R"({"kind": "animationClip", "length": 1, "bones": {"Hips": [{"t": 0, "euler": [0, 0, 0]}]}})";

TEST_F(AnimationFilesTest, ClipFileKeepsItsResourcePath) {
  auto clip = loadAnimationClip(write("Animation/Wave.json", kClip), "Animation/Wave");
  ASSERT_TRUE(clip.ok()) << clip.error();
  EXPECT_EQ((*clip)->path, "Animation/Wave");
  // The name is the last part of the resource path.
  EXPECT_EQ((*clip)->name, "Wave");
  EXPECT_EQ((*clip)->kind(), "animation");
}

TEST_F(AnimationFilesTest, ControllerReadsItsClipsFromTheSameContentFolder) {
  // Has to exist before the controller is loaded, because loading a controller reads its clips
  // straight away.
  write("Animation/Wave.json", kClip);
  // The loader is told the file and its resource path but no content folder, and still has to find
  // Animation/Wave in this test's own folder.
  auto c = loadAnimatorController(write("Animation/Wave.controller.json", controllerWithClip("Animation/Wave")),
                                  "Animation/Wave.controller");
  ASSERT_TRUE(c.ok()) << c.error();
  // Only .json is left off; .controller belongs to the resource name.
  EXPECT_EQ((*c)->name, "Wave.controller");
  ASSERT_TRUE((*c)->states[0].clip);
  // The loaded clip and the reference to it both keep the resource path, not the location on disk.
  EXPECT_EQ((*c)->states[0].clip->path, "Animation/Wave");
  EXPECT_EQ((*c)->states[0].clip.path, "Animation/Wave");
}

TEST_F(AnimationFilesTest, ErrorsNameTheFile) {
  struct Case {
    const char* name;
    std::string file;
    std::string text;
    std::vector<std::string> expected;
  };
  fs::create_directories(dir_ / "outside");
  // A clip that would load without trouble, so the refusals below come from where it lies and not
  // from what it says.
  std::ofstream(dir_ / "outside" / "Secret.json") << kClip;
  // Gives the outside folder a path that looks as if it were inside the content folder, with no
  // ".." in it.
  fs::create_symlink(dir_ / "outside", root_ / "Linked");
  // Every listed part must appear in the message. For a failing clip that means the controller,
  // the field that named the clip, the clip's file and the reason, so the error can be followed
  // from one file to the other.
  const Case cases[] = {
      {"broken clip",
       "Animation/Broken.json",
       R"({"kind": "animationClip", "length": 1, "bones": {"Hips": [{"t": "a"}]}})",
       {"Animation/Broken.json", "bones.Hips[0].t: expected a number"}},
      {"missing clip file",
       "Animation/A.controller.json",
       controllerWithClip("Animation/Gone"),
       {"A.controller.json", "states[0].clip", "Animation/Gone.json", "cannot read"}},
      {"broken clip file",
       "Animation/B.controller.json",
       controllerWithClip("Animation/Bad"),
       {"B.controller.json", "states[0].clip", "Bad.json", "length: missing"}},
      {"clip path climbing out",
       "Animation/C.controller.json",
       controllerWithClip("../outside/Secret"),
       {"C.controller.json", "not a resource path inside the content folder"}},
      {"absolute clip path",
       "Animation/D.controller.json",
       controllerWithClip("/etc/passwd"),
       {"not a resource path inside the content folder"}},
      {"clip through a link out",
       "Animation/E.controller.json",
       controllerWithClip("Linked/Secret"),
       {"E.controller.json", "leads outside the content folder"}},
  };
  // Lacks a length, for the broken clip row. Gone.json is never written, which is what the missing
  // clip row needs.
  write("Animation/Bad.json", R"({"kind": "animationClip"})");
  for (const Case& c : cases) {
    fs::path file = write(c.file, c.text);
    // Drops the five characters of ".json", turning Animation/A.controller.json into
    // Animation/A.controller.
    std::string resource = c.file.substr(0, c.file.size() - 5);
    bool isController = c.file.find(".controller") != std::string::npos;
    std::string error = isController ? errorOf(loadAnimatorController(file, resource))
                                     : errorOf(loadAnimationClip(file, resource));
    // Asserts before the parts are searched for, since an empty error means the file loaded.
    ASSERT_FALSE(error.empty()) << c.name << ": loaded";
    for (const auto& e : c.expected) EXPECT_NE(error.find(e), std::string::npos) << c.name << ": " << error;
    // rfind from position 0 matches only at the very start, so the message has to open with the
    // path inside the content folder.
    EXPECT_EQ(error.rfind(c.file, 0), 0u) << c.name << ": named as in the content folder: " << error;
    // The temporary folder's full path must not show up anywhere in the message.
    EXPECT_EQ(error.find(root_.generic_string()), std::string::npos) << c.name << ": " << error;
  }
  // The same two rules apply when the clip file itself cannot be opened and no controller is
  // involved.
  auto missing = loadAnimationClip(root_ / "Animation/Nothing.json", "Animation/Nothing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("Animation/Nothing.json", 0), 0u) << missing.error();
  EXPECT_EQ(missing.error().find(root_.generic_string()), std::string::npos) << missing.error();
}

TEST_F(AnimationFilesTest, OversizedFileIsRefusedBeforeParsing) {
  // Adds 5 x 1,048,576 characters of padding in a field that clips do not have. Parsing would
  // complain about that field, so getting "too big" shows that the size was checked first.
  std::string big =
      std::string(R"({"kind": "animationClip", "length": 1, "pad": ")") + std::string(5u << 20, 'x') + "\"}";
  auto clip = loadAnimationClip(write("Animation/Big.json", big), "Animation/Big");
  ASSERT_FALSE(clip.ok());
  EXPECT_NE(clip.error().find("too big"), std::string::npos) << clip.error();
}

TEST_F(AnimationFilesTest, RegisteredLoadersTellTheirKindsApart) {
  const AssetLoader* clipLoader = nullptr;
  const AssetLoader* controllerLoader = nullptr;
  for (const auto& l : assetLoaders()) {
    // Both loaders accept .json, so the extension alone cannot pick one; the kind has to be
    // compared too.
    bool json = std::find(l.extensions.begin(), l.extensions.end(), ".json") != l.extensions.end();
    if (l.kind == "animation" && json) clipLoader = &l;
    if (l.kind == "animator" && json) controllerLoader = &l;
  }
  // Stops here if either loader is not registered, as both pointers are used below.
  ASSERT_NE(clipLoader, nullptr);
  ASSERT_NE(controllerLoader, nullptr);
  fs::path clipFile = write("Animation/Wave.json", kClip);
  fs::path controllerFile = write("Animation/Wave.controller.json", controllerWithClip("Animation/Wave"));

  auto clip = clipLoader->load(clipFile, "Animation/Wave");
  ASSERT_TRUE(clip.ok()) << clip.error();
  EXPECT_EQ((*clip)->kind(), "animation");
  auto controller = controllerLoader->load(controllerFile, "Animation/Wave.controller");
  ASSERT_TRUE(controller.ok()) << controller.error();
  EXPECT_EQ((*controller)->kind(), "animator");

  // Each loader is now given the other's file. Both files are well formed and load with the right
  // loader, so the kind is the only thing wrong.
  auto wrongForClip = clipLoader->load(controllerFile, "Animation/Wave.controller");
  ASSERT_FALSE(wrongForClip.ok());
  // This message opens with "not a " and not with the file path, so a caller can tell a file of
  // another kind from one that is broken.
  EXPECT_TRUE(wrongForClip.error().starts_with("not a ")) << wrongForClip.error();
  auto wrongForController = controllerLoader->load(clipFile, "Animation/Wave");
  ASSERT_FALSE(wrongForController.ok());
  EXPECT_TRUE(wrongForController.error().starts_with("not a ")) << wrongForController.error();
}

}  // namespace
}  // namespace engine
