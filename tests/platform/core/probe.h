#pragma once
// Shared fixtures for the core tests: a component that writes every callback it
// gets into a journal ("A:awake", "A:update", ...) and can run a hook in any of
// them, and a world module that stamps the phase of the frame.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/world.h"

namespace engine::testing {

struct Journal {
  std::vector<std::string> lines;
  void add(std::string line) { lines.push_back(std::move(line)); }
  // Lines since the last take, so each frame can be compared on its own.
  std::vector<std::string> take() { return std::exchange(lines, {}); }
};

enum class Event { awake, onEnable, start, fixedUpdate, update, lateUpdate, onDisable, onDestroy };

class Probe : public Component {
 public:
  Probe(Journal& journal, std::string label) : journal_(&journal), label_(std::move(label)) {}

  // Runs after the event is written down; the hook may change the world.
  void on(Event e, std::function<void(Probe&)> hook) { hooks_[int(e)] = std::move(hook); }
  const std::string& label() const { return label_; }
  bool recordPerFrame = true;  // false: only lifecycle edges are written

 protected:
  void awake() override { note(Event::awake, "awake"); }
  void onEnable() override { note(Event::onEnable, "onEnable"); }
  void start() override { note(Event::start, "start"); }
  void fixedUpdate() override { note(Event::fixedUpdate, "fixedUpdate", true); }
  void update() override { note(Event::update, "update", true); }
  void lateUpdate() override { note(Event::lateUpdate, "lateUpdate", true); }
  void onDisable() override { note(Event::onDisable, "onDisable"); }
  void onDestroy() override { note(Event::onDestroy, "onDestroy"); }

 private:
  void note(Event e, const char* what, bool perFrame = false) {
    if (!perFrame || recordPerFrame) journal_->add(label_ + ":" + what);
    if (auto& h = hooks_[int(e)]) {
      auto hook = h;  // the hook may replace itself
      hook(*this);
    }
  }
  Journal* journal_;
  std::string label_;
  std::function<void(Probe&)> hooks_[8];
};

// Writes the phase boundaries the world gives modules, so tests can see where
// in the frame something happened.
class PhaseModule final : public WorldModule {
 public:
  explicit PhaseModule(Journal& j) : journal_(&j) {}
  void input(World&) override { mark("input"); }
  void fixedStep(World&, float dt) override {
    lastFixedDt = dt;
    mark("fixedStep");
  }
  void animate(World&, float dt) override {
    lastAnimateDt = dt;
    mark("animate");
  }
  void render(World&) override { mark("render"); }
  void sceneChanges(World&) override { mark("sceneChanges"); }
  void shutdown(World&) override { mark("shutdown"); }

  bool writeToJournal = true;
  std::string phase = "outside";  // the last boundary passed
  float lastFixedDt = 0, lastAnimateDt = 0;

 private:
  void mark(const char* p) {
    phase = p;
    if (writeToJournal) journal_->add(std::string("module:") + p);
  }
  Journal* journal_;
};

}  // namespace engine::testing
