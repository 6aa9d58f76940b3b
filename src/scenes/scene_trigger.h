#pragma once
// A trigger volume that, when the player walks into it, makes the loaded
// scenes match what is visible from there: it loads each scene of its list
// and unloads every other scene that is not persistent.
//
// The list is computed once, on the first entry: the names of visibleScenes
// that are project scenes, in the scene list's own spelling (a name in other
// letter case would otherwise load a scene that does not exist and unload the
// one it means), then the scene holding the trigger. A name that is no
// project scene is reported and left out.
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/reflect.h"

namespace amble {

class AdditiveSceneTrigger final : public engine::Component {
 public:
  std::vector<std::string> visibleScenes;      // set in the scene: what is visible from this volume
  std::vector<std::string> visibleSceneNames;  // computed: the project's scenes among them, and this one's own
  bool visibleSceneNamesPopulated = false;

  void PopulateVisibleSceneNames();

  static constexpr const char* kPlayerTag = "Player";

  static void describe(engine::Describe<AdditiveSceneTrigger>& d);

  void onTriggerEnter(engine::Collider& other) override;
};

}  // namespace amble
