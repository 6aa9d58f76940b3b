/*
 * Runs the life of game objects and components: creates them, wakes, enables and starts them,
 * calls them frame by frame, and tears them down. Changes of activity or enabled state funnel into
 * World::apply, which calls awake and onEnable or onDisable and queues the start; runStarts later
 * puts the component into the phase lists that step walks. Destruction by request is queued and
 * carried out near the end of step, while destroyTree does the work for whole trees at once. Since
 * callbacks may create or destroy nearly anything, loops that run them hold handles or indices and
 * look again after a call. The activation and forget batches postpone work until the outermost one
 * closes.
 */
#include "platform/core/world.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <ctime>

#if defined(__GNUG__)
#include <cxxabi.h>

#include <cstdlib>
#endif

#include "platform/core/log.h"
#include "platform/core/reflect_registry.h"

namespace engine {
namespace {
// The world constructed or stepped last. A world's destructor clears it only if it still points to
// that world, so a second living world is not forgotten.
World* currentWorld = nullptr;

// The kinds of timed call; the three phases come first, as World::Phase numbers them.
enum ProfileKind {
  kFixedUpdateCalls,
  kUpdateCalls,
  kLateUpdateCalls,
  kInputHook,
  kFixedStepHook,
  kAnimateHook,
  kRenderHook,
  kSceneChangesHook,
  kStartsPart,
  kRoutinesPart,
  kEndOfFrameRoutinesPart,
  kDestructionPart,
};
// Indexed by ProfileKind, so the order here must match the enum. The text also begins the part's
// name, which FrameProfile::perFrame compares in full.
constexpr const char* kProfileKindNames[] = {"fixedUpdate", "update",    "lateUpdate", "input",
                                             "fixedStep",   "animate",   "render",     "sceneChanges",
                                             "starts",      "routines",  "endOfFrameRoutines", "destruction"};

// "engine::NavigationWorld" reads "NavigationWorld".
std::string shortTypeName(const std::type_info& type) {
  std::string name = type.name();
#if defined(__GNUG__)
  int status = 0;
  // __cxa_demangle returns a malloc'ed buffer that the caller must release with free, not delete.
  // When it fails, the name stays as type.name() gave it.
  if (char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status)) {
    if (status == 0) name = readable;
    std::free(readable);
  }
#endif
  if (size_t colons = name.rfind("::"); colons != std::string::npos) name.erase(0, colons + 2);
  return name;
}

// Where the clock is missing or fails this gives 0, so differences taken from it come out as 0
// too.
double threadCpuSeconds() {
#if defined(CLOCK_THREAD_CPUTIME_ID)
  timespec t{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) == 0) return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
#endif
  return 0;
}

// The steady clock has an arbitrary start: only differences between two calls mean anything, but
// they never go backwards when the system time is changed.
double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// ---- FrameProfile ----

double FrameProfile::perFrame(std::string_view name) const {
  // The name must be the whole part name, such as "update Door" or "starts". Seconds summed over
  // 60 frames, say 0.3, give 0.005 per frame; an unknown name or no counted frame gives 0.
  for (const Part& p : parts) {
    if (p.name == name) return frames > 0 ? p.seconds / frames : 0;
  }
  return 0;
}

// keys_ and parts run in parallel: entry i of one belongs to entry i of the other, so both must
// grow together. The returned index stays good as parts are added, while a reference into parts
// may not.
size_t FrameProfile::partFor(int kind, const std::type_info& type) {
  const Key key{kind, &type};
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) return i;
  }
  std::string name = kProfileKindNames[kind];
  // The loop's own work is timed under typeid(World) and keeps the bare kind, as in "starts". For
  // anything else the type is added, as in "lateUpdate Door".
  if (type != typeid(World)) name += " " + shortTypeName(type);
  keys_.push_back(key);
  parts.push_back({std::move(name)});
  return parts.size() - 1;
}

// ---- Component ----

Transform& Component::transform() const { return gameObject_->transform(); }
World& Component::world() const { return gameObject_->world(); }

// Outside an activation batch, onEnable or onDisable (and a first awake) runs before this returns.
void Component::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  world().apply(*this);
}

bool Component::isActiveAndEnabled() const { return enabled_ && gameObject_->activeInHierarchy(); }

const ComponentType* Component::type() const { return TypeRegistry::instance().typeOf(*this); }

