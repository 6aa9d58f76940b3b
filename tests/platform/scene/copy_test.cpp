/*
 * Tests copying of live object trees and of templates loaded from JSON. A tree is built or loaded,
 * copied with instantiate, and then compared: a reference to something inside the copied tree must
 * lead to the matching part of the copy, while a reference to anything outside must stay as it
 * was. The shared events() list records which Recorders woke, so tests that set up live objects
 * clear it just before copying. Templates add a loading step, in which files that name each other
 * in a circle or hold a misfit reference are refused.
 */
#include "platform/scene/instantiate.h"

#include <unordered_map>

#include "platform/scene/scene_writer.h"
#include "platform/scene/scene_fixture.h"

namespace engine::scenetest {
namespace {

using testing::LogCapture;

class CopyTest : public SceneFixture {
 protected:
  // The path is relative to the given object, with a slash between levels as in "B/C". Returns
  // null when nothing is found.
  GameObject* child(GameObject& o, std::string_view path) {
    Transform* t = o.transform().find(path);
    return t ? &t->gameObject() : nullptr;
  }
};

// Pairs each object of a copy with its original, walking both trees alike.
void pairUp(const GameObject& original, const GameObject& copy, std::unordered_map<const GameObject*, const GameObject*>& out) {
  // Keyed by the copy, because the namer below starts from a copied object and needs its original.
  out[&copy] = &original;
  // Children are matched by position, so the counts must agree before indexing. A failed ASSERT
  // leaves only this call; the caller carries on.
  ASSERT_EQ(original.transform().childCount(), copy.transform().childCount());
  for (size_t i = 0; i < original.transform().childCount(); ++i) {
    pairUp(original.transform().child(i).gameObject(), copy.transform().child(i).gameObject(), out);
  }
}

// Three comparisons build on each other: the loaded fields against expected values, the written
// scene against its file, and the copy against the original.
TEST_F(CopyTest, EveryFieldKindLoadsCopiesAndWritesBackExactly) {
  auto scene = scenes->loadSceneNow("AllFields");
  ASSERT_TRUE(scene.ok()) << scene.error();
  GameObject* root = w->find("Root");
  GameObject* a = w->find("Root/Everything A");
  GameObject* b = w->find("Root/B", true);
  GameObject* outsider = w->find("Outsider");
  ASSERT_TRUE(root && a && b && outsider);

  const Everything& e = *a->getComponent<Everything>();
  EXPECT_TRUE(e.b);
  EXPECT_EQ(e.i, -7);
  EXPECT_EQ(e.u, 65535);
  EXPECT_DOUBLE_EQ(e.d, 0.1);
  EXPECT_EQ(e.phase, Phase::night);
  EXPECT_TRUE(approx(e.q, euler(0, 90, 0)));
  EXPECT_EQ(e.pair, (std::array<int, 2>{3, 4}));
  EXPECT_EQ(e.waypoint.marker.get(), root);
  ASSERT_EQ(e.route.size(), 2u);
  EXPECT_EQ(e.route[0].marker.get(), outsider);
  EXPECT_FALSE(e.route[1].marker);
  EXPECT_EQ(e.object.get(), b);
  EXPECT_EQ(e.recorder.get(), b->getComponents<Recorder>()[0]);
  EXPECT_EQ(e.place.get(), &root->transform());
  // The null entry has to survive in its place, since dropping it would change the length of the
  // list.
  EXPECT_EQ(e.objects, (std::vector<Handle<GameObject>>{root, outsider, nullptr}));
  EXPECT_TRUE(e.sound);
  ASSERT_TRUE(e.prefab);
  EXPECT_EQ(e.prefab->rootName(), "Bench");
  // This refers to the second Recorder of B and e.recorder to the first, so taking the first that
  // fits would get one of them wrong.
  EXPECT_EQ(a->getComponent<Recorder>()->peer.get(), b->getComponents<Recorder>()[1]);
  EXPECT_FALSE(b->activeSelf());
  EXPECT_EQ(b->tag, "ActiveObject");
  EXPECT_EQ(b->layer, 5);
  EXPECT_FALSE(b->getComponents<Recorder>()[0]->enabled());
  EXPECT_TRUE(approx(a->transform().localRotation(), euler(10, 20, 30)));
  EXPECT_EQ(a->transform().localScale(), Vector3(2));

  // Gives objects the ids they have in the scene file, which is what makes the written scene
  // comparable with that file.
  const ObjectNamer fileIds = [&](const GameObject& o) { return scenes->objectId(o); };
  EXPECT_EQ(writeScene(*w, *scene.value(), fileIds), readJson("scenes/AllFields.json"));

  // Drops whatever loading recorded, so that the last check sees only what the copy caused.
  events().clear();
  GameObject& copy = instantiate(*root);
  std::unordered_map<const GameObject*, const GameObject*> originals;
  pairUp(*root, copy, originals);
  const ObjectNamer copyIds = [&](const GameObject& o) {
    auto it = originals.find(&o);
    // An object missing from the map, such as Outsider, is not part of the copy and keeps its own
    // id.
    return scenes->objectId(it == originals.end() ? o : *it->second);
  };
  // Written with each copy named as its original, the copy reads as the original:
  // every value is the same and every reference inside points at the copy's part.
  EXPECT_EQ(writeSceneObjects(std::vector<GameObject*>{&copy}, copyIds),
            writeSceneObjects(std::vector<GameObject*>{root}, fileIds));
  // Addresses are compared as well because copyIds gives an original and its copy the same id, so
  // the written form cannot show which of the two a reference holds.
  const Everything& ce = *child(copy, "Everything A")->getComponent<Everything>();
  EXPECT_EQ(ce.object.get(), child(copy, "B"));
  EXPECT_EQ(ce.place.get(), &copy.transform());
  EXPECT_EQ(ce.route[0].marker.get(), outsider);
  // Assets are shared, not copied: both fields hold the same instance.
  EXPECT_EQ(ce.sound.get(), e.sound.get());
  EXPECT_EQ(e.object.get(), b);  // the original is untouched
  EXPECT_EQ(events(), (std::vector<std::string>{"awake a"}));  // B is inactive, so its Recorders sleep
}

TEST_F(CopyTest, TemplateCopiesPointIntoThemselves) {
  auto bench = Resources::load<Template>("templates/Bench");
  ASSERT_TRUE(bench);
  EXPECT_EQ(bench->objectCount(), 3u);
  EXPECT_EQ(bench->rootName(), "Bench");
  // Loading the same path again while bench is held gives the same instance.
  EXPECT_EQ(Resources::load<Template>("templates/Bench"), bench);

  GameObject& park = w->createObject("Park");
  // The position and rotation place the root of the first copy. The second call leaves them out
  // and keeps the placement from the template.
  auto one = instantiate(*bench, &park.transform(), Vector3(10, 0, 0), euler(0, 90, 0));
  auto two = instantiate(*bench, &park.transform());
  ASSERT_TRUE(one.ok() && two.ok());
  EXPECT_EQ(park.transform().childCount(), 2u);
  for (GameObject* copy : {one.value(), two.value()}) {
    SCOPED_TRACE(copy == one.value() ? "first" : "second");
    GameObject* seat = child(*copy, "Seat");
    GameObject* lamp = child(*copy, "Lamp");
    ASSERT_TRUE(seat && lamp);
    EXPECT_EQ(copy->parent(), &park);
    auto* r = copy->getComponent<Recorder>();
    EXPECT_EQ(r->label, "bench");  // every copy gets the template's values, the second as the first
    EXPECT_EQ(seat->getComponent<Recorder>()->label, "seat");
    // The root refers to its children and the seat refers back to the root, so no order of making
    // and filling one object at a time would do: all objects must exist before the references are
    // set.
    EXPECT_EQ(r->target.get(), seat);
    EXPECT_EQ(r->peer.get(), lamp->getComponent<Recorder>());
    EXPECT_EQ(seat->getComponent<Recorder>()->target.get(), copy);
    EXPECT_EQ(lamp->getComponent<Recorder>()->target.get(), lamp);
    // The flags were recorded during the wake call, so they show that the references were already
    // in place by then.
    EXPECT_TRUE(r->sawTargetAtAwake && r->sawPeerAtAwake);
    EXPECT_TRUE(seat->getComponent<Recorder>()->sawTargetAtAwake);
  }
  EXPECT_TRUE(approx(one.value()->transform().position(), Vector3(10, 0, 0)));
  EXPECT_TRUE(approx(one.value()->transform().rotation(), euler(0, 90, 0)));
  // The lamp sits at (1, 2, 0) in the unrotated copy. Turning by 90 degrees about y takes that to
  // (0, 2, -1), and the root's position adds 10 to x.
  EXPECT_TRUE(approx(child(*one.value(), "Lamp")->transform().position(), Vector3(10, 2, -1)));
  EXPECT_TRUE(approx(child(*two.value(), "Lamp")->transform().position(), Vector3(1, 2, 0)));
  // Two copies of three objects, with one wake from each object's Recorder.
  EXPECT_EQ(events().size(), 6u);

  // The lamp names a template of its own, loaded along with the bench.
  const Everything& lamp = *child(*two.value(), "Lamp")->getComponent<Everything>();
  ASSERT_TRUE(lamp.prefab);
  EXPECT_EQ(lamp.prefab.get(), Resources::load<Template>("templates/Bulb").get());
  // Passes the asset field itself instead of the template it holds. The same overload reports an
  // empty field in the next test.
  auto bulb = instantiate(lamp.prefab, &child(*two.value(), "Lamp")->transform());
  ASSERT_TRUE(bulb.ok());
  EXPECT_EQ(bulb.value()->path(), "Park/Bench/Lamp/Bulb");

  // With no parent given, the copy becomes a top-level object of the active scene.
  auto loose = instantiate(*bench);
  ASSERT_TRUE(loose.ok());
  EXPECT_EQ(loose.value()->parent(), nullptr);
  EXPECT_EQ(loose.value()->scene(), w->activeScene());
}

TEST_F(CopyTest, TemplatesThatCannotBeCopiedSayWhy) {
  // LoopA needs LoopB and LoopB needs LoopA, so neither could finish loading before the other.
  write("templates/LoopA.json",
        R"({ "objects": [ { "id": "a", "components": [ { "type": "Everything", "fields": { "prefab": {"asset": "templates/LoopB"} } } ] } ] })");
  write("templates/LoopB.json",
        R"({ "objects": [ { "id": "b", "components": [ { "type": "Everything", "fields": { "prefab": {"asset": "templates/LoopA"} } } ] } ] })");
  // The bad reference stands on the fourth line of this text and the expected message names that
  // line, so reflowing the text changes the message.
  write("templates/Misfit.json", R"({ "objects": [
    { "id": "a", "components": [ { "type": "Other" } ] },
    { "id": "b", "parent": "a", "components": [ { "type": "Recorder", "fields": { "label": "misfit" } },
      { "type": "Everything", "fields": { "recorder": {"ref": "a", "component": "Other"} } } ] } ] })");

