#include "platform/scene/scene_manager.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

#include "platform/core/blocking_wait.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/resources/json_file.h"
#include "platform/resources/resources.h"
#include "platform/scene/scene_data.h"
#include "platform/scene/tree_builder.h"

namespace engine {
namespace {

constexpr const char* kBuildListFile = "scenes/build.json";

std::string sceneDisplayName(std::string_view name) { return "scenes/" + std::string(name) + ".json"; }

Status checkSceneName(std::string_view name) {
  auto bad = [&](const std::string& why) {
    return fail("Scene name \"" + std::string(name) + "\" is not allowed: " + why);
  };
  if (name.empty()) return bad("it is empty");
  if (name.size() > 128) return bad("longer than 128 characters");
  if (name.front() == '.') return bad("it starts with '.'");
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' ||
              c == '-' || c == '.';
    if (!ok) return bad("scene names are plain file names of letters, digits, spaces and _-.");
  }
  return {};
}

Result<std::shared_ptr<SceneData>> readChecked(const std::filesystem::path& file, const std::string& display) {
  try {
    return readSceneFile(file, display, SceneFileKind::scene);
  } catch (const std::exception& e) {
    return fail(display + ": cannot be read (" + e.what() + ")");
  }
}

// One read-and-check of a scene file on the worker.
struct ParseJob {
  std::filesystem::path file;
  std::string display;
  std::atomic<bool> done{false};
  std::optional<Result<std::shared_ptr<SceneData>>> result;  // set before `done`
};

}  // namespace

Scene* SceneLoadOperation::scene() const {
  if (!world_ || !sceneId_) return nullptr;
  for (Scene* s : world_->loadedScenes()) {
    if (s->id == sceneId_ && s->isLoaded) return s;
  }
  return nullptr;
}

// Reads and checks scene files off the main thread, one at a time, in order;
// a second thread frees what loads leave behind (a large parsed file takes
// longer to free than a frame has, and the next district's read must not wait
// for it).
class SceneManager::Worker {
 public:
  Worker() : reader_([this] { read(); }), freer_([this] { free(); }) {}
  ~Worker() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    wake_.notify_all();
    reader_.join();
    freer_.join();
  }
  void post(std::shared_ptr<ParseJob> job) {
    {
      std::lock_guard lock(m_);
      queue_.push_back(std::move(job));
    }
    wake_.notify_all();
  }
  // Only plain data: nothing whose destructor needs the main thread.
  void discard(std::shared_ptr<const void> garbage) {
    {
      std::lock_guard lock(m_);
      garbage_.push_back(std::move(garbage));
    }
    wake_.notify_all();
  }
  void waitIdle() {
    std::unique_lock lock(m_);
    waitServingWorkers(idle_, lock, [&] { return queue_.empty() && garbage_.empty() && busy_ == 0; });
  }
  void waitRead(const ParseJob& job) {
    std::unique_lock lock(m_);
    waitServingWorkers(idle_, lock, [&] { return job.done.load(std::memory_order_acquire); });
  }

 private:
  void read() {
    for (;;) {
      std::shared_ptr<ParseJob> job;
      {
        std::unique_lock lock(m_);
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        job = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
      }
      job->result.emplace(readChecked(job->file, job->display));
      job->done.store(true, std::memory_order_release);
      finished();
    }
  }
  void free() {
    for (;;) {
      std::vector<std::shared_ptr<const void>> garbage;
      {
        std::unique_lock lock(m_);
        wake_.wait(lock, [&] { return stop_ || !garbage_.empty(); });
        if (stop_) return;
        garbage.swap(garbage_);
        ++busy_;
      }
      garbage.clear();
      finished();
    }
  }
  void finished() {
    {
      std::lock_guard lock(m_);
      --busy_;
    }
    idle_.notify_all();
  }

  std::mutex m_;
  std::condition_variable wake_, idle_;
  std::deque<std::shared_ptr<ParseJob>> queue_;
  std::vector<std::shared_ptr<const void>> garbage_;
  int busy_ = 0;
  bool stop_ = false;
  std::thread reader_, freer_;  // last: they start once the rest exists
};

