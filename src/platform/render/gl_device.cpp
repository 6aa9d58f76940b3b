/*
 * Draws frames with OpenGL 3.3 or OpenGL ES 3.0 into offscreen targets, which are copied to the
 * window last. Impl holds the GL objects and keeps a GPU copy per mesh and texture id, uploaded on
 * first use and again when the asset's revision changes. A frame runs beginFrame, then bindTarget,
 * clear and draws for a view, then composeFrame, which in stereo warps the eye images into the
 * frame, and finally presentFrame. The draws go to whatever framebuffer was bound last and share
 * GL's global state, so the order of calls matters. A GL context must be current throughout,
 * destruction included.
 */
#include "platform/render/gl_device.h"
#include "platform/render/gl_shader.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>

#include <glm/gtc/type_ptr.hpp>
#include <glm/matrix.hpp>

#include "platform/core/log.h"
#include "platform/render/gl_shaders.h"
#include "platform/render/gpu_release.h"
#include "platform/window/window.h"

namespace engine::detail {

namespace {

// kInstance: a mat4, 3..6; kTint: the instance's colour.
enum Attribute : GLuint { kPos = 0, kNormal = 1, kUv = 2, kInstance = 3, kTint = 7 };

struct Program {
  GLuint id = 0;
  std::unordered_map<std::string, GLint> locations;
  // Asks GL for a uniform's location once per name and remembers the answer. That includes -1 for
  // a name the program does not use: GL ignores uniform calls on -1, so shared code such as
  // meshUniforms may set uniforms that a particular program lacks.
  GLint at(const char* name) {
    auto it = locations.find(name);
    if (it != locations.end()) return it->second;
    GLint loc = glGetUniformLocation(id, name);
    locations.emplace(name, loc);
    return loc;
  }
};

// The GPU copy of one mesh. A vao of 0 means nothing was uploaded yet; otherwise revision tells
// which state of the mesh the buffers hold.
struct GpuMesh {
  GLuint vao = 0, vbo = 0, ebo = 0;
  uint64_t revision = 0;
  // For instanced draws, made on first use: the same buffers with the
  // placements and colours of the draw as per-instance attributes.
  GLuint instanceVao = 0, instanceVbo = 0;
};

struct GpuTexture {
  GLuint id = 0;
  uint64_t revision = 0;
};

// A colour texture with a depth buffer to draw into.
struct Target {
  GLuint fbo = 0, color = 0, depth = 0;
  int width = 0, height = 0;
  uint64_t revision = 0;

