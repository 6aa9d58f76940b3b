// The command line: every bad value is one clear line and exit code 2.
#include "app/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace amble {
namespace {

// An empty code means the program goes on to run; a value is the exit code it should end with.
struct Parsed {
  std::optional<int> code;
  std::string err;
  AppOptions options;
};

// Calls parseOptions as main would, with the program name in front. What it writes to standard
// error and the options it fills are returned together, so a test can check both.
Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "ambletown");
  std::vector<char*> argv;
  // These pointers look into the strings in args, so they are taken only after the insert above,
  // which may move the strings.
  for (auto& a : args) argv.push_back(a.data());
  Parsed p;
  p.options.dataDir = "unused";
  ::testing::internal::CaptureStderr();
  p.code = parseOptions(int(argv.size()), argv.data(), p.options);
  p.err = ::testing::internal::GetCapturedStderr();
  return p;
}

// Several cases sit just outside a range: 0 for a minimum of 1, 1001 for a maximum of 1000, 32x32
// below 64x64. Others begin with a valid number and go on ("12x", "1280x720junk"), so reading only
// the leading digits would wrongly accept them.
TEST(Options, BadValuesAreRefusedWithOneLine) {
  struct Case {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"--inspect", ""}, "--inspect: the value is empty\n"},
      {{"--scenario", ""}, "--scenario: the value is empty\n"},
      {{"--resolution", ""}, "--resolution: expected WxH from 64x64 to 16384x16384, e.g. 1280x720, not \"\"\n"},
      {{"--resolution", "1280x720junk"}, "--resolution: expected WxH from 64x64 to 16384x16384, e.g. 1280x720, not \"1280x720junk\"\n"},
      {{"--resolution", "x720"}, "--resolution: expected WxH from 64x64 to 16384x16384, e.g. 1280x720, not \"x720\"\n"},
      {{"--resolution", "32x32"}, "--resolution: expected WxH from 64x64 to 16384x16384, e.g. 1280x720, not \"32x32\"\n"},
      {{"--frames", "abc"}, "--frames: expected a whole number of frames from 0 to 2147483647, not \"abc\"\n"},
      {{"--frames", "-3"}, "--frames: expected a whole number of frames from 0 to 2147483647, not \"-3\"\n"},
      {{"--frames", "99999999999"}, "--frames: expected a whole number of frames from 0 to 2147483647, not \"99999999999\"\n"},
      {{"--frames", "12x"}, "--frames: expected a whole number of frames from 0 to 2147483647, not \"12x\"\n"},
      {{"--threads", "0"}, "--threads: expected a whole number from 1 to 256, not \"0\"\n"},
      {{"--seed", "-1"}, "--seed: expected a whole number from 0 to 2147483647, not \"-1\"\n"},
      {{"--seed", "7e3"}, "--seed: expected a whole number from 0 to 2147483647, not \"7e3\"\n"},
      {{"--draw-every", "0"}, "--draw-every: expected a whole number from 1 to 1000, not \"0\"\n"},
      {{"--draw-every", "1001"}, "--draw-every: expected a whole number from 1 to 1000, not \"1001\"\n"},
  };
  for (const auto& c : cases) {
    Parsed p = parse(c.args);
    // Asserted, because reading an empty optional on the next line would be undefined.
    ASSERT_TRUE(p.code.has_value()) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(*p.code, 2) << c.args[0];
    // The whole output is compared, so a second line or a usage text after the message would fail
    // as well.
    EXPECT_EQ(p.err, c.line);
  }
}

TEST(Options, GoodValuesAreTaken) {
  Parsed p = parse({"--frames", "12", "--resolution", "800x600", "--threads", "3", "--inspect", "Door", "--seed", "42",
                    "--draw-every", "4"});
  ASSERT_FALSE(p.code.has_value()) << p.err;
  EXPECT_EQ(p.options.frames, 12);
  EXPECT_EQ(p.options.drawEvery, 4);
  // Without the option, drawing happens on every frame.
  EXPECT_EQ(parse({"--frames", "1"}).options.drawEvery, 1);
  EXPECT_EQ(p.options.width, 800);
  EXPECT_EQ(p.options.height, 600);
  EXPECT_EQ(p.options.threads, 3);
  EXPECT_EQ(p.options.inspect, "Door");
  EXPECT_EQ(p.options.seed, 42u);
  // The seed stays unset when it is not given, which is different from a seed of 0, a value the
  // option accepts.
  EXPECT_FALSE(parse({"--frames", "1"}).options.seed.has_value());
}

TEST(Options, ContentFoldersSayWhatIsWrong) {
  // The process id keeps two test runs on one machine out of each other's folder.
  auto dir = std::filesystem::temp_directory_path() / ("content_check_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "empty");
  // Holds a subfolder, so this root is not empty and must be refused for its missing scenes folder
  // instead.
  std::filesystem::create_directories(dir / "noscenes/Settings");
  std::filesystem::create_directories(dir / "good/scenes");
  { std::ofstream(dir / "file") << "x"; }
  struct Case {
    std::filesystem::path root;
    const char* fragment;  // null: fine
  } cases[] = {
      {dir / "missing", "does not exist"},
      {dir / "file", "is not a folder"},
      {dir / "empty", "is empty"},
      {dir / "noscenes", "has no scenes/ folder"},
      {dir / "good", nullptr},
  };
  for (const auto& c : cases) {
    auto s = checkContentFolder(c.root);
    if (!c.fragment) {
      EXPECT_TRUE(s.ok()) << s.error();
      continue;
    }
    ASSERT_FALSE(s.ok()) << c.root;
    // The message has to name the folder as well as the reason.
    EXPECT_NE(s.error().find(c.root.string()), std::string::npos) << s.error();
    EXPECT_NE(s.error().find(c.fragment), std::string::npos) << s.error();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace amble
