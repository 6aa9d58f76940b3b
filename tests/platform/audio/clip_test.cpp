// WAV loading: the generated clips of the game, other layouts, and bad files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/core/asset_loader.h"

namespace engine::testing {
namespace {

namespace fs = std::filesystem;

// Loads WAV files from the content folder and from a temporary one, and checks the clips or the
// error texts that come back. The folder is taken from an environment variable, or is "content"
// under the working directory when that is not set. The generated clips are loaded both directly
// and through the loader registered for their kind. The other tests write their own files first: a
// stereo tone at half the mixer's rate, a text file and an empty one.
fs::path contentDir() {
  const char* c = std::getenv("AMBLE_CONTENT");
  return c ? fs::path(c) : fs::path("content");
}

// The loops flag marks the clips whose ends must also join without a jump.
struct ClipCase {
  const char* name;
  double seconds;
  bool loops;
};

TEST(GeneratedClips, LoadWithTheirLengths) {
  const std::vector<ClipCase> cases = {
      {"click", 0.03, false},  {"onestep", 0.18, false}, {"pickup", 0.25, false},  {"succcess", 0.78, false},
      {"count", 0.15, false},  {"lose", 0.9, false},     {"cityday", 8.0, true},   {"citynight", 8.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The asset path has no extension, unlike the file path, and the clip's name is the last part
    // of it.
    auto clip = loadAudioClip(contentDir() / "Audio" / (std::string(c.name) + ".wav"), std::string("Audio/") + c.name);
    ASSERT_TRUE(clip.ok()) << clip.error();
    const AudioClip& a = *clip.value();
    EXPECT_EQ(a.path, std::string("Audio/") + c.name);
    EXPECT_EQ(a.name, c.name);
    EXPECT_EQ(a.channels(), 1);
    EXPECT_NEAR(a.length(), c.seconds, 1e-3);
    EXPECT_LE(a.length(), 10.0);
    float peak = 0;
    for (float s : a.samples()) peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.05f) << "not silence";
    EXPECT_LE(peak, 1.f);
    if (c.loops) {
      auto s = a.samples();
      // When a loop wraps, the last sample is followed by the first, so a large step between them
      // would be heard as a click. The clip is mono, so both belong to the same channel.
      EXPECT_LT(std::fabs(s.back() - s.front()), 0.02f) << "the loop has no seam";
    }
  }
}

TEST(GeneratedClips, LoadThroughTheRegisteredLoader) {
  // Stays null if no loader has this kind, which the ASSERT below catches before it is used.
  const AssetLoader* loader = nullptr;
  for (const auto& l : assetLoaders()) {
    if (l.kind == "clip") loader = &l;
  }
  ASSERT_TRUE(loader);
  EXPECT_EQ(loader->extensions, std::vector<std::string>{".wav"});
  auto asset = loader->load(contentDir() / "Audio" / "succcess.wav", "Audio/succcess");
  ASSERT_TRUE(asset.ok()) << asset.error();
  EXPECT_EQ(asset.value()->kind(), "clip");
  // The loader hands back a general asset; the cast gives null unless it really is an audio clip.
  auto clip = std::dynamic_pointer_cast<AudioClip>(asset.value());
  ASSERT_TRUE(clip);
  EXPECT_NEAR(clip->length(), 0.78, 1e-3);
}

// Makes a folder for one test and removes it with all its contents at the end of the scope. The
// object's own address is part of the name, so two that are alive together in one process get
// different folders.
class TempDir {
 public:
  TempDir() : path(fs::temp_directory_path() / ("amble-clip-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                                                std::to_string(reinterpret_cast<uintptr_t>(this)))) {
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

// WAV numbers are stored low byte first; writing the bytes one by one keeps that true whatever the
// byte order of the machine.
void put16(std::ofstream& f, uint16_t v) { f.put(char(v & 0xff)).put(char(v >> 8)); }
void put32(std::ofstream& f, uint32_t v) { put16(f, uint16_t(v & 0xffff)), put16(f, uint16_t(v >> 16)); }

// A 16-bit PCM WAV of `frames` frames: left a constant, right its negative.
void writeStereoWav(const fs::path& p, int rate, int frames, int16_t value) {
  std::ofstream f(p, std::ios::binary);
  // Two channels of two bytes make 4 bytes a frame, so 22050 frames give 88200 bytes.
  uint32_t data = uint32_t(frames) * 4;
  f.write("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make 36.
  put32(f, 36 + data);
  f.write("WAVEfmt ", 8);
  put32(f, 16);
  put16(f, 1);
  put16(f, 2);
  put32(f, uint32_t(rate));
  put32(f, uint32_t(rate) * 4);
  put16(f, 4);
  put16(f, 16);
  f.write("data", 4);
  put32(f, data);
  for (int i = 0; i < frames; ++i) {
    put16(f, uint16_t(value));
    // Negation widens the value to int, so it is brought back to 16 bits before its bit pattern is
    // taken: 16384 becomes -16384, written as 0xC000.
    put16(f, uint16_t(int16_t(-value)));
  }
}

TEST(ClipLoading, StereoAtAnotherRateIsConvertedToTheMixersFormat) {
  TempDir dir;
  // One second of sound; 16384 / 32768 gives the level of 0.5 expected below. The length must
  // survive the conversion while the frame count doubles to about 44100.
  writeStereoWav(dir.path / "tone.wav", 22050, 22050, 16384);
  auto clip = loadAudioClip(dir.path / "tone.wav", "Test/tone");
  ASSERT_TRUE(clip.ok()) << clip.error();
  EXPECT_EQ(clip.value()->channels(), 2);
  EXPECT_NEAR(clip.value()->length(), 1.0, 2e-3);
  EXPECT_NEAR(double(clip.value()->frames()), 44100.0, 100.0);
  auto s = clip.value()->samples();
  // Samples alternate left and right, so clearing the lowest bit lands on a left one: 44099 would
  // become 44098. The middle is used to keep away from any effects of the conversion at the ends.
  size_t mid = s.size() / 2 & ~size_t(1);
  EXPECT_NEAR(s[mid], 0.5f, 1e-3);
  EXPECT_NEAR(s[mid + 1], -0.5f, 1e-3);
}

TEST(ClipLoading, BadFilesGiveClearErrors) {
  TempDir dir;
  // The unnamed streams close at the end of their statements, so both files are complete on disk
  // before they are loaded.
  std::ofstream(dir.path / "text.wav") << "this is not a sound";
  std::ofstream(dir.path / "empty.wav");
  struct Case {
    const char* file;
    const char* message;
  };
  // The first file is not created, so it fails on reading; the other two can be opened but fail as
  // WAV data. All three messages must also name the full path.
  for (const Case& c : {Case{"missing.wav", "cannot read sound"}, Case{"text.wav", "not a readable WAV file"},
                        Case{"empty.wav", "not a readable WAV file"}}) {
    auto clip = loadAudioClip(dir.path / c.file, "Test/bad");
    ASSERT_FALSE(clip.ok()) << c.file;
    EXPECT_NE(clip.error().find((dir.path / c.file).string()), std::string::npos) << clip.error();
    EXPECT_NE(clip.error().find(c.message), std::string::npos) << clip.error();
  }
}

}  // namespace
}  // namespace engine::testing