const std::string& Component::name() const { return gameObject_->name; }

RoutineId Component::startRoutine(Routine routine) {
  if (!isActiveAndEnabled()) {
    log("Routine not started: " + gameObject_->name + " is inactive");
    return {};
  }
  // The routine belongs to the component's object id. World::apply and the destruction code stop
  // routines by that id, so disabling the component ends them and enabling it again does not bring
  // them back.
  return world().routines().start(objectId(), std::move(routine));
}

void Component::stopRoutine(RoutineId id) { world().routines().stop(id); }
void Component::stopAllRoutines() { world().routines().stopAll(objectId()); }

// ---- GameObject ----

GameObject* GameObject::parent() const {
  Transform* p = transform_->parent();
  return p ? &p->gameObject() : nullptr;
}

// Only a root's scene_ counts. Objects below it answer through the root, so moving a whole tree to
// another scene takes a single write.
Scene* GameObject::scene() const {
  const GameObject* root = &transform_->root().gameObject();
  return root->scene_;
}

void GameObject::setActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  world_->refreshActivation(*this);
}

Component& GameObject::attach(std::unique_ptr<Component> component) {
  Component& c = *component;
  // The owner and the list entry must be in place before componentAttached, which may run awake at
  // once, and awake may ask for its object or its siblings.
  c.gameObject_ = this;
  components_.push_back(std::move(component));
  world_->componentAttached(c);
  return c;
}

Component& GameObject::addComponent(const ComponentType& type) {
  assert(type.create && "addComponent of an abstract component type");
  return attach(type.create());
}

int GameObject::sendMessage(std::string_view operation) {
  // As in Unity: inactive objects get no messages; disabled components on active ones do.
  if (!activeInHierarchy_) return 0;
  // Snapshot: a receiver may add components.
  std::vector<Handle<Component>> targets;
  for (const auto& c : components_) targets.emplace_back(c.get());
  int received = 0;
  for (auto& h : targets) {
    // Empty when an earlier receiver destroyed this component. Those without a type or without the
    // operation are passed over and not counted.
    Component* c = h.get();
    if (!c) continue;
    const ComponentType* t = c->type();
    if (!t) continue;
    const OperationDesc* op = t->operation(operation);
    // An operation taking an object gets none: the sender names no requester.
    if (!op || (op->arg != ArgKind::none && op->arg != ArgKind::object)) continue;
    OpArg noRequester;
    noRequester.kind = op->arg;
    op->invoke(*c, noRequester);
    ++received;
  }
  return received;
}

std::string GameObject::path() const {
  std::string p = name;
  for (const GameObject* o = parent(); o; o = o->parent()) p = o->name + "/" + p;
  return p;
}

// ---- World ----

World::World(std::unique_ptr<Clock> realClock) : clock_(std::move(realClock)) {
  if (!clock_) clock_ = std::make_unique<SteadyClock>();
  clockStart_ = clock_->now();
  currentWorld = this;
}

World::~World() {
  // Modules are shut down while the objects still exist but deleted only after them, so callbacks
  // of dying objects still find the module objects in memory.
  for (auto& m : modules_) m->shutdown(*this);
  // Scenes go in reverse load order, then the persistent objects. Callbacks
  // may make new objects: go round until none is left.
  while (!objectList_.empty()) {
    std::vector<Handle<GameObject>> roots;
    for (auto it = objectList_.rbegin(); it != objectList_.rend(); ++it) {
      if (!(*it)->parent() && !(*it)->dying_) roots.emplace_back(*it);
    }
    // Objects may be left with no root to start from; without this the outer loop would never end.
    if (roots.empty()) break;
    beginForgetBatch();
    for (auto& h : roots) {
      if (GameObject* root = h.get(); root && !root->dying_) destroyTree(*root);
    }
    endForgetBatch();
  }
  routines_.stopEverything();
  modules_.clear();
  if (currentWorld == this) currentWorld = nullptr;
}

World* World::current() { return currentWorld; }

