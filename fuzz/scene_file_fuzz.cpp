// Scene and template files: any text is checked as a scene and as a template;
// a refusal names the file, and a scene that passes (with its assets) is made
// into a world. Should making it fail after all, the world stays as it was: no
// objects, no scene.
#include <memory>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "platform/core/asset_loader.h"
#include "platform/core/game_object.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/scene.h"
#include "platform/core/world.h"
#include "platform/resources/resources.h"
#include "platform/scene/scene_file.h"
#include "platform/scene/scene_manager.h"
#include "platform/scene/template.h"

namespace {

using namespace amble::fuzz;
using engine::GameObject;
using engine::Handle;

// An asset with no data of its own. Its kind string is used twice, by kind() and by the loader
// registered below, so the two must go on sharing kAssetKind for a "hum" reference to find its
// loader.
struct SceneFuzzSound final : engine::Asset {
  static constexpr std::string_view kAssetKind = "scenefuzzsound";
  std::string_view kind() const override { return kAssetKind; }
};

// registerPhase below pairs these values with their names by number (day 0, dusk 1, night 2), so a
// change in the order here must be made there too.
enum class SceneFuzzPhase { day, dusk, night };

// A record rather than a component. It is used inside SceneFuzzLamp's route, which puts an object
// reference inside a record inside a list.
struct SceneFuzzStop {
  engine::Vector3 at{0};
  Handle<GameObject> marker;
  float wait = 0;
  static void describe(engine::Describe<SceneFuzzStop>& d) {
    d.field("at", &SceneFuzzStop::at).field("marker", &SceneFuzzStop::marker).field("wait", &SceneFuzzStop::wait);
  }
};

// Fields of every kind a scene can set, references included.
struct SceneFuzzLamp : engine::Component {
  bool on = false;
  int level = 0;
  // Narrower than level on purpose of range: 70000 fits an int but not this field, whose largest
  // value is 65535.
  uint16_t count = 0;
  float power = 0;
  std::string label;
  SceneFuzzPhase phase = SceneFuzzPhase::day;
  engine::Vector3 offset{0};
  engine::Color tint;
  engine::Quaternion turn = engine::identityRotation();
  std::vector<float> steps;
  std::array<int, 2> pair{};
  std::vector<SceneFuzzStop> route;
  Handle<GameObject> target;
  // Refers to the same component type that holds it, so lamps can form chains and rings.
  Handle<SceneFuzzLamp> twin;
  Handle<engine::Transform> place;
  std::vector<Handle<GameObject>> wires;
  engine::AssetRef<SceneFuzzSound> hum;
  engine::AssetRef<engine::Template> spare;

  // The names given here are the ones a file uses under "fields"; the Bulb template below sets
  // "label" this way, so renaming that field means changing the template text as well.
  static void describe(engine::Describe<SceneFuzzLamp>& d) {
    d.field("on", &SceneFuzzLamp::on)
        .field("level", &SceneFuzzLamp::level)
        .field("count", &SceneFuzzLamp::count)
        .field("power", &SceneFuzzLamp::power)
        .field("label", &SceneFuzzLamp::label)
        .field("phase", &SceneFuzzLamp::phase)
        .field("offset", &SceneFuzzLamp::offset)
        .field("tint", &SceneFuzzLamp::tint)
        .field("turn", &SceneFuzzLamp::turn)
        .field("steps", &SceneFuzzLamp::steps)
        .field("pair", &SceneFuzzLamp::pair)
        .field("route", &SceneFuzzLamp::route)
        .field("target", &SceneFuzzLamp::target)
        .field("twin", &SceneFuzzLamp::twin)
        .field("place", &SceneFuzzLamp::place)
        .field("wires", &SceneFuzzLamp::wires)
        .field("hum", &SceneFuzzLamp::hum)
        .field("spare", &SceneFuzzLamp::spare);
  }
};

// A component without fields, so that a file can also name a type that has nothing to set.
struct SceneFuzzMarker : engine::Component {};

// These names are what a file writes as a component's "type". The Bulb template spells out both of
// them.
const engine::Register<SceneFuzzLamp> registerLamp("SceneFuzzLamp");
const engine::Register<SceneFuzzMarker> registerMarker("SceneFuzzMarker");
// The comma expression makes the enum registration run while statics are initialised; the bool is
// only there to give the call a place to stand.
const bool registerPhase =
    (engine::registerEnum<SceneFuzzPhase>("SceneFuzzPhase", {{"day", 0}, {"dusk", 1}, {"night", 2}}), true);
const engine::RegisterAssetLoader soundLoader(
    {std::string(SceneFuzzSound::kAssetKind), {".sfs"}, [](const std::filesystem::path&, std::string_view) {
       return engine::Result<std::shared_ptr<engine::Asset>>(std::make_shared<SceneFuzzSound>());
     }});

// The content the scenes may name: one sound, one template.
const std::filesystem::path& contentRoot() {
  // A function-local static, so the files are written on the first call and later inputs reuse
  // them.
  static const std::filesystem::path root = [] {
    writeScratchFile("scene/Audio/hum.sfs", std::string_view("hum"));
    // Two objects, a lamp and a marker parented to it, so the template has a hierarchy as well as
    // a field to set.
    writeScratchFile("scene/templates/Bulb.json", std::string_view(R"({"objects": [
      {"id": "bulb", "name": "Bulb", "components": [{"type": "SceneFuzzLamp", "fields": {"label": "bulb"}}]},
      {"id": "glass", "parent": "bulb", "components": [{"type": "SceneFuzzMarker"}]}]})"));
    return scratchDir() / "scene";
  }();
  return root;
}

