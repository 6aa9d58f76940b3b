#pragma once
#include <cstdint>
#include <string>

namespace engine {

// A loaded scene: a named set of root objects. The world keeps them in load order.
class Scene {
 public:
  std::string name;
  std::string path;     // file it came from, if any
  int buildIndex = -1;  // -1 for scenes not in the build list
  uint32_t id = 0;
  bool isLoaded = true;     // false while a streamed load is still joining it to the world
  bool persistent = false;  // the scene of objects that survive single-mode loads
};

}  // namespace engine
