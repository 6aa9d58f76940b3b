/*
 * Draws interface meshes with OpenGL: one shader, one streamed vertex buffer and a cache of
 * uploaded textures. Call create first, with a current context, then beginFrame to reset the draw
 * count and drop textures whose source is gone, then draw for each mesh. Draw saves the GL state
 * it changes and puts it back, so it can run between other passes. Two helpers clear the window
 * and read pixels back; they leave their bindings and settings changed.
 */
#include "platform/ui/ui_gl.h"

#include "platform/render/gl_shader.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_map>

#include <glm/gtc/type_ptr.hpp>

namespace engine::detail {

namespace {

// Neither shader source has a #version line: create() puts the one for desktop or ES in front, and
// it has to come first.
constexpr const char* kVertex = R"(
in vec3 aPos;
in vec2 aUv;
in vec4 aColor;
uniform mat4 uViewProj;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

constexpr const char* kFragment = R"(
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTex;
out vec4 fragColor;
void main() {
  fragColor = texture(uTex, vUv) * vColor;
}
)";

// GL state the passes change, put back afterwards.
struct SavedState {
  GLboolean blend, depthTest, depthMask, cull, scissor;
  GLint srcRgb, dstRgb, srcAlpha, dstAlpha, depthFunc, program, vao, buffer, activeTexture, texture;
  SavedState() {
    blend = glIsEnabled(GL_BLEND);
    depthTest = glIsEnabled(GL_DEPTH_TEST);
    cull = glIsEnabled(GL_CULL_FACE);
    scissor = glIsEnabled(GL_SCISSOR_TEST);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    glGetIntegerv(GL_BLEND_SRC_RGB, &srcRgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &dstRgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &srcAlpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &dstAlpha);
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
    // The caller's active unit is already stored, so switching is fine here. Unit 0 is the one
    // draw() binds to, so its texture is the one to remember.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  }
  ~SavedState() {
    auto set = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
    set(GL_BLEND, blend);
    set(GL_DEPTH_TEST, depthTest);
    set(GL_CULL_FACE, cull);
    set(GL_SCISSOR_TEST, scissor);
    glDepthMask(depthMask);
    glBlendFuncSeparate(GLenum(srcRgb), GLenum(dstRgb), GLenum(srcAlpha), GLenum(dstAlpha));
    glDepthFunc(GLenum(depthFunc));
    glUseProgram(GLuint(program));
    glBindVertexArray(GLuint(vao));
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(buffer));
    // Texture first, then the active unit: the other way round, the saved texture would land on
    // the caller's unit instead of unit 0.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, GLuint(texture));
    glActiveTexture(GLenum(activeTexture));
  }
};

}  // namespace

struct UiGl::Impl {
  GLuint program = 0, vao = 0, vbo = 0, white = 0;
  GLint viewProj = -1, tex = -1;
  // It only grows; see draw().
  size_t capacity = 0;  // bytes in vbo
  struct GpuTexture {
    GLuint id = 0;
    uint64_t revision = 0;
    // Weak, so the cache does not keep a texture alive; beginFrame() frees the GL copy once the
    // source has expired.
    std::weak_ptr<Texture> source;
  };
  std::unordered_map<uint64_t, GpuTexture> textures;

  // A zero name means not created yet, so this also cleans up after a create() that failed
  // halfway. The GL context must be current.
  ~Impl() {
    for (auto& [id, t] : textures) glDeleteTextures(1, &t.id);
    if (white) glDeleteTextures(1, &white);
    if (vbo) glDeleteBuffers(1, &vbo);
    if (vao) glDeleteVertexArrays(1, &vao);
    if (program) glDeleteProgram(program);
  }

  // Returns the GL texture for t, uploading it on first use or when its revision has changed. A
  // missing or empty image gets the white texel, so the vertex colour shows unaltered. An upload
  // changes the texture binding of the active unit, so bind the result afterwards.
  GLuint textureFor(const std::shared_ptr<Texture>& t) {
    if (!t || t->image().rgba.empty()) return white;
    GpuTexture& g = textures[t->id()];
    // A new entry has id 0 and goes on to the upload even if its revision is 0 as well.
    if (g.id && g.revision == t->revision()) return g.id;
    if (!g.id) glGenTextures(1, &g.id);
    g.revision = t->revision();
    g.source = t;
    const Image& img = t->image();
    glBindTexture(GL_TEXTURE_2D, g.id);
    // Rows are tightly packed: a width of 3 makes 12-byte rows, which an alignment of 8 would read
    // as 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width, img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
    bool point = t->filter == FilterMode::point;
    // The mipmap filter below needs the full chain, or the texture is incomplete and does not
    // sample properly. Point filtering reads level 0 alone.
    if (!point) glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, point ? GL_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, point ? GL_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return g.id;
  }
};