  // Goes back to the default state after deleting, so a second release does nothing and ensure()
  // sees fbo 0 and builds anew.
  void release() {
    if (fbo) glDeleteFramebuffers(1, &fbo);
    if (color) glDeleteTextures(1, &color);
    if (depth) glDeleteRenderbuffers(1, &depth);
    *this = {};
  }
  // Makes the target w by h pixels. At an unchanged size the objects and their picture are kept;
  // at a new size they are deleted and remade, so the old picture is lost and the new one starts
  // as opaque black. The result is false when GL calls the new framebuffer incomplete.
  bool ensure(int w, int h) {
    if (fbo && w == width && h == height) return true;
    // Targets may be made in the middle of a pass (a render texture sampled
    // before it was drawn): keep the pass's framebuffer bound afterwards.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    release();
    width = w;
    height = h;
    glGenTextures(1, &color);
    glBindTexture(GL_TEXTURE_2D, color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The default minifying filter reads mipmaps, and a texture without them would count as
    // incomplete and could not be sampled. Linear without mipmaps avoids that.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!ok) log("renderer: a " + std::to_string(w) + "x" + std::to_string(h) + " target is incomplete");
    // glClear obeys the scissor rectangle and the depth mask. Both may be set for the pass being
    // interrupted, so they are opened up for a full clear and then put back. The clear colour is
    // not put back: the other clears of colour here set their own first.
    GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLboolean depthWrites = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDepthMask(depthWrites);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    return ok;
  }
};

// Compiles and links one program. The header goes in front of both sources because GLSL wants
// #version first. On failure the GL objects made so far are deleted and the GL log is returned; on
// success the caller owns the program.
Result<Program> link(const std::string& header, const char* vs, const char* fs) {
  auto v = compileGlShader(GL_VERTEX_SHADER, header + vs);
  if (!v) return fail(v.error());
  auto f = compileGlShader(GL_FRAGMENT_SHADER, header + fs);
  if (!f) {
    glDeleteShader(*v);
    return fail(f.error());
  }
  Program p;
  p.id = glCreateProgram();
  glAttachShader(p.id, *v);
  glAttachShader(p.id, *f);
  // Locations bound here take effect at glLinkProgram, so they must come before it. Giving each
  // program the same locations lets one vertex array serve whichever program draws the mesh. A
  // mat4 takes four locations in a row from kInstance, which is why kTint is 7.
  glBindAttribLocation(p.id, kPos, "aPos");
  glBindAttribLocation(p.id, kNormal, "aNormal");
  glBindAttribLocation(p.id, kUv, "aUv");
  glBindAttribLocation(p.id, kInstance, "aInstance");
  glBindAttribLocation(p.id, kTint, "aTint");
  glLinkProgram(p.id);
  // A shader that is still attached is only marked for deletion and goes when its program does, so
  // nothing else has to keep track of the two.
  glDeleteShader(*v);
  glDeleteShader(*f);
  GLint ok = 0;
  glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
  if (!ok) {
    std::string msg(4096, '\0');
    GLsizei n = 0;
    glGetProgramInfoLog(p.id, GLsizei(msg.size()), &n, msg.data());
    glDeleteProgram(p.id);
    msg.resize(size_t(n));
    return fail("shaders do not link: " + msg);
  }
  return p;
}

void setColor(GLint loc, Color c) { glUniform4f(loc, c.r, c.g, c.b, c.a); }

// Rows of an image read back from GL come bottom first.
Image flipped(int w, int h, std::vector<uint8_t> bottomUp) {
  Image img;
  img.width = w;
  img.height = h;
  img.rgba.resize(bottomUp.size());
  // Four bytes per pixel, without padding. With h = 3, output row 0 is copied from input row 2,
  // row 1 from row 1 and row 2 from row 0.
  size_t row = size_t(w) * 4;
  for (int y = 0; y < h; ++y) {
    std::copy_n(&bottomUp[size_t(h - 1 - y) * row], row, &img.rgba[size_t(y) * row]);
  }
  return img;
}

}  // namespace

// Owner of the GL objects. The maps are keyed by asset id rather than by pointer, so an entry can
// outlive its asset until releaseDead() removes it.
struct GlDevice::Impl {
  Program lit, unlit, additive, sky, vignette, distort;
  Program litInstanced, unlitInstanced, additiveInstanced;
  // Has no attributes enabled. The full-screen passes draw three vertices without any buffer, but
  // a core profile still demands a bound vertex array.
  GLuint emptyVao = 0;
  // One white pixel, bound where a material has no usable texture, so that the shaders can sample
  // in any case.
  GLuint white = 0;
  std::unordered_map<uint64_t, GpuMesh> meshes;
  std::unordered_map<uint64_t, GpuTexture> textures;
  std::unordered_map<uint64_t, Target> renderTextures;
  Target frame, eyes[2];
  std::unique_ptr<Mesh> beam;

  // Also runs when create() gives up halfway, so programs and helper objects that were not made
  // yet still have id 0 and are skipped.
  ~Impl() {
    for (Program* p : {&lit, &unlit, &additive, &sky, &vignette, &distort, &litInstanced, &unlitInstanced,
                       &additiveInstanced}) {
      if (p->id) glDeleteProgram(p->id);
    }
    for (auto& [id, m] : meshes) freeMesh(m);
    for (auto& [id, t] : textures) glDeleteTextures(1, &t.id);
    for (auto& [id, t] : renderTextures) t.release();
    frame.release();
    eyes[0].release();
    eyes[1].release();
    if (emptyVao) glDeleteVertexArrays(1, &emptyVao);
    if (white) glDeleteTextures(1, &white);
  }

  static void freeMesh(GpuMesh& m) {
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ebo);
    if (m.instanceVao) glDeleteVertexArrays(1, &m.instanceVao);
    if (m.instanceVbo) glDeleteBuffers(1, &m.instanceVbo);
  }

  // Frees the GPU copies of the assets reported by takeReleased. An id without a copy is passed
  // over, since an asset that was never drawn has none. Texture ids are looked up in both maps
  // because a RenderTexture is a Texture too, with its copy kept in renderTextures.
  void releaseDead() {
    for (uint64_t id : takeReleased(GpuKind::mesh)) {
      if (auto it = meshes.find(id); it != meshes.end()) {
        freeMesh(it->second);
        meshes.erase(it);
      }
    }
    for (uint64_t id : takeReleased(GpuKind::texture)) {
      if (auto it = textures.find(id); it != textures.end()) {
        glDeleteTextures(1, &it->second.id);
        textures.erase(it);
      }
      if (auto it = renderTextures.find(id); it != renderTextures.end()) {
        it->second.release();
        renderTextures.erase(it);
      }
    }
  }

