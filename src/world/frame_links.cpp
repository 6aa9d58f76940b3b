/*
 * Keeps the one FrameLinks of the process, built on first use.
 */
#include "world/frame_links.h"

namespace amble {

FrameLinks& frameLinks() {
  static FrameLinks links;
  return links;
}

}  // namespace amble
