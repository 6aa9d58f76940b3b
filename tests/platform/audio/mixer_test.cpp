// The mixer that the SDL device runs on its audio thread, driven directly.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "platform/audio/mixer.h"
#include "platform/audio/sdl_audio_device.h"
#include "support/test_world.h"

namespace engine::testing {
namespace {

// The count is in frames, not samples: a stereo clip stores left and right interleaved, so 1000
// frames give 2000 samples. The last argument is used only when there are two channels.
std::shared_ptr<const AudioClip> constant(float value, size_t frames, int channels = 1, float right = 0) {
  std::vector<float> s;
  for (size_t i = 0; i < frames; ++i) {
    s.push_back(value);
    if (channels == 2) s.push_back(right);
  }
  return AudioClip::fromSamples("test", std::move(s), channels);
}

VoiceMix gains(float l, float r, float pitch = 1) {
  VoiceMix m;
  m.gainLeft = l;
  m.gainRight = r;
  m.pitch = pitch;
  return m;
}

TEST(Mixer, MonoAndStereoVoicesAreSummedWithTheirGains) {
  Mixer m;
  // The mono voice feeds both sides, the stereo one each side from its own channel: left is 0.5 *
  // 1 + 0.2 * 0.5 = 0.6, right is 0.5 * 0.5 + 0.4 * 1 = 0.65.
  m.start(1, constant(0.5f, 1000), false, gains(1, 0.5f));
  m.start(2, constant(0.2f, 1000, 2, 0.4f), false, gains(0.5f, 1));
  std::vector<float> out(64 * 2);
  m.mix(out);
  for (size_t i = 0; i < 64; ++i) {
    EXPECT_NEAR(out[2 * i], 0.5f + 0.1f, 1e-6) << i;
    EXPECT_NEAR(out[2 * i + 1], 0.25f + 0.4f, 1e-6) << i;
  }
  EXPECT_NEAR(*m.position(1), 64.0 / AudioClip::kMixRate, 1e-12);
}

TEST(Mixer, AVoiceEndsAtItsLastFrameUnlessItLoops) {
  Mixer m;
  m.start(1, constant(1, 100), false, gains(0.25f, 0.25f));
  m.start(2, constant(1, 100), true, gains(0.25f, 0.25f));
  m.start(3, constant(1, 100), false, gains(0.25f, 0.25f, 2));  // twice as fast
  // 250 output frames outlast each 100-frame clip. Voice 1 ends after 100 frames and voice 3, at
  // pitch 2, after 50, while the loop wraps twice and stands at 250 - 200 = frame 50.
  std::vector<float> out(250 * 2);
  m.mix(out);
  EXPECT_FALSE(m.position(1));
  EXPECT_FALSE(m.position(3));
  ASSERT_TRUE(m.position(2));
  EXPECT_NEAR(*m.position(2), 50.0 / AudioClip::kMixRate, 1e-12);
  EXPECT_FLOAT_EQ(out[2 * 10], 0.75f) << "all three while they last";
  EXPECT_FLOAT_EQ(out[2 * 60], 0.5f) << "the fast one has ended";
  EXPECT_FLOAT_EQ(out[2 * 120], 0.25f) << "only the loop goes on";
  EXPECT_EQ(m.voiceCount(), 1u);
  EXPECT_EQ(m.takeRetired().size(), 2u) << "clips of ended voices wait for the main thread";
}

TEST(Mixer, OutputIsClampedAndScaledByTheMaster) {
  Mixer m;
  m.start(1, constant(0.8f, 100), false, gains(1, 1));
  m.start(2, constant(0.8f, 100), false, gains(1, 1));
  std::vector<float> out(8 * 2);
  m.mix(out);
  EXPECT_FLOAT_EQ(out[0], 1.f);
  m.setMasterGain(0.25f);
  m.mix(out);
  // The two voices sum to 1.6, and 1.6 * 0.25 = 0.4. Clamping before the master gain would give
  // 0.25 instead, so this value pins the order.
  EXPECT_FLOAT_EQ(out[0], 0.4f);
}

TEST(Mixer, ResamplesBetweenFramesForPitch) {
  Mixer m;
  auto ramp = AudioClip::fromSamples("ramp", {0, 1, 0, -1, 0, 0, 0, 0}, 1);
  // At pitch 0.5 each output frame moves half a source frame, so every second output is the mean
  // of two neighbours: halfway between 1 and 0 reads 0.5.
  m.start(1, ramp, false, gains(1, 1, 0.5f));
  std::vector<float> out(6 * 2);
  m.mix(out);
  const float expected[] = {0, 0.5f, 1, 0.5f, 0, -0.5f};
  for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(out[2 * i], expected[i], 1e-6) << i;
}

TEST(Mixer, GainChangesRampAndStopsFadeOutWithoutAClick) {
  Mixer m;
  m.start(1, constant(1, 10000), false, gains(1, 1));
  // Set before the first mix, yet the ramp begins at the gain the voice was started with. Over
  // these 100 frames it falls by 0.01 a frame, from 0.99 to 0.
  m.set(1, gains(0, 0));
  std::vector<float> out(100 * 2);
  m.mix(out);
  for (size_t i = 1; i < 100; ++i) EXPECT_LT(out[2 * i], out[2 * (i - 1)]) << i;
  EXPECT_NEAR(out[0], 0.99f, 1e-6);
  EXPECT_NEAR(out[2 * 99], 0.f, 1e-6);

  // Voice 1 has reached gain 0 by now, so all that is heard in the next mix is voice 2 fading out.
  m.start(2, constant(1, 10000), false, gains(1, 1));
  m.stop(2);
  EXPECT_FALSE(m.position(2)) << "gone for the books at once";
  m.mix(out);
  EXPECT_GT(out[0], 0.9f);
  EXPECT_NEAR(out[2 * 99], 0.f, 1e-6);
  m.mix(out);
  EXPECT_EQ(m.voiceCount(), 1u) << "the first voice plays on, silent";
  EXPECT_EQ(m.takeRetired().size(), 1u);
}

TEST(Mixer, PausedVoicesHoldTheirPlaceInSilence) {
  Mixer m;
  m.start(1, constant(1, 1000), false, gains(1, 1));
  VoiceMix paused = gains(1, 1);
  paused.paused = true;
  m.set(1, paused);
  std::vector<float> out(100 * 2);
  m.mix(out);
  EXPECT_FLOAT_EQ(out[0], 0.f);
  EXPECT_DOUBLE_EQ(*m.position(1), 0.0);
  // The new position can be read at once, with no mix in between and the voice still paused.
  m.seek(1, 500.0 / AudioClip::kMixRate);
  EXPECT_NEAR(*m.position(1), 500.0 / AudioClip::kMixRate, 1e-12);
}

// SDL's dummy driver plays into nothing, so the device opens without a sound card.
TEST(SdlAudioDevice, OpensAndTracksVoicesOnTheDummyDriver) {
  LogCapture log;
  // SDL reads this variable when its audio starts, so it must be set before open(). It is removed
  // right after, so that later tests in the process do not inherit it.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto device = SdlAudioDevice::open();
  unsetenv("SDL_AUDIODRIVER");
  if (!device.ok()) GTEST_SKIP() << device.error();
  EXPECT_EQ(device.value()->driverName(), "dummy");
  AudioDevice& d = *device.value();
  VoiceInfo info;
  d.start(7, AudioClip::silence("long", 10), info, gains(1, 1));
  EXPECT_TRUE(d.position(7)) << "alive before the hand-over";
  d.sync(0);
  EXPECT_TRUE(d.position(7));
  d.stop(7, 0);
  // A stopped voice has no position straight away, and the sync that follows must not bring it
  // back.
  EXPECT_FALSE(d.position(7));
  d.sync(0);
  EXPECT_FALSE(d.position(7));
}

}  // namespace
}  // namespace engine::testing
