#include "platform/scene/tree_builder.h"

#include <algorithm>
#include <typeindex>

#include "platform/core/integration.h"
#include "platform/resources/value_json.h"

namespace engine {
namespace {

// Fields are filled in runs of objects sized to what is left of the budget,
// so that the clock is read once a run. They are filled on the calling
// thread: handed to the job workers, a frame's budget waited on whichever
// worker the machine had put aside, and on a busy machine that cost more
// than the workers saved.
constexpr size_t kFillRun = 128;
constexpr size_t kFirstFillRun = 32;  // before a frame knows what an object costs
constexpr size_t kDeadlineCheck = 8;

// References resolve to the objects made from the same file; assets to those
// loaded before building.
class BuildResolver final : public ValueResolver {
 public:
  BuildResolver(const SceneData& d, const std::vector<Handle<GameObject>>& made) : d_(d), made_(made) {}

  Result<GameObject*> object(std::string_view id) override {
    auto it = d_.byId.find(id);
    if (it == d_.byId.end()) return fail("no object has the id \"" + std::string(id) + "\"");
    GameObject* go = it->second < made_.size() ? made_[it->second].get() : nullptr;
    if (!go) return fail("\"" + std::string(id) + "\" was destroyed while loading");
    return go;
  }

  Result<std::shared_ptr<Asset>> asset(std::string_view path, std::string_view kind) override {
    auto it = d_.assets.find(std::string(kind) + "\n" + std::string(path));
    assert(it != d_.assets.end() && "build scene data only after resolveSceneAssets()");
    if (it == d_.assets.end()) return fail("asset \"" + std::string(path) + "\" was not loaded");
    return it->second;
  }

