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

  job = {};
  const engine::Transform& body = player->transform();
  const engine::Transform& view = camera->transform();
  job.playerPosition = body.position();
  job.playerRotation = body.forward();
  job.cameraRotation = view.forward();
  job.cameraPosition = view.position();

  // One pass per range of agents, gathering, computing and writing back in
  // chunks on the stack: each index reads its agent's transform and writes
  // only that agent, so ranges run on any thread, with no arrays to fill first.
  const GetPlayerRelativeJob frame = job;
  const engine::Handle<AIComponent>* agents = AIComponent::AIs.data();
  engine::parallelFor(
      AIComponent::AIs.size(), kBatch,
      [frame, agents](std::size_t begin, std::size_t end) {
        constexpr std::size_t kChunk = 64;
        AIComponent* who[kChunk];
        engine::Vector3 positions[kChunk];
        float distance[kChunk], cameraDot[kChunk], playerDot[kChunk];
        GetPlayerRelativeJob chunk = frame;
        chunk.objPositions = positions;
        chunk.distance = distance;
        chunk.cameraDot = cameraDot;
        chunk.PlayerDot = playerDot;
        // A crowd's townspeople share their parent: its matrix is made once
        // for a run of them, and each position is what position() gives.
        const engine::Transform* parent = nullptr;
        engine::Matrix4 parentToWorld(1);
        for (std::size_t at = begin; at < end;) {
          std::size_t m = 0;
          for (; at < end && m < kChunk; ++at) {
            AIComponent* ai = agents[at].get();
            if (!ai) continue;
            const engine::Transform& t = ai->transform();
            const engine::Transform* p = t.parent();
            if (p && p != parent) {
              parent = p;
              parentToWorld = p->localToWorldMatrix();
            }
            who[m] = ai;
            positions[m++] = p ? engine::transformPoint(parentToWorld, t.localPosition()) : t.localPosition();
          }
          chunk(0, m);
          // Distance, then cameraDot, then playerDot, as each agent reads them.
          for (std::size_t i = 0; i < m; ++i) {
            PlayerRelative& out = who[i]->playerRelative;
            out.distance = distance[i];
            out.cameraDot = cameraDot[i];
            out.playerDot = playerDot[i];
          }
        }
      },
      engine::ParallelFrom{std::min(kThreadsFrom, engine::jobInlineThreshold())});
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
