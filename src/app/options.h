#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/core/result.h"

namespace amble {

struct AppOptions {
  bool headless = false;
  bool viewer = false;
  bool demo = false;
  int frames = -1;   // -1: run until the window closes
  int threads = 0;   // worker threads; 0: one per core
  int drawEvery = 1;  // in a window, draw every nth frame (long test scenarios)
  std::optional<uint64_t> seed;  // the run's random seed; unset: the game's default seed
  std::string screenshot;
  std::string dataDir;
  bool dataDirGiven = false;  // --data-dir named it (else the default)
  std::string contentDir;
  std::string scene;
  std::string scenario;
  std::string inspect;
  std::optional<bool> fullscreen;
  int width = 1280, height = 720;
};

// Parses the command line. Returns an exit code when the program should stop
// at once (--help, --version: 0; a bad option: 2).
std::optional<int> parseOptions(int argc, char** argv, AppOptions& out);

// Whether `root` is a content folder, else what is wrong with it.
engine::Status checkContentFolder(const std::filesystem::path& root);

// The data directory: --data-dir, else $XDG_DATA_HOME/ambletown, else ~/.local/share/ambletown.
std::string defaultDataDir();

}  // namespace amble