GameObject& World::createObject(std::string name, Transform* parent) {
  auto owned = std::unique_ptr<GameObject>(new GameObject());
  GameObject& go = *owned;
  go.name = std::move(name);
  go.world_ = this;
  auto t = std::unique_ptr<Transform>(new Transform());
  t->gameObject_ = &go;
  // The transform does not pass through attach: it gets no awake or start and is in no phase list,
  // so its flags are set by hand to keep apply and runStarts from treating it as new.
  t->awoken_ = true;
  t->started_ = true;
  go.transform_ = t.get();
  go.components_.push_back(std::move(t));
  // owned_ holds the objects' lifetime, objectList_ is the plain list that searches walk. An
  // object must enter and leave both.
  owned_.push_back(std::move(owned));
  objectList_.push_back(&go);
  if (parent) {
    // Linked directly instead of through setParent: a new object has no world placement to keep,
    // nothing watched below it and no other components to activate.
    go.transform_->parent_ = parent;
    parent->children_.push_back(go.transform_);
    go.activeInHierarchy_ = parent->gameObject().activeInHierarchy();
  } else {
    if (!activeScene_) activeScene_ = &createScene("Untitled");
    go.scene_ = activeScene_;
  }
  // A new transform is a change: below a parent waiting in the log it must wait too.
  go.transform_->changed();
  return go;
}

void World::reserveObjects(size_t more) {
  // Growing as push_back would, so that many small copies stay linear.
  auto reserve = [more](auto& list) {
    // With size and capacity 100 and 10 more to come, this reserves 200, not 110. Reserving just
    // what is needed would copy the whole list again on each small call.
    if (list.capacity() < list.size() + more) list.reserve(std::max(list.size() + more, 2 * list.capacity()));
  };
  reserve(owned_);
  reserve(objectList_);
}

GameObject& World::createObjectInScene(std::string name, Scene& scene) {
  GameObject& go = createObject(std::move(name));
  go.scene_ = &scene;
  return go;
}

void World::componentAttached(Component& c) {
  // Orders only rise and are not reused, which keeps the phase lists sorted by creation and lets
  // leavePhases find an entry by binary search.
  c.order_ = nextOrder_++;
  apply(c);
}

// Brings a component's callbacks in line with its flags. It may be called at any time and
// repeatedly: when live_ already matches what is wanted, nothing happens.
void World::apply(Component& c) {
  if (batchDepth_ > 0) {
    // Only noted here; the end of the outermost batch applies it. A component noted twice does no
    // harm, since the second apply finds nothing to change.
    pendingActivation_.emplace_back(&c);
    return;
  }
  GameObject& go = *c.gameObject_;
  if (c.destroyed_) return;
  // A component whose destruction was requested before it woke is not woken any more, and so gets
  // no onDestroy either.
  if (go.activeInHierarchy_ && !c.awoken_ && !c.destroyRequested_) {
    c.awoken_ = true;
    c.awake();
  }
  // Worked out after awake, because awake may have disabled the component or deactivated its
  // object; then onEnable is not called.
  bool want = go.activeInHierarchy_ && c.enabled_ && c.awoken_ && !c.destroyed_;
  if (want == c.live_) return;
  // Set before the callback, so that a nested apply from inside onEnable or onDisable compares
  // with the new state and does not repeat the call.
  c.live_ = want;
  if (want) {
    // startQueued_ keeps a component that is disabled and enabled again before its first start
    // from standing in the queue twice.
    if (!c.started_ && !c.startQueued_) {
      c.startQueued_ = true;
      pendingStart_.emplace_back(&c);
    }
    c.onEnable();
  } else {
    routines_.stopAll(c.objectId());
    c.onDisable();
  }
}

void World::refreshActivation(GameObject& object) {
  GameObject* p = object.parent();
  bool inHierarchy = object.activeSelf_ && (!p || p->activeInHierarchy_);
  std::vector<GameObject*> raw;
  collectTree(object, raw);
  // Update the flags first so every callback sees the final state of the tree.
  for (GameObject* o : raw) {
    GameObject* op = o->parent();
    // collectTree lists parents before children, so the parent's flag is already the new one.
    // Below an inactive object, a child with activeSelf_ true still becomes inactive.
    o->activeInHierarchy_ = o == &object ? inHierarchy : o->activeSelf_ && op && op->activeInHierarchy_;
  }
  // Callbacks may change the tree: walk a snapshot of handles, in one list
  // (components added meanwhile were applied as they came).
  std::vector<Handle<Component>> comps;
  size_t count = 0;
  for (GameObject* o : raw) count += o->components_.size();
  comps.reserve(count);
  for (GameObject* o : raw) {
    for (auto& c : o->components_) comps.emplace_back(c.get());
  }
  for (auto& ch : comps) {
    if (Component* c = ch.get()) apply(*c);
  }
}

