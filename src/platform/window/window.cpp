/*
 * Keeps a headless window's size and swap interval as plain numbers, refusing negative intervals
 * with the SDL window's own message.
 */
#include "platform/window/window.h"

#include <cassert>

namespace engine {

void HeadlessWindow::setSize(int width, int height) {
  assert(width > 0 && height > 0 && "window size must be positive");
  width_ = width;
  height_ = height;
}

Status HeadlessWindow::setSwapInterval(int interval) {
  if (interval < 0) return fail("swap interval " + std::to_string(interval) + " is negative");
  swapInterval_ = interval;
  return {};
}

}  // namespace engine
