// Crash reports: a child process installs the handler and crashes; the parent,
// as the next run, lists the report and removes it. The store never reaches
// outside its folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/services/crash_reports.h"

namespace engine::testing {
namespace {

namespace fs = std::filesystem;

// Each test gets a root_ of its own with the data folder one level below it, so files placed
// beside the data folder still go away in TearDown().
class CrashReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    // The process id keeps test processes running at once apart, the counter keeps tests of one
    // process apart: "amble-crash-4711-0", then "amble-crash-4711-1".
    root_ = fs::temp_directory_path() / ("amble-crash-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    dataDir_ = root_ / "data";
    fs::create_directories(dataDir_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs `crash` in a child that installed the handler; returns its wait status.
  int crashChild(const std::function<void()>& crash) {
    pid_t pid = ::fork();
    // The child must not return into the test runner, so it ends by a signal or by _exit(). Code 3
    // means no handler was installed, 4 that crash() returned; both are normal exits, which the
    // caller tells from a signal with WIFSIGNALED.
    if (pid == 0) {
      if (!installCrashHandler(dataDir_).ok()) ::_exit(3);
      crash();
      ::_exit(4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }

  fs::path root_, dataDir_;
};

void segfaultForReal() {
  // A page with no access: the write faults in the hardware, not through raise().
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) ::_exit(5);
  *static_cast<volatile int*>(page) = 1;
}

void terminateWithException() {
  try {
    throw std::runtime_error("the bakery ran out of bread");
  } catch (...) {
    // Called while the exception is still being handled, so a terminate handler can get at it
    // through std::current_exception() and read its text.
    std::terminate();
  }
}

TEST_F(CrashReportsTest, ACrashedRunLeavesAReportForTheNext) {
  struct Case {
    const char* name;
    std::function<void()> crash;
    int signal;
    const char* reason;
  };
  const Case cases[] = {
      {"raised SIGSEGV", [] { ::raise(SIGSEGV); }, SIGSEGV, "reason: signal 11 (SIGSEGV)"},
      {"real segfault", segfaultForReal, SIGSEGV, "reason: signal 11 (SIGSEGV)"},
      {"abort", [] { std::abort(); }, SIGABRT, "reason: signal 6 (SIGABRT)"},
      {"floating point", [] { ::raise(SIGFPE); }, SIGFPE, "(SIGFPE)"},
      {"uncaught exception", terminateWithException, SIGABRT, "reason: uncaught exception: the bakery ran out of bread"},
  };
  // Made before the first crash and used for all cases, so list() has to find reports that other
  // processes wrote after this object was built.
  CrashReports reports(dataDir_);
  for (const Case& c : cases) {
    std::time_t before = std::time(nullptr);
    int status = crashChild(c.crash);
    std::time_t after = std::time(nullptr);
    // The handler must let the signal kill the process once the report is written. A child that
    // ended with _exit(4) would show up here as status 1024.
    ASSERT_TRUE(WIFSIGNALED(status)) << c.name << ": the crash goes on after the report (status " << status << ")";
    EXPECT_EQ(WTERMSIG(status), c.signal) << c.name;

    auto list = reports.list();
    ASSERT_EQ(list.size(), 1u) << c.name << ": exactly one report";
    const CrashReport& r = list.front();
    EXPECT_TRUE(isCrashReportName(r.id)) << r.id;
    EXPECT_GE(r.time, before);
    EXPECT_LE(r.time, after);
    EXPECT_EQ(r.dateTime.size(), 19u) << r.dateTime;
    // rfind() with start position 0 can match nowhere but at the front, so a result of 0 means
    // "starts with".
    EXPECT_EQ(r.text.rfind("Ambletown crash report\n", 0), 0u) << r.text;
    EXPECT_NE(r.text.find(c.reason), std::string::npos) << c.name << ": " << r.text;
    size_t bt = r.text.find("backtrace:\n");
    ASSERT_NE(bt, std::string::npos) << r.text;
    // The heading takes 11 characters, so a size above bt + 20 means at least 10 characters follow
    // it.
    EXPECT_GT(r.text.size(), bt + 20) << c.name << ": the backtrace has frames";

    // Clearing the report here is what lets the next case expect exactly one. r points into list,
    // a result already in memory, so r.id stays valid after the file is gone.
    ASSERT_TRUE(reports.remove(r.id).ok());
    EXPECT_TRUE(reports.list().empty()) << c.name;
    EXPECT_FALSE(reports.remove(r.id).ok()) << "removed once";
  }
}

TEST_F(CrashReportsTest, ReportsListOldestFirstAndRemoveAll) {
  fs::path dir = dataDir_ / "crashes";
  fs::create_directories(dir);
  // Written out of order on purpose. A plain sort by file name would fail too: '-' sorts before
  // '.', which would put "...-42-1.txt" ahead of "...-42.txt".
  std::ofstream(dir / "crash-1700000200-42.txt") << "second";
  std::ofstream(dir / "crash-1700000100-7.txt") << "first";
  std::ofstream(dir / "crash-1700000200-42-1.txt") << "third";
  std::ofstream(dir / "crash-1700000300-9.txt.tmp") << "half written";
  std::ofstream(dir / "notes.txt") << "not a report";
  CrashReports reports(dataDir_);
  auto list = reports.list();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].text, "first");
  EXPECT_EQ(list[0].time, 1700000100);
  EXPECT_EQ(list[1].text, "second");
  EXPECT_EQ(list[2].text, "third");

  ASSERT_TRUE(reports.removeAll().ok());
  EXPECT_TRUE(reports.list().empty());
  EXPECT_TRUE(fs::exists(dir / "notes.txt")) << "only reports are removed";
}

TEST_F(CrashReportsTest, NothingOutsideTheFolderIsReadOrRemoved) {
  fs::path dir = dataDir_ / "crashes";
  fs::create_directories(dir);
  fs::path outside = root_ / "precious.txt";
  std::ofstream(outside) << "keep me";
  std::ofstream(dataDir_ / "crash-1-1.txt") << "beside the folder";
  // The link has a valid report name, so a check of the name alone would let it through.
  fs::create_symlink(outside, dir / "crash-1700000000-1.txt");

  CrashReports reports(dataDir_);
  EXPECT_TRUE(reports.list().empty()) << "a link is not a report";
  // Several ids would leave the folder if simply joined to it: "../" climbs out, and joining an
  // absolute path such as "/etc/passwd" replaces the folder altogether.
  const char* ids[] = {"crash-1700000000-1.txt", "../precious.txt", "../crash-1-1.txt", "crash-1-1.txt/../../precious.txt",
                       "/etc/passwd", "", "crash-1-1.txt\n", "notes.txt"};
  for (const char* id : ids) EXPECT_FALSE(reports.remove(id).ok()) << id;
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(dataDir_ / "crash-1-1.txt"));
  EXPECT_TRUE(CrashReports(root_ / "never-made").list().empty());
}

TEST(CrashReportNames, OnlyHandlerNames) {
  // The optional third number is a single digit: 9 passes, 10 does not. Both leading numbers are
  // required, and the ending must match in case.
  const std::pair<const char*, bool> cases[] = {
      {"crash-1700000000-42.txt", true}, {"crash-1-1-9.txt", true},   {"crash-1-1-10.txt", false},
      {"crash--1.txt", false},           {"crash-1.txt", false},      {"crash-1-1.txt.tmp", false},
      {"crash-a-1.txt", false},          {"../crash-1-1.txt", false}, {"crash-1-1.TXT", false},
  };
  for (const auto& [name, ok] : cases) EXPECT_EQ(isCrashReportName(name), ok) << name;
}

TEST(CrashHandler, NeedsADataDirectory) {
  EXPECT_FALSE(installCrashHandler("").ok());
}

}  // namespace
}  // namespace engine::testing
