#pragma once
// The game's own humanoid animator controller (walk, run, idle, sit, with the
// walk's footfall events), read from the content folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/anim/anim_fixture.h"
#include "platform/anim/animator_controller.h"

namespace amble::testing {

inline engine::AssetRef<engine::AnimatorController> humanoidController() {
  const std::filesystem::path file =
      std::filesystem::path(engine::anim_testing::contentDir()) / "Animation" / "Humanoid.controller.json";
  auto humanoid = engine::loadAnimatorController(file, "Animation/Humanoid.controller");
  EXPECT_TRUE(humanoid.ok()) << humanoid.error();
  return humanoid.ok() ? engine::anim_testing::refTo(*humanoid) : engine::AssetRef<engine::AnimatorController>{};
}

}  // namespace amble::testing