World::ActivationBatch::~ActivationBatch() {
  if (--w_.batchDepth_ > 0) return;
  // Taken out before the replay: callbacks may open a batch of their own, which then fills an
  // empty list instead of the one being walked.
  auto pending = std::move(w_.pendingActivation_);
  w_.pendingActivation_.clear();
  for (auto& h : pending) {
    if (Component* c = h.get()) w_.apply(*c);
  }
}

// Parents come before their children. refreshActivation relies on this order, and destroyTree
// disables in it.
void World::collectTree(GameObject& root, std::vector<GameObject*>& out) {
  out.push_back(&root);
  for (Transform* child : root.transform_->children_) collectTree(child->gameObject(), out);
}

// The object lives on until processDestruction, which step runs near its end. Repeated requests in
// the meantime are ignored.
void World::destroy(GameObject& object) {
  if (object.destroyRequested_) return;
  object.destroyRequested_ = true;
  pendingDestroy_.emplace_back(&object);
}

void World::destroy(Component& component) {
  // An object without its transform breaks everything that walks the hierarchy.
  if (dynamic_cast<Transform*>(&component)) {
    log("Cannot destroy the Transform of " + component.gameObject_->name + ": destroy the object instead");
    return;
  }
  if (component.destroyRequested_) return;
  component.destroyRequested_ = true;
  pendingComponentDestroy_.emplace_back(&component);
}

void World::destroyImmediate(GameObject& object) {
  // Already being torn down (e.g. from its own onDestroy): the running pass finishes it.
  if (object.dying_) return;
  destroyTree(object);
}

// Works at once even while an activation batch is open, unlike apply. Clearing live_ first makes a
// second call harmless, which destroyTree counts on.
void World::disableForDestruction(Component& c) {
  if (!c.live_) return;
  c.live_ = false;
  routines_.stopAll(c.objectId());
  c.onDisable();
}

void World::destroyTree(GameObject& root) {
  Handle<GameObject> rootHandle(root);
  // Callbacks may add children or components to the dying tree, or destroy parts
  // of it; go round until a pass finds nothing new, holding only handles across
  // callbacks.
  for (;;) {
    GameObject* r = rootHandle.get();
    if (!r) return;  // a callback destroyed the whole tree already
    std::vector<GameObject*> raw;
    collectTree(*r, raw);
    std::vector<Handle<Component>> fresh;
    for (GameObject* o : raw) {
      o->destroyRequested_ = true;
      o->dying_ = true;
      for (auto& c : o->components_) {
        // destroyed_ marks what an earlier pass has dealt with, so each round collects only
        // newcomers and the loop ends when callbacks stop adding any. Transforms are marked too,
        // though they get no onDestroy.
        if (!c->destroyed_) fresh.emplace_back(c.get());
      }
    }
    if (fresh.empty()) break;
    // Disable everything first (parents before children), then destroy callbacks.
    for (auto& h : fresh) {
      if (Component* c = h.get()) disableForDestruction(*c);
    }
    for (auto& h : fresh) {
      Component* c = h.get();
      if (!c || c->destroyed_) continue;
      disableForDestruction(*c);  // re-enabled by a callback in between
      // Marked before onDestroy: from now on apply ignores the component, so the callback cannot
      // enable it again.
      c->destroyed_ = true;
      if (c->awoken_ && !dynamic_cast<Transform*>(c)) c->onDestroy();
    }
  }
  GameObject* r = rootHandle.get();
  if (!r) return;
  std::vector<GameObject*> raw;
  // Collected again, because callbacks may have changed the tree since the last pass. Routines and
  // subscriptions go only now, so those made during the teardown callbacks go as well.
  collectTree(*r, raw);
  for (GameObject* o : raw) {
    for (auto& c : o->components_) {
      routines_.stopAll(c->objectId());
      bus_.unsubscribeAll(c->objectId());
    }
    bus_.unsubscribeAll(o->objectId());
  }
  if (Transform* p = r->transform_->parent_) {
    // From the back: the newest children are the likeliest to go first.
    auto& s = p->children_;
    // A reverse iterator's base() points one element further on, hence the std::next. With
    // children a, b, c and b to go, the search's base() is c, and one step more gives b.
    s.erase(std::next(std::find(s.rbegin(), s.rend(), r->transform_)).base());
    r->transform_->parent_ = nullptr;
  }
  if (forgetDepth_ > 0) {
    // In a batch the objects stay allocated and their handles still resolve, so code that walks
    // handles meanwhile must test dying_ as well as null.
    forgetLater_.insert(forgetLater_.end(), raw.begin(), raw.end());
  } else {
    forget(raw);
  }
}

