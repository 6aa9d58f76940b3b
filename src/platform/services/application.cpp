/*
 * Checks web addresses, starts programs in the background and keeps the process-wide quit flag.
 * openURL() lets an address through only after checkWebAddress(), then gives an argument list to
 * the launcher that was set or, without one, to spawnDetached(). The quit callback and the
 * launcher share one mutex, held just long enough to copy or replace them, so both run unlocked.
 */
#include "platform/services/application.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/core/log.h"

// POSIX leaves this declaration to the program. It is passed on so that the started program gets
// this process's environment.
extern char** environ;

namespace engine {
namespace {

constexpr size_t kMaxUrlLength = 2048;

std::atomic<bool> g_quitting{false};

struct Hooks {
  std::mutex mutex;
  std::function<void()> onQuit;
  Application::Launcher launcher;
};
// Built on first use, so it is ready even for a caller that runs during static initialization.
Hooks& hooks() {
  static Hooks h;
  return h;
}

// Plain ASCII ranges, so the answer does not depend on the locale and bytes above 0x7f never count
// as letters.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// RFC 3986: unreserved, sub-delims, and ":" "@" "/" "?" of paths and queries.
bool isUrlChar(char c) {
  if (isAlpha(c) || isDigit(c)) return true;
  // strchr also finds the terminating zero of its string, so a zero byte would pass without the
  // second test.
  return std::strchr("-._~!$&'()*+,;=:@/?", c) != nullptr && c != '\0';
}

// Only `s` is folded to lower case; `prefix` must be given in lower case already.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

Status checkHost(std::string_view host) {
  if (host.empty()) return fail("it has no host");
  if (host.size() > 253) return fail("its host name is too long");
  size_t start = 0;
  // `<=` lets the loop see the empty label after a final dot: for "a." start becomes 2, the size,
  // and the host is refused. With `<` it would pass.
  while (start <= host.size()) {
    size_t dot = host.find('.', start);
    std::string_view label = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63) return fail("its host name is not valid");
    if (label.front() == '-' || label.back() == '-') return fail("its host name is not valid");
    for (char c : label) {
      if (!isAlpha(c) && !isDigit(c) && c != '-') return fail("its host name is not valid");
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return {};
}

// How a refused address appears in the log: printable, short.
std::string shown(std::string_view url) {
  std::string out;
  for (char ch : url.substr(0, 200)) {
    // A plain char may be negative, and shifting it would then index outside the hex table.
    unsigned char c = static_cast<unsigned char>(ch);
    // Quotes and backslashes are escaped too, so a "\x" in the log can only come from here. A
    // newline shows as \x0a and cannot split the log line.
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += ch;
    } else {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  if (url.size() > 200) out += "...";
  return out;
}

}  // namespace

// The errors are phrases about "it", which openURL() appends to the refused address.
Status checkWebAddress(std::string_view url) {
  if (url.empty()) return fail("it is empty");
  if (url.size() > kMaxUrlLength) return fail("it is longer than " + std::to_string(kMaxUrlLength) + " characters");
  size_t schemeEnd = 0;
  if (startsWithNoCase(url, "https://")) {
    schemeEnd = 8;
  } else if (startsWithNoCase(url, "http://")) {
    schemeEnd = 7;
  } else {
    return fail("only http and https web addresses are opened");
  }
  std::string_view rest = url.substr(schemeEnd);
  size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  // Text before '@' can look like the host while the real host follows it.
  if (authority.find('@') != std::string_view::npos) return fail("it holds a user name");
  std::string_view host = authority;
  // The first colon ends the host, so a bracketed IPv6 address fails the port check.
  size_t colon = authority.find(':');
  if (colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    std::string_view port = authority.substr(colon + 1);
    // Five digits at most keep the value below 100000, so the sum cannot overflow; the range is
    // tested afterwards.
    if (port.empty() || port.size() > 5) return fail("its port is not valid");
    unsigned value = 0;
    for (char c : port) {
      if (!isDigit(c)) return fail("its port is not valid");
      value = value * 10 + unsigned(c - '0');
    }
    if (value == 0 || value > 65535) return fail("its port is not valid");
  }
  if (Status h = checkHost(host); !h) return h;
  if (authorityEnd == std::string_view::npos) return {};
  std::string_view tail = rest.substr(authorityEnd);
  bool fragment = false;
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c == '%') {
      // Both digits must lie inside the tail: in "/%4" the '%' is at 1, and 1 + 2 reaches the size
      // 3, so it is refused. Skipping two here and one in the loop lands after the escape.
      if (i + 2 >= tail.size() || !isHex(tail[i + 1]) || !isHex(tail[i + 2])) return fail("it holds a bad %-escape");
      i += 2;
    } else if (c == '#') {
      if (fragment) return fail("it holds a second '#'");
      fragment = true;
    } else if (!isUrlChar(c)) {
      return fail("it holds a character a web address may not hold");
    }
  }
  return {};
}

void Application::quit() {
  // Set before the callback runs, so the callback already sees isQuitting() as true.
  g_quitting.store(true);
  std::function<void()> callback;
  {
    std::lock_guard lock(hooks().mutex);
    // Copied so that it can run after the lock is released; a callback that calls
    // setQuitCallback() would otherwise lock the same mutex twice.
    callback = hooks().onQuit;
  }
  if (callback) callback();
}

bool Application::isQuitting() { return g_quitting.load(); }
void Application::resetQuit() { g_quitting.store(false); }

void Application::setQuitCallback(std::function<void()> callback) {
  std::lock_guard lock(hooks().mutex);
  hooks().onQuit = std::move(callback);
}

void Application::setLauncher(Launcher launcher) {
  std::lock_guard lock(hooks().mutex);
  hooks().launcher = std::move(launcher);
}

Status Application::openURL(std::string_view url) {
  if (Status ok = checkWebAddress(url); !ok) {
    std::string line = "not opening \"" + shown(url) + "\": " + ok.error();
    log(line);
    return fail(line);
  }
  Launcher launcher;
  {
    std::lock_guard lock(hooks().mutex);
    launcher = hooks().launcher;
  }
  std::vector<std::string> argv{"xdg-open", std::string(url)};
  Status started = launcher ? launcher(argv) : spawnDetached(argv);
  if (!started) log(started.error());
  return started;
}

Status spawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("nothing to start");
  std::vector<char*> args;
  // The pointers borrow from `argv`, which must stay unchanged until the spawn call returns. The
  // list has to end with a null pointer.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // The program gets no input of ours.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number instead of setting errno.
  if (rc != 0) return fail("could not start " + argv[0] + ": " + std::strerror(rc));
  // The child has to be waited for or it would stay a zombie after it exits. The thread takes
  // `pid` by value because this function returns first, and the exit status is dropped, so success
  // means only that the program was started.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace engine
