#include "agents/distance_jobs.h"

#include <algorithm>
#include <cmath>

#include "agents/agent_component.h"
#include "platform/core/game_object.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/transform.h"
#include "platform/jobs/jobs.h"
#include "platform/jobs/scratch_array.h"
#include "platform/render/camera.h"

namespace amble {

// x86 builds for the oldest processors by default; GCC also builds these two
// loops for AVX-512 and AVX2 (sixteen or eight lanes instead of two) and picks
// one at load time. Multiplies and adds are never fused into one rounding
// (AVX-512 has FMA), so every build gives the same bits.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__clang__) && !defined(__AVX2__)
#define AMBLE_WIDE_CLONES [[gnu::target_clones("avx512f", "avx2", "default"), gnu::optimize("fp-contract=off")]]
#else
#define AMBLE_WIDE_CLONES
#endif

namespace {

constexpr float kNoLength = 1e-30f;  // metres; shorter offsets have no direction

// Written out so the loops need nothing from another library to vectorise.
float dot(engine::Vector3 a, engine::Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

AMBLE_WIDE_CLONES void playerRelative(const GetPlayerRelativeJob& job, std::size_t begin, std::size_t end) {
  const engine::Vector3* in = job.objPositions.data();
  float* outDistance = job.distance.data();
  float* outCamera = job.cameraDot.data();
  float* outPlayer = job.PlayerDot.data();
  const engine::Vector3 player = job.playerPosition, facing = job.playerRotation;
  const engine::Vector3 camera = job.cameraPosition, view = job.cameraRotation;
#pragma GCC ivdep
  for (std::size_t i = begin; i < end; ++i) {
    const engine::Vector3 p = in[i];
    const engine::Vector3 toPlayer = player - p;
    const engine::Vector3 toCamera = camera - p;
    const float playerLength = std::sqrt(dot(toPlayer, toPlayer));
    const float cameraLength = std::sqrt(dot(toCamera, toCamera));
    outDistance[i] = playerLength;
    // A zero offset (the player's own entry, an agent standing at the
    // camera) has no direction: its dot comes out 0, never behind anything.
    outCamera[i] = dot(toCamera, view) / std::max(cameraLength, kNoLength);
    outPlayer[i] = dot(toPlayer, facing) / std::max(playerLength, kNoLength);
  }
}

AMBLE_WIDE_CLONES void cameraDistance(const CalculateDistanceJob& job, std::size_t begin, std::size_t end) {
  const engine::Vector3* in = job.objsPosition.data();
  float* out = job.distances.data();
  const engine::Vector3 camera = job.mCamPosition;
#pragma GCC ivdep
  for (std::size_t i = begin; i < end; ++i) {
    const engine::Vector3 d = in[i] - camera;
    out[i] = std::sqrt(dot(d, d));
  }
}

}  // namespace

void GetPlayerRelativeJob::operator()(std::size_t begin, std::size_t end) const { playerRelative(*this, begin, end); }

void CalculateDistanceJob::operator()(std::size_t begin, std::size_t end) const { cameraDistance(*this, begin, end); }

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
  engine::parallelForMerged(n, kBatch, job);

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
  engine::parallelForMerged(n, kBatch, pass);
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
