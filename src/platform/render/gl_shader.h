#pragma once
// Compiling one GLSL shader, shared by the renderer and the interface's GL pass.
// Needs a current GL context; `type` is GL_VERTEX_SHADER or GL_FRAGMENT_SHADER.
#include <string>

#include "platform/core/result.h"

namespace engine::detail {

Result<unsigned> compileGlShader(unsigned type, const std::string& source);

}  // namespace engine::detail
