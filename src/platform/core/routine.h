#pragma once
// Routines: C++20 coroutines owned by a component and resumed by the frame loop.
//
//   Routine Countdown(int n) {
//     for (int i = n; i > 0; --i) co_await waitSeconds(1);
//     co_await waitEndOfFrame();
//   }
//   component.startRoutine(Countdown(3));
//
// A routine runs at once up to its first wait. Waits of one frame, seconds of game
// time and until-conditions resume in the update phase of a later frame; the
// end-of-frame wait resumes after rendering of the current frame. `co_await
// other()` runs another routine inside this one and continues when it ends. A
// routine stops (its frame is destroyed) when its owner is disabled or destroyed.
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/handle.h"

namespace engine {

class RoutineScheduler;
struct RoutineTask;

// The state of a long-running operation (scene loads, unloads) that routines wait for.
class AsyncOperation {
 public:
  bool isDone() const { return done_; }
  float progress() const { return progress_; }
  // With activation held back a load stops at 0.9 and never completes.
  bool allowSceneActivation = true;
  int priority = 0;

  void setProgress(float p) { progress_ = p; }
  void complete();
  void onCompleted(std::function<void()> callback);

 private:
  bool done_ = false;
  float progress_ = 0;
  std::vector<std::function<void()>> callbacks_;
};

class [[nodiscard]] Routine {
 public:
  struct promise_type {
    RoutineTask* task = nullptr;
    std::coroutine_handle<> continuation;
    std::exception_ptr error;

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept;
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = {}; }
  Routine& operator=(Routine&& o) noexcept;
  ~Routine();

  bool valid() const { return bool(h_); }
  bool done() const { return h_ && h_.done(); }

  // Awaiting a routine runs it as a child of the awaiting one.
  bool await_ready() const noexcept { return !h_ || h_.done(); }
  std::coroutine_handle<> await_suspend(Handle parent);
  void await_resume();

 private:
  friend class RoutineScheduler;
  explicit Routine(Handle h) : h_(h) {}
  Handle h_;
};

enum class RoutineState { running, waiting, finished, stopped };

// Returned by startRoutine; reads the routine's state and stops it.
struct RoutineId {
  uint64_t value = 0;
  explicit operator bool() const { return value != 0; }
  friend bool operator==(RoutineId, RoutineId) = default;
};

enum class WaitKind { none, nextFrame, endOfFrame, seconds, until };

struct RoutineTask {
  uint64_t id = 0;
  ObjectId owner;
  Routine root;
  std::coroutine_handle<> leaf;
  RoutineScheduler* scheduler = nullptr;
  WaitKind wait = WaitKind::none;
  uint64_t waitFrame = 0;
  bool waitedInEndPhase = false;
  double resumeAt = 0;
  std::function<bool()> until;
  bool resuming = false;
  bool stopRequested = false;
  RoutineState state = RoutineState::running;
};

struct WaitNextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};
struct WaitEndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};
struct WaitSeconds {
  double seconds;  // of game time
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};
struct WaitUntil {
  std::function<bool()> condition;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

inline WaitNextFrame waitNextFrame() { return {}; }
inline WaitEndOfFrame waitEndOfFrame() { return {}; }
inline WaitSeconds waitSeconds(double seconds) { return {seconds}; }
inline WaitUntil waitUntil(std::function<bool()> condition) { return {std::move(condition)}; }
WaitUntil waitFor(std::shared_ptr<AsyncOperation> operation);

class RoutineScheduler {
 public:
  RoutineScheduler() = default;
  ~RoutineScheduler();
  RoutineScheduler(const RoutineScheduler&) = delete;
  RoutineScheduler& operator=(const RoutineScheduler&) = delete;

  RoutineId start(ObjectId owner, Routine routine);
  void stop(RoutineId id);
  void stopAll(ObjectId owner);
  void stopEverything();
  RoutineState state(RoutineId id) const;  // unknown ids read as finished
  size_t activeCount() const;

  // Driven by the world.
  void setClock(uint64_t frame, double time) {
    frame_ = frame;
    time_ = time;
  }
  void runUpdatePhase();
  void runEndOfFramePhase();

  uint64_t frame() const { return frame_; }
  double time() const { return time_; }
  bool inEndPhase() const { return inEndPhase_; }

 private:
  void resume(RoutineTask& task);
  void finish(RoutineTask& task, RoutineState state);
  bool ownerGone(RoutineTask& task);
  void compact();
  RoutineTask* find(uint64_t id) const;

  std::vector<std::unique_ptr<RoutineTask>> tasks_;
  std::vector<std::pair<uint64_t, RoutineState>> recent_;  // ended tasks, for state()
  uint64_t next_ = 1;
  uint64_t frame_ = 0;
  double time_ = 0;
  bool inEndPhase_ = false;
  int depth_ = 0;
};

}  // namespace engine