struct SceneManager::Load {
  std::shared_ptr<SceneLoadOperation> op;
  std::string name;
  LoadSceneMode mode = LoadSceneMode::additive;
  uint64_t order = 0;
  std::shared_ptr<ParseJob> job;    // while reading
  std::shared_ptr<SceneData> data;  // checked, assets loaded
  uint32_t sceneId = 0;             // while staging
  std::unique_ptr<TreeBuilder> builder;
  size_t idsRecorded = 0;           // objects made whose file id is in ids_
  bool waking = false;              // every object made: its roots are being let go
  bool busy = false;                // inside a wake step, whose callbacks may unload it
  bool finished = false;
};

struct SceneManager::Request {
  enum class Kind { loadSingle, unload };
  Kind kind;
  std::string name;
  std::shared_ptr<SceneLoadOperation> op;
};

SceneManager::SceneManager(World& world) : world_(world) {}

SceneManager::~SceneManager() { worker_.reset(); }

SceneManager& SceneManager::of(World& world) {
  if (SceneManager* m = world.module<SceneManager>()) return *m;
  return world.addModule<SceneManager>(world);
}

// ---- build list ----

const std::vector<std::string>& SceneManager::buildList() {
  if (buildListRead_) return buildList_;
  buildListRead_ = true;
  Result<std::filesystem::path> file = Resources::resolveFile(kBuildListFile);
  std::error_code ec;
  if (!file.ok() || !std::filesystem::exists(file.value(), ec)) return buildList_;  // no list: loads by name only
  Result<JsonFile> doc = readJsonFile(file.value(), kBuildListFile);
  if (!doc.ok()) {
    log(doc.error());
    return buildList_;
  }
  const nlohmann::json& v = doc->value;
  auto bad = [&](std::string_view pointer, const std::string& why) {
    log(fileAndLine(kBuildListFile, lineOfPointer(doc->text, pointer)) + ": " + why);
  };
  if (!v.is_object() || !v.contains("scenes") || !v["scenes"].is_array() || v.size() != 1) {
    bad("", "expected {\"scenes\": [names in build order]}");
    return buildList_;
  }
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  const nlohmann::json& list = v["scenes"];
  for (size_t i = 0; i < list.size(); ++i) {
    std::string at = "/scenes/" + std::to_string(i);
    if (!list[i].is_string()) {
      bad(at, "a scene name must be a string");
      return buildList_;
    }
    std::string name = list[i].get<std::string>();
    if (Status ok = checkSceneName(name); !ok) {
      bad(at, ok.error());
      return buildList_;
    }
    if (!seen.insert(name).second) {
      bad(at, "scene \"" + name + "\" is listed twice");
      return buildList_;
    }
    names.push_back(std::move(name));
  }
  buildList_ = std::move(names);
  return buildList_;
}

int SceneManager::buildIndexOf(std::string_view name) {
  const auto& list = buildList();
  auto it = std::find(list.begin(), list.end(), name);
  return it == list.end() ? -1 : int(it - list.begin());
}

Result<std::string> SceneManager::nameAt(int buildIndex) {
  const auto& list = buildList();
  if (buildIndex < 0 || size_t(buildIndex) >= list.size()) {
    return fail("Build index " + std::to_string(buildIndex) + " is not in the build list (" + kBuildListFile +
                " lists " + std::to_string(list.size()) + " scenes)");
  }
  return list[size_t(buildIndex)];
}

Result<std::filesystem::path> SceneManager::sceneFile(std::string_view name) const {
  if (Status ok = checkSceneName(name); !ok) return fail(ok.error());
  Result<std::filesystem::path> file = Resources::resolveFile(sceneDisplayName(name));
  if (!file.ok()) return fail(file.error());
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file.value(), ec)) {
    return fail("Scene \"" + std::string(name) + "\" not found (no " + sceneDisplayName(name) + " in the content folder)");
  }
  return file;
}

