// Application services: which web addresses are opened and how they reach the
// launcher (one argument, no shell), the real launcher, and quitting.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/application.h"
#include "support/test_world.h"

namespace engine::testing {
namespace {

using Argv = std::vector<std::string>;

// Every test here runs with a launcher that only records: no browser opens.
class ApplicationTest : public ::testing::Test {
 protected:
  // The launcher is static state of Application and this lambda holds the fixture's address, so it
  // must not outlive the test. The empty Status it returns counts as a successful start.
  void SetUp() override {
    Application::setLauncher([this](const Argv& argv) {
      launched.push_back(argv);
      return Status{};
    });
  }
  // Launcher, quit callback and quit flag would otherwise carry over into the next test, where the
  // captured fixture and locals no longer exist.
  void TearDown() override {
    Application::setLauncher(nullptr);
    Application::setQuitCallback(nullptr);
    Application::resetQuit();
  }
  std::vector<Argv> launched;
  LogCapture log;
};

TEST_F(ApplicationTest, WebAddressesAreCheckedStrictly) {
  struct Case {
    const char* url;
    const char* refusal;  // null: opened
  };
  // The scheme is matched without regard to case. Ports 0 and 70000 lie outside 1 to 65535, and a
  // % needs two hex digits after it. A leading dash is refused, which matters because a program
  // could take such an argument for an option. Bytes outside ASCII, as in the caf\xc3\xa9 row,
  // must be percent-escaped to pass.
  const Case cases[] = {
      {"https://example.com", nullptr},
      {"http://example.com/", nullptr},
      {"HTTPS://Example.COM/Support?x=1&y=2#top", nullptr},
      {"https://shop.example.co.uk:8443/a/b-c_d.e~f/%20x", nullptr},
      {"https://192.168.0.1/", nullptr},
      {"https://example.com/?q=a;b&c=$(id)'x'", nullptr},  // legal characters, harmless without a shell
      {"file:///etc/passwd", "only http and https web addresses are opened"},
      {"javascript:alert(1)", "only http and https web addresses are opened"},
      {"ftp://example.com", "only http and https web addresses are opened"},
      {"-https://example.com", "only http and https web addresses are opened"},
      {"", "it is empty"},
      {"https://", "it has no host"},
      {"https:///path", "it has no host"},
      {"https://user:pw@example.com", "it holds a user name"},
      {"https://example.com:0", "its port is not valid"},
      {"https://example.com:70000", "its port is not valid"},
      {"https://example.com:8a", "its port is not valid"},
      {"https://-bad.example", "its host name is not valid"},
      {"https://exa_mple.com", "its host name is not valid"},
      {"https://example..com", "its host name is not valid"},
      {"https://example.com/a b", "a character a web address may not hold"},
      {"https://example.com/`id`", "a character a web address may not hold"},
      {"https://example.com/\"x\"", "a character a web address may not hold"},
      {"https://example.com/|x", "a character a web address may not hold"},
      {"https://example.com/\nx", "a character a web address may not hold"},
      {"https://example.com/\\x", "a character a web address may not hold"},
      {"https://example.com/caf\xc3\xa9", "a character a web address may not hold"},
      {"https://example.com/%zz", "a bad %-escape"},
      {"https://example.com/%4", "a bad %-escape"},
      {"https://example.com/#a#b", "a second '#'"},
  };
  for (const Case& c : cases) {
    Status s = checkWebAddress(c.url);
    if (!c.refusal) {
      EXPECT_TRUE(s.ok()) << c.url << ": " << (s.ok() ? "" : s.error());
    } else {
      ASSERT_FALSE(s.ok()) << c.url;
      EXPECT_NE(s.error().find(c.refusal), std::string::npos) << c.url << ": " << s.error();
    }
  }
  // 20 characters of address and 2100 letters make 2120, all of them legal, so length alone is the
  // reason for refusal.
  EXPECT_FALSE(checkWebAddress("https://example.com/" + std::string(2100, 'a')).ok());
}

TEST_F(ApplicationTest, OpenURLHandsTheAddressOverAsOneArgument) {
  // Holds characters a shell would act on (; & $ quotes *), all of which the address check allows.
  const std::string url = "https://example.com/?q=a;b&c=$(touch%20x)&d='e'*";
  ASSERT_TRUE(Application::openURL(url).ok());
  ASSERT_EQ(launched.size(), 1u);
  // Exactly two elements, with the address unchanged: nothing is quoted or escaped on the way, as
  // no shell will undo it.
  EXPECT_EQ(launched[0], (Argv{"xdg-open", url}));
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(ApplicationTest, RefusedAddressesAreLoggedAndNeverLaunched) {
  EXPECT_FALSE(Application::openURL("file:///etc/passwd").ok());
  // An escape byte that starts a terminal control sequence, then a quote that could end the quoted
  // address in the log line.
  EXPECT_FALSE(Application::openURL("https://example.com/\x1b[2J;\"rm").ok());
  EXPECT_TRUE(launched.empty());
  // The control byte and the quote are written as \x1b and \x22, so the log line stays plain text
  // and its quotes still mark where the address ends.
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "not opening \"file:///etc/passwd\": only http and https web addresses are opened",
                           "not opening \"https://example.com/\\x1b[2J;\\x22rm\": it holds a character a web address may not hold"}));
}

TEST_F(ApplicationTest, LauncherFailuresAreLogged) {
  // Replaces the recording launcher for this test. The failure must both reach the caller and
  // appear in the log.
  Application::setLauncher([](const Argv&) -> Status { return fail("could not start xdg-open: No such file"); });
  EXPECT_FALSE(Application::openURL("https://example.com").ok());
  EXPECT_TRUE(log.hasLine("could not start xdg-open: No such file"));
}

TEST_F(ApplicationTest, TheRealLauncherStartsProgramsWithoutAShell) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("amble-spawn-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // A shell would split this name and run the $(...) part.
  const std::string name = "a;b $(echo c) & 'd'";
  // The path is one element of the argument list, so touch must create one file with precisely
  // this name.
  ASSERT_TRUE(spawnDetached({"touch", (dir / name).string()}).ok());
  // The program runs on its own after the call returns, so the file may appear later. Waits up to
  // 500 times 10 ms, about 5 seconds, and stops as soon as it is there.
  for (int i = 0; i < 500 && !fs::exists(dir / name); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(dir / name));
  // One entry in the folder shows that the name was not split into several files.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);

  // A program that cannot be started has to be reported by the call itself, although the child is
  // detached.
  Status missing = spawnDetached({"amble-no-such-program"});
  ASSERT_FALSE(missing.ok());
  // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
  // system's reason after it open.
  EXPECT_EQ(missing.error().rfind("could not start amble-no-such-program: ", 0), 0u) << missing.error();
}

TEST_F(ApplicationTest, QuitSetsTheFlagAndCallsBack) {
  int calls = 0;
  Application::setQuitCallback([&] { ++calls; });
  EXPECT_FALSE(Application::isQuitting());
  // The callback has run by the time quit() returns, and quit() does return: it sets a flag and
  // does not end the process.
  Application::quit();
  EXPECT_TRUE(Application::isQuitting());
  EXPECT_EQ(calls, 1);
  // Clears the flag, so a later test in the same process does not begin as if it were quitting.
  Application::resetQuit();
  EXPECT_FALSE(Application::isQuitting());
}

}  // namespace
}  // namespace engine::testing
