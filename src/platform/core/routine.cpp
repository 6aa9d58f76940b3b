/*
 * Runs coroutines as tasks in a scheduler that two phase calls per frame drive. A co_await on a
 * wait records its kind and frame in the task and suspends; the matching phase later checks that
 * record and resumes the task's leaf, the innermost coroutine. Awaiting a child moves the leaf
 * down, and the child's end moves it back up. Tasks that end are marked at once but leave the list
 * only when no pass or resume is on the stack.
 */
#include "platform/core/routine.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "platform/core/log.h"
#include "platform/core/object.h"

namespace engine {

void AsyncOperation::complete() {
  // Later calls do nothing, so callbacks run once. done_ is set before they run, so one registered
  // from inside a callback fires immediately instead of joining the list being walked.
  if (done_) return;
  done_ = true;
  progress_ = 1;
  auto callbacks = std::move(callbacks_);
  for (auto& cb : callbacks) cb();
}

void AsyncOperation::onCompleted(std::function<void()> callback) {
  if (done_) {
    callback();
    return;
  }
  callbacks_.push_back(std::move(callback));
}

std::coroutine_handle<> Routine::promise_type::FinalAwaiter::await_suspend(
    std::coroutine_handle<promise_type> h) noexcept {
  auto& p = h.promise();
  if (p.continuation) {
    // The parent becomes the leaf again before it continues, so its next wait resumes the parent
    // and not the ended child. A root has no continuation, and the no-op handle returns control to
    // resume().
    if (p.task) p.task->leaf = p.continuation;
    return p.continuation;
  }
  return std::noop_coroutine();
}

Routine& Routine::operator=(Routine&& o) noexcept {
  if (this != &o) {
    if (h_) h_.destroy();
    h_ = o.h_;
    o.h_ = {};
  }
  return *this;
}

Routine::~Routine() {
  if (h_) h_.destroy();
}

std::coroutine_handle<> Routine::await_suspend(Handle parent) {
  // The child has not run yet, because its initial suspend always holds. It gets the parent's task
  // first, since its own waits look the task up, and returning h_ then starts it.
  auto& child = h_.promise();
  child.task = parent.promise().task;
  child.continuation = parent;
  if (child.task) child.task->leaf = h_;
  return h_;
}

void Routine::await_resume() {
  // A child's exception resurfaces at the parent's co_await, where it can be caught; uncaught ones
  // climb to the root and are logged in resume().
  if (h_ && h_.promise().error) std::rethrow_exception(h_.promise().error);
}

namespace {
RoutineTask& taskOf(Routine::Handle h) {
  assert(h.promise().task && "awaiting a wait outside a started routine: start it with startRoutine()");
  return *h.promise().task;
}
void beginWait(RoutineTask& t, WaitKind kind) {
  t.wait = kind;
  t.waitFrame = t.scheduler->frame();
  t.waitedInEndPhase = t.scheduler->inEndPhase();
}
}  // namespace

void WaitNextFrame::await_suspend(Routine::Handle h) const { beginWait(taskOf(h), WaitKind::nextFrame); }
void WaitEndOfFrame::await_suspend(Routine::Handle h) const { beginWait(taskOf(h), WaitKind::endOfFrame); }
void WaitSeconds::await_suspend(Routine::Handle h) const {
  RoutineTask& t = taskOf(h);
  beginWait(t, WaitKind::seconds);
  // Waiting 0.5 at time 2.0 gives resumeAt 2.5.
  t.resumeAt = t.scheduler->time() + seconds;
}
void WaitUntil::await_suspend(Routine::Handle h) const {
  RoutineTask& t = taskOf(h);
  beginWait(t, WaitKind::until);
  t.until = condition;
}

WaitUntil waitFor(std::shared_ptr<AsyncOperation> operation) {
  // A null operation counts as done. The captured pointer keeps the operation alive during the
  // wait.
  return {[op = std::move(operation)] { return !op || op->isDone(); }};
}

RoutineScheduler::~RoutineScheduler() { stopEverything(); }

RoutineId RoutineScheduler::start(ObjectId owner, Routine routine) {
  assert(routine.valid() && "starting an empty Routine");
  auto task = std::make_unique<RoutineTask>();
  task->id = next_++;
  task->owner = owner;
  task->scheduler = this;
  task->root = std::move(routine);
  task->root.h_.promise().task = task.get();
  task->leaf = task->root.h_;
  // The task is heap-allocated, so this reference survives the list growing when the routine
  // starts others. It may already have ended when start() returns.
  RoutineTask& t = *task;
  tasks_.push_back(std::move(task));
  RoutineId id{t.id};
  resume(t);
  return id;
}

void RoutineScheduler::resume(RoutineTask& t) {
  // Cleared before resuming, because the coroutine records its next wait while it runs.
  t.wait = WaitKind::none;
  t.until = nullptr;
  t.state = RoutineState::running;
  t.resuming = true;
  // A non-zero depth holds off compact(), so t still exists after the coroutine returns, even if
  // it stopped itself.
  ++depth_;
  t.leaf.resume();
  --depth_;
  t.resuming = false;
  if (t.stopRequested) {
    finish(t, RoutineState::stopped);
  } else if (t.root.done()) {
    if (auto e = t.root.h_.promise().error) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        log(std::string("routine failed: ") + ex.what());
      } catch (...) {
        log("routine failed");
      }
    }
    finish(t, RoutineState::finished);
  } else {
    t.state = RoutineState::waiting;
  }
}

