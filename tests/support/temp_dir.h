#pragma once
// A fresh folder under the system's temporary directory. mkdtemp picks a name
// no other process holds, so a folder left behind by a crashed run whose
// process id comes round again cannot collide with a new one.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace amble::testing {

inline std::filesystem::path makeTempDir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder like " + pattern);
  return pattern;
}

}  // namespace amble::testing
