#pragma once
// A facility whose integration work costs a fixed stretch of a manual clock per
// item, so that budgets are tested on the clock's readings, never on timing.
#include <cstddef>
#include <vector>

#include "platform/core/world.h"

namespace engine::testing {

class FakeWork final : public WorldModule {
 public:
  FakeWork(ManualClock& clock, double secondsPerItem) : clock_(clock), cost_(secondsPerItem) {}

  size_t left = 0;
  std::vector<size_t> slices;  // items done by each integrate() call

  size_t pendingIntegration() const override { return left; }
  size_t integrate(World&, const WorkBudget& budget) override {
    size_t done = 0;
    while (left > 0 && !budget.spent(done)) {
      clock_.advance(cost_);
      --left;
      ++done;
    }
    slices.push_back(done);
    return done;
  }

 private:
  ManualClock& clock_;
  double cost_;
};

}  // namespace engine::testing
