/*
 * Turns the command line into AppOptions and supplies the folder checks and defaults that go with
 * it. CLI11 splits and recognises the options, but numbers arrive as plain text and are judged
 * here, so that range and spelling errors get one style of message. parseOptions fills the
 * caller's struct as it goes, so after a returned exit code the struct may be half filled and
 * should not be used.
 */
#include "app/options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace amble {
namespace {

// The whole text as a number within [lo, hi].
bool wholeNumber(const std::string& s, int lo, int hi, int& out) {
  // from_chars skips no spaces and takes no plus sign, so " 5" and "+5" fail, and "12x" stops at
  // the x and fails. `out` is written only on success, which keeps the caller's default otherwise.
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

// "1280x720", nothing before, between or after.
bool parseResolution(const std::string& s, int& w, int& h) {
  // Splits at the first x: "1280x720" gives "1280" and "720", while "1x2x3" leaves "2x3", which is
  // not a whole number.
  size_t x = s.find('x');
  return x != std::string::npos && wholeNumber(s.substr(0, x), 64, 16384, w) && wholeNumber(s.substr(x + 1), 64, 16384, h);
}

}  // namespace

engine::Status checkContentFolder(const std::filesystem::path& root) {
  // The error_code overloads report trouble through return values, so a bad path ends in a message
  // and not in an exception.
  std::error_code ec;
  auto st = std::filesystem::status(root, ec);
  if (!std::filesystem::exists(st)) return engine::fail("content folder " + root.string() + " does not exist");
  if (!std::filesystem::is_directory(st)) return engine::fail("content " + root.string() + " is not a folder");
  if (std::filesystem::is_empty(root, ec)) return engine::fail("content folder " + root.string() + " is empty");
  if (!std::filesystem::is_directory(root / "scenes", ec)) {
    return engine::fail("content folder " + root.string() + " has no scenes/ folder");
  }
  return {};
}

std::string defaultDataDir() {
  // A variable that is set but empty counts as unset; otherwise the path would begin at the root
  // folder.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/ambletown";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/ambletown";
  // With neither variable the folder is relative to the working directory.
  return ".ambletown";
}

std::optional<int> parseOptions(int argc, char** argv, AppOptions& o) {
  CLI::App app{"Ambletown: a first-person walk through a small town."};
  app.set_version_flag("--version", "ambletown 0.1.0");
  app.add_flag("--headless", o.headless, "run without window or sound");
  app.add_flag("--viewer", o.viewer, "start in head-mounted viewer mode");
  app.add_flag("--demo", o.demo, "play a short scripted demo and exit");
  // Kept as text so that wholeNumber sees exactly what was typed.
  std::string frames, threads, seed, resolution, drawEvery;
  auto* framesOpt = app.add_option("--frames", frames, "stop after N frames");
  auto* threadsOpt = app.add_option("--threads", threads, "worker threads, 1 to 256 (default: one per core)");
  auto* drawEveryOpt = app.add_option("--draw-every", drawEvery,
                                      "in a window, draw every Nth frame, 1 to 1000 (screenshots show their own frame)");
  auto* seedOpt = app.add_option("--seed", seed, "random seed of the run, 0 to " + std::to_string(INT_MAX));
  // Options naming a file or folder: given, they must name one.
  CLI::Option* named[] = {
      app.add_option("--screenshot", o.screenshot, "write a PNG of the last frame"),
      app.add_option("--data-dir", o.dataDir, "save store, crash reports and screenshots"),
      app.add_option("--content", o.contentDir, "content root (default: the installed content/)"),
      app.add_option("--scene", o.scene, "start in this scene instead of build index 0"),
      app.add_option("--scenario", o.scenario, "play a scenario file and exit with its result"),
      app.add_option("--inspect", o.inspect, "print an object's components and field values"),
  };
  bool fullscreen = false, windowed = false;
  auto* fs = app.add_flag("--fullscreen", fullscreen, "start fullscreen");
  auto* win = app.add_flag("--windowed", windowed, "start in a window");
  // Giving both is a parse error, so at most one of the two is true further down.
  fs->excludes(win);
  auto* resolutionOpt = app.add_option("--resolution", resolution, "window size WxH");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version requests also arrive as ParseError; exit prints the fitting text and yields
    // the code.
    return app.exit(e);
  }
  auto refuse = [](const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    return 2;
  };
  for (CLI::Option* opt : named) {
    // count() tells an option given as "" from one left out, which the empty string alone cannot.
    if (opt->count() > 0 && opt->as<std::string>().empty()) return refuse(opt->get_name() + ": the value is empty");
  }
  // Zero frames is a valid request. The default -1 cannot be typed, since the range starts at 0.
  if (framesOpt->count() > 0 && !wholeNumber(frames, 0, INT_MAX, o.frames)) {
    return refuse("--frames: expected a whole number of frames from 0 to " + std::to_string(INT_MAX) + ", not \"" +
                  frames + "\"");
  }
  if (threadsOpt->count() > 0 && !wholeNumber(threads, 1, 256, o.threads)) {
    return refuse("--threads: expected a whole number from 1 to 256, not \"" + threads + "\"");
  }
  if (drawEveryOpt->count() > 0 && !wholeNumber(drawEvery, 1, 1000, o.drawEvery)) {
    return refuse("--draw-every: expected a whole number from 1 to 1000, not \"" + drawEvery + "\"");
  }
  if (int n = 0; seedOpt->count() > 0) {
    if (!wholeNumber(seed, 0, INT_MAX, n)) {
      return refuse("--seed: expected a whole number from 0 to " + std::to_string(INT_MAX) + ", not \"" + seed + "\"");
    }
    // The range check has ruled out negative values, so the widening keeps the number as it is.
    o.seed = uint64_t(n);
  }
  // With neither flag the optional stays unset, which differs from an explicit false.
  if (fullscreen) o.fullscreen = true;
  if (windowed) o.fullscreen = false;
  if (resolutionOpt->count() > 0) {
    if (!parseResolution(resolution, o.width, o.height)) {
      return refuse("--resolution: expected WxH from 64x64 to 16384x16384, e.g. 1280x720, not \"" + resolution + "\"");
    }
  }
  // Must come before the default is filled in, after which dataDir is no longer empty in either
  // case.
  o.dataDirGiven = !o.dataDir.empty();
  if (o.dataDir.empty()) o.dataDir = defaultDataDir();
  return std::nullopt;
}

}  // namespace amble