  // Returns the mesh's buffers, uploading them if they are missing or out of date. The reference
  // stays good while other meshes are added, as unordered_map does not move its elements, but not
  // after releaseDead() erases the entry. A new revision refills the same buffer names, so the
  // instanced vertex array that refers to them needs no rebuilding.
  GpuMesh& mesh(const Mesh& m) {
    GpuMesh& g = meshes[m.id()];
    if (g.vao && g.revision == m.revision()) return g;
    if (!g.vao) {
      glGenVertexArrays(1, &g.vao);
      glGenBuffers(1, &g.vbo);
      glGenBuffers(1, &g.ebo);
    }
    std::vector<float> interleaved;
    // Eight floats per vertex: three for position, three for normal, two for uv. Missing normals
    // become straight up and missing uvs become zero; a list that is not empty is read at each
    // vertex index, so it needs an entry for every vertex.
    interleaved.reserve(m.vertexCount() * 8);
    for (size_t i = 0; i < m.vertexCount(); ++i) {
      Vector3 p = m.vertices()[i];
      Vector3 n = m.normals().empty() ? Vector3(0, 1, 0) : m.normals()[i];
      Vector2 t = m.uvs().empty() ? Vector2(0) : m.uvs()[i];
      interleaved.insert(interleaved.end(), {p.x, p.y, p.z, n.x, n.y, n.z, t.x, t.y});
    }
    // The vertex array is bound first because it records the element buffer binding. It is unbound
    // at the end so that a later element buffer binding cannot replace the one recorded here.
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(interleaved.size() * sizeof(float)), interleaved.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m.indices().size() * sizeof(uint32_t)), m.indices().data(), GL_STATIC_DRAW);
    vertexAttributes();
    glBindVertexArray(0);
    g.revision = m.revision();
    return g;
  }

  // Position, normal and uv of the bound array buffer, interleaved.
  static void vertexAttributes() {
    // With 4-byte floats a vertex is 32 bytes, the normal starts at byte 12 and the uv at byte 24.
    // glVertexAttribPointer records the array buffer bound at the time of the call, so the caller
    // must bind the vertex buffer first.
    GLsizei stride = 8 * sizeof(float);
    glEnableVertexAttribArray(kPos);
    glVertexAttribPointer(kPos, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(kNormal);
    glVertexAttribPointer(kNormal, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(kUv);
    glVertexAttribPointer(kUv, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(6 * sizeof(float)));
  }

  // The mesh's array for instanced draws, with `instances` uploaded.
  GLuint instanced(const Mesh& m, std::span<const GpuInstance> instances) {
    // Fetched first, so that the vertex and index buffers exist and are current before a second
    // vertex array refers to them. The returned array is left bound.
    GpuMesh& g = mesh(m);
    if (!g.instanceVao) {
      glGenVertexArrays(1, &g.instanceVao);
      glGenBuffers(1, &g.instanceVbo);
      glBindVertexArray(g.instanceVao);
      // The order of binds decides which buffer each attribute reads: vertexAttributes() must run
      // while the mesh's buffer is bound, the instance attributes after instanceVbo is.
      glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
      vertexAttributes();
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
      glBindBuffer(GL_ARRAY_BUFFER, g.instanceVbo);
      // An attribute holds at most four floats, so the matrix goes in as four columns. Column 2,
      // for example, is location 5 and starts two Vector4 sizes into the model. The divisor of 1
      // moves on once per instance instead of once per vertex.
      for (GLuint column = 0; column < 4; ++column) {
        glEnableVertexAttribArray(kInstance + column);
        glVertexAttribPointer(kInstance + column, 4, GL_FLOAT, GL_FALSE, sizeof(GpuInstance),
                              reinterpret_cast<const void*>(offsetof(GpuInstance, model) + column * sizeof(Vector4)));
        glVertexAttribDivisor(kInstance + column, 1);
      }
      glEnableVertexAttribArray(kTint);
      glVertexAttribPointer(kTint, 4, GL_FLOAT, GL_FALSE, sizeof(GpuInstance),
                            reinterpret_cast<const void*>(offsetof(GpuInstance, tint)));
      glVertexAttribDivisor(kTint, 1);
    }
    glBindVertexArray(g.instanceVao);
    glBindBuffer(GL_ARRAY_BUFFER, g.instanceVbo);
    // Replaces the whole store on each draw. Earlier draws in the frame that still use the
    // previous contents are unaffected, so one buffer per mesh is enough even when the mesh is
    // drawn several times.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(instances.size_bytes()), instances.data(), GL_STREAM_DRAW);
    return g.instanceVao;
  }

  // The target of a render texture, made on first use and remade when the texture's size changes,
  // whether it is about to be drawn into or sampled.
  Target& renderTarget(const RenderTexture& rt) {
    Target& t = renderTextures[rt.id()];
    t.ensure(rt.width(), rt.height());
    return t;
  }

  // The GL name to bind for a texture, uploading first if needed. An upload binds to the active
  // texture unit, so callers select the unit beforehand and bind the result afterwards. Null and
  // zero-sized textures give the white pixel.
  GLuint texture(const Texture* t) {
    if (!t) return white;
    if (auto* rt = dynamic_cast<const RenderTexture*>(t)) return renderTarget(*rt).color;
    if (t->width() <= 0 || t->height() <= 0) return white;
    GpuTexture& g = textures[t->id()];
    if (g.id && g.revision == t->revision()) return g.id;
    if (!g.id) glGenTextures(1, &g.id);
    glBindTexture(GL_TEXTURE_2D, g.id);
    // Our images are stored top row first; GL's first row is v = 0, the bottom.
    const Image& img = t->image();
    // With a height of 4, GL row 0 is taken from image row 3. readFrame and readTexture turn rows
    // round again on the way back through flipped().
    std::vector<uint8_t> rows(img.rgba.size());
    size_t row = size_t(img.width) * 4;
    for (int y = 0; y < img.height; ++y) {
      std::copy_n(&img.rgba[size_t(img.height - 1 - y) * row], row, &rows[size_t(y) * row]);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width, img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    bool point = t->filter == FilterMode::point;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, point ? GL_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, point ? GL_NEAREST : GL_LINEAR);
    GLint wrap = t->wrap == WrapMode::repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    g.revision = t->revision();
    return g.id;
  }

  // Sets blending, depth writes and face culling together, so a draw does not inherit them from
  // the one before. Blended surfaces do not write depth, so they cannot hide what is drawn behind
  // them later. Passes that need another combination change it after this call, since this call
  // would overwrite it.
  void setBlend(BlendMode mode) {
    switch (mode) {
      case BlendMode::opaque:
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        glEnable(GL_CULL_FACE);
        break;
      case BlendMode::alpha:
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        glEnable(GL_CULL_FACE);
        break;
      case BlendMode::additive:
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        break;
    }
  }

  // Sets the uniforms the mesh programs share. The program must already be in use, because
  // glUniform calls act on the current program. Without a material the texture is white, its scale
  // 1 and its offset 0.
  void meshUniforms(Program& p, const Matrix4& model, const ViewState& view, const Material* m) {
    glUniformMatrix4fv(p.at("uModel"), 1, GL_FALSE, glm::value_ptr(model));
    glUniformMatrix4fv(p.at("uViewProj"), 1, GL_FALSE, glm::value_ptr(view.viewProj));
    // The inverse transpose keeps normals perpendicular to their surface under uneven scale: a
    // model scaled by (2, 1, 1) scales normals by (0.5, 1, 1). A model with a zero scale has no
    // inverse.
    glm::mat3 normal = glm::transpose(glm::inverse(glm::mat3(model)));
    glUniformMatrix3fv(p.at("uNormalMatrix"), 1, GL_FALSE, glm::value_ptr(normal));
    const TextureSlot* slot = m ? m->slot("_MainTex") : nullptr;
    Vector2 scale = slot ? slot->scale : Vector2(1), offset = slot ? slot->offset : Vector2(0);
    glUniform4f(p.at("uTexST"), scale.x, scale.y, offset.x, offset.y);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture(m ? m->mainTexture() : nullptr));
    glUniform1i(p.at("uMainTex"), 0);
    setColor(p.at("uColor"), m ? m->color() : Color{});
  }
};

