/*
 * Counts update calls and shows the total of the last finished window, which stays on screen while
 * the next one is counted.
 */
#include "tools/diagnostics/fps_canvas.h"

#include <string>

#include "platform/core/reflect_registry.h"
#include "platform/core/world.h"
#include "platform/ui/graphic.h"

namespace amble {

void FPScanv::start() {
  timeA = float(world().time().timeSinceLevelLoad());
  text = getComponent<engine::Text>();
}

void FPScanv::update() {
  const float now = float(world().time().timeSinceLevelLoad());
  int32_t count = fps + 1;
  // The first frame more than a second after timeA closes the window and is itself counted in it.
  if (now - timeA > 1) {
    lastFPS = count;
    timeA = now;
    count = 0;
  }
  fps = count;
  if (engine::Text* t = text.get()) t->text = std::to_string(lastFPS) + " FPS";
}

void FPScanv::describe(engine::Describe<FPScanv>& d) {
  d.field("timeA", &FPScanv::timeA)
      .field("fps", &FPScanv::fps)
      .field("lastFPS", &FPScanv::lastFPS)
      .field("text", &FPScanv::text);
}

}  // namespace amble