 private:
  const SceneData& d_;
  const std::vector<Handle<GameObject>>& made_;
};

}  // namespace

TreeBuilder::TreeBuilder(World& world, std::shared_ptr<const SceneData> data, Transform* parent)
    : world_(world), data_(std::move(data)), parent_(parent), hasParent_(parent != nullptr) {
  made_.reserve(data_->objects.size());
  world_.reserveObjects(data_->objects.size());
  size_t objects = 0;  // each object, its transform and its components hold a slot
  for (const SceneObjectData& o : data_->objects) objects += 2 + o.components.size();
  detail::reserveSlots(objects);
}

TreeBuilder::TreeBuilder(World& world, std::shared_ptr<const SceneData> data, Scene& scene)
    : TreeBuilder(world, std::move(data), nullptr) {
  staging_ = &scene;
}

Status TreeBuilder::create(size_t i) {
  const SceneObjectData& o = data_->objects[i];
  Transform* parent = nullptr;
  if (o.parent >= 0) {
    GameObject* p = made_[size_t(o.parent)].get();
    if (!p) return fail(data_->where(i) + ": its parent was destroyed while loading");
    parent = &p->transform();
  } else if (hasParent_) {
    parent = parent_.get();
    if (!parent) return fail(data_->where(i) + ": the object it was to go under was destroyed while loading");
  }
  const bool held = staging_ && o.parent < 0;
  GameObject& go = held ? world_.createObjectInScene(o.name, *staging_) : world_.createObject(o.name, parent);
  if (held) go.setActive(false);  // before it has components: nothing to call yet
  go.reserveComponents(1 + o.components.size());
  go.tag = o.tag;
  go.layer = o.layer;
  Transform& t = go.transform();
  t.setLocalPosition(o.position);
  t.setLocalRotation(o.rotation);
  t.setLocalScale(o.scale);
  made_.emplace_back(&go);
  if (!o.active && !held) go.setActive(false);
  for (const SceneComponentData& c : o.components) {
    Component& added = go.addComponent(*c.type);
    if (!c.enabled) added.setEnabled(false);
  }
  return {};
}

Status TreeBuilder::fill(size_t i) {
  const SceneObjectData& o = data_->objects[i];
  GameObject* go = made_[i].get();
  if (!go) return fail(data_->where(i) + ": destroyed while loading");
  BuildResolver resolver(*data_, made_);
  auto components = go->components();
  for (size_t k = 0; k < o.components.size(); ++k) {
    const SceneComponentData& c = o.components[k];
    // Components follow the Transform in file order; nothing runs in between.
    Component* target = k + 1 < components.size() ? components[k + 1].get() : nullptr;
    if (!target || (std::type_index(typeid(*target)) != c.type->type && target->type() != c.type)) {
      return fail(data_->where(i, c.type->name) + ": removed while loading");
    }
    void* self = c.type->fieldsOf(*target);
    for (size_t v = 0; v < c.fields.size(); ++v) {
      const auto& [f, value] = c.fields[v];
      if (void* read = v < c.values.size() ? c.values[v].get() : nullptr) {
        if (takeValues_) {
          f->type->take(f->access(self), read);
        } else {
          f->type->assign(f->access(self), read);
        }
        continue;
      }
      if (const int named = v < c.objects.size() ? c.objects[v] : SceneComponentData::kReadWhileBuilding;
          named != SceneComponentData::kReadWhileBuilding) {
        GameObject* target = named == SceneComponentData::kNoObject ? nullptr : made_[size_t(named)].get();
        // One destroyed meanwhile is named in the error the full read gives.
        if (target || named == SceneComponentData::kNoObject) {
          f->type->setRef(f->access(self), target);
          continue;
        }
      }
      if (auto bad = readValue(*f->type, *value, f->access(self), resolver)) {
        std::string ptr = data_->fieldPointer(i, k, f->name) + bad->pointer;
        return fail(data_->where(i, c.type->name, subField(f->name, bad->field), ptr) + ": " + bad->problem);
      }
    }
  }
  return {};
}

Status TreeBuilder::fillRun(size_t begin, size_t& end, Clock* clock, double deadline) {
  for (size_t i = begin; i < end; ++i) {
    // An object's cost swings with the cache and the machine: the clock is
    // read every few objects so that a slow run stops at the deadline.
    if (clock && i > begin && (i - begin) % kDeadlineCheck == 0 && clock->now() >= deadline) {
      end = i;
      break;
    }
    if (Status ok = fill(i); !ok) return ok;
  }
  return {};
}

Result<bool> TreeBuilder::step(size_t budget, Clock* clock, double deadline) {
  const size_t total = data_->objects.size();
  size_t used = 0;
  // At least one step a call, so that a tight deadline still gets somewhere.
  auto more = [&] { return (budget == 0 || used < budget) && (!clock || used == 0 || clock->now() < deadline); };
  while (made_.size() < total && more()) {
    if (Status ok = create(made_.size()); !ok) return fail(ok.error());
    ++used;
  }
  double perObject = 0;  // seconds an object took in the last run
  while (made_.size() == total && filled_ < total && more()) {
    size_t run = std::min(kFillRun, total - filled_);
    if (budget != 0) run = std::min(run, budget - used);
    double runStart = 0;
    if (clock) {
      // Runs fit what is left before the deadline at the cost measured so far.
      runStart = clock->now();
      run = runThatFits(runStart, deadline, perObject, kFirstFillRun, run);
    }
    size_t end = filled_ + run;
    if (Status ok = fillRun(filled_, end, clock, deadline); !ok) return fail(ok.error());
    run = end - filled_;
    filled_ = end;
    used += run;
    if (clock) perObject = (clock->now() - runStart) / double(run);
  }
  return filled_ == total;
}

void TreeBuilder::rollback() {
  for (size_t i = 0; i < made_.size(); ++i) {
    if (data_->objects[i].parent >= 0) continue;
    if (GameObject* go = made_[i].get()) world_.destroyImmediate(*go);
  }
  made_.clear();
  filled_ = 0;
}

void TreeBuilder::releaseRoots() { releaseSomeRoots({}); }

size_t TreeBuilder::releaseSomeRoots(const WorkBudget& budget) {
  if (!staging_) return 0;
  size_t done = 0;
  for (; released_ < made_.size() && !budget.spent(done); ++released_) {
    const SceneObjectData& o = data_->objects[released_];
    if (o.parent >= 0 || !o.active) continue;
    ++done;
    if (GameObject* go = made_[released_].get()) go->setActive(true);
  }
  // Roots that stay inactive count nothing; the last real one may come early.
  while (released_ < made_.size() && (data_->objects[released_].parent >= 0 || !data_->objects[released_].active)) {
    ++released_;
  }
  if (released_ == made_.size()) staging_ = nullptr;
  return done;
}

std::vector<GameObject*> TreeBuilder::roots() const {
  std::vector<GameObject*> out;
  for (size_t i = 0; i < made_.size(); ++i) {
    if (data_->objects[i].parent >= 0) continue;
    if (GameObject* go = made_[i].get()) out.push_back(go);
  }
  return out;
}

}  // namespace engine
