/*
 * Covers materials in memory and on disk: which renderer owns or shares one, how values are set,
 * copied and compared, and how materials and textures are loaded. The tests on MaterialFiles write
 * a small content folder, point Resources at it and load by paths without an extension. Failures
 * are checked by their text as well as their result, because loadMaterialFile, readPng and
 * writePng return an error value while Resources::load returns null and logs. The last tests
 * damage PNG files or make writing fail.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <fstream>
#include <iterator>

#include "platform/render/material.h"
#include "platform/resources/resources.h"
#include "platform/render/render_fixture.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

TEST(Material, InstanceIsTheRenderersOwnSharedIsEveryones) {
  testing::RenderWorld rw;
  auto brick = std::make_shared<Material>();
  brick->setColor({1, 1, 1, 1});
  MeshRenderer& a = rw.box({0, 0, 5});
  MeshRenderer& b = rw.box({1, 0, 5});
  a.setSharedMaterial(brick);
  b.setSharedMaterial(brick);

  // Changing the shared material shows on both.
  b.sharedMaterial()->setColor({0, 0, 1, 1});
  EXPECT_EQ(a.sharedMaterial()->color(), (Color{0, 0, 1, 1}));

  // material() makes a copy for a alone, once.
  Material& mine = a.material();
  EXPECT_NE(&mine, brick.get());
  // A second call must hand back the same object, or changes made through the reference from the
  // first call would no longer reach what a draws with.
  EXPECT_EQ(&a.material(), &mine);
  EXPECT_TRUE(a.hasOwnMaterial());
  EXPECT_FALSE(b.hasOwnMaterial());
  EXPECT_EQ(a.sharedMaterial().get(), &mine) << "the instance now sits in the slot";
  EXPECT_EQ(mine.color(), (Color{0, 0, 1, 1})) << "copied with its values";
  EXPECT_EQ(mine.name, brick->name + " (Instance)");
  mine.setColor({1, 0, 0, 1});
  EXPECT_EQ(brick->color(), (Color{0, 0, 1, 1}));
  EXPECT_EQ(b.sharedMaterial()->color(), (Color{0, 0, 1, 1}));

  // Later changes of the shared material no longer reach a.
  brick->setColor({0, 1, 0, 1});
  EXPECT_EQ(a.material().color(), (Color{1, 0, 0, 1}));

  // Giving a a shared material again drops its instance.
  a.setSharedMaterial(brick);
  // This has to be asked before the next line: material() makes a fresh copy of brick, and from
  // then on a has an instance of its own again.
  EXPECT_FALSE(a.hasOwnMaterial());
  EXPECT_NE(&a.material(), brick.get());

  // A renderer without materials gets a default one of its own.
  MeshRenderer& bare = rw.box({2, 0, 5});
  EXPECT_EQ(bare.material().shader().name, "Standard");
}

TEST(Material, SwappedShaderTouchesOnlyThisRendererAndSwapsBack) {
  testing::RenderWorld rw;
  auto brick = std::make_shared<Material>();
  MeshRenderer& a = rw.box({0, 0, 5});
  MeshRenderer& b = rw.box({1, 0, 5});
  a.setSharedMaterial(brick);
  b.setSharedMaterial(brick);
  const Shader& unlit = *Shader::find("Mobile/Unlit (Supports Lightmap)");

  // The swap returns the shader that was in use, so a second call with that result undoes it. The
  // new shader shows in a's own slot while brick, still held by b, stays as it was.
  const Shader& before = a.swapShader(unlit);
  EXPECT_EQ(before.name, "Standard");
  EXPECT_EQ(a.sharedMaterial()->shader().name, unlit.name);
  EXPECT_EQ(b.sharedMaterial()->shader().name, "Standard") << "the shared material keeps its shader";
  EXPECT_EQ(brick->shader().name, "Standard");

  EXPECT_EQ(a.swapShader(before).name, unlit.name);
  EXPECT_EQ(a.sharedMaterial()->shader().name, "Standard");
}

TEST(Material, TextureOffsetAndScaleByName) {
  Material m;
  EXPECT_EQ(m.textureOffset("_MainTex"), Vector2(0, 0));
  EXPECT_EQ(m.textureScale("_MainTex"), Vector2(1, 1));
  // A sheet of 8 × 8 frames, frame 9: column 1, row 1 from the top.
  m.setTextureOffset("_MainTex", {0.125f, 0.75f});
  // A frame is 1 / 8 = 0.125 wide and high. Frame 9 = 1 * 8 + 1 lies in column 1, so its x offset
  // is 1 * 0.125. The y offset counts from the bottom, and the lower edge of row 1 is at 1 - (1 +
  // 1) * 0.125 = 0.75.
  m.setTextureScale("_MainTex", {0.125f, 0.125f});
  EXPECT_EQ(m.textureOffset("_MainTex"), Vector2(0.125f, 0.75f));
  EXPECT_EQ(m.textureScale("_MainTex"), Vector2(0.125f, 0.125f));
  // "_BaseMap" is the same main texture.
  EXPECT_EQ(m.textureOffset("_BaseMap"), Vector2(0.125f, 0.75f));
  auto eyes = std::make_shared<Texture>(Image(2, 2));
  m.setTexture("_BaseMap", eyes);
  EXPECT_EQ(m.mainTexture(), eyes.get());
  EXPECT_EQ(m.texture("_MainTex"), eyes);
  // Other names are slots of their own.
  m.setTextureScale("_DetailTex", {4, 4});
  EXPECT_EQ(m.textureScale("_DetailTex"), Vector2(4, 4));
  EXPECT_EQ(m.textureScale("_MainTex"), Vector2(0.125f, 0.125f));
  // Giving a slot a scale does not give it a texture, so a name can have a scale and still answer
  // null here.
  EXPECT_EQ(m.texture("_DetailTex"), nullptr);
}

// Materials that differ only in their main colour can share an instanced draw;
// anything else that shows in the picture keeps them apart.
TEST(Material, DrawsAlikeWhenOnlyTheMainColourDiffers) {
  // Textures count by identity: the case that puts in another default-made Texture is a
  // difference, though the two were made alike.
  auto tex = std::make_shared<Texture>();
  Material base(*Shader::find("Standard"));
  base.enableInstancing = true;
  base.setColor({0, 1, 0, 1});
  base.setTexture("_MainTex", tex);
  // Set here so that the case "another colour" changes a value both materials hold, while
  // _HorizonColor in the next case is set on one of them alone.
  base.setColor("_EmissionColor", {0, 0, 0, 1});
  struct Case {
    const char* what;
    void (*change)(Material&);
    bool alike;
  } cases[] = {
      {"the main colour", [](Material& m) { m.setColor({1, 0, 0, 0.5f}); }, true},
      {"the main colour by its other name", [](Material& m) { m.setColor("_BaseColor", {0, 0, 1, 1}); }, true},
      {"the shader", [](Material& m) { m.setShader(*Shader::find("Unlit/Texture")); }, false},
      {"another colour", [](Material& m) { m.setColor("_EmissionColor", {1, 0, 0, 1}); }, false},
      {"a colour more", [](Material& m) { m.setColor("_HorizonColor", {1, 0, 0, 1}); }, false},
      {"a float", [](Material& m) { m.setFloat("_Glossiness", 0.5f); }, false},
      {"the texture", [](Material& m) { m.setTexture("_MainTex", std::make_shared<Texture>()); }, false},
      {"the texture's offset", [](Material& m) { m.setTextureOffset("_MainTex", {0.5f, 0}); }, false},
      {"the texture's scale", [](Material& m) { m.setTextureScale("_BaseMap", {2, 2}); }, false},
      {"the queue", [](Material& m) { m.setRenderQueue(2100); }, false},
      {"instancing", [](Material& m) { m.enableInstancing = false; }, false},
  };
  for (const Case& c : cases) {
    // Every case starts from a fresh clone, so changes do not add up. The comparison is made both
    // ways because a value that just one side has, such as _HorizonColor, must count whichever of
    // the two is asked.
    auto other = base.clone();
    c.change(*other);
    EXPECT_EQ(base.drawsAlike(*other), c.alike) << c.what;
    EXPECT_EQ(other->drawsAlike(base), c.alike) << c.what << ", the other way round";
  }
  EXPECT_TRUE(base.drawsAlike(base));
}

TEST(Material, ShadersByName) {
  struct Case {
    const char* name;
    ShaderKind kind;
    BlendMode blend;
  } cases[] = {
      {"Standard", ShaderKind::lit, BlendMode::opaque},
      {"Unlit/Texture", ShaderKind::unlit, BlendMode::opaque},
      {"Mobile/Unlit (Supports Lightmap)", ShaderKind::unlit, BlendMode::opaque},
      {"Skybox", ShaderKind::skybox, BlendMode::opaque},
      {"Particles/Additive", ShaderKind::additive, BlendMode::additive},
      {"Unlit/Transparent", ShaderKind::unlit, BlendMode::alpha},
  };
  for (const auto& c : cases) {
    const Shader* s = Shader::find(c.name);
    // A null result would be read through on the next lines, so the test stops here when a name is
    // not found.
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->kind, c.kind) << c.name;
    EXPECT_EQ(s->blend, c.blend) << c.name;
  }
  Material m;
  ASSERT_TRUE(m.setShader("Mobile/Unlit (Supports Lightmap)").ok());
  // What the highlight does: swap the shader and give the old one back.
  const Shader& remembered = Shader::standard();
  m.setShader(remembered);
  // Addresses are compared, not names: the material refers to the very shader it was given, so
  // that shader has to outlive it.
  EXPECT_EQ(&m.shader(), &Shader::standard());
  Status bad = m.setShader("Toon/Outline");
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(&m.shader(), &Shader::standard()) << "an unknown name changes nothing";
  // No queue was set on this material, so the value follows its shader: 2000 with Standard and
  // 3000 once the alpha-blended shader is in place.
  EXPECT_EQ(m.renderQueue(), 2000);
  m.setShader(*Shader::find("Unlit/Transparent"));
  EXPECT_EQ(m.renderQueue(), 3000);
}

// A content folder of its own, with a texture and materials.
class MaterialFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::path(::testing::TempDir()) / ("materials_" + std::to_string(::getpid()));
    // Process ids are used again over time, so a folder left by a run that broke off could have
    // this very name. Clearing it keeps old files out of the tests.
    fs::remove_all(root);
    fs::create_directories(root / "Materials");
    fs::create_directories(root / "Textures");
    Image img(4, 2, {1, 0, 0, 1});
    // One green pixel in the last corner of a red picture: a load that mirrors the image or swaps
    // its axes would show when a test reads pixel (3, 1) or (0, 0).
    img.setPixel(3, 1, {0, 1, 0, 1});
    ASSERT_TRUE(writePng(root / "Textures/brick.png", img).ok());
    write("Textures/mirror.json", R"({"kind": "renderTexture", "width": 64, "height": 32})");
    Resources::setRoot(root);
  }
  void TearDown() override {
    // The root is shared by the whole process, so it must not stay pointed at a folder that the
    // next line deletes.
    Resources::setRoot("content");
    fs::remove_all(root);
  }
  void write(const std::string& rel, const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed when this statement ends and
    // can be loaded straight away.
    std::ofstream(root / rel) << text;
  }
  fs::path root;
};

TEST_F(MaterialFiles, LoadsShaderColourTexturesAndFloats) {
  // The text goes through the forms the loader accepts: a line comment, a colour as a list or as
  // an object with named parts, and a texture as a bare path or as an object with offset and
  // scale.
  write("Materials/brick.json", R"({
    // walls of the school
    "kind": "material",
    "shader": "Unlit/Texture",
    "color": [1, 0.5, 0.25],
    "textures": {
      "_MainTex": {"texture": "Textures/brick", "offset": [0.5, 0], "scale": [2, 3]},
      "_Mirror": "Textures/mirror"
    },
    "colors": {"_HorizonColor": {"r": 0.2, "g": 0.3, "b": 0.4}},
    "floats": {"_Exposure": 1.5},
    "renderQueue": 2450,
    "enableInstancing": true
  })");
  auto m = Resources::load<Material>("Materials/brick");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->shader().name, "Unlit/Texture");
  // The file gives three numbers; the alpha left out is read as 1. The same holds for
  // _HorizonColor below, written as an object without an alpha.
  EXPECT_EQ(m->color(), (Color{1, 0.5f, 0.25f, 1}));
  ASSERT_NE(m->mainTexture(), nullptr);
  EXPECT_EQ(m->mainTexture()->width(), 4);
  EXPECT_EQ(m->mainTexture()->image().pixel(3, 1), (Color{0, 1, 0, 1}));
  EXPECT_EQ(m->textureOffset("_MainTex"), Vector2(0.5f, 0));
  // Stored in the file under _MainTex and asked for as _BaseMap: both names lead to one slot for
  // loaded materials too.
  EXPECT_EQ(m->textureScale("_BaseMap"), Vector2(2, 3));
  EXPECT_EQ(m->color("_HorizonColor"), (Color{0.2f, 0.3f, 0.4f, 1}));
  EXPECT_FLOAT_EQ(m->getFloat("_Exposure"), 1.5f);
  EXPECT_EQ(m->renderQueue(), 2450);
  EXPECT_TRUE(m->enableInstancing);
  EXPECT_TRUE(m->clone()->enableInstancing) << "a renderer's own copy keeps it";
  // The render texture is the one a camera would get by the same path.
  auto rt = Resources::load<RenderTexture>("Textures/mirror");
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(m->texture("_Mirror"), rt);
  EXPECT_EQ(rt->width(), 64);
  // Two materials naming one texture share it.
  write("Materials/brick2.json", R"({"kind": "material", "textures": {"_MainTex": "Textures/brick"}})");
  auto m2 = Resources::load<Material>("Materials/brick2");
  ASSERT_NE(m2, nullptr);
  EXPECT_EQ(m2->texture("_MainTex"), m->texture("_MainTex"));
  EXPECT_EQ(m2->shader().name, "Standard");
}

// The line in a message is where the field stands: "shader" follows one line break in the first
// case, hence bad.json:2, and "textures" follows two in the third, hence bad.json:3. Nested fields
// are named by a dotted path, such as textures._MainTex.offset.
TEST_F(MaterialFiles, BadFilesNameTheFileLineAndField) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;  // part of the error
  } cases[] = {
      {"unknown shader", "{\"kind\": \"material\",\n \"shader\": \"Toon\"}", "Materials/bad.json:2: field 'shader': unknown shader 'Toon'"},
      {"colour of words", "{\"kind\": \"material\", \"color\": \"red\"}", "field 'color': a colour is"},
      {"missing texture", "{\"kind\": \"material\",\n\n \"textures\": {\"_MainTex\": \"Textures/nope\"}}",
       "Materials/bad.json:3: field 'textures._MainTex'"},
      {"texture outside the content folder", "{\"kind\": \"material\", \"textures\": {\"_MainTex\": \"../secret\"}}",
       "not allowed"},
      {"offset of one number", "{\"kind\": \"material\", \"textures\": {\"_MainTex\": {\"offset\": [1]}}}",
       "field 'textures._MainTex.offset': expected [x, y]"},
      {"unknown field", "{\"kind\": \"material\", \"glow\": 1}", "field 'glow': not a material field"},
      {"float of words", "{\"kind\": \"material\", \"floats\": {\"_Gloss\": \"high\"}}", "field 'floats._Gloss'"},
      {"instancing of words", "{\"kind\": \"material\", \"enableInstancing\": \"yes\"}",
       "field 'enableInstancing': expected true or false"},
      {"broken JSON", "{\"kind\": \"material\",\n\n \"shader\": }", "Materials/bad.json:3"},
  };
  for (const auto& c : cases) {
    write("Materials/bad.json", c.text);
    auto m = loadMaterialFile(root / "Materials/bad.json", "Materials/bad");
    // The error text is read next, which makes sense only for a failed result, so a file that
    // loads after all ends the test here.
    ASSERT_FALSE(m.ok()) << c.name;
    EXPECT_NE(m.error().find(c.expected), std::string::npos) << c.name << ": " << m.error();
  }
}

TEST_F(MaterialFiles, OtherKindsOfJsonAreNotMaterials) {
  write("Materials/scene.json", R"({"kind": "scene", "objects": []})");
  auto m = loadMaterialFile(root / "Materials/scene.json", "Materials/scene");
  ASSERT_FALSE(m.ok());
  // Searching backwards from position 0 can match at 0 alone, so this asks whether the message
  // begins with these words.
  EXPECT_EQ(m.error().rfind("not a ", 0), 0u) << m.error();
  // The capture has to exist before the load, as it is the load that writes the line looked for.
  // Through Resources the failure is a null pointer and a log line instead of an error value.
  testing::LogCapture log;
  EXPECT_EQ(Resources::load<Material>("Materials/scene"), nullptr);
  EXPECT_TRUE(log.contains("is not a material"));
}

TEST_F(MaterialFiles, TexturesLoadFromPng) {
  auto t = Resources::load<Texture>("Textures/brick");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width(), 4);
  EXPECT_EQ(t->height(), 2);
  // The name is the last part of the path, without folder or extension.
  EXPECT_EQ(t->name, "brick");
  EXPECT_EQ(t->image().pixel(0, 0), (Color{1, 0, 0, 1}));

  write("Textures/broken.png", "this is no png");
  testing::LogCapture log;
  EXPECT_EQ(Resources::load<Texture>("Textures/broken"), nullptr);
  EXPECT_TRUE(log.contains("not a readable image"));
}

// What the decoder would misread: another format under a .png name, or a chunk
// claiming more bytes than the file has (the decoder would reserve them first).
TEST_F(MaterialFiles, OnlyWholePngFilesAreDecoded) {
  const fs::path png = root / "Textures/brick.png";
  std::ifstream in(png, std::ios::binary);
  // The extra brackets around the first argument keep this from being parsed as the declaration of
  // a function.
  const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string claims = good;
  // A PNG starts with an 8-byte signature and a header chunk of 4 + 4 + 13 + 4 = 25 bytes, so byte
  // 33 is the top byte of the next chunk's big-endian length. With 0x7F there the length is at
  // least 0x7F000000 = 2130706432.
  claims[33] = char(0x7F);  // the first chunk after the header claims 2 GB
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  };
  // The first two texts hold zero bytes, so their lengths are given: a plain C string would end at
  // the first zero. Cutting 20 bytes from the good file removes the closing chunk of 12 and 8
  // more, which leaves the chunk before it shorter than its length says.
  const Case cases[] = {
      {"a grey map", std::string("P5\n2 1\n256\n\0@ 2", 15), "not a PNG file"},
      {"a bitmap", "BM" + std::string(60, '\0'), "not a PNG file"},
      {"a chunk past the end", claims, "a chunk runs past the end of the file"},
      {"cut inside a chunk", good.substr(0, good.size() - 20), "a chunk runs past the end of the file"},
  };
  for (const Case& c : cases) {
    const fs::path bad = root / "Textures/bad.png";
    std::ofstream(bad, std::ios::binary | std::ios::trunc) << c.bytes;
    auto r = readPng(bad);
    ASSERT_FALSE(r.ok()) << c.name;
    // The reason must follow the opening bracket directly, so a file refused for some other cause
    // does not pass the case.
    EXPECT_NE(r.error().find(std::string("not a readable image (") + c.why), std::string::npos) << c.name << ": " << r.error();
  }
  // The untouched file must still be read, or a reader that refused everything would pass all the
  // cases above.
  EXPECT_TRUE(readPng(png).ok());
}

// 0 when a write that outgrows the limit fails and leaves no file; else what went wrong.
int writeBeyondTheFileSizeLimit(const std::filesystem::path& file, const Image& img) {
  // By default this signal ends the process. With it ignored the write call fails instead, with
  // the error whose text is "File too large", and writePng gets the chance to report it and clean
  // up.
  std::signal(SIGXFSZ, SIG_IGN);
  // Soft and hard limit are both 1000 bytes. An ordinary process cannot raise its hard limit
  // again, so this function belongs in a child process.
  rlimit limit{1000, 1000};
  // Each outcome has its own number, which the child passes on as its exit code: 4 the limit could
  // not be set, 1 the write succeeded, 2 a file stayed behind, 3 the error gives another reason.
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 4;
  Status s = writePng(file, img);
  if (s.ok()) return 1;
  if (std::filesystem::exists(file)) return 2;
  return s.error().find("File too large") == std::string::npos ? 3 : 0;
}

// A screenshot that cannot be written is an error naming the file and why, and
// leaves no partial file behind (a device it was aimed at stays).
TEST(PngFile, AFileThatCannotBeWrittenIsAnError) {
  namespace fs = std::filesystem;
  Image img(64, 64);
  uint32_t noise = 1;  // noise does not compress: the file is well over the limit below
  // The multiplication wraps at 32 bits, which is well defined for unsigned numbers. The top byte
  // is used because the low bits of such a generator repeat after a few steps. The first step
  // gives 1015568748, whose top byte is 60.
  for (uint8_t& byte : img.rgba) byte = uint8_t((noise = noise * 1664525u + 1013904223u) >> 24);
  const fs::path dir = fs::temp_directory_path() / ("amble-png-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    fs::path file;
    const char* why;
  };
  // Three ways to fail at different moments: /dev/full can be opened but refuses the data, a path
  // in a missing folder cannot be opened, and a folder cannot be opened for writing. The reasons
  // are the system's own error texts.
  const Case cases[] = {
      {"/dev/full", "No space left on device"},
      {dir / "missing" / "shot.png", "No such file or directory"},
      {dir, "Is a directory"},
  };
  for (const Case& c : cases) {
    Status s = writePng(c.file, img);
    ASSERT_FALSE(s.ok()) << c.file;
    EXPECT_EQ(s.error().rfind(c.file.string() + ": cannot write PNG", 0), 0u) << s.error();
    EXPECT_NE(s.error().find(c.why), std::string::npos) << s.error();
  }
  EXPECT_TRUE(fs::exists("/dev/full")) << "a device is never removed";
  // The same image written to the same folder succeeds, so the failures above come from the
  // targets and not from the picture.
  EXPECT_TRUE(writePng(dir / "shot.png", img).ok());
  EXPECT_TRUE(fs::is_regular_file(dir / "shot.png"));

  // The disk filling up half-way: the file size limit stands in for it, in a child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path partial = dir / "partial.png";
  // The child exits with the function's result, so 0 is the one passing code, and the limit and
  // the ignored signal stay out of this process. In the threadsafe style the child starts the test
  // program anew and runs this test up to this statement.
  EXPECT_EXIT(std::exit(writeBeyondTheFileSizeLimit(partial, img)), ::testing::ExitedWithCode(0), "");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace engine