// ---- operations ----

std::shared_ptr<SceneLoadOperation> SceneManager::newOperation(std::string name) {
  auto op = std::make_shared<SceneLoadOperation>();
  op->world_ = &world_;
  op->sceneName_ = std::move(name);
  return op;
}

void SceneManager::failOperation(SceneLoadOperation& op, std::string error) {
  log(error);
  op.failed_ = true;
  op.error_ = std::move(error);
  op.complete();
}

void SceneManager::finishOperation(SceneLoadOperation& op, Scene* scene) {
  op.sceneId_ = scene ? scene->id : 0;
  op.complete();
}

// ---- loading now ----

Result<Scene*> SceneManager::loadNow(std::string name, LoadSceneMode mode) {
  Result<std::filesystem::path> file = sceneFile(name);
  if (!file.ok()) return fail(file.error());
  Result<std::shared_ptr<SceneData>> data = readChecked(file.value(), sceneDisplayName(name));
  if (!data.ok()) return fail(data.error());
  if (Status ok = resolveSceneAssets(*data.value()); !ok) return fail(ok.error());
  return instantiateScene(std::move(data).value(), std::move(name), mode);
}

Result<Scene*> SceneManager::loadSceneNow(std::string_view name, LoadSceneMode mode) {
  assert(!(mode == LoadSceneMode::single && world_.inFrame()) &&
         "a single-mode load destroys the caller's scene: use loadScene(), which runs at the frame's end");
  Result<Scene*> r = loadNow(std::string(name), mode);
  if (!r.ok()) log(r.error());
  return r;
}

Result<Scene*> SceneManager::loadSceneNow(int buildIndex, LoadSceneMode mode) {
  Result<std::string> name = nameAt(buildIndex);
  if (!name.ok()) {
    log(name.error());
    return fail(name.error());
  }
  return loadSceneNow(name.value(), mode);
}

Result<Scene*> SceneManager::instantiateScene(std::shared_ptr<SceneData> data, std::string name, LoadSceneMode mode) {
  Load load;
  load.name = std::move(name);
  load.mode = mode;
  load.data = std::move(data);
  beginStaging(load);
  Result<bool> built = advance(load, 0, nullptr, 0);
  if (!built.ok()) {
    dropStaging(load);
    return fail(built.error());
  }
  return activate(load);
}

// ---- staging ----

void SceneManager::beginStaging(Load& load) {
  Scene& scene = world_.createScene(load.name, buildIndexOf(load.name), load.data->file);
  scene.isLoaded = false;
  load.sceneId = scene.id;
  const bool onlyUser = load.data.use_count() == 1;  // not kept by instantiateScene's caller
  load.builder = std::make_unique<TreeBuilder>(world_, load.data, scene);
  if (onlyUser) load.builder->takeValues();
  load.idsRecorded = 0;
  ids_[scene.id].made.reserve(load.data->objects.size());
}

Result<bool> SceneManager::advance(Load& load, size_t budget, Clock* clock, double deadline) {
  if (!findScene(load.sceneId)) return fail("Scene \"" + load.name + "\" was unloaded before it finished loading");
  Result<bool> built = load.builder->step(budget, clock, deadline);
  // Ids as the objects come, so that joining the world does not copy them all at once.
  auto& ids = ids_[load.sceneId].made;
  const auto& made = load.builder->objects();
  for (; load.idsRecorded < made.size(); ++load.idsRecorded) {
    ids.emplace_back(made[load.idsRecorded], load.data->objects[load.idsRecorded].id);
  }
  return built;
}

Status SceneManager::beginWaking(Load& load) {
  Scene* scene = findScene(load.sceneId);
  if (!scene) return fail("Scene \"" + load.name + "\" was unloaded before it finished loading");
  load.waking = true;
  if (load.mode != LoadSceneMode::single) return {};
  unloadAllExcept(scene->id);
  scene = findScene(load.sceneId);  // an unload callback may have taken it too
  if (!scene) return fail("Scene \"" + load.name + "\" was unloaded before it finished loading");
  // Objects its Awake calls make without a parent belong to it.
  world_.setActiveScene(*scene);
  return {};
}

