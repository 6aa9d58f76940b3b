/*
 * Supplies the components, the asset kind and the enum that scene files in the tests refer to by
 * name. The registration objects at the end run during static initialisation, so a scene's JSON
 * can use these names before the first test starts. Each describe() ties a JSON field name to a
 * member, and a member left out of it has no name there. Recorder reports through events(), one
 * list shared by the whole process, so a test that compares the full list has to start from an
 * empty one.
 */
#pragma once
// Component and asset types the scene tests place in their files.
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/asset_loader.h"
#include "platform/core/reflect_registry.h"
#include "platform/scene/template.h"

namespace engine::scenetest {

// Lifecycle calls of every Recorder, in order: "awake town", "destroy lamp".
inline std::vector<std::string>& events() {
  // Built on the first call, so it exists whatever order static initialisers run in. Nothing here
  // empties it.
  static std::vector<std::string> e;
  return e;
}

struct Sound : Asset {
  // Must stay equal to the kind given to soundLoader below, "testsound".
  static constexpr std::string_view kAssetKind = "testsound";
  std::string_view kind() const override { return kAssetKind; }
};

// Notes what it saw when its callbacks ran.
struct Recorder : Component {
  std::string label;
  Handle<GameObject> target;
  Handle<Recorder> peer;
  // A count rather than a flag, so a second awake() on the same object would show.
  int awakes = 0;
  bool sawTargetAtAwake = false;
  bool sawPeerAtAwake = false;

  void awake() override {
    ++awakes;
    // Records whether the references were already usable when awake() ran; checking the handles
    // later could not tell that.
    sawTargetAtAwake = bool(target);
    sawPeerAtAwake = bool(peer);
    events().push_back("awake " + label);
  }
  void onDestroy() override { events().push_back("destroy " + label); }

  static void describe(Describe<Recorder>& d) {
    // The counter and the two flags are left out because awake() writes them; they are results,
    // not input.
    d.field("label", &Recorder::label).field("target", &Recorder::target).field("peer", &Recorder::peer);
  }
};

struct Other : Component {};

// The pure virtual keeps this type from being instantiated, yet it is registered below like the
// others.
struct AbstractPart : Component {
  virtual void spin() = 0;
};

// registerPhase repeats these values by hand, 0 for day up to 3 for night, so a change of order
// here must be made there too.
enum class Phase { day, morningevening, duskdawn, night };

struct Waypoint {
  Vector3 at{0};
  Handle<GameObject> marker;
  float wait = 0;
  static void describe(Describe<Waypoint>& d) {
    d.field("at", &Waypoint::at).field("marker", &Waypoint::marker).field("wait", &Waypoint::wait);
  }
};

// Puts scalars, text, an enum, vectors, a nested struct, containers, handles and asset references
// into one component, so a single object can exercise each kind of field.
struct Everything : Component {
  bool b = false;
  int i = 0;
  uint16_t u = 0;
  float f = 0;
  double d = 0;
  std::string s;
  Phase phase = Phase::day;
  Vector2 v2{0};
  Vector3 v3{0};
  Vector4 v4{0};
  Color c;
  Quaternion q = identityRotation();
  std::vector<float> floats;
  std::array<int, 2> pair{};
  Waypoint waypoint;
  std::vector<Waypoint> route;
  Handle<GameObject> object;
  Handle<Recorder> recorder;
  Handle<Transform> place;
  std::vector<Handle<GameObject>> objects;
  AssetRef<Sound> sound;
  AssetRef<Template> prefab;

  static void describe(Describe<Everything>& d) {
    d.field("b", &Everything::b)
        .field("i", &Everything::i)
        .field("u", &Everything::u)
        .field("f", &Everything::f)
        .field("d", &Everything::d)
        .field("s", &Everything::s)
        .field("phase", &Everything::phase)
        .field("v2", &Everything::v2)
        .field("v3", &Everything::v3)
        .field("v4", &Everything::v4)
        .field("c", &Everything::c)
        .field("q", &Everything::q)
        .field("floats", &Everything::floats)
        .field("pair", &Everything::pair)
        .field("waypoint", &Everything::waypoint)
        .field("route", &Everything::route)
        .field("object", &Everything::object)
        .field("recorder", &Everything::recorder)
        .field("place", &Everything::place)
        .field("objects", &Everything::objects)
        .field("sound", &Everything::sound)
        .field("prefab", &Everything::prefab);
  }
};

inline const Register<Recorder> registerRecorder("Recorder");
inline const Register<Other> registerOther("Other");
inline const Register<AbstractPart> registerAbstractPart("AbstractPart");
inline const Register<Everything> registerEverything("Everything");
// The comma expression drops the call's result and yields true, which gives the call a variable to
// initialise and so a way to run at start-up. Files know the enum as "Daytime", not Phase.
inline const bool registerPhase =
    (registerEnum<Phase>("Daytime", {{"day", 0}, {"morningevening", 1}, {"duskdawn", 2}, {"night", 3}}), true);
// Ignores both the path and the content, so a .snd file may hold anything and still gives a new
// Sound.
inline const RegisterAssetLoader soundLoader({"testsound", {".snd"}, [](const std::filesystem::path&, std::string_view) {
                                               return Result<std::shared_ptr<Asset>>(std::make_shared<Sound>());
                                             }});

}  // namespace engine::scenetest