void RoutineScheduler::finish(RoutineTask& t, RoutineState state) {
  if (t.state == RoutineState::finished || t.state == RoutineState::stopped) return;
  if (t.resuming) {
    // Stopped from inside itself: its frame is still running, destroy it once it yields.
    t.stopRequested = true;
    return;
  }
  // Set before the frame is destroyed, so a destructor in it that calls stop() finds the task
  // already ended.
  t.state = state;
  t.until = nullptr;
  // Destroys the whole chain: children live in their parents' frames.
  Routine dead = std::move(t.root);
  recent_.emplace_back(t.id, state);
  // The 257th entry drops the oldest 128, leaving 129; older ids then read as finished.
  if (recent_.size() > 256) recent_.erase(recent_.begin(), recent_.begin() + 128);
}

void RoutineScheduler::stop(RoutineId id) {
  if (RoutineTask* t = find(id.value)) finish(*t, RoutineState::stopped);
  if (depth_ == 0) compact();
}

void RoutineScheduler::stopAll(ObjectId owner) {
  // Indexed with the size reread, since destroying a frame runs destructors that may add tasks.
  for (size_t i = 0; i < tasks_.size(); ++i) {
    if (tasks_[i]->owner == owner) finish(*tasks_[i], RoutineState::stopped);
  }
  if (depth_ == 0) compact();
}

void RoutineScheduler::stopEverything() {
  for (size_t i = 0; i < tasks_.size(); ++i) finish(*tasks_[i], RoutineState::stopped);
  if (depth_ == 0) compact();
}

RoutineTask* RoutineScheduler::find(uint64_t id) const {
  for (const auto& t : tasks_) {
    if (t->id == id) return t.get();
  }
  return nullptr;
}

RoutineState RoutineScheduler::state(RoutineId id) const {
  if (RoutineTask* t = find(id.value)) return t->state;
  for (const auto& [rid, s] : recent_) {
    if (rid == id.value) return s;
  }
  return RoutineState::finished;
}

size_t RoutineScheduler::activeCount() const {
  return size_t(std::count_if(tasks_.begin(), tasks_.end(), [](const auto& t) {
    return t->state == RoutineState::running || t->state == RoutineState::waiting;
  }));
}

void RoutineScheduler::compact() {
  std::erase_if(tasks_, [](const auto& t) {
    return !t->resuming && (t->state == RoutineState::finished || t->state == RoutineState::stopped);
  });
}

bool RoutineScheduler::ownerGone(RoutineTask& t) {
  // Owners stop their routines when they go; this catches any that slipped through
  // (a routine must never run on a freed component).
  if (!t.owner || detail::resolveSlot(t.owner)) return false;
  finish(t, RoutineState::stopped);
  return true;
}

void RoutineScheduler::runUpdatePhase() {
  // Routines started during this pass run their first part at once and wait for later frames.
  // The depth guard keeps the task list in place while conditions and routines run.
  ++depth_;
  size_t n = tasks_.size();
  for (size_t i = 0; i < n && i < tasks_.size(); ++i) {
    RoutineTask& t = *tasks_[i];
    // A wait begun in frame 5 is first considered in frame 6, even waitSeconds(0).
    if (t.state != RoutineState::waiting || t.waitFrame >= frame_) continue;
    if (ownerGone(t)) continue;
    bool ready = false;
    switch (t.wait) {
      case WaitKind::nextFrame: ready = true; break;
      // The tolerance absorbs rounding: with resumeAt 2.5, a time of 2.4999995 is ready.
      case WaitKind::seconds: ready = time_ + 1e-6 >= t.resumeAt; break;
      case WaitKind::until: {
        // A copy: the condition may stop its own routine, which drops the stored one.
        auto condition = t.until;
        ready = !condition || condition();
        break;
      }
      default: break;
    }
    // Checked again because the condition may have stopped this routine.
    if (ready && t.state == RoutineState::waiting) resume(t);
  }
  --depth_;
  compact();
}

void RoutineScheduler::runEndOfFramePhase() {
  inEndPhase_ = true;
  ++depth_;
  size_t n = tasks_.size();
  for (size_t i = 0; i < n && i < tasks_.size(); ++i) {
    RoutineTask& t = *tasks_[i];
    if (t.state != RoutineState::waiting || t.wait != WaitKind::endOfFrame) continue;
    // A wait begun before this phase in frame 5 resumes in frame 5; one begun during it resumes in
    // frame 6, so a loop on waitEndOfFrame() runs once per frame.
    if (t.waitedInEndPhase ? t.waitFrame >= frame_ : t.waitFrame > frame_) continue;
    if (ownerGone(t)) continue;
    resume(t);
  }
  --depth_;
  inEndPhase_ = false;
  compact();
}

}  // namespace engine
