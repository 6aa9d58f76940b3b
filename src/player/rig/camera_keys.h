#pragma once
// Desktop controls of the camera rig: one key recentres the view (as every
// recentre control does, by broadcasting "CAMERARECENTER"), another starts the
// drift calibration. Keys are named as the input names them ("R", "C", "F5").
#include <string>

#include "platform/core/component.h"
#include "platform/core/reflect.h"

namespace amble {

class CameraRecenterKeys final : public engine::Component {
 public:
  std::string recenterKey = "R";
  std::string calibrationKey = "C";

  static void describe(engine::Describe<CameraRecenterKeys>& d);

 protected:
  void update() override;
};

}  // namespace amble
