#pragma once
#ifndef AMBLE_BUILDING_PLATFORM_RENDER
#error "platform/render/live.h is internal to platform_render: include its public headers"
#endif
// The enabled cameras, lights, beams, culling services and renderers of every
// world, kept by the components themselves as they are enabled and disabled.
#include <algorithm>
#include <span>
#include <vector>

#include "platform/math/math.h"
#include "platform/render/mesh.h"

namespace engine {
class Camera;
class Light;
class LightBeam;
class CullingService;
class Renderer;
class Material;
}  // namespace engine

namespace engine::detail {

std::vector<Renderer*>& liveRenderers();  // slot order; each renderer knows its slot
std::vector<Camera*>& liveCameras();      // enable order
std::vector<Light*>& liveLights();
std::vector<LightBeam*>& liveBeams();
std::vector<CullingService*>& liveServices();

template <class T>
void listAdd(std::vector<T*>& list, T* item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}
template <class T>
void listRemove(std::vector<T*>& list, T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

// One mesh (or sub-mesh) to draw with one material.
struct DrawItem {
  const Renderer* renderer = nullptr;
  const Mesh* mesh = nullptr;
  uint32_t subMesh = 0;
  const Material* material = nullptr;  // null: the default material
  Matrix4 model{1.f};
  Bounds bounds;  // world space
  std::span<const Matrix4> instances;  // drawn once per placement (model × placement); empty: once
};

// One copy in an instanced draw as the GPU reads it: its whole placement and
// its colour (the colour of its own material, so that looks differing only in
// colour share a draw).
struct GpuInstance {
  Matrix4 model{1.f};
  Color tint;
};
static_assert(sizeof(GpuInstance) == 80, "instances are read by the GPU with a stride of 80 bytes");

}  // namespace engine::detail