// Iterative: a file may chain thousands of objects by their parents.
size_t countBelow(const engine::Transform& root) {
  // The root counts itself, so a childless object gives 1 and a bulb with its glass gives 2.
  size_t n = 0;
  std::vector<const engine::Transform*> todo{&root};
  while (!todo.empty()) {
    const engine::Transform* t = todo.back();
    todo.pop_back();
    ++n;
    for (const engine::Transform* child : t->children()) todo.push_back(child);
  }
  return n;
}

void makeScene(const std::shared_ptr<engine::SceneData>& data) {
  // A well-formed scene may still name assets that do not exist. That is no failure of the scene
  // code, so the input is dropped without a complaint.
  if (!engine::resolveSceneAssets(*data).ok()) return;
  engine::World world;
  engine::SceneManager& scenes = engine::SceneManager::of(world);
  auto made = scenes.instantiateScene(data, "Fuzz", engine::LoadSceneMode::additive);
  // A frame is played before either outcome is checked, so the object counts below describe the
  // world after a step, not straight after loading.
  world.step(0.02f);
  if (!made.ok()) {
    // The file was checked as a whole and its assets loaded: nothing found now
    // should have been missed then.
    expect(false, "a scene that passed its checks is made: " + made.error());
    expect(world.sceneByName("Fuzz") == nullptr, "a scene that cannot be made is not loaded");
    expect(world.objects().empty(), "a scene that cannot be made leaves no objects: " + made.error());
    return;
  }
  engine::Scene* scene = world.sceneByName("Fuzz");
  expect(scene != nullptr, "a made scene is loaded");
  // The loop below dereferences the scene, so a null must not get past here.
  if (!scene) return;
  // Walks down from the roots, so an object that was made but hangs under no root of this scene
  // would show up as a shortfall against the file's count.
  size_t objects = 0;
  for (GameObject* root : world.rootsOf(*scene)) objects += countBelow(root->transform());
  expect(objects == engine::objectCount(*data), "a made scene holds every object of its file");
}

void fuzzOne(Bytes bytes) {
  QuietLog quiet;
  engine::Resources::setRoot(contentRoot());
  const std::string input = text(bytes);

  // The same text is parsed as both kinds; the template result serves only for the checks, and
  // only the scene is made into a world.
  auto asTemplate = engine::parseSceneText(input, "templates/Fuzz.json", engine::SceneFileKind::templateFile);
  if (!asTemplate.ok()) {
    expect(startsWith(asTemplate.error(), "templates/Fuzz.json"), "a refusal names the file: " + asTemplate.error());
  }

  auto asScene = engine::parseSceneText(input, "scenes/Fuzz.json", engine::SceneFileKind::scene);
  if (!asScene.ok()) {
    expect(startsWith(asScene.error(), "scenes/Fuzz.json"), "a refusal names the file: " + asScene.error());
    // Whatever is accepted as a template must be accepted as a scene too. The reverse is not
    // demanded: a scene may be refused as a template.
    expect(!asTemplate.ok(), "a template is also a scene");
    return;
  }
  makeScene(asScene.value());
}

}  // namespace

AMBLE_FUZZ_TARGET("scene_file", fuzzOne)
