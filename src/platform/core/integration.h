#pragma once
// Work a facility holds back for the objects of a scene that is still joining
// the world (Scene::isLoaded false while a streamed load wakes its objects):
// physics puts that scene's scenery into its broadphase a slice at a time, so
// that whoever streams the scene in spends its frame budget on it instead of
// one frame paying for all of it. The scene joins once no facility holds any.
#include <algorithm>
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

// How many items of a run fit what is left before `deadline` at `perItem`
// seconds each, with a fifth kept back for the estimate's error: `first` while
// nothing is measured yet (perItem 0), never more than `most`, at least one.
inline size_t runThatFits(double now, double deadline, double perItem, size_t first, size_t most) {
  const double left = std::max(0.0, deadline - now);
  const size_t fits = left <= 0      ? 1
                      : perItem > 0 ? size_t(std::min(left * 0.8 / perItem, double(most)))
                                    : first;
  return std::clamp<size_t>(fits, 1, std::max<size_t>(most, 1));
}

}  // namespace engine
