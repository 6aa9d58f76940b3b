#pragma once
// A frames-per-second counter on its object's text, refreshed once a window
// of just over a second has closed: it shows the frames of the last window,
// counting the frame that closed it, and "0 FPS" during the first second.
#include <cstdint>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"

namespace engine {
class Text;
}

namespace amble {

class FPScanv final : public engine::Component {
 public:
  float timeA = 0;      // seconds since the scene loaded when the window began
  int32_t fps = 0;      // frames counted in this window
  int32_t lastFPS = 0;  // frames of the last window; 0 until one has closed
  engine::Handle<engine::Text> text;  // the text on this object, taken at start

  static void describe(engine::Describe<FPScanv>& d);

 protected:
  void start() override;
  void update() override;
};

}  // namespace amble
