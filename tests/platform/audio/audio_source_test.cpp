// Audio sources and the module, heard through the headless device's books:
// what plays, for how long, from where, how loud, and when it stops.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_module.h"
#include "platform/audio/headless_audio_device.h"
#include "platform/core/reflect_registry.h"
#include "support/test_world.h"

namespace engine::testing {
namespace {

class AudioTest : public ::testing::Test {
 protected:
  AudioTest() : audio(w->addModule<AudioModule>()), device(*audio.headless()) {
    w->createObject("Camera").addComponent<AudioListener>();
    w.frames(1);
  }
  // Switches playOnAwake off while the source still has no clip, so nothing sounds until the test
  // asks for it and the history holds just the voices the test started.
  AudioSource& source(std::string name = "Speaker", Vector3 at = Vector3(0)) {
    GameObject& o = w->createObject(std::move(name));
    o.transform().setPosition(at);
    auto& s = o.addComponent<AudioSource>();
    s.playOnAwake = false;
    return s;
  }
  // Pairs the path with the clip already in memory, so the silent test clips need no file behind
  // them.
  static AssetRef<AudioClip> ref(const std::shared_ptr<AudioClip>& c) { return {c->path, c}; }
  double now() { return w->time().time; }

  // Members are built in the order they are declared, so the world must stay above the module it
  // creates, and the module above the device taken from it.
  TestWorld w;
  AudioModule& audio;
  HeadlessAudioDevice& device;
  std::shared_ptr<AudioClip> click = AudioClip::silence("Audio/click", 0.5);
  std::shared_ptr<AudioClip> step = AudioClip::silence("Audio/onestep", 0.3);
};

TEST_F(AudioTest, PlayOnceLastsTheClipsLength) {
  AudioSource& s = source("Managers");
  s.clip = ref(click);
  const double started = now();
  s.play();
  EXPECT_TRUE(s.isPlaying());
  auto playing = device.playing();
  ASSERT_EQ(playing.size(), 1u);
  EXPECT_EQ(playing[0].info.clip, "Audio/click");
  EXPECT_EQ(playing[0].info.sourcePath, "Managers");
  EXPECT_EQ(playing[0].info.source, s.objectId());
  EXPECT_DOUBLE_EQ(playing[0].info.startTime, started);
  EXPECT_DOUBLE_EQ(playing[0].duration, 0.5);
  EXPECT_FALSE(playing[0].info.positional());
  EXPECT_FALSE(playing[0].info.oneShot);

  w.frames(10);  // 0.2 s
  EXPECT_NEAR(s.time(), 0.2, 1e-6);
  // 24 frames make 0.48 s, just short of the end; the next frame reaches 0.5 s.
  w.frames(14);
  EXPECT_TRUE(s.isPlaying());
  w.frames(1);  // 0.5 s
  EXPECT_FALSE(s.isPlaying());
  EXPECT_DOUBLE_EQ(s.time(), 0.0);
  auto history = device.history();
  ASSERT_EQ(history.size(), 1u);
  // Checked with ASSERT because reading an empty optional on the next line would be undefined.
  ASSERT_TRUE(history[0].endedAt);
  EXPECT_NEAR(*history[0].endedAt, started + 0.5, 1e-6);
  // The stopped flag tells a voice that was cut off from one that ran to its end, as this one did.
  EXPECT_FALSE(history[0].stopped);
  EXPECT_EQ(audio.voiceCount(), 0u);
}

TEST_F(AudioTest, PitchScalesTheDuration) {
  AudioSource& s = source();
  s.clip = ref(click);
  s.pitch = 2;
  const double started = now();
  s.play();
  EXPECT_DOUBLE_EQ(device.playing()[0].duration, 0.25);
  // At double pitch the click lasts 0.5 / 2 = 0.25 s. Frame 12 is at 0.24 s and frame 13 at 0.26
  // s, so the end falls between them, and the device must record 0.25 rather than the time of the
  // frame that noticed it.
  w.frames(12);
  EXPECT_TRUE(s.isPlaying());
  w.frames(1);
  EXPECT_FALSE(s.isPlaying());
  ASSERT_EQ(device.history().size(), 1u);
  EXPECT_NEAR(*device.history()[0].endedAt, started + 0.25, 1e-6);  // between two frames
}

TEST_F(AudioTest, OneShotsOverlapAndPlayRestarts) {
  AudioSource& s = source();
  // One-shots bring their own clip, so the source's clip field stays empty here, and the second
  // does not cut off the first.
  s.playOneShot(click);
  s.playOneShot(step, 0.5f);
  ASSERT_EQ(device.playing().size(), 2u);
  EXPECT_TRUE(device.playing()[1].info.oneShot);
  EXPECT_FLOAT_EQ(device.playing()[1].info.volume, 0.5f);
  w.frames(15);  // 0.3 s
  ASSERT_EQ(device.playing().size(), 1u);
  EXPECT_EQ(device.playing()[0].info.clip, "Audio/click");
  EXPECT_TRUE(s.isPlaying());
  // 15 and 10 frames make 0.5 s, when the click ends too; the source counts as playing as long as
  // one of its one-shots sounds.
  w.frames(10);
  EXPECT_FALSE(s.isPlaying());

  s.clip = ref(click);
  s.play();
  w.frames(2);
  s.play();  // from the start again: the first play is cut off
  auto history = device.history();
  // Entries 0 and 1 are the finished one-shots, 2 is the play that was cut off and 3 the restart.
  ASSERT_EQ(history.size(), 4u);
  EXPECT_TRUE(history[2].stopped);
  EXPECT_TRUE(history[3].playing());
  EXPECT_DOUBLE_EQ(s.time(), 0.0);
}

TEST_F(AudioTest, PositionalFlagAndDistancesAreRecordedAtTheStart) {
  // The pool's pattern: a footstep in 3D, then the same source reused for a flat click.
  AudioSource& s = source("Pooled", {3, 0, 4});
  s.spatialBlend = 1;
  s.maxDistance = 10;
  s.playOneShot(step);
  // Changed while the footstep still sounds: its record must stay positional, since the settings
  // are taken when a voice starts. The flat click still records the source's maxDistance of 10.
  s.spatialBlend = 0;
  s.playOneShot(click);
  auto p = device.playing();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_TRUE(p[0].info.positional());
  EXPECT_FLOAT_EQ(p[0].info.maxDistance, 10.f);
  EXPECT_EQ(p[0].info.position, Vector3(3, 0, 4));
  EXPECT_FALSE(p[1].info.positional());
  EXPECT_FLOAT_EQ(p[1].info.maxDistance, 10.f);
}

TEST_F(AudioTest, ALoopKeepsPlayingUntilStopped) {
  AudioSource& s = source();
  s.clip = ref(click);
  s.loop = true;
  s.play();
  // 2.1 s is four full passes of 0.5 s plus 0.1 s, and time() gives the place within the current
  // pass, hence 0.1 below.
  w.frames(105);  // 2.1 s
  EXPECT_TRUE(s.isPlaying());
  EXPECT_NEAR(s.time(), 0.1, 1e-6);
  ASSERT_EQ(device.playing().size(), 1u);
  EXPECT_TRUE(device.playing()[0].info.loop);
  s.stop();
  EXPECT_FALSE(s.isPlaying());
  auto h = device.history();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_TRUE(h[0].stopped);
  // A loop has no end of its own, so the recorded end is exactly the moment of the stop call.
  EXPECT_DOUBLE_EQ(*h[0].endedAt, now());
}

TEST_F(AudioTest, OneShotsNeverLoop) {
  AudioSource& s = source();
  s.loop = true;
  s.playOneShot(click);
  // 25 frames are one full length of the click; if the source's loop flag applied to one-shots it
  // would still be sounding.
  w.frames(25);
  EXPECT_FALSE(s.isPlaying());
}

TEST_F(AudioTest, ASourceThatGoesAwayFallsSilent) {
  struct Case {
    std::string name;
    // The lambdas below capture nothing, which is what lets them convert to a plain function
    // pointer.
    void (*end)(World&, AudioSource&);
  };
  const std::vector<Case> cases = {
      {"destroyed", [](World& w, AudioSource& s) { w.destroy(s.gameObject()); }},
      {"object deactivated", [](World&, AudioSource& s) { s.gameObject().setActive(false); }},
      {"component disabled", [](World&, AudioSource& s) { s.setEnabled(false); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The device is shared by all cases, so old entries are dropped to let the last check see this
    // case's voices alone.
    device.clearHistory();
    AudioSource& s = source(c.name);
    s.clip = ref(click);
    // The loop cannot end by itself and the 0.3 s step outlasts the two frames run here, so the
    // silence can only come from the way the source went away.
    s.loop = true;
    s.play();
    s.playOneShot(step);
    w.frames(1);
    ASSERT_EQ(device.playing().size(), 2u);
    c.end(*w.world, s);
    w.frames(1);  // destruction takes effect at the end of the frame
    EXPECT_TRUE(device.playing().empty());
    EXPECT_EQ(audio.voiceCount(), 0u);
    for (const auto& h : device.history()) EXPECT_TRUE(h.stopped);
  }
}

TEST_F(AudioTest, NothingToPlayPlaysNothing) {
  LogCapture log;
  AudioSource& s = source("Quiet");
  s.play();  // no clip
  // A null clip is ignored in the same way as an empty clip field: no voice and no history entry.
  s.playOneShot(nullptr);
  EXPECT_TRUE(device.history().empty());
  EXPECT_FALSE(s.isPlaying());

  s.clip = ref(click);
  s.gameObject().setActive(false);
  s.play();
  EXPECT_TRUE(device.history().empty());
  EXPECT_TRUE(log.hasLine("Cannot play a disabled audio source: Quiet"));
}

TEST_F(AudioTest, PlayOnAwakePlaysEachTimeTheSourceIsEnabled) {
  GameObject& o = w->createObject("Ambience");
  // Deactivated before the source is added, so the clip can be set before the source is first
  // enabled. The fixture's helper is not used because it turns playOnAwake off.
  o.setActive(false);
  auto& s = o.addComponent<AudioSource>();
  s.clip = ref(click);
  EXPECT_TRUE(device.history().empty());
  o.setActive(true);
  EXPECT_EQ(device.playing().size(), 1u);
  o.setActive(false);
  o.setActive(true);
  // Two starts but one voice sounding: deactivating the object ended the first, and enabling it
  // again began a new one.
  EXPECT_EQ(device.history().size(), 2u);
  EXPECT_EQ(device.playing().size(), 1u);
}

TEST_F(AudioTest, PauseHoldsThePlaceAndDelaysTheEnd) {
  AudioSource& s = source();
  s.clip = ref(click);
  const double started = now();
  s.play();
  w.frames(10);
  s.pause();
  EXPECT_FALSE(s.isPlaying());
  // 50 frames hold the voice for 1 s while its place stays at 0.2 s. The 15 frames after unPause
  // play the remaining 0.3 s, so the end comes at 0.5 + 1 = 1.5 s after the start.
  w.frames(50);
  EXPECT_NEAR(s.time(), 0.2, 1e-6);
  s.unPause();
  w.frames(14);
  EXPECT_TRUE(s.isPlaying());
  w.frames(1);
  ASSERT_TRUE(device.history()[0].endedAt);
  EXPECT_NEAR(*device.history()[0].endedAt, started + 1.5, 1e-6);
}

struct GainCase {
  float distance, minDistance, maxDistance;
  AudioRolloff rolloff;
  float expected;
};

TEST(Attenuation, GainByDistance) {
  using R = AudioRolloff;
  // The logarithmic values are minDistance / distance, scaled so that they reach zero at
  // maxDistance. At 2 with a range of 1 to 10 that is 1/2 * (10 - 2) / (10 - 1) = 0.5 * 8/9.
  // Linear at 5.5 is (10 - 5.5) / 9 = 0.5. Inside minDistance both give 1.
  const std::vector<GainCase> cases = {
      {0, 1, 10, R::logarithmic, 1},        {1, 1, 10, R::logarithmic, 1},
      {2, 1, 10, R::logarithmic, 0.5f * 8 / 9}, {5, 1, 10, R::logarithmic, 0.2f * 5 / 9},
      {9, 1, 10, R::logarithmic, 1.f / 81},  {10, 1, 10, R::logarithmic, 0},
      {50, 1, 10, R::logarithmic, 0},        {0, 1, 10, R::linear, 1},
      {1, 1, 10, R::linear, 1},              {5.5f, 1, 10, R::linear, 0.5f},
      {10, 1, 10, R::linear, 0},             {5, 0, 10, R::linear, 0.5f},
      {3, 5, 2, R::linear, 1},  // max below min: full inside min, silent past it
      {6, 5, 2, R::linear, 0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(distanceGain(c.distance, c.minDistance, c.maxDistance, c.rolloff), c.expected, 1e-6)
        << "d " << c.distance << " min " << c.minDistance << " max " << c.maxDistance
        << (c.rolloff == R::linear ? " linear" : " log");
  }
}

struct MixCase {
  std::string name;
  Vector3 at;
  float spatialBlend;
  float listenerYaw;  // degrees
  float left, right;
};

TEST_F(AudioTest, PositionalSoundsAreAttenuatedAndPannedFromTheListener) {
  // Listener at the origin looking along +z; linear rolloff, silent at 10 m.
  const std::vector<MixCase> cases = {
      {"flat: full on both sides wherever it is", {5, 0, 0}, 0, 0, 1, 1},
      {"5 m to the right", {5, 0, 0}, 1, 0, 0, 0.5f},
      {"5 m to the left", {-5, 0, 0}, 1, 0, 0.5f, 0},
      {"5 m ahead", {0, 0, 5}, 1, 0, 0.5f, 0.5f},
      {"to the right, listener turned to face it", {5, 0, 0}, 1, 90, 0.5f, 0.5f},
      {"half positional, 5 m to the right", {5, 0, 0}, 0.5f, 0, 0.5f, 0.75f},
      {"beyond the maximum distance", {0, 0, 12}, 1, 0, 0, 0},
  };
  AudioListener* listener = audio.listener();
  ASSERT_TRUE(listener);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for every case, because the listener is shared and would otherwise keep the last
    // yaw. A turn of 90 degrees takes its view from +z to +x.
    listener->transform().setEulerAngles({0, c.listenerYaw, 0});
    AudioSource& s = source(c.name, c.at);
    s.rolloffMode = AudioRolloff::linear;
    s.minDistance = 0;
    s.maxDistance = 10;
    s.spatialBlend = c.spatialBlend;
    s.loop = true;
    s.clip = ref(click);
    s.play();
    w.frames(1);
    auto p = device.playing();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_NEAR(p[0].mix.gainLeft, c.left, 1e-5);
    EXPECT_NEAR(p[0].mix.gainRight, c.right, 1e-5);
    // The clip loops, so without this the next case would find two voices instead of one.
    s.stop();
  }
}

TEST_F(AudioTest, VolumeMuteAndTheMissingListener) {
  AudioSource& s = source("Far", {0, 0, 8});
  s.clip = ref(click);
  s.loop = true;
  s.spatialBlend = 1;
  s.rolloffMode = AudioRolloff::linear;
  s.minDistance = 0;
  s.maxDistance = 10;
  s.volume = 0.5f;
  s.play();
  w.frames(1);
  // The volume of 0.5 times the linear gain at 8 m of 10, which is 0.2; the source is straight
  // ahead, so panning takes nothing away.
  EXPECT_NEAR(device.playing()[0].mix.gainLeft, 0.5f * 0.2f, 1e-5);
  s.mute = true;
  w.frames(1);
  EXPECT_FLOAT_EQ(device.playing()[0].mix.gainLeft, 0.f);
  s.mute = false;
  // With no enabled listener the distance no longer counts, but the source's volume does, so both
  // sides go to 0.5 rather than 0.1.
  audio.listener()->setEnabled(false);  // nobody listening: heard flat
  w.frames(1);
  EXPECT_EQ(audio.listener(), nullptr);
  EXPECT_FLOAT_EQ(device.playing()[0].mix.gainLeft, 0.5f);
  EXPECT_FLOAT_EQ(device.playing()[0].mix.gainRight, 0.5f);
}

TEST_F(AudioTest, FocusLossMutesWhenTheSettingSaysSo) {
  EXPECT_FLOAT_EQ(device.masterGain(), 1.f);
  audio.setApplicationFocus(false);
  EXPECT_FLOAT_EQ(device.masterGain(), 0.f);
  // Focus is still lost here; turning the setting off lifts the mute at once, without a frame
  // being run.
  audio.setMuteOnFocusLoss(false);
  EXPECT_FLOAT_EQ(device.masterGain(), 1.f);
  audio.setMasterVolume(0.3f);
  EXPECT_FLOAT_EQ(device.masterGain(), 0.3f);
  // Muting is on again but focus returns before the check, so the master volume set meanwhile must
  // come back as 0.3 and not as 1.
  audio.setMuteOnFocusLoss(true);
  audio.setApplicationFocus(true);
  EXPECT_FLOAT_EQ(device.masterGain(), 0.3f);
}

TEST_F(AudioTest, ModulePauseHoldsEveryVoice) {
  AudioSource& s = source();
  s.clip = ref(click);
  s.play();
  audio.setPaused(true);
  // 2 s, four times the clip's length. A held voice still counts as playing on the device, and
  // afterwards it needs its full 25 frames to end.
  w.frames(100);
  EXPECT_EQ(device.playing().size(), 1u);
  audio.setPaused(false);
  w.frames(24);
  EXPECT_EQ(device.playing().size(), 1u);
  w.frames(1);
  EXPECT_TRUE(device.playing().empty());
}

TEST(AudioReflection, ComponentsDescribeTheirFields) {
  const ComponentType* source = TypeRegistry::instance().find("AudioSource");
  ASSERT_TRUE(source);
  for (const char* f : {"clip", "volume", "pitch", "loop", "playOnAwake", "spatialBlend", "minDistance",
                        "maxDistance", "rolloffMode", "mute"}) {
    EXPECT_TRUE(source->field(f)) << f;
  }
  EXPECT_EQ(source->field("clip")->type->assetKind, "clip");
  // The lookup gives a pointer that is null for an unknown name, so it is checked before the value
  // is compared with the enum.
  const int64_t* linear = source->field("rolloffMode")->type->enumValue("linear");
  ASSERT_TRUE(linear);
  EXPECT_EQ(*linear, int64_t(AudioRolloff::linear));
  EXPECT_TRUE(source->operation("Play"));
  EXPECT_TRUE(TypeRegistry::instance().find("AudioListener"));
}

}  // namespace
}  // namespace engine::testing
