#pragma once
#ifndef AMBLE_BUILDING_PLATFORM_RENDER
#error "platform/render/gpu_release.h is internal to platform_render: include its public headers"
#endif
// Meshes and textures die wherever their last owner lets go, maybe with no GL
// context current. They leave their ids here; the GL backend frees the GPU
// copies at its next frame.
#include <cstdint>
#include <vector>

namespace engine::detail {

enum class GpuKind { mesh, texture };

uint64_t newGpuId();
// GL devices count themselves in and out; with none alive nothing is queued.
void gpuDeviceCount(int delta);
void releaseGpu(GpuKind kind, uint64_t id);
// Everything released since the last call.
std::vector<uint64_t> takeReleased(GpuKind kind);

}  // namespace engine::detail