void World::endForgetBatch() {
  if (--forgetDepth_ > 0) return;
  auto dead = std::move(forgetLater_);
  forgetLater_.clear();
  forget(dead);
}

void World::forget(const std::vector<GameObject*>& dead) {
  if (dead.empty()) return;
  // Sorted so that each lookup is a binary search: both big lists are then swept once for all the
  // dead together. isDead compares addresses only and does not touch an object already deleted.
  std::vector<GameObject*> sorted(dead.begin(), dead.end());
  std::sort(sorted.begin(), sorted.end());
  auto isDead = [&](GameObject* o) { return std::binary_search(sorted.begin(), sorted.end(), o); };
  for (GameObject* o : dead) {
    // Must come before the deletion: it empties the phase entries, and a pass under way would
    // otherwise call through a dangling pointer.
    for (auto& c : o->components_) leavePhases(*c);
  }
  ++deletions_;
  std::erase_if(objectList_, isDead);
  // Deleting releases the handles' slots: from here on they read empty.
  std::erase_if(owned_, [&](const std::unique_ptr<GameObject>& o) { return isDead(o.get()); });
}

void World::processDestruction() {
  // Destroy callbacks may destroy more; go on until nothing is left.
  while (!pendingDestroy_.empty() || !pendingComponentDestroy_.empty()) {
    // Components go before objects. Both lists are moved out first, so requests made by callbacks
    // collect in fresh lists and are taken in the next round.
    auto components = std::move(pendingComponentDestroy_);
    pendingComponentDestroy_.clear();
    for (auto& h : components) {
      Component* c = h.get();
      if (!c || c->destroyed_) continue;
      disableForDestruction(*c);
      c = h.get();
      if (!c || c->destroyed_) continue;  // its object went down from inside onDisable
      c->destroyed_ = true;
      if (c->awoken_) c->onDestroy();
      // onDestroy may have deleted the component, for example by destroying its object at once, so
      // the handle is asked again before c is used.
      c = h.get();
      if (!c) continue;
      routines_.stopAll(c->objectId());
      bus_.unsubscribeAll(c->objectId());
      leavePhases(*c);
      ++deletions_;
      auto& list = c->gameObject_->components_;
      std::erase_if(list, [c](const std::unique_ptr<Component>& u) { return u.get() == c; });
    }
    auto objects = std::move(pendingDestroy_);
    pendingDestroy_.clear();
    // One pass over the object list for all of them, not one per tree.
    beginForgetBatch();
    for (auto& h : objects) {
      if (GameObject* o = h.get(); o && !o->dying_) destroyTree(*o);
    }
    endForgetBatch();
  }
}

void World::dontDestroyOnLoad(GameObject& object) {
  // Applies to the whole tree, since the scene is kept at the root. Unloading takes only the roots
  // of the scene concerned, so this tree is passed over.
  GameObject& root = object.transform_->root().gameObject();
  root.dontDestroyOnLoad_ = true;
  root.scene_ = &persistentScene();
}

// For "Town/Inn/Door", roots named "Town" are tried in creation order and the rest of the path is
// searched below each. A root without that path, or whose hit is inactive when inactive ones are
// not wanted, does not end the search.
GameObject* World::find(std::string_view path, bool includeInactive) const {
  size_t slash = path.find('/');
  std::string_view head = path.substr(0, slash);
  for (GameObject* o : objectList_) {
    if (o->parent() || o->name != head) continue;
    GameObject* hit = o;
    if (slash != std::string_view::npos) {
      Transform* t = o->transform_->find(path.substr(slash + 1));
      hit = t ? &t->gameObject() : nullptr;
    }
    if (hit && (includeInactive || hit->activeInHierarchy())) return hit;
  }
  return nullptr;
}

std::vector<GameObject*> World::findWithTag(std::string_view tag) const {
  std::vector<GameObject*> out;
  for (GameObject* o : objectList_) {
    if (o->activeInHierarchy() && o->tag == tag) out.push_back(o);
  }
  return out;
}

