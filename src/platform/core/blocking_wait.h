#pragma once
// A condition-variable wait for the main thread that waits on worker threads.
// In a browser the workers' file calls are served by the main thread itself:
// while it waits it keeps serving them, or the two would wait on each other.
// Elsewhere this is a plain wait.
#include <chrono>
#include <condition_variable>
#include <mutex>
#ifdef __EMSCRIPTEN__
#include <emscripten/threading.h>
#endif

namespace engine {

template <class Ready>
void waitServingWorkers(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Ready ready) {
#ifdef __EMSCRIPTEN__
  while (!cv.wait_for(lock, std::chrono::milliseconds(1), ready)) {
    lock.unlock();
    emscripten_main_thread_process_queued_calls();
    lock.lock();
  }
#else
  cv.wait(lock, ready);
#endif
}

}  // namespace engine
