#pragma once
// The application as a whole: ending the run and opening web addresses.
//
// Only http and https addresses are opened, and only after a strict check (a
// host name or IPv4 address, an optional port, then the characters a URL may
// hold); anything else is refused with a logged line. The browser is started
// with posix_spawnp("xdg-open", {"xdg-open", url}): no shell ever reads the
// address, so characters like ; & $ ( ) reach the browser as part of it.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace engine {

class Application {
 public:
  // Asks the main loop to end (it reads isQuitting() each frame) and runs the
  // quit callback, if one is set.
  static void quit();
  static bool isQuitting();
  static void resetQuit();
  static void setQuitCallback(std::function<void()> callback);

  // Opens `url` in the browser; an error (also logged) when it is refused or
  // the browser could not be started.
  static Status openURL(std::string_view url);

  // Starts a program from its argument list (argv[0] is looked up in PATH).
  // Tests set one that records the list, so no browser ever opens; an empty
  // function restores the real one.
  using Launcher = std::function<Status(const std::vector<std::string>& argv)>;
  static void setLauncher(Launcher launcher);
};

// Whether `url` is an http or https address that openURL would open.
Status checkWebAddress(std::string_view url);

// Starts argv without a shell and without waiting for it (it is reaped in the background).
Status spawnDetached(const std::vector<std::string>& argv);

}  // namespace engine
