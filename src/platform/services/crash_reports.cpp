#include "platform/services/crash_reports.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <compare>
#include <cstring>
#include <exception>
#include <system_error>

namespace engine {
namespace fs = std::filesystem;

namespace {

// ---- the handler: only what is safe inside a signal handler ----
// Everything it needs is built at install time; while handling it calls only
// open, write, close, link, unlink, time, getpid, nanosleep, sigaction, raise
// and backtrace (loaded once at install, so that it does not allocate later).

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS};
constexpr size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

char g_dir[PATH_MAX];  // "<data dir>/crashes/"
size_t g_dirLength = 0;
struct sigaction g_previous[kSignalCount];
std::terminate_handler g_previousTerminate = nullptr;
bool g_installed = false;
void* g_altStack = nullptr;
constexpr size_t kAltStackBytes = 64 * 1024;  // room to report a stack overflow

// 0: no crash yet; 1: a report is being written; 2: written (or given up).
std::atomic<int> g_state{0};
static_assert(std::atomic<int>::is_always_lock_free, "the crash state must be usable in a signal handler");

struct Buffer {
  char data[PATH_MAX + 256];
  size_t length = 0;
  void add(const char* s) {
    while (*s && length + 1 < sizeof(data)) data[length++] = *s++;
    data[length] = '\0';
  }
  void add(uint64_t v) {
    char digits[24];
    size_t n = 0;
    do {
      digits[n++] = char('0' + v % 10);
      v /= 10;
    } while (v && n < sizeof(digits));
    while (n && length + 1 < sizeof(data)) data[length++] = digits[--n];
    data[length] = '\0';
  }
};

void writeAll(int fd, const char* s, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s += w;
    n -= size_t(w);
  }
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGBUS: return "SIGBUS";
    default: return "signal";
  }
}

// reasonA + reasonB name what happened ("signal 11 (SIGSEGV)", "uncaught exception: ...").
void writeReport(const char* reasonA, const char* reasonB) {
  if (g_dirLength == 0) return;
  const uint64_t now = uint64_t(::time(nullptr));
  const uint64_t pid = uint64_t(::getpid());
  for (unsigned attempt = 0; attempt < 10; ++attempt) {
    Buffer final;
    final.add(g_dir);
    final.add("crash-");
    final.add(now);
    final.add("-");
    final.add(pid);
    if (attempt > 0) {
      final.add("-");
      final.add(uint64_t(attempt));
    }
    final.add(".txt");
    // Written under a temporary name and linked into place when complete, so a
    // listing never shows half a report and no earlier report is overwritten.
    Buffer temp = final;
    temp.add(".tmp");
    int fd = ::open(temp.data, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return;
    }
    Buffer head;
    head.add("Ambletown crash report\nreason: ");
    head.add(reasonA);
    head.add(reasonB);
    head.add("\ntime: ");
    head.add(now);
    head.add("\npid: ");
    head.add(pid);
    head.add("\nbacktrace:\n");
    writeAll(fd, head.data, head.length);
    void* frames[64];
    int n = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, n, fd);
    ::close(fd);
    bool placed = ::link(temp.data, final.data) == 0;
    ::unlink(temp.data);
    if (placed) return;
    if (errno != EEXIST) return;
  }
}

void defaultAction(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  // Blocked while this handler runs: delivered with the default action as it returns.
  ::raise(sig);
}

void onFatalSignal(int sig, siginfo_t*, void*) {
  int expected = 0;
  if (g_state.compare_exchange_strong(expected, 1)) {
    Buffer reason;
    reason.add("signal ");
    reason.add(uint64_t(sig));
    reason.add(" (");
    reason.add(signalName(sig));
    reason.add(")");
    writeReport(reason.data, "");
    g_state.store(2);
  } else {
    // Another thread is writing its report: give it a moment before going down.
    for (int i = 0; i < 300 && g_state.load() == 1; ++i) {
      struct timespec ts {0, 10 * 1000 * 1000};
      ::nanosleep(&ts, nullptr);
    }
  }
  defaultAction(sig);
}

void onTerminate() {
  int expected = 0;
  if (g_state.compare_exchange_strong(expected, 1)) {
    // Not a signal handler: describing the exception may allocate.
    std::string what = "std::terminate without an exception";
    if (std::exception_ptr e = std::current_exception()) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        what = std::string("uncaught exception: ") + ex.what();
      } catch (...) {
        what = "uncaught exception of an unknown type";
      }
    }
    writeReport(what.c_str(), "");
    g_state.store(2);
  }
  std::abort();  // the SIGABRT handler sees the report is written and goes down
}

// ---- reading reports back ----

bool allDigits(std::string_view s, size_t maxDigits) {
  return !s.empty() && s.size() <= maxDigits && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The numbers of "crash-<seconds>-<pid>[-<n>].txt", for ordering.
struct NameParts {
  uint64_t seconds = 0, pid = 0, attempt = 0;
  auto operator<=>(const NameParts&) const = default;
};
NameParts partsOf(std::string_view name) {
  NameParts p;
  uint64_t* field[] = {&p.seconds, &p.pid, &p.attempt};
  size_t i = 0;
  for (char c : name.substr(6, name.size() - 10)) {
    if (c == '-') {
      if (++i == 3) break;
    } else {
      *field[i] = *field[i] * 10 + uint64_t(c - '0');
    }
  }
  return p;
}

std::string localDateTime(std::time_t t) {
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  char buf[32];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buf, n);
}

