// Scenery of a scene joining the world, taken into physics a run at a time:
// each run is registered in order and goes into the broadphase's static tree
// as one block, built while its leaves are still in the cache. Runs are made
// on the calling thread: handed to the job workers, a slice waited on
// whichever worker the machine had put aside, and on a busy machine that cost
// more than the workers saved.
#include "platform/physics/bullet_world.h"

namespace engine::detail {

size_t PhysicsImpl::registerJoining(size_t begin, size_t end, const WorkBudget& budget) {
  size_t k = begin;
  for (; k < end; ++k) {
    // A run's cost swings with the cache and the machine: the clock is read
    // every few colliders so that a slow run stops at the deadline.
    if (budget.clock && k > begin && (k - begin) % kDeadlineCheck == 0 && budget.clock->now() >= budget.deadline) break;
    Collider* c = joining_[k].get();
    // Gone, disabled or already in (enabled twice while it waited).
    if (!c || c->state_ || !c->isActiveAndEnabled()) continue;
    registerNow(*c);
  }
  closeBlock();
  return k;
}

}  // namespace engine::detail