  LogCapture log;
  auto loop = Resources::tryLoad("templates/LoopA", "template");
  ASSERT_FALSE(loop.ok());
  EXPECT_NE(loop.error().find("names itself while it loads"), std::string::npos) << loop.error();

  // A reference whose component does not fit is refused when the file is checked, before anything is made.
  const size_t before = objectCount();
  auto misfit = Resources::tryLoad("templates/Misfit", "template");
  ASSERT_FALSE(misfit.ok());
  EXPECT_NE(misfit.error().find("templates/Misfit.json:4: object \"b\", component Everything, field \"recorder\": "
                                "component Other of \"a\" does not fit a reference to Recorder"),
            std::string::npos)
      << misfit.error();
  EXPECT_EQ(objectCount(), before);
  // The file holds a Recorder, which would have left a wake event if its object had been made.
  EXPECT_TRUE(events().empty());

  // The refused loads may have logged something, and the check below compares the whole log.
  log.clear();
  AssetRef<Template> empty;
  EXPECT_FALSE(instantiate(empty).ok());
  EXPECT_EQ(log.lines, std::vector<std::string>{"No template to copy: the field is empty"});
}

struct Unlisted : Component {};  // not registered: cannot be copied

// Builds A with child B and grandchild C by hand. References run down, up and out of the tree,
// often within one component, so the copy has to redirect some and leave others alone.
TEST_F(CopyTest, LiveCopiesPointIntoTheCopyAndOutsideStaysOutside) {
  GameObject& outside = w->createObject("Outside");
  Recorder& outsideRecorder = outside.addComponent<Recorder>();
  GameObject& a = w->createObject("A");
  GameObject& b = w->createObject("B", &a.transform());
  GameObject& c = w->createObject("C", &b.transform());
  b.tag = "NPC";
  b.layer = 3;
  b.transform().setLocalPosition({1, 2, 3});
  Recorder& ra = a.addComponent<Recorder>();
  ra.label = "a";
  ra.target = &c;
  ra.peer = &outsideRecorder;
  Recorder& rb = b.addComponent<Recorder>();
  rb.label = "b";
  rb.target = &outside;
  rb.peer = &ra;
  Everything& e = c.addComponent<Everything>();
  e.object = &a;
  e.recorder = &rb;
  e.place = &b.transform();
  // After copying, the first and third entries must lead into the copy, while the second and the
  // null stay as they are.
  e.objects = {&a, &outside, &c, nullptr};
  e.route = {{Vector3(1), &b, 1}, {Vector3(2), &outside, 2}};
  e.waypoint.marker = &c;
  e.s = "deep";
  e.floats = {1, 2};
  Recorder& off = c.addComponent<Recorder>();
  off.label = "c";
  off.setEnabled(false);
  // The copy leaves this component out and logs one line about it, and the rest is still copied.
  a.addComponent<Unlisted>();

  events().clear();
  // Starts only now, so the log holds nothing but what the copy reports.
  LogCapture log;
  GameObject& copy = instantiate(a, Vector3(5, 0, 0), euler(0, 180, 0));
  GameObject* cb = child(copy, "B");
  GameObject* cc = child(copy, "B/C");
  ASSERT_TRUE(cb && cc);
  EXPECT_NE(&copy, &a);
  EXPECT_EQ(copy.parent(), nullptr);
  EXPECT_TRUE(approx(copy.transform().position(), Vector3(5, 0, 0)));
  EXPECT_EQ(cb->tag, "NPC");
  EXPECT_EQ(cb->layer, 3);
  // The position and rotation given to instantiate apply to the root alone; children keep their
  // local placement.
  EXPECT_EQ(cb->transform().localPosition(), Vector3(1, 2, 3));

  const Recorder& ca = *copy.getComponent<Recorder>();
  EXPECT_EQ(ca.target.get(), cc);
  EXPECT_EQ(ca.peer.get(), &outsideRecorder);
  EXPECT_EQ(cb->getComponent<Recorder>()->target.get(), &outside);
  EXPECT_EQ(cb->getComponent<Recorder>()->peer.get(), &ca);
  const Everything& ce = *cc->getComponent<Everything>();
  EXPECT_EQ(ce.object.get(), &copy);
  EXPECT_EQ(ce.recorder.get(), cb->getComponent<Recorder>());
  EXPECT_EQ(ce.place.get(), &cb->transform());
  EXPECT_EQ(ce.objects, (std::vector<Handle<GameObject>>{&copy, &outside, cc, nullptr}));
  EXPECT_EQ(ce.route[0].marker.get(), cb);
  EXPECT_EQ(ce.route[1].marker.get(), &outside);
  EXPECT_EQ(ce.waypoint.marker.get(), cc);
  EXPECT_EQ(ce.s, "deep");
  EXPECT_EQ(ce.floats, (std::vector<float>{1, 2}));
  EXPECT_FALSE(cc->getComponents<Recorder>()[0]->enabled());
  EXPECT_EQ(e.object.get(), &a);  // the original keeps its own references

  // Every copy woke once, after all fields were set (disabled ones wake too).
  EXPECT_EQ(events(), (std::vector<std::string>{"awake a", "awake b", "awake c"}));
  EXPECT_TRUE(ca.sawTargetAtAwake && ca.sawPeerAtAwake);
  EXPECT_EQ(copy.getComponent<Unlisted>(), nullptr);
  EXPECT_EQ(log.lines, std::vector<std::string>{"The copy of A leaves out a component of a type that is not registered"});
}

TEST_F(CopyTest, ACopyOfAnInactiveObjectSleepsUntilActivated) {
  GameObject& parent = w->createObject("Parent");
  GameObject& a = w->createObject("A");
  a.addComponent<Recorder>().label = "a";
  a.setActive(false);
  // Clears any wake of the original, so what follows can come only from the copy.
  events().clear();
  GameObject& copy = instantiate(a, &parent.transform());
  EXPECT_EQ(copy.parent(), &parent);
  // The copy takes over the inactive state even though its new parent is active, and that puts off
  // its wake until setActive(true).
  EXPECT_FALSE(copy.activeSelf());
  EXPECT_TRUE(events().empty());
  copy.setActive(true);
  EXPECT_EQ(events(), std::vector<std::string>{"awake a"});
}

}  // namespace
}  // namespace engine::scenetest
