#pragma once
// Work a facility holds back for the objects of a scene that is still joining
// the world (Scene::isLoaded false while a streamed load wakes its objects):
// physics puts that scene's scenery into its broadphase a slice at a time, so
// that whoever streams the scene in spends its frame budget on it instead of
// one frame paying for all of it. The scene joins once no facility holds any.
#include <cstddef>

#include "platform/core/time.h"

namespace engine {

// How much one slice of integration work may take: until `clock` reads
// `deadline` (no clock: no time limit) and at most `items` items (0: no cap).
// A slice always does one item, so that a spent budget still gets somewhere.
struct WorkBudget {
  Clock* clock = nullptr;
  double deadline = 0;
  size_t items = 0;

  bool spent(size_t done) const {
    if (done == 0) return false;
    if (items != 0 && done >= items) return true;
    return clock && clock->now() >= deadline;
  }
};

}  // namespace engine