// Reads a report file without following links; a longer text is cut.
bool readReport(const fs::path& file, std::string& out) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  out.clear();
  char buf[8192];
  bool cut = false;
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    size_t room = CrashReports::kMaxReportBytes - out.size();
    out.append(buf, std::min(size_t(r), room));
    if (size_t(r) > room) {
      cut = true;
      break;
    }
  }
  ::close(fd);
  if (cut) out += "\n[report cut at " + std::to_string(CrashReports::kMaxReportBytes) + " bytes]\n";
  return true;
}

}  // namespace

bool isCrashReportName(std::string_view name) {
  // crash-<seconds>-<pid>[-<n>].txt
  if (name.size() < 6 + 4 || name.substr(0, 6) != "crash-" || name.substr(name.size() - 4) != ".txt") return false;
  std::string_view mid = name.substr(6, name.size() - 10);
  size_t a = mid.find('-');
  if (a == std::string_view::npos || !allDigits(mid.substr(0, a), 19)) return false;
  std::string_view rest = mid.substr(a + 1);
  size_t b = rest.find('-');
  if (b == std::string_view::npos) return allDigits(rest, 10);
  return allDigits(rest.substr(0, b), 10) && allDigits(rest.substr(b + 1), 1);
}

Status installCrashHandler(const fs::path& dataDir) {
  if (dataDir.empty()) return fail("crash reports: no data directory given");
  fs::path dir = dataDir / "crashes";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("crash reports: cannot create " + dir.string() + ": " + ec.message());
  std::string prefix = fs::absolute(dir, ec).string();
  if (ec) return fail("crash reports: cannot resolve " + dir.string() + ": " + ec.message());
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  // Room left for the file name the handler adds.
  if (prefix.size() + 64 >= sizeof(g_dir)) return fail("crash reports: the data directory's path is too long: " + prefix);

  // Loads what backtrace needs now, outside any handler.
  void* warm[4];
  (void)::backtrace(warm, 4);

  if (!g_altStack) {
    g_altStack = std::malloc(kAltStackBytes);
    if (g_altStack) {
      stack_t ss{};
      ss.ss_sp = g_altStack;
      ss.ss_size = kAltStackBytes;
      ::sigaltstack(&ss, nullptr);
    }
  }

  // The path is written before the handlers can read it.
  g_dirLength = 0;
  std::memcpy(g_dir, prefix.c_str(), prefix.size() + 1);
  g_dirLength = prefix.size();
  g_state.store(0);

  struct sigaction sa {};
  sa.sa_sigaction = &onFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (size_t i = 0; i < kSignalCount; ++i) {
    ::sigaction(kSignals[i], &sa, g_installed ? nullptr : &g_previous[i]);
  }
  std::terminate_handler old = std::set_terminate(&onTerminate);
  if (!g_installed) g_previousTerminate = old;
  g_installed = true;
  return {};
}

void uninstallCrashHandler() {
  if (!g_installed) return;
  for (size_t i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  std::set_terminate(g_previousTerminate);
  g_installed = false;
  g_dirLength = 0;
}

CrashReports::CrashReports(fs::path dataDir) : dir_(std::move(dataDir) / "crashes") {}

std::vector<CrashReport> CrashReports::list() const {
  std::vector<CrashReport> out;
  std::error_code ec;
  fs::directory_iterator it(dir_, ec);
  if (ec) return out;  // no crashes folder yet: no reports
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!isCrashReportName(name)) continue;
    std::error_code sec;
    if (it->symlink_status(sec).type() != fs::file_type::regular || sec) continue;
    CrashReport r;
    if (!readReport(it->path(), r.text)) continue;
    r.id = name;
    r.time = std::time_t(partsOf(name).seconds);
    r.dateTime = localDateTime(r.time);
    out.push_back(std::move(r));
  }
  std::sort(out.begin(), out.end(), [](const CrashReport& a, const CrashReport& b) {
    return partsOf(a.id) < partsOf(b.id);
  });
  return out;
}

Status CrashReports::remove(std::string_view id) {
  // Only names the handler writes: an id cannot reach outside crashes/.
  if (!isCrashReportName(id)) return fail("no crash report \"" + std::string(id) + "\"");
  fs::path file = dir_ / std::string(id);
  std::error_code ec;
  if (fs::symlink_status(file, ec).type() != fs::file_type::regular) {
    return fail("no crash report \"" + std::string(id) + "\"");
  }
  if (!fs::remove(file, ec) || ec) {
    return fail("cannot remove crash report \"" + std::string(id) + "\": " + (ec ? ec.message() : "already gone"));
  }
  return {};
}

Status CrashReports::removeAll() {
  Status first;
  for (const CrashReport& r : list()) {
    Status s = remove(r.id);
    if (!s.ok() && first.ok()) first = s;
  }
  return first;
}

}  // namespace engine