UiGl::UiGl(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
UiGl::~UiGl() = default;

Result<std::unique_ptr<UiGl>> UiGl::create() {
  bool es = !epoxy_is_desktop_gl();
  int version = epoxy_gl_version();
  // epoxy gives the version as major times ten plus minor, so 33 is 3.3.
  if (version < 30 || (!es && version < 33)) return fail("ui: needs OpenGL 3.3 or OpenGL ES 3.0");
  // ES fragment shaders have no default float precision, so the header must set one.
  std::string header = es ? "#version 300 es\nprecision mediump float;\n" : "#version 330 core\n";
  auto impl = std::make_unique<Impl>();
  auto vs = detail::compileGlShader(GL_VERTEX_SHADER, header + kVertex);
  if (!vs) return fail(vs.error());
  auto fs = detail::compileGlShader(GL_FRAGMENT_SHADER, header + kFragment);
  if (!fs) {
    // The vertex shader does not belong to Impl, so it is deleted by hand here.
    glDeleteShader(*vs);
    return fail(fs.error());
  }
  Impl& d = *impl;
  d.program = glCreateProgram();
  glAttachShader(d.program, *vs);
  glAttachShader(d.program, *fs);
  // Attribute locations take effect at link time, so bind them before linking; they must match
  // indices 0 to 2 set up below.
  glBindAttribLocation(d.program, 0, "aPos");
  glBindAttribLocation(d.program, 1, "aUv");
  glBindAttribLocation(d.program, 2, "aColor");
  glLinkProgram(d.program);
  // Still attached, the shaders are only marked here and go away with the program.
  glDeleteShader(*vs);
  glDeleteShader(*fs);
  GLint linked = 0;
  glGetProgramiv(d.program, GL_LINK_STATUS, &linked);
  if (!linked) return fail("ui: shader program does not link");
  d.viewProj = glGetUniformLocation(d.program, "uViewProj");
  d.tex = glGetUniformLocation(d.program, "uTex");

  GLint prevVao = 0, prevBuffer = 0, prevTexture = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &prevVao);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &prevBuffer);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &prevTexture);
  glGenVertexArrays(1, &d.vao);
  glGenBuffers(1, &d.vbo);
  glBindVertexArray(d.vao);
  glBindBuffer(GL_ARRAY_BUFFER, d.vbo);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glEnableVertexAttribArray(2);
  // The vertex array records the buffer bound at this moment, so the vbo must be bound first.
  // Draw() can later give the same buffer new storage without repeating this setup.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(offsetof(UiVertex, position)));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(offsetof(UiVertex, uv)));
  // Normalised: byte 255 reaches the shader as 1.0, and 51 as 0.2.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(UiVertex), reinterpret_cast<void*>(offsetof(UiVertex, color)));
  glBindVertexArray(GLuint(prevVao));
  glBindBuffer(GL_ARRAY_BUFFER, GLuint(prevBuffer));

  const uint8_t white[4] = {255, 255, 255, 255};
  glGenTextures(1, &d.white);
  glBindTexture(GL_TEXTURE_2D, d.white);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, GLuint(prevTexture));
  return std::unique_ptr<UiGl>(new UiGl(std::move(impl)));
}

void UiGl::beginFrame() {
  drawCalls_ = 0;
  for (auto it = impl_->textures.begin(); it != impl_->textures.end();) {
    if (it->second.source.expired()) {
      glDeleteTextures(1, &it->second.id);
      it = impl_->textures.erase(it);
    } else {
      ++it;
    }
  }
}

void UiGl::draw(const UiMesh& mesh, const Matrix4& viewProj, bool depthTest) {
  if (mesh.vertices.empty()) return;
  Impl& d = *impl_;
  SavedState saved;
  glEnable(GL_BLEND);
  // Alpha has its own factors so that coverage adds up: 0.5 over 0.5 gives 0.5 + 0.25 = 0.75,
  // where the colour factors would give 0.5.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);  // panels show from both sides
  glDisable(GL_SCISSOR_TEST);
  if (depthTest) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  // Panels are tested against depth but do not write it, so a see-through one cannot hide what is
  // drawn after it.
  glDepthMask(GL_FALSE);
  glUseProgram(d.program);
  glUniformMatrix4fv(d.viewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
  glUniform1i(d.tex, 0);
  glBindVertexArray(d.vao);
  glBindBuffer(GL_ARRAY_BUFFER, d.vbo);
  size_t bytes = mesh.vertices.size() * sizeof(UiVertex);
  // Doubling leaves room to grow: 10000 bytes against a capacity of 8000 makes it 20000, which
  // then serves every mesh up to that size.
  if (bytes > d.capacity) d.capacity = bytes * 2;
  // Fresh storage each time, so the driver need not wait for the last draw.
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(d.capacity), nullptr, GL_STREAM_DRAW);
  glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), mesh.vertices.data());
  glActiveTexture(GL_TEXTURE0);
  // Batches are blended over one another, so their order in the mesh decides what ends up on top.
  for (const UiBatch& b : mesh.batches) {
    glBindTexture(GL_TEXTURE_2D, d.textureFor(b.texture));
    glDrawArrays(GL_TRIANGLES, GLint(b.first), GLsizei(b.count));
    ++drawCalls_;
  }
}

void UiGl::bindWindowFramebuffer(int width, int height, Color clear) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, width, height);
  // glClear obeys the scissor box and the depth mask, so both are reset before it; otherwise part
  // of the window or its depth could survive.
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glClearColor(clear.r, clear.g, clear.b, clear.a);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Reads whichever framebuffer is bound for reading, so bind the wanted one first.
Image UiGl::readFramebuffer(int width, int height) {
  Image img(width, height);
  std::vector<uint8_t> rows(size_t(width) * size_t(height) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  size_t stride = size_t(width) * 4;
  for (int y = 0; y < height; ++y) {
    // GL returns the bottom row first, while the image starts at the top: with height 3, row 0 is
    // copied from row 2.
    std::copy_n(rows.data() + size_t(height - 1 - y) * stride, stride, img.rgba.data() + size_t(y) * stride);
  }
  return img;
}

}  // namespace engine::detail