Scene& World::createScene(std::string name, int buildIndex, std::string path) {
  auto s = std::make_unique<Scene>();
  s->name = std::move(name);
  s->buildIndex = buildIndex;
  s->path = std::move(path);
  s->id = nextSceneId_++;
  Scene& ref = *s;
  scenes_.push_back(std::move(s));
  if (!activeScene_) activeScene_ = &ref;
  return ref;
}

Scene& World::persistentScene() {
  if (!persistent_) {
    auto s = std::make_unique<Scene>();
    s->name = "DontDestroyOnLoad";
    s->persistent = true;
    s->id = nextSceneId_++;
    // A plain pointer is enough: scenes_ holds scenes by unique_ptr, so growth of the vector does
    // not move them, and unloadSceneNow asserts that this one is not unloaded.
    persistent_ = s.get();
    scenes_.push_back(std::move(s));
  }
  return *persistent_;
}

std::vector<Scene*> World::loadedScenes() const {
  std::vector<Scene*> out;
  for (const auto& s : scenes_) {
    if (!s->persistent) out.push_back(s.get());
  }
  return out;
}

Scene* World::sceneByName(std::string_view name) const {
  for (const auto& s : scenes_) {
    if (!s->persistent && s->name == name) return s.get();
  }
  return nullptr;
}

std::vector<GameObject*> World::rootsOf(const Scene& scene) const {
  std::vector<GameObject*> out;
  for (GameObject* o : objectList_) {
    if (!o->parent() && o->scene_ == &scene) out.push_back(o);
  }
  return out;
}

void World::unloadSceneNow(Scene& scene) {
  assert(!scene.persistent && "the persistent scene cannot be unloaded");
  // Handles, not pointers: one root's onDestroy may destroy the others.
  std::vector<Handle<GameObject>> roots;
  for (GameObject* root : rootsOf(scene)) roots.emplace_back(root);
  beginForgetBatch();
  for (auto& h : roots) {
    if (GameObject* root = h.get(); root && !root->dying_) destroyTree(*root);
  }
  endForgetBatch();
  // Emptied phase entries are compacted after the pass over them, so an unload
  // from inside the update pass does not shift the pass under its feet.
  scene.isLoaded = false;
  if (activeScene_ == &scene) activeScene_ = nullptr;
  // Deletes the scene: the caller's reference is dead from here on.
  std::erase_if(scenes_, [&](const std::unique_ptr<Scene>& s) { return s.get() == &scene; });
  // The first remaining ordinary scene takes over. With none left activeScene_ stays null, and the
  // next root object makes a new "Untitled" scene.
  if (!activeScene_) {
    for (const auto& s : scenes_) {
      if (!s->persistent) {
        activeScene_ = s.get();
        break;
      }
    }
  }
}

void World::markLoaded(Scene& scene) {
  if (scene.isLoaded) return;
  scene.isLoaded = true;
  // Held starts were queued before any still pending: they keep their place.
  // Those of other scenes still joining go back to waiting at the next pass.
  std::erase_if(heldStart_, [](const Handle<Component>& h) { return !h.get(); });
  // With A and B held and C pending, the queue becomes A, B, C.
  pendingStart_.insert(pendingStart_.begin(), std::make_move_iterator(heldStart_.begin()),
                       std::make_move_iterator(heldStart_.end()));
  heldStart_.clear();
}

size_t World::pendingIntegration() const {
  size_t n = 0;
  for (const auto& m : modules_) n += m->pendingIntegration();
  return n;
}

size_t World::integrate(const WorkBudget& budget) {
  size_t done = 0;
  for (auto& m : modules_) {
    if (budget.spent(done)) break;
    if (m->pendingIntegration() == 0) continue;
    WorkBudget rest = budget;
    // The modules share one item budget: of 10 items with 4 done, the next module may use 6. An
    // item count of 0 is handed on unchanged.
    if (rest.items) rest.items -= done;
    done += m->integrate(*this, rest);
  }
  return done;
}

