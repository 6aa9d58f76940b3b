#pragma once
// A crowd of townspeople: copies of townsperson templates placed at random on
// an area of the navigation mesh when the scene starts. The crowd draws from a
// stream of its own, seeded by the run's seed and its object's name, so that a
// run replays from its seed however many numbers others drew before it.
#include <optional>
#include <vector>

#include "platform/core/handle.h"

#include "platform/core/asset.h"
#include "platform/core/component.h"
#include "platform/core/reflect.h"
#include "platform/math/math.h"
#include "platform/math/random.h"
#include "platform/scene/template.h"

namespace amble {

class AIComponent;

class Townsfolk final : public engine::Component {
 public:
  std::vector<engine::AssetRef<engine::Template>> looks;  // each townsperson is one of these, at random
  int count = 20;
  engine::Vector2 area{20, 20};  // metres along x and z, centred on this object

  static constexpr float kPlayerClearance = 2;  // metres: nobody is placed nearer the player
  static constexpr int kAttempts = 8;           // draws of a spot before one near the player is kept

  // Places `n` more townspeople now, as children of this object; returns how
  // many were made (a look that does not load makes none).
  int Populate(int n);

  // Of this crowd's townspeople now: how many are not on the navigation mesh,
  // how many are hidden, and how many walk or run.
  int offMesh() const;
  int culled() const;
  int moving() const;

  static void describe(engine::Describe<Townsfolk>& d);

 protected:
  void start() override;

 private:
  template <class Test>
  int countOf(Test test) const;

  std::optional<engine::Random> stream_;
  std::vector<engine::Handle<AIComponent>> people_;
  int made_ = 0;  // names the copies: "Townsperson Baker 7"
};

}  // namespace amble
