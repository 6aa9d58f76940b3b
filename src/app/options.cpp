#include "app/options.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>

namespace amble {

std::string defaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/ambletown";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/ambletown";
  return ".ambletown";
}

std::optional<int> parseOptions(int argc, char** argv, AppOptions& o) {
  CLI::App app{"Ambletown: a first-person walk through a small town."};
  app.set_version_flag("--version", "ambletown 0.1.0");
  app.add_flag("--headless", o.headless, "run without window or sound");
  app.add_flag("--viewer", o.viewer, "start in head-mounted viewer mode");
  app.add_flag("--demo", o.demo, "play a short scripted demo and exit");
  app.add_option("--frames", o.frames, "stop after N frames")->check(CLI::NonNegativeNumber);
  app.add_option("--screenshot", o.screenshot, "write a PNG of the last frame");
  app.add_option("--data-dir", o.dataDir, "save store, crash reports and screenshots");
  app.add_option("--content", o.contentDir, "content root (default: the installed content/)");
  app.add_option("--scene", o.scene, "start in this scene instead of build index 0");
  app.add_option("--scenario", o.scenario, "play a scenario file and exit with its result");
  app.add_option("--inspect", o.inspect, "print an object's components and field values");
  bool fullscreen = false, windowed = false;
  auto* fs = app.add_flag("--fullscreen", fullscreen, "start fullscreen");
  auto* win = app.add_flag("--windowed", windowed, "start in a window");
  fs->excludes(win);
  std::string resolution;
  app.add_option("--resolution", resolution, "window size WxH");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  if (fullscreen) o.fullscreen = true;
  if (windowed) o.fullscreen = false;
  if (!resolution.empty()) {
    int w = 0, h = 0;
    if (std::sscanf(resolution.c_str(), "%dx%d", &w, &h) != 2 || w < 64 || h < 64 || w > 16384 || h > 16384) {
      std::fprintf(stderr, "--resolution: expected WxH, e.g. 1280x720\n");
      return 2;
    }
    o.width = w;
    o.height = h;
  }
  if (o.dataDir.empty()) o.dataDir = defaultDataDir();
  return std::nullopt;
}

}  // namespace amble