void World::runStarts() {
  // Starts may create components whose starts run in the same pass.
  while (!pendingStart_.empty()) {
    auto batch = std::move(pendingStart_);
    pendingStart_.clear();
    for (auto& h : batch) {
      Component* c = h.get();
      if (!c) continue;
      // Cleared even when the start is skipped below; otherwise a component disabled now could not
      // be queued again when it is next enabled.
      c->startQueued_ = false;
      if (c->started_) continue;
      if (!c->live_) continue;  // queued again when it is next enabled
      if (const Scene* s = c->gameObject_->scene(); s && !s->isLoaded) {
        // The flag stays set while the component is held, so enabling it again does not queue it a
        // second time.
        c->startQueued_ = true;  // its scene is still joining: every Start of it waits for the join
        heldStart_.push_back(std::move(h));
        continue;
      }
      // Both come before start(), which may destroy the component: nothing touches c afterwards,
      // and leavePhases can find the entry to empty. started_ also stops a disable and enable
      // inside start() from queueing it again.
      c->started_ = true;
      joinPhases(*c);
      c->start();
    }
  }
}

void World::joinPhases(Component& c) {
  // Indexed by phase number, so the order must be that of World::Phase.
  const bool wanted[kPhaseCount] = {c.wantsFixedUpdate_, c.wantsUpdate_, c.wantsLateUpdate_};
  for (int p = 0; p < kPhaseCount; ++p) {
    if (!wanted[p]) continue;
    std::vector<PhaseEntry>& e = phases_[p].entries;
    const PhaseEntry entry{c.order_, &c};
    // Components mostly start in creation order, which makes this a plain append. With orders 3, 7
    // and 9 present, a late 5 goes in before the 7.
    if (e.empty() || e.back().order < c.order_) {
      e.push_back(entry);
    } else {
      // Started later than a younger component: into its creation-order place.
      auto at = std::upper_bound(e.begin(), e.end(), c.order_,
                                 [](uint64_t order, const PhaseEntry& x) { return order < x.order; });
      e.insert(at, entry);
    }
  }
}

void World::leavePhases(Component& c) {
  if (!c.started_) return;
  for (PhaseList& list : phases_) {
    auto& e = list.entries;
    auto at = std::lower_bound(e.begin(), e.end(), c.order_,
                               [](const PhaseEntry& x, uint64_t order) { return x.order < order; });
    // The pointer must match too: a transform counts as started without ever joining, and a
    // component may want no phase. The entry is emptied, not erased, so indices of a running pass
    // hold; it keeps its order, so the list stays searchable.
    if (at != e.end() && at->component == &c) {
      at->component = nullptr;
      ++list.holes;
    }
  }
}

template <class Hook>
void World::timed(int kind, const std::type_info& type, const Hook& hook) {
  if (!profile_) {
    hook();
    return;
  }
  const bool cpu = profile_->cpuPerPart;
  const double cpuBegan = cpu ? threadCpuSeconds() : 0;
  const double began = wallSeconds();
  hook();
  // The profile may have been taken away by the call itself.
  if (FrameProfile* profile = profile_) {
    // Looked up only after the call: parts may have grown during it, and a reference taken earlier
    // could dangle.
    FrameProfile::Part& part = profile->parts[profile->partFor(kind, type)];
    part.seconds += wallSeconds() - began;
    if (cpu) part.cpuSeconds += threadCpuSeconds() - cpuBegan;
    ++part.calls;
  }
}

template <World::Phase P, bool Timed>
void World::runPhase() {
  PhaseList& list = phases_[P];
  // Indices, not iterators: nothing joins a list during its pass, but an
  // unload from inside a callback nulls entries.
  for (size_t i = 0; i < list.entries.size(); ++i) {
    Component* c = list.entries[i].component;
    // live_ is tested at the component's turn, so one disabled by an earlier component in this
    // pass is already skipped.
    if (!c || !c->live_) continue;
    if constexpr (Timed) {
      timed(P, typeid(*c), [c] {
        if constexpr (P == kFixedUpdatePhase) c->fixedUpdate();
        if constexpr (P == kUpdatePhase) c->update();
        if constexpr (P == kLateUpdatePhase) c->lateUpdate();
      });
    } else {
      if constexpr (P == kFixedUpdatePhase) c->fixedUpdate();
      if constexpr (P == kUpdatePhase) c->update();
      if constexpr (P == kLateUpdatePhase) c->lateUpdate();
    }
    c = list.entries[i].component;  // null if the call deleted it
    if (!c) continue;
    const bool still = P == kFixedUpdatePhase ? c->wantsFixedUpdate_
                       : P == kUpdatePhase    ? c->wantsUpdate_
                                              : c->wantsLateUpdate_;
    // The wish is read after the call, so a component can drop out of a phase from inside it. Its
    // entry then goes for good, as entries are made only when a component starts.
    if (!still) {
      list.entries[i].component = nullptr;
      ++list.holes;
    }
  }
  // The entries can be moved now that the pass is over; this also sweeps up those emptied since
  // the last pass.
  if (list.holes > 0) {
    std::erase_if(list.entries, [](const PhaseEntry& e) { return e.component == nullptr; });
    list.holes = 0;
  }
}