bool SceneManager::wake(Load& load, const WorkBudget& budget, size_t& done) {
  // A callback may unload the scene: its load is then failed, and retired here.
  load.busy = true;
  done += load.builder->releaseSomeRoots(budget);
  load.busy = false;
  if (load.finished) {
    retire(load);
    return false;
  }
  return load.builder->rootsReleased();
}

Result<Scene*> SceneManager::join(Load& load) {
  Scene* scene = findScene(load.sceneId);
  if (!scene) return fail("Scene \"" + load.name + "\" was unloaded before it finished loading");
  const uint32_t id = scene->id;
  world_.markLoaded(*scene);
  if (load.mode == LoadSceneMode::single) world_.time().sceneLoadedAt = world_.time().time;
  retire(load);
  sceneLoaded(*scene);
  scene = findScene(id);
  if (!scene) return fail("Scene \"" + load.name + "\" was unloaded while it started");
  return scene;
}

Result<Scene*> SceneManager::activate(Load& load) {
  if (Status ok = beginWaking(load); !ok) return fail(ok.error());
  {
    // All at once: nothing of the scene runs until every root is let go.
    World::ActivationBatch batch(world_);
    load.builder->releaseRoots();
  }
  while (world_.pendingIntegration() > 0) world_.integrate({});
  return join(load);
}

void SceneManager::dropStaging(Load& load) {
  load.builder.reset();
  if (Scene* s = findScene(load.sceneId)) world_.unloadSceneNow(*s);
  ids_.erase(load.sceneId);
  load.sceneId = 0;
  retire(load);
}

void SceneManager::retire(Load& load) {
  load.builder.reset();
  if (!load.data) return;
  if (load.data.use_count() > 1) {  // someone else keeps it (instantiateScene's caller)
    load.data.reset();
    return;
  }
  // Assets are shared with the world and may need the main thread to go.
  load.data->assets.clear();
  if (!worker_) worker_ = std::make_unique<Worker>();
  worker_->discard(std::move(load.data));
}

Scene* SceneManager::findScene(uint32_t id) const {
  if (!id) return nullptr;
  for (Scene* s : world_.loadedScenes()) {
    if (s->id == id) return s;
  }
  return nullptr;
}

std::vector<Scene*> SceneManager::loadedScenes() const {
  std::vector<Scene*> out;
  for (Scene* s : world_.loadedScenes()) {
    if (s->isLoaded) out.push_back(s);
  }
  return out;
}

std::string SceneManager::objectId(const GameObject& object) const {
  Handle<GameObject> h(const_cast<GameObject*>(&object));
  if (Scene* s = object.scene()) {
    if (auto it = ids_.find(s->id); it != ids_.end()) {
      if (const std::string* id = it->second.find(h)) return *id;
    }
  }
  for (const auto& [scene, ids] : ids_) {  // moved to another scene since
    if (const std::string* id = ids.find(h)) return *id;
  }
  return {};
}

const std::string* SceneManager::FileIds::find(Handle<GameObject> object) const {
  if (index.size() != made.size()) {
    index.clear();
    index.reserve(made.size());
    for (size_t i = 0; i < made.size(); ++i) index.emplace(made[i].first, i);
  }
  auto it = index.find(object);
  return it == index.end() ? nullptr : &made[it->second].second;
}

// ---- unloading ----

void SceneManager::unloadScene(Scene& scene) {
  const uint32_t id = scene.id;
  if (scene.isLoaded) sceneUnloading(scene);
  for (auto& load : loads_) {
    if (load->sceneId != id || load->finished) continue;
    if (!load->busy) retire(*load);  // else the wake step that called us retires it
    load->finished = true;
    failOperation(*load->op, "Scene \"" + load->name + "\" was unloaded before it finished loading");
  }
  ids_.erase(id);
  if (Scene* s = findScene(id)) world_.unloadSceneNow(*s);
}

