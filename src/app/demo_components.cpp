// Components of the engine demo scene: walkers that cross it on the navigation
// mesh, and the scene's lighting set from data.
#include "app/game_types.h"

#include "platform/core/reflect_registry.h"
#include "platform/core/world.h"
#include "platform/nav/nav_components.h"
#include "platform/render/material.h"
#include "platform/render/render_module.h"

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

class DemoLighting final : public engine::Component {
 public:
  engine::Color ambientLight{0.5f, 0.5f, 0.5f, 1};
  engine::AssetRef<engine::Material> skybox;

  static void describe(engine::Describe<DemoLighting>& d) {
    d.field("ambientLight", &DemoLighting::ambientLight).field("skybox", &DemoLighting::skybox);
  }

 protected:
  void awake() override {
    auto* render = world().module<engine::RenderModule>();
    if (!render) return;
    render->settings().ambientLight = ambientLight;
    render->settings().skybox = skybox.asset;
  }
};
}  // namespace

void registerDemoComponents() {
  engine::registerComponent<DemoWalker>("DemoWalker");
  engine::registerComponent<DemoLighting>("DemoLighting");
}
}  // namespace amble
