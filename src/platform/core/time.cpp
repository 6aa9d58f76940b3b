/*
 * Measures real seconds since the clock object was constructed, using a monotonic source, so
 * readings never go backwards.
 */
#include "platform/core/time.h"

#include <chrono>

namespace engine {
namespace {
int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

SteadyClock::SteadyClock() : start_(nowNs()) {}
double SteadyClock::now() { return double(nowNs() - start_) * 1e-9; }

}  // namespace engine