void SceneManager::unloadAllExcept(uint32_t keep) {
  for (Scene* s : world_.loadedScenes()) {
    if (s->id == keep || !s->isLoaded) continue;
    if (Scene* again = findScene(s->id)) unloadScene(*again);  // a callback may have unloaded it already
  }
}

Status SceneManager::unloadByName(std::string_view name) {
  for (Scene* s : world_.loadedScenes()) {
    if (s->name == name) {
      unloadScene(*s);
      return {};
    }
  }
  return fail("Scene \"" + std::string(name) + "\" is not loaded");
}

Status SceneManager::unloadSceneNow(std::string_view name) {
  Status ok = unloadByName(name);
  if (!ok) log(ok.error());
  return ok;
}

// ---- deferred and background ----

std::shared_ptr<SceneLoadOperation> SceneManager::loadScene(int buildIndex) {
  Result<std::string> name = nameAt(buildIndex);
  auto op = newOperation(name.ok() ? name.value() : std::string());
  if (!name.ok()) {
    failOperation(*op, name.error());
    return op;
  }
  requests_.push_back({Request::Kind::loadSingle, name.value(), op});
  return op;
}

std::shared_ptr<SceneLoadOperation> SceneManager::unloadSceneAsync(std::string_view name) {
  auto op = newOperation(std::string(name));
  requests_.push_back({Request::Kind::unload, std::string(name), op});
  return op;
}

std::shared_ptr<SceneLoadOperation> SceneManager::loadSceneAsync(std::string_view name, LoadSceneMode mode,
                                                                 bool allowSceneActivation) {
  auto op = newOperation(std::string(name));
  op->allowSceneActivation = allowSceneActivation;
  Result<std::filesystem::path> file = sceneFile(name);
  if (!file.ok()) {
    failOperation(*op, file.error());
    return op;
  }
  auto load = std::make_unique<Load>();
  load->op = op;
  load->name = std::string(name);
  load->mode = mode;
  load->order = nextOrder_++;
  load->job = std::make_shared<ParseJob>();
  load->job->file = std::move(file).value();
  load->job->display = sceneDisplayName(name);
  if (!worker_) worker_ = std::make_unique<Worker>();
  worker_->post(load->job);
  loads_.push_back(std::move(load));
  return op;
}

void SceneManager::finishBackgroundWork() {
  if (worker_) worker_->waitIdle();
}

void SceneManager::setBackgroundLoadingPriority(LoadingPriority priority) {
  priority_ = priority;
  switch (priority) {
    case LoadingPriority::low: budgetSeconds_ = 0.0005; break;
    case LoadingPriority::belowNormal: budgetSeconds_ = 0.001; break;
    case LoadingPriority::normal: budgetSeconds_ = 0.002; break;
    case LoadingPriority::high: budgetSeconds_ = 0; break;
  }
}

