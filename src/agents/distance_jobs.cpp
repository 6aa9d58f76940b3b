#include "agents/distance_jobs.h"

#include <algorithm>

#include "agents/agent_component.h"
#include "platform/core/game_object.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/transform.h"
#include "platform/jobs/jobs.h"
#include "platform/jobs/scratch_array.h"
#include "platform/render/camera.h"

namespace amble {

void PlayerPostitionRelativeSystem::update() {
  AIComponent* player = AIComponent::playerCharacter.get();
  engine::Camera* camera = engine::Camera::main();
  if (!player || !camera) return;

  std::vector<AIComponent*> agents;
  agents.reserve(AIComponent::AIs.size());
  for (const auto& handle : AIComponent::AIs) {
    if (AIComponent* ai = handle.get()) agents.push_back(ai);
  }
  const std::size_t n = agents.size();
  engine::ScratchArray<engine::Vector3> positions(n);
  engine::ScratchArray<float> distance(n), cameraDot(n), playerDot(n);
  for (std::size_t i = 0; i < n; ++i) positions[i] = agents[i]->transform().position();

  job = {};
  const engine::Transform& body = player->transform();
  const engine::Transform& view = camera->transform();
  job.playerPosition = body.position();
  job.playerRotation = body.forward();
  job.cameraRotation = view.forward();
  job.cameraPosition = view.position();
  job.objPositions = positions.span();
  job.distance = distance.span();
  job.cameraDot = cameraDot.span();
  job.PlayerDot = playerDot.span();
  engine::parallelFor(n, kBatch, job);

  // Each result array goes back whole before the next.
  for (std::size_t i = 0; i < n; ++i) agents[i]->playerRelative.distance = distance[i];
  for (std::size_t i = 0; i < n; ++i) agents[i]->playerRelative.cameraDot = cameraDot[i];
  for (std::size_t i = 0; i < n; ++i) agents[i]->playerRelative.playerDot = playerDot[i];
  // The spans would dangle once the arrays go back to the pool.
  job.objPositions = {};
  job.distance = job.cameraDot = job.PlayerDot = {};
}

engine::Handle<engine::Camera> DistanceSystem::mCam;
engine::Handle<DistanceSystem> DistanceSystem::S;

void DistanceSystem::awake() {
  mCam = engine::Camera::findMain(world());
  S = this;
}

void DistanceSystem::CheckDistanceTypeB() {
  std::erase_if(objects, [](const engine::Handle<CheckDistanceObject>& o) { return !o; });
  engine::Camera* camera = mCam.get();
  if (!camera) return;
  const std::size_t n = objects.size();
  engine::ScratchArray<engine::Vector3> positions(n);
  engine::ScratchArray<float> distances(n);
  for (std::size_t i = 0; i < n; ++i) positions[i] = objects[i]->transform().position();
  const CalculateDistanceJob pass{camera->transform().position(), positions.span(), distances.span()};
  engine::parallelFor(n, kBatch, pass);
  for (std::size_t i = 0; i < n; ++i) objects[i]->Distance = distances[i];
}

void DistanceSystem::describe(engine::Describe<DistanceSystem>& d) {
  d.field("objects", &DistanceSystem::objects).op("CheckDistanceTypeB", &DistanceSystem::CheckDistanceTypeB);
}

void CheckDistanceObject::start() {
  if (DistanceSystem* system = DistanceSystem::S.get()) system->objects.emplace_back(this);
}

void CheckDistanceObject::describe(engine::Describe<CheckDistanceObject>& d) {
  d.field("Distance", &CheckDistanceObject::Distance);
}

}  // namespace amble
