#include "app/game_app.h"

#include <cstdio>
#include <filesystem>

#include "app/field_path.h"
#include "app/scenario.h"
#include "platform/core/log.h"
#include "platform/core/world.h"

namespace amble {

int runGame(const AppOptions& o) {
  engine::World world;
  auto step = [&](float dt) { world.step(dt); };

  if (!o.scenario.empty()) {
    auto commands = loadScenario(o.scenario);
    if (!commands) {
      std::fprintf(stderr, "%s\n", commands.error().c_str());
      return 2;
    }
    ScenarioRunner runner(world, {}, step);
    auto result = runner.run(*commands, stdout);
    if (!result) {
      std::fprintf(stderr, "%s\n", result.error().c_str());
      return 2;
    }
    return result->failed ? 1 : 0;
  }
  int frames = o.frames >= 0 ? o.frames : (o.headless || o.demo ? 120 : -1);
  for (int i = 0; frames < 0 || i < frames; ++i) step(1.f / 60.f);
  return 0;
}

}  // namespace amble
