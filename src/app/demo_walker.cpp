// The engine demo's walkers: each sends its navigation agent to a target when it starts.
#include "platform/core/reflect.h"
#include "platform/nav/nav_components.h"

namespace amble {
namespace {

class DemoWalker final : public engine::Component {
 public:
  engine::Vector3 target{0};  // world position, metres
  bool arrived = false;

  static void describe(engine::Describe<DemoWalker>& d) { d.field("target", &DemoWalker::target).field("arrived", &DemoWalker::arrived); }

 protected:
  void update() override {
    auto* agent = getComponent<engine::NavMeshAgent>();
    if (!agent) return;
    // The scene's mesh is built in the background: ask again until it is there.
    if (!sent_) sent_ = agent->setDestination(target);
    arrived = sent_ && !agent->pathPending() && engine::distance(transform().position(), target) < 0.5f;
  }

 private:
  bool sent_ = false;
};
const engine::Register<DemoWalker> registerDemoWalker("DemoWalker");

}  // namespace
}  // namespace amble
