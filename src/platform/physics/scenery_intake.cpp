// Scenery of a scene joining the world, taken into physics a run at a time.
// What each collider needs of its own (its state, its shape and its posed
// Bullet object, all read from its fields and its transform) is made side by
// side on the job workers; the calling thread then links them, in order, into
// the lists, the change log and the broadphase's static tree, as one block. A collider that
// is not plain standalone scenery (a mesh, whose search tree is shared; one
// whose object gained a body or that is a controller) goes the one-at-a-time way.
#include <memory>
#include <vector>

#include "platform/jobs/jobs.h"
#include "platform/physics/bullet_world.h"

namespace engine::detail {
namespace {

constexpr size_t kIntakeBatch = 16;
constexpr size_t kIntakeInParallelFrom = 64;

}  // namespace

void PhysicsImpl::registerJoining(size_t begin, size_t end) {
  const size_t n = end - begin;
  auto waiting = [](const Collider* c) { return c && !c->state_ && c->isActiveAndEnabled(); };
  std::vector<std::unique_ptr<ColliderState>> made(n);
  // Colliders, their objects and transforms are only read here.
  parallelFor(
      n, kIntakeBatch,
      [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) {
          Collider* c = joining_[begin + k].get();
          if (!waiting(c) || dynamic_cast<const CharacterController*>(c) || bodyOf(c->gameObject())) continue;
          auto s = std::make_unique<ColliderState>();
          s->impl = this;
          s->collider = c;
          c->describeShape(s->desc);
          if (s->desc.kind == ShapeKind::mesh) continue;
          buildShape(*s);
          s->trigger = c->isTrigger;
          s->layer = c->gameObject().layer;
          if (s->shape) {
            makeObject(*s);
            s->object->forceActivationState(ISLAND_SLEEPING);  // as place() leaves static scenery
          }
          made[k] = std::move(s);
        }
      },
      ParallelFrom{kIntakeInParallelFrom});
  for (size_t k = 0; k < n; ++k) {
    Collider* c = joining_[begin + k].get();
    // Gone, disabled or already in (enabled twice while it waited).
    if (!waiting(c)) continue;
    if (!made[k]) {
      registerNow(*c);
    } else {
      ColliderState& s = *made[k];
      s.slot = colliders.size();
      hold(s.holder, *c);
      own(s.holder, {&s, nullptr});
      c->state_ = &s;
      colliders.push_back(std::move(made[k]));
      if (s.object) block_.push_back(&s);
    }
  }
  // A run is a block: its tree is built while its leaves are still in the cache.
  closeBlock();
}

}  // namespace engine::detail