void SceneManager::sceneChanges(World&) {
  // Deferred requests, in the order they were made.
  auto requests = std::move(requests_);
  requests_.clear();
  for (Request& r : requests) {
    if (r.kind == Request::Kind::loadSingle) {
      Result<Scene*> loaded = loadNow(r.name, LoadSceneMode::single);
      if (loaded.ok()) {
        finishOperation(*r.op, loaded.value());
      } else {
        failOperation(*r.op, loaded.error());
      }
    } else if (Status ok = unloadByName(r.name); ok) {
      finishOperation(*r.op, nullptr);
    } else {
      failOperation(*r.op, ok.error());
    }
  }

  // Background loads: higher operation priority first, then in start order.
  // Each goes through making its objects, waking them a root at a time, the
  // facilities' integration work, and joining the world, all within one
  // main-thread budget per frame shared by every load.
  Clock& clock = world_.clock();
  const bool manualClock = dynamic_cast<ManualClock*>(&clock) != nullptr;
  const double start = clock.now();
  const bool timed = budgetSeconds_ > 0;
  // Steps stop at the deadline, and then what they made is still booked (file
  // ids, physics' open block) and the step that crossed the deadline ends: a
  // tenth of the budget is kept for that, so that a frame stays inside it.
  const double deadline = start + budgetSeconds_ * 0.9;
  // Joining runs the scene's sceneLoaded listeners (a navmesh, say): it waits
  // for a frame that has not spent half of its budget yet.
  const double lastJoin = start + budgetSeconds_ / 2;
  const bool capped = objectsPerFrame_ != 0;
  size_t done = 0;  // steps this frame, over every load
  // What is left of the frame's budget; at least one step a frame gets done.
  auto budget = [&] {
    WorkBudget b;
    if (timed) {
      b.clock = &clock;
      b.deadline = deadline;
    }
    if (capped) b.items = objectsPerFrame_ - std::min(done, objectsPerFrame_);
    return b;
  };
  auto spent = [&] { return done > 0 && ((capped && done >= objectsPerFrame_) || (timed && clock.now() >= deadline)); };
  // Work already handed to the facilities goes first: it holds a scene back from joining.
  if (world_.pendingIntegration() > 0) done += world_.integrate(budget());

  std::vector<Load*> order;
  for (auto& l : loads_) order.push_back(l.get());
  std::stable_sort(order.begin(), order.end(), [](const Load* a, const Load* b) { return a->op->priority > b->op->priority; });
  for (Load* load : order) {
    if (load->finished) continue;
    if (load->job) {
      if (!load->job->done.load(std::memory_order_acquire)) {
        // A manual clock replays frame for frame: the file is in by the first
        // scene change after the request, however busy the machine is.
        if (!manualClock) continue;
        worker_->waitRead(*load->job);
      }
      Result<std::shared_ptr<SceneData>> parsed = std::move(*load->job->result);
      load->job.reset();
      if (!parsed.ok()) {
        load->finished = true;
        failOperation(*load->op, parsed.error());
        continue;
      }
      if (Status ok = resolveSceneAssets(*parsed.value()); !ok) {
        load->finished = true;
        failOperation(*load->op, ok.error());
        continue;
      }
      load->data = std::move(parsed).value();
      load->op->setProgress(0.9f);
    }
    if (!load->op->allowSceneActivation) continue;
    if (spent()) continue;
    if (!load->builder) beginStaging(*load);
    if (!load->waking) {
      const size_t stepsBefore = load->builder->stepsDone();
      WorkBudget b = budget();
      Result<bool> built = advance(*load, b.items, b.clock, b.deadline);
      done += load->builder ? load->builder->stepsDone() - stepsBefore : 0;
      if (!built.ok()) {
        load->finished = true;
        dropStaging(*load);
        failOperation(*load->op, built.error());
        continue;
      }
      if (!built.value() || spent()) continue;
      if (Status ok = beginWaking(*load); !ok) {
        load->finished = true;
        dropStaging(*load);
        failOperation(*load->op, ok.error());
        continue;
      }
    }
    if (!load->builder->rootsReleased()) {
      if (!wake(*load, budget(), done) || spent()) continue;
    }
    // Its scenery, handed to the facilities as it woke, goes in before it joins.
    if (world_.pendingIntegration() > 0) done += world_.integrate(budget());
    if (world_.pendingIntegration() > 0) continue;
    if (timed && done > 0 && clock.now() >= lastJoin) continue;  // first thing next frame
    load->finished = true;
    Result<Scene*> scene = join(*load);
    if (scene.ok()) {
      finishOperation(*load->op, scene.value());
    } else {
      failOperation(*load->op, scene.error());
    }
  }
  std::erase_if(loads_, [](const std::unique_ptr<Load>& l) { return l->finished; });
  lastIntegrationSeconds_ = clock.now() - start;
}

void SceneManager::shutdown(World&) {
  worker_.reset();
  loads_.clear();
  requests_.clear();
}

}  // namespace engine
