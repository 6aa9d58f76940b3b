/*
 * Fills a rectangle around its object with copies of randomly chosen looks and counts how those
 * people fare. The first crowd is made in start, and later calls of Populate add to it, drawing on
 * from the same random stream. Handles to the people made are kept, and the three readings go
 * through them when asked.
 */
#include "agents/townsfolk.h"

#include <cstdint>
#include <string>

#include "agents/agent_component.h"

#include "platform/core/game_object.h"
#include "platform/core/random_source.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/nav/nav_components.h"
#include "platform/scene/instantiate.h"

namespace amble {

void Townsfolk::start() { Populate(count); }

namespace {

// FNV-1a: the same on every machine, unlike std::hash.
uint64_t nameHash(const std::string& name) {
  uint64_t h = 14695981039346656037ull;
  // Bytes are taken as unsigned because the sign of plain char differs between platforms, which
  // would change the hash of names outside ASCII.
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace

int Townsfolk::Populate(int n) {
  if (looks.empty()) return 0;
  // Made once, from the world's seed and this object's name, so differently named crowds in one
  // world draw differently and other users of the world's random source do not disturb them.
  if (!stream_) stream_.emplace(engine::randomOf(world()).seed() ^ nameHash(gameObject().name));
  engine::Random& random = *stream_;
  const engine::Vector3 centre = transform().position();
  int made = 0;
  for (int i = 0; i < n; ++i) {
    const auto& look = looks[size_t(random.range(0, int(looks.size())))];
    // Nobody appears in the player's face: a spot too near the player is drawn again.
    engine::Vector3 at;
    // The tries are limited: if each spot is too near, the last one is used, so a small area
    // cannot hang the loop.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      // The area is centred: with area.x at 20, x runs from 10 below the centre to 10 above it,
      // and area.y is the depth along z.
      at = centre + engine::Vector3(random.range(-0.5f, 0.5f) * area.x, 0, random.range(-0.5f, 0.5f) * area.y);
      const AIComponent* player = AIComponent::playerCharacter.get();
      if (!player || glm::distance(player->transform().position(), at) >= kPlayerClearance) break;
    }
    const engine::Quaternion facing = engine::euler(0, random.range(0.f, 360.f), 0);
    auto copy = engine::instantiate(look, &transform(), at, facing);
    if (!copy.ok()) return made;  // logged by instantiate
    engine::GameObject& person = *copy.value();
    // The number runs on over calls: after a first call makes three people, 0 to 2, the next call
    // starts at 3.
    person.name += " " + std::to_string(made_++);
    // Onto the mesh at once where there is one; elsewhere it waits for a tile.
    if (auto* nav = person.getComponent<engine::NavMeshAgent>()) nav->warp(at);
    if (auto* ai = person.getComponent<AIComponent>()) people_.emplace_back(ai);
    ++made;
  }
  return made;
}

// People destroyed since they were made are skipped, so they drop out of each count.
template <class Test>
int Townsfolk::countOf(Test test) const {
  int n = 0;
  for (const auto& h : people_) {
    if (const AIComponent* ai = h.get()) n += test(*ai) ? 1 : 0;
  }
  return n;
}

int Townsfolk::offMesh() const {
  return countOf([](const AIComponent& ai) {
    const engine::NavMeshAgent* nav = ai.navigation.agent.get();
    // Someone without a navigation agent counts as off the mesh too.
    return !nav || !nav->isOnNavMesh();
  });
}

int Townsfolk::culled() const {
  return countOf([](const AIComponent& ai) { return ai.culled(); });
}

int Townsfolk::moving() const {
  return countOf([](const AIComponent& ai) { return ai.humanBody && ai.humanBody->isMoving; });
}

void Townsfolk::describe(engine::Describe<Townsfolk>& d) {
  d.fieldAtLeast<0>("count", &Townsfolk::count)
      .field("looks", &Townsfolk::looks)
      .field("area", &Townsfolk::area)
      .reading("offMesh", &Townsfolk::offMesh)
      .reading("culled", &Townsfolk::culled)
      .reading("moving", &Townsfolk::moving)
      .op("Populate", &Townsfolk::Populate);
}

}  // namespace amble