GlDevice::GlDevice(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { gpuDeviceCount(+1); }

GlDevice::~GlDevice() {
  // Deletes the GL objects before the device count drops. Left to the implicit member destruction,
  // that would happen after the count had changed.
  impl_.reset();
  gpuDeviceCount(-1);
}

// Builds the programs and fixed objects in the current context. If a program fails, the early
// return destroys impl and with it the programs already linked.
Result<std::unique_ptr<GlDevice>> GlDevice::create() {
  bool es = !epoxy_is_desktop_gl();
  int version = epoxy_gl_version();
  // epoxy gives the version as major times ten plus minor. Desktop 3.2 is 32 and is refused, since
  // the shaders are compiled as GLSL 330; ES 3.0 is 30 and passes.
  if (version < 30 || (!es && version < 33)) {
    return fail("renderer: needs OpenGL 3.3 or OpenGL ES 3.0, got version " + std::to_string(version / 10) + "." +
                std::to_string(version % 10));
  }
  // The same shader bodies are compiled for both kinds of GL; only this header differs. ES has no
  // default float precision in fragment shaders, so it must be declared.
  std::string header = es ? "#version 300 es\nprecision highp float;\nprecision highp int;\n" : "#version 330 core\n";
  auto impl = std::make_unique<Impl>();
  struct Build {
    Program* out;
    const char* vs;
    const char* fs;
  } builds[] = {
      {&impl->lit, shaders::kMeshVertex, shaders::kLitFragment},
      {&impl->unlit, shaders::kMeshVertex, shaders::kUnlitFragment},
      {&impl->additive, shaders::kMeshVertex, shaders::kAdditiveFragment},
      {&impl->sky, shaders::kFullscreenVertex, shaders::kSkyFragment},
      {&impl->vignette, shaders::kFullscreenVertex, shaders::kVignetteFragment},
      {&impl->distort, shaders::kFullscreenVertex, shaders::kDistortFragment},
      {&impl->litInstanced, shaders::kInstancedMeshVertex, shaders::kLitFragment},
      {&impl->unlitInstanced, shaders::kInstancedMeshVertex, shaders::kUnlitFragment},
      {&impl->additiveInstanced, shaders::kInstancedMeshVertex, shaders::kAdditiveFragment},
  };
  for (const Build& b : builds) {
    auto p = link(header, b.vs, b.fs);
    if (!p) return fail("renderer: " + p.error());
    *b.out = std::move(p).value();
  }
  glGenVertexArrays(1, &impl->emptyVao);
  const uint8_t white[4] = {255, 255, 255, 255};
  glGenTextures(1, &impl->white);
  glBindTexture(GL_TEXTURE_2D, impl->white);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Only the CPU side is made here; mesh() uploads it at the first drawBeam().
  impl->beam = std::make_unique<Mesh>(makeBeamCone());
  log(std::string("renderer: ") + reinterpret_cast<const char*>(glGetString(GL_RENDERER)) + ", " +
      reinterpret_cast<const char*>(glGetString(GL_VERSION)));
  // Our triangles are clockwise from the front.
  glFrontFace(GL_CW);
  glCullFace(GL_BACK);
  // Less-or-equal lets a fragment at the far limit pass against a freshly cleared buffer, which
  // GL_LESS would reject.
  glDepthFunc(GL_LEQUAL);
  return std::unique_ptr<GlDevice>(new GlDevice(std::move(impl)));
}

// Starts a frame: resets the counters, frees dead GPU copies, and sizes and clears the frame and,
// in stereo, both eye targets. It must come before bindTarget(), which takes the framebuffers as
// they are.
void GlDevice::beginFrame(int width, int height, const StereoSettings& stereo) {
  drawCalls_ = 0;
  instancesDrawn_ = 0;
  Impl& d = *impl_;
  d.releaseDead();
  // A window can report a size of zero, and a framebuffer with an empty attachment is incomplete,
  // so each side is at least one pixel.
  d.frame.ensure(std::max(1, width), std::max(1, height));
  glBindFramebuffer(GL_FRAMEBUFFER, d.frame.fbo);
  glDisable(GL_SCISSOR_TEST);
  glViewport(0, 0, d.frame.width, d.frame.height);
  glClearColor(0, 0, 0, 1);
  // The last draw of the previous frame may have left depth writes off, as drawVignette() does,
  // and glClear would then skip the depth buffer.
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (stereo.enabled) {
    for (Target& eye : d.eyes) {
      eye.ensure(std::max(1, stereo.eyeWidth), std::max(1, stereo.eyeHeight));
      glBindFramebuffer(GL_FRAMEBUFFER, eye.fbo);
      glViewport(0, 0, eye.width, eye.height);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
  }
}

// Directs the following draws to a target and a pixel rectangle within it. TargetKind::texture
// without a texture falls back to the frame.
void GlDevice::bindTarget(TargetKind kind, const RenderTexture* texture, const PixelRect& vp) {
  Impl& d = *impl_;
  GLuint fbo = d.frame.fbo;
  if (kind == TargetKind::leftEye) fbo = d.eyes[0].fbo;
  if (kind == TargetKind::rightEye) fbo = d.eyes[1].fbo;
  if (kind == TargetKind::texture && texture) fbo = d.renderTarget(*texture).fbo;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  // Position and size are rounded separately to the nearest pixel: x = 10.4 with width 99.6 gives
  // 10 and 100. The scissor gets the same rectangle, but the test itself is only switched on by
  // clear().
  GLint x = GLint(std::lround(vp.x)), y = GLint(std::lround(vp.y));
  GLsizei w = GLsizei(std::lround(vp.width)), h = GLsizei(std::lround(vp.height));
  glViewport(x, y, w, h);
  glScissor(x, y, w, h);
}

// Clears the rectangle set by bindTarget(). The skybox flag fills the background colour as well,
// so the pixels are defined even if no sky is drawn; the depth flag keeps the colours already
// there.
void GlDevice::clear(CameraClearFlags flags, Color background) {
  if (flags == CameraClearFlags::nothing) return;
  // glClear ignores the viewport and obeys the scissor, so without this a camera covering part of
  // a target would wipe the rest of it.
  glEnable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  GLbitfield bits = GL_DEPTH_BUFFER_BIT;
  if (flags == CameraClearFlags::skybox || flags == CameraClearFlags::solidColor) {
    glClearColor(background.r, background.g, background.b, background.a);
    bits |= GL_COLOR_BUFFER_BIT;
  }
  glClear(bits);
  glDisable(GL_SCISSOR_TEST);
}

// Draws one submesh, once with item.model or, when instances is not empty, once per instance in a
// single call. item.mesh must not be null and item.subMesh must be a valid index. Null materials
// use a shared fallback.
void GlDevice::draw(const DrawItem& item, std::span<const GpuInstance> instances, const ViewState& view,
                    std::span<const GpuLight> lights) {
  Impl& d = *impl_;
  static const Material fallback;
  const Material* m = item.material ? item.material : &fallback;
  const Shader& shader = m->shader();
  const bool instanced = !instances.empty();
  Program* p = instanced ? &d.litInstanced : &d.lit;
  if (shader.kind == ShaderKind::unlit || shader.kind == ShaderKind::skybox) p = instanced ? &d.unlitInstanced : &d.unlit;
  if (shader.kind == ShaderKind::additive) p = instanced ? &d.additiveInstanced : &d.additive;
  const bool lit = p == &d.lit || p == &d.litInstanced;
  const bool additive = p == &d.additive || p == &d.additiveInstanced;
  glEnable(GL_DEPTH_TEST);
  d.setBlend(shader.blend);
  glUseProgram(p->id);
  d.meshUniforms(*p, item.model, view, m);
  if (instanced) setColor(p->at("uColor"), Color{});  // each instance brings its own
  if (lit) {
    glUniform3f(p->at("uAmbient"), view.ambient.r, view.ambient.g, view.ambient.b);
    // Lights beyond the limit are dropped from the end of the list, so the caller's order decides
    // which ones count. With none, the count of 0 is still sent, because uniforms keep their value
    // from the previous draw.
    int n = int(std::min<size_t>(lights.size(), kMaxLightsPerDraw));
    glUniform1i(p->at("uLightCount"), n);
    if (n > 0) {
      std::array<Vector4, kMaxLightsPerDraw> pos{}, dir{}, col{}, spot{};
      for (int i = 0; i < n; ++i) {
        pos[size_t(i)] = lights[size_t(i)].posType;
        dir[size_t(i)] = lights[size_t(i)].dirRange;
        col[size_t(i)] = lights[size_t(i)].color;
        spot[size_t(i)] = lights[size_t(i)].spot;
      }
      glUniform4fv(p->at("uLightPos"), n, glm::value_ptr(pos[0]));
      glUniform4fv(p->at("uLightDir"), n, glm::value_ptr(dir[0]));
      glUniform4fv(p->at("uLightColor"), n, glm::value_ptr(col[0]));
      glUniform4fv(p->at("uLightSpot"), n, glm::value_ptr(spot[0]));
    }
  } else if (additive) {
    glUniform1f(p->at("uIntensity"), m->getFloat("_Intensity", 1.f));
    // drawBeam() uses the same program and leaves this at 1, and the value stays with the program,
    // so it has to be set back here.
    glUniform1f(p->at("uBeam"), 0.f);
    glUniform3f(p->at("uEye"), view.eye.x, view.eye.y, view.eye.z);
  }
  const SubMesh& sub = item.mesh->subMeshes()[item.subMesh];
  // With an index buffer bound, this argument is a byte offset and not a pointer: indexStart 6
  // becomes 24.
  const void* first = reinterpret_cast<const void*>(size_t(sub.indexStart) * sizeof(uint32_t));
  if (instanced) {
    // The upload inside the argument finishes before the outer bind. That matters because mesh()
    // may leave vertex array 0 bound.
    glBindVertexArray(d.instanced(*item.mesh, instances));
    glDrawElementsInstanced(GL_TRIANGLES, GLsizei(sub.indexCount), GL_UNSIGNED_INT, first, GLsizei(instances.size()));
    instancesDrawn_ += int(instances.size());
  } else {
    glBindVertexArray(d.mesh(*item.mesh).vao);
    glDrawElements(GL_TRIANGLES, GLsizei(sub.indexCount), GL_UNSIGNED_INT, first);
  }
  glBindVertexArray(0);
  ++drawCalls_;
}

void GlDevice::drawSky(const Material& sky, const ViewState& view) {
  Impl& d = *impl_;
  Program& p = d.sky;
  glEnable(GL_DEPTH_TEST);
  d.setBlend(BlendMode::opaque);
  // Must follow setBlend(), which turns depth writes and culling on for opaque. Writes are enabled
  // again after the draw.
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glUseProgram(p.id);
  Matrix4 rotationOnly = view.view;
  // Dropping the camera's translation leaves only its rotation, so the inverse turns screen
  // positions into directions and the sky does not shift as the camera moves.
  rotationOnly[3] = Vector4(0, 0, 0, 1);
  Matrix4 inv = glm::inverse(view.proj * rotationOnly);
  glUniformMatrix4fv(p.at("uInvViewProj"), 1, GL_FALSE, glm::value_ptr(inv));
  Color zenith = sky.color();
  // Each missing colour takes the one before it: ground falls back to horizon and horizon to
  // zenith, so a material with just a main colour gives one even sky.
  Color horizon = sky.hasColor("_HorizonColor") ? sky.color("_HorizonColor") : zenith;
  Color ground = sky.hasColor("_GroundColor") ? sky.color("_GroundColor") : horizon;
  setColor(p.at("uZenith"), zenith);
  setColor(p.at("uHorizon"), horizon);
  setColor(p.at("uGround"), ground);
  glUniform1f(p.at("uExposure"), sky.getFloat("_Exposure", 1.f));
  Texture* tex = sky.mainTexture();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, d.texture(tex));
  glUniform1i(p.at("uMainTex"), 0);
  glUniform1i(p.at("uHasTexture"), tex ? 1 : 0);
  glUniform1f(p.at("uDepth"), 1.f);
  glBindVertexArray(d.emptyVao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  glDepthMask(GL_TRUE);
  ++drawCalls_;
}

void GlDevice::drawBeam(const Matrix4& model, Color color, float intensity, const ViewState& view) {
  Impl& d = *impl_;
  Program& p = d.additive;
  glEnable(GL_DEPTH_TEST);
  d.setBlend(BlendMode::additive);
  glUseProgram(p.id);
  // A temporary material carries the colour into meshUniforms(). The shader lookup is dereferenced
  // at once, so that shader must be registered.
  Material m(*Shader::find("Particles/Additive"));
  m.setColor(color);
  d.meshUniforms(p, model, view, &m);
  glUniform1f(p.at("uIntensity"), intensity);
  glUniform1f(p.at("uBeam"), 1.f);
  glUniform3f(p.at("uEye"), view.eye.x, view.eye.y, view.eye.z);
  GpuMesh& g = d.mesh(*d.beam);
  glBindVertexArray(g.vao);
  glDrawElements(GL_TRIANGLES, GLsizei(d.beam->indices().size()), GL_UNSIGNED_INT, nullptr);
  glBindVertexArray(0);
  ++drawCalls_;
}

void GlDevice::drawVignette(float coverage, float feather, float strength) {
  Impl& d = *impl_;
  Program& p = d.vignette;
  glDisable(GL_DEPTH_TEST);
  d.setBlend(BlendMode::alpha);
  // The alpha mode turns culling on, so it is switched off afterwards for the full-screen
  // triangle. The depth test is off as well, so the overlay covers whatever has been drawn.
  glDisable(GL_CULL_FACE);
  glUseProgram(p.id);
  glUniform1f(p.at("uCoverage"), clamp01(coverage));
  glUniform1f(p.at("uFeather"), clamp01(feather));
  glUniform1f(p.at("uStrength"), clamp01(strength));
  glUniform1f(p.at("uDepth"), 0.f);
  glBindVertexArray(d.emptyVao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  ++drawCalls_;
}

// In stereo, draws the left and right eye images through the distortion program into the two
// halves of the frame. Otherwise the picture is in the frame already. Either way the frame is left
// bound with its full viewport, ready for drawing on top.
void GlDevice::composeFrame(const StereoSettings& stereo) {
  Impl& d = *impl_;
  if (stereo.enabled) {
    glBindFramebuffer(GL_FRAMEBUFFER, d.frame.fbo);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    d.setBlend(BlendMode::opaque);
    glDisable(GL_CULL_FACE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Program& p = d.distort;
    glUseProgram(p.id);
    // Rounds down: a frame 1281 wide gives halves of 640, and the last column keeps the black of
    // the clear above.
    int half = d.frame.width / 2;
    float aspect = float(half) / float(std::max(1, d.frame.height));
    float edge = std::max(aspect, 1.f);
    float r2 = edge * edge;
    glUniform1f(p.at("uK1"), stereo.k1);
    glUniform1f(p.at("uK2"), stereo.k2);
    glUniform1f(p.at("uAspect"), aspect);
    // The distortion polynomial evaluated at the larger of the half's aspect and 1. For a 1280 by
    // 720 frame the aspect is 640 / 720, about 0.89, so edge is 1; k1 = 0.2 and k2 = 0.1 would
    // then give 1.3.
    glUniform1f(p.at("uNorm"), 1.f + stereo.k1 * r2 + stereo.k2 * r2 * r2);
    glUniform1f(p.at("uDepth"), 0.f);
    // In this program uEye is the texture unit to sample, while in the additive program it is a
    // position. Each Program has its own location map, so the shared name does not clash.
    glUniform1i(p.at("uEye"), 0);
    glBindVertexArray(d.emptyVao);
    for (int e = 0; e < 2; ++e) {
      glViewport(e * half, 0, half, d.frame.height);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, d.eyes[e].color);
      glDrawArrays(GL_TRIANGLES, 0, 3);
      ++drawCalls_;
    }
    glBindVertexArray(0);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, d.frame.fbo);
  glViewport(0, 0, d.frame.width, d.frame.height);
}

// Copies the frame to the window's back buffer, stretching it with nearest sampling if the sizes
// differ, and swaps. The frame target itself is not changed, so readFrame() still works
// afterwards.
void GlDevice::presentFrame(Window& window) {
  Impl& d = *impl_;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, d.frame.fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitFramebuffer(0, 0, d.frame.width, d.frame.height, 0, 0, window.width(), window.height(), GL_COLOR_BUFFER_BIT,
                    GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  window.swap();
}

// Reads back the frame target, top row first. It fails before the first beginFrame(), when there
// is no framebuffer yet. glReadPixels waits for the GPU to finish the drawing, so it is costly
// within a running frame.
Result<Image> GlDevice::readFrame() const {
  const Target& f = impl_->frame;
  if (!f.fbo) return fail("no frame has been drawn yet");
  std::vector<uint8_t> px(size_t(f.width) * size_t(f.height) * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, f.fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, f.width, f.height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return flipped(f.width, f.height, std::move(px));
}

Result<Image> GlDevice::readTexture(const RenderTexture& texture) const {
  // Looks the target up without creating one, so reading has no side effect on the map. Width and
  // height come from the target, which is the size the pixels really have, even if the asset was
  // resized since. A texture that was only sampled so far does have a target and reads as opaque
  // black.
  auto it = impl_->renderTextures.find(texture.id());
  if (it == impl_->renderTextures.end() || !it->second.fbo) return fail("render texture '" + texture.name + "' was never drawn");
  const Target& t = it->second;
  std::vector<uint8_t> px(size_t(t.width) * size_t(t.height) * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, t.width, t.height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return flipped(t.width, t.height, std::move(px));
}

}  // namespace engine::detail

namespace engine::detail {

// Compiles one shader stage and hands the shader to the caller, who must delete it. On failure it
// is deleted here and the error carries the GL log, cut off if it does not fit in the 4096-byte
// buffer.
Result<unsigned> compileGlShader(unsigned type, const std::string& source) {
  GLuint s = glCreateShader(type);
  const char* src = source.c_str();
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    std::string msg(4096, '\0');
    GLsizei n = 0;
    glGetShaderInfoLog(s, GLsizei(msg.size()), &n, msg.data());
    glDeleteShader(s);
    msg.resize(size_t(n));
    return fail("shader does not compile: " + msg);
  }
  return s;
}

}  // namespace engine::detail