template <class Hook>
void World::eachModule(int kind, const Hook& hook) {
  // Hooks must not add or remove modules, since this loop holds iterators into modules_. typeid of
  // the reference gives the module's real class, so each class gets its own part in the profile.
  for (auto& m : modules_) {
    WorldModule& module = *m;
    timed(kind, typeid(module), [&] { hook(module); });
  }
}

void World::step(float dt) {
  // Remembered so that a profile attached or exchanged during the step is not credited with a
  // frame it saw only in part.
  FrameProfile* const profile = profile_;
  const double wallBegan = profile ? wallSeconds() : 0;
  const double cpuBegan = profile ? threadCpuSeconds() : 0;
  currentWorld = this;
  inFrame_ = true;
  ++time_.frameCount;
  time_.deltaTime = dt;
  time_.time += dt;
  time_.realtimeSinceStartup = clock_->now() - clockStart_;
  routines_.setClock(time_.frameCount, time_.time);
  const std::type_info& loop = typeid(World);

  eachModule(kInputHook, [&](WorldModule& m) { m.input(*this); });
  timed(kStartsPart, loop, [&] { runStarts(); });

  fixedAccumulator_ += dt;
  int steps = 0;
  const double fixedDt = Time::fixedDeltaTime;
  const double frameTime = time_.time;
  // With a fixed step of 0.02 and 0.05 accumulated, two steps run and 0.01 waits for the next
  // frame. The small allowance lets a sum that rounding left just short of a full step still
  // count.
  while (fixedAccumulator_ + 1e-7 >= fixedDt && steps < Time::maxFixedStepsPerFrame) {
    fixedAccumulator_ -= fixedDt;
    time_.fixedTime += fixedDt;
    ++steps;
    // Inside a physics step, deltaTime and time are the step's.
    time_.deltaTime = Time::fixedDeltaTime;
    time_.time = time_.fixedTime;
    runPhase<kFixedUpdatePhase>();
    eachModule(kFixedStepHook, [&](WorldModule& m) { m.fixedStep(*this, Time::fixedDeltaTime); });
    timed(kStartsPart, loop, [&] { runStarts(); });
    time_.deltaTime = dt;
    time_.time = frameTime;
  }
  // After a long stall the backlog is dropped instead of burdening the next frames. With steps of
  // 0.02, a cap of 5 and 1.0 accumulated, 0.9 is left over and cut to 0.02.
  if (steps == Time::maxFixedStepsPerFrame) fixedAccumulator_ = std::min(fixedAccumulator_, fixedDt);

  timed(kStartsPart, loop, [&] { runStarts(); });
  runPhase<kUpdatePhase>();
  timed(kRoutinesPart, loop, [&] { routines_.runUpdatePhase(); });
  // Between update and lateUpdate, so lateUpdate sees this frame's poses and can still adjust them
  // before render.
  eachModule(kAnimateHook, [&](WorldModule& m) { m.animate(*this, dt); });
  runPhase<kLateUpdatePhase>();
  eachModule(kRenderHook, [&](WorldModule& m) { m.render(*this); });
  timed(kEndOfFrameRoutinesPart, loop, [&] { routines_.runEndOfFramePhase(); });
  timed(kDestructionPart, loop, [&] { processDestruction(); });
  eachModule(kSceneChangesHook, [&](WorldModule& m) { m.sceneChanges(*this); });
  // A second time, so that what the scene changes asked to destroy is gone before the frame ends.
  timed(kDestructionPart, loop, [&] { processDestruction(); });
  inFrame_ = false;
  // Counted only when the profile was there for the whole step.
  if (profile && profile == profile_) {
    ++profile->frames;
    profile->wallSeconds += wallSeconds() - wallBegan;
    profile->threadCpuSeconds += threadCpuSeconds() - cpuBegan;
  }
}

}  // namespace engine
