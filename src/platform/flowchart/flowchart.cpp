/*
 * Runs flowchart data as coroutines: executeBlock starts one routine for a block, and run walks
 * its commands with a stack of its own, suspending at lines, menus and waits. The two boxes are
 * shared by all executions of a flowchart. Whichever execution showed something last owns the box,
 * and one that finds its box taken over while waiting ends itself. Integer variables are copied
 * from the data on first use and changed by commands. Messages start the blocks listening to them,
 * and a Guard in each routine's frame releases the boxes when the routine ends.
 */
#include "platform/flowchart/flowchart.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/resources/json_file.h"
#include "platform/core/reflect_registry.h"

namespace engine {
namespace {

// A block that jumps in a circle without ever waiting would hang the frame.
constexpr int kMaxCommandsWithoutWait = 10000;
// runBlock inside runBlock: deeper than this is a runaway recursion.
constexpr size_t kMaxBlockDepth = 64;

// The flowchart whose boxes are the active ones (weak: a destroyed one reads as none).
Handle<Flowchart>& activeFlowchart() {
  // One handle for the whole process, set by showLine and showMenu. Closing a box does not clear
  // it, so a caller still has to ask the box whether it is active.
  static Handle<Flowchart> h;
  return h;
}

// By path ("World/Bridge") first, then any active object of that name.
GameObject* findObject(World& world, const std::string& path) {
  if (GameObject* o = world.find(path)) return o;
  // The whole text is compared with the object's own name, so "World/Bridge" does not fall back to
  // an object called "Bridge". Among active objects of the same name the first in the world's
  // order wins.
  for (GameObject* o : world.objects()) {
    if (o->activeInHierarchy() && o->name == path) return o;
  }
  return nullptr;
}

// The first match wins. Null is a normal result: showLine still shows the line, with the speaker
// taken from the data alone.
Character* findCharacter(World& world, const std::string& nameText) {
  for (Character* c : world.findObjectsOfType<Character>()) {
    if (c->nameText == nameText) return c;
  }
  return nullptr;
}

// The line was stored in the command when the data was read, so a message logged at run time can
// still point into the source text.
std::string where(const FlowchartAsset& data, const FlowCommand& c, const FlowBlock& block) {
  return fileAndLine(data.file, c.line) + ": block \"" + block.name + "\": ";
}

}  // namespace

void Character::describe(Describe<Character>& d) { d.field("nameText", &Character::nameText).field("nameColor", &Character::nameColor); }

// ---- the boxes ----

SayDialog* SayDialog::activeSayDialog() {
  // Null until some flowchart has shown a line or a menu, and again once that flowchart is
  // destroyed.
  Flowchart* f = activeFlowchart().get();
  return f ? &f->sayDialog() : nullptr;
}

void SayDialog::continueClicked() {
  // The box stays up until the routine moves on, so that a following line or
  // menu takes its place in the same frame and nothing sees a gap.
  if (active_) continued_ = ticket_;
}

MenuDialog* MenuDialog::activeMenuDialog() {
  Flowchart* f = activeFlowchart().get();
  return f ? &f->menuDialog() : nullptr;
}

bool MenuDialog::choose(size_t index) {
  // The first choice stands until the next menu resets chosen_. The choice is only recorded here;
  // the routine waiting in run sees it and makes the jump.
  if (!active_ || chosen_ >= 0 || index >= options_.size()) return false;
  chosen_ = int(index);
  return true;
}

// The menu keeps no speaker of its own. run closes the say box without clearing its speaker
// fields, so they still hold the last line's speaker while a menu is up.
Character* MenuDialog::speakingCharacter() const { return owner_->sayDialog().speakingCharacter(); }

// ---- executions ----

struct Flowchart::Execution {
  // Compared with execution_ in the boxes to tell who owns them. Numbers start at 1 and are not
  // reused.
  uint64_t id = 0;
  std::vector<std::string> blocks;  // the running block and those that ran it (runBlock)
  // Cleared by Guard. The finished entry stays in executions_ until the next block starts, so
  // every search has to test this flag.
  bool running = true;
};

// Lives in the routine's frame: however the routine ends (finished, stopped,
// its flowchart disabled), the boxes it showed go away with it.
struct Flowchart::Guard {
  Handle<Flowchart> flowchart;
  std::shared_ptr<Execution> ex;
  // The execution is shared, so it can be marked finished even when the flowchart is gone. The
  // boxes are part of the flowchart and are touched only if the handle still finds it.
  ~Guard() {
    ex->running = false;
    if (Flowchart* f = flowchart.get()) f->release(ex->id);
  }
};

Flowchart::Flowchart() : say_(*this), menu_(*this) {}
Flowchart::~Flowchart() = default;

void Flowchart::Variable::describe(Describe<Variable>& d) {
  d.field("name", &Variable::name).field("value", &Variable::value);
}

// Returns copies: changing an entry does not change the running variable.
std::vector<Flowchart::Variable> Flowchart::variables() {
  data();  // the variables start from the data, read on first use
  std::vector<Variable> out;
  for (const auto& [name, value] : variables_) out.push_back({name, value});
  return out;
}

void Flowchart::describe(Describe<Flowchart>& d) {
  d.field("flowchart", &Flowchart::flowchart)
      .field("json", &Flowchart::json)
      .reading("variables", &Flowchart::variables)
      .op("ExecuteBlock", &Flowchart::executeBlock)
      .op("SendFlowchartMessage", &Flowchart::sendFlowchartMessage)
      .op("StopAllBlocks", &Flowchart::stopAllBlocks);
}

// Looks at data_ without loading it. Until there is data, the object's path stands in for the file
// name.
std::string Flowchart::displayName() {
  if (data_) return data_->file;
  return "flowchart on " + gameObject().path();
}

// A loaded asset wins over inline text; a path without an asset only decides which message is
// logged. After the first call, changes to the flowchart or json fields have no effect, and
// setData is the way to replace the data.
void Flowchart::load() {
  if (loaded_) return;
  // Set before anything can fail, so unusable data is parsed and reported once and not again on
  // each read of a variable.
  loaded_ = true;
  if (flowchart.asset) {
    data_ = flowchart.asset;
  } else if (!json.empty()) {
    auto parsed = parseFlowchart(json, gameObject().path() + " (inline flowchart)");
    if (parsed.ok()) {
      data_ = std::move(parsed).value();
    } else {
      log(parsed.error());
    }
  } else if (!flowchart.path.empty()) {
    log("flowchart on " + gameObject().path() + ": \"" + flowchart.path + "\" did not load");
  } else {
    log("flowchart on " + gameObject().path() + " has no flowchart");
  }
  variables_.clear();
  if (data_) {
    // The asset is const and may be shared, so set and add work on this copy.
    for (const auto& v : data_->variables) variables_[v.name] = v.initial;
  }
}

const FlowchartAsset* Flowchart::data() {
  load();
  return data_.get();
}

// Routines of the old data stop first. Setting loaded_ keeps a later load from putting the asset
// field back over this data, and clearing reported_ lets unknown names be reported afresh. Null
// data leaves no blocks and no variables.
void Flowchart::setData(std::shared_ptr<const FlowchartAsset> data) {
  stopAllBlocks();
  loaded_ = true;
  data_ = std::move(data);
  reported_.clear();
  variables_.clear();
  if (data_) {
    for (const auto& v : data_->variables) variables_[v.name] = v.initial;
  }
}

void Flowchart::noteUnknown(std::string_view name, std::string_view what) {
  // emplace fails for a name seen before. Reads and writes share the set, so a name that was read
  // first logs nothing more when it is written.
  if (!reported_.emplace(name).second) return;
  log(displayName() + ": no integer variable \"" + std::string(name) + "\" (" + std::string(what) + ")");
}

bool Flowchart::hasIntegerVariable(std::string_view name) {
  load();
  return variables_.find(name) != variables_.end();
}

int Flowchart::getIntegerVariable(std::string_view name) {
  load();
  auto it = variables_.find(name);
  if (it == variables_.end()) {
    noteUnknown(name, "read as 0");
    return 0;
  }
  return it->second;
}

void Flowchart::setIntegerVariable(std::string_view name, int value) {
  load();
  auto it = variables_.find(name);
  if (it == variables_.end()) {
    noteUnknown(name, "not set");
    return;
  }
  it->second = value;
}

// Searches the whole chain of each execution: a block that ran another through runBlock still
// counts as running until it ends itself.
bool Flowchart::blockRunning(std::string_view name) const {
  for (const auto& ex : executions_) {
    if (ex->running && std::find(ex->blocks.begin(), ex->blocks.end(), name) != ex->blocks.end()) return true;
  }
  return false;
}

bool Flowchart::hasExecutingBlocks() const {
  return std::any_of(executions_.begin(), executions_.end(), [](const auto& ex) { return ex->running; });
}

bool Flowchart::isExecuting(std::string_view block) const { return blockRunning(block); }

int Flowchart::sendFlowchartMessage(const std::string& message) {
  const FlowchartAsset* d = data();
  if (!d) return 0;
  // Names first: a started block may change what runs before the loop ends.
  std::vector<std::string> listening;
  for (const auto& b : d->blocks) {
    if (b.message == message) listening.push_back(b.name);
  }
  int started = 0;
  for (const auto& name : listening) {
    // Asked again right before each start, because a block started earlier in this loop may have
    // started this one by then. Such a block is not counted.
    if (!blockRunning(name) && executeBlock(name)) ++started;
  }
  return started;
}

bool Flowchart::executeBlock(const std::string& name) {
  const FlowchartAsset* d = data();
  if (!d) return false;
  const FlowBlock* block = d->block(name);
  if (!block) {
    log(displayName() + ": no block \"" + name + "\"");
    return false;
  }
  if (blockRunning(name)) return false;
  if (!isActiveAndEnabled()) {
    log(displayName() + ": block \"" + name + "\" not started, the flowchart on " + gameObject().path() +
        " is disabled");
    return false;
  }
  // Guard only clears the flag. Dropping finished entries here means that a routine which ends
  // does not change the vector under a loop over it.
  std::erase_if(executions_, [](const auto& ex) { return !ex->running; });
  auto ex = std::make_shared<Execution>();
  ex->id = nextExecution_++;
  ex->blocks.push_back(name);
  // Entered before the routine starts, so that blockRunning already finds the block if its first
  // commands send a message it listens to.
  executions_.push_back(ex);
  // The routine gets its own reference to the data, which keeps `block` valid even if setData
  // replaces data_ meanwhile.
  startRoutine(run(ex, data_, block));
  return true;
}

// No bookkeeping is needed here: each stopped routine's Guard marks its execution finished and
// closes the boxes it owns.
void Flowchart::stopAllBlocks() { stopAllRoutines(); }

void Flowchart::onDisable() {
  // The routines stop with the component; their guards hide the boxes too.
  say_.active_ = false;
  menu_.active_ = false;
}

int Flowchart::broadcastMessage(World& world, const std::string& message) {
  std::vector<Handle<Flowchart>> targets;
  for (Flowchart* f : world.findObjectsOfType<Flowchart>()) {
    // The list is fixed before anything starts: a flowchart that is disabled now misses this
    // message even if an earlier one enables it.
    if (f->enabled()) targets.emplace_back(f);
  }
  int started = 0;
  for (const auto& h : targets) {
    // Blocks started by an earlier flowchart may have disabled or destroyed this one.
    Flowchart* f = h.get();
    if (f && f->isActiveAndEnabled()) started += f->sendFlowchartMessage(message);
  }
  return started;
}

// Clears a box only while this execution still owns it. If execution 3 showed a line and 4 has
// taken the box over, the end of 3 leaves the line of 4 up.
void Flowchart::release(uint64_t execution) {
  if (say_.execution_ == execution) {
    say_.active_ = false;
    say_.speaker_ = {};
    say_.speakerObject_ = nullptr;
  }
  if (menu_.execution_ == execution) {
    menu_.active_ = false;
    menu_.options_.clear();
  }
}

void Flowchart::showLine(uint64_t execution, const FlowCommand& c, const FlowchartAsset& data) {
  say_.active_ = true;
  say_.text_ = c.text;
  say_.execution_ = execution;
  // A new number for every line is how a waiting execution notices that it lost the box: it holds
  // 7, finds 8 and ends.
  ++say_.ticket_;
  // A negative index is a line without a speaker. Otherwise the reader resolved the id to a
  // position in this same data, so `data` must be the one the command came from.
  if (c.character >= 0) {
    say_.speaker_ = data.characters[size_t(c.character)];
    say_.speakerObject_ = findCharacter(world(), say_.speaker_.nameText);
  } else {
    say_.speaker_ = {};
    say_.speakerObject_ = nullptr;
  }
  activeFlowchart() = this;
}

void Flowchart::showMenu(uint64_t execution, std::vector<std::string> options) {
  menu_.active_ = true;
  menu_.options_ = std::move(options);
  // -1 means nothing chosen yet. Left at the last menu's value, it would end the new menu's wait
  // at once and make choose refuse.
  menu_.chosen_ = -1;
  menu_.execution_ = execution;
  activeFlowchart() = this;
}

// Each failure is logged and the call dropped, and the conversation goes on with the next command.
void Flowchart::callOperation(const FlowCommand& c, const FlowchartAsset& data, const FlowBlock& block) {
  const std::string call = c.component + "." + c.operation;
  GameObject* object = findObject(world(), c.object);
  if (!object) {
    log(where(data, c, block) + "no active object \"" + c.object + "\" to call " + call + " on");
    return;
  }
  // Checked when the file was read; the registry does not lose types.
  const ComponentType* type = TypeRegistry::instance().find(c.component);
  const OperationDesc* op = type ? type->operation(c.operation) : nullptr;
  if (!op) {
    log(where(data, c, block) + "no operation " + call);
    return;
  }
  Component* target = nullptr;
  // When the object has several matching components, the first one gets the call.
  for (const auto& comp : object->components()) {
    if (type->isInstance(comp.get())) {
      target = comp.get();
      break;
    }
  }
  if (!target) {
    log(where(data, c, block) + "\"" + c.object + "\" has no " + c.component + " to call " + call + " on");
    return;
  }
  // A copy, because the command is shared data. The object is looked up anew for each call, so it
  // may be created or replaced between two runs of the same command.
  OpArg arg = c.argument;
  if (c.argKind == ArgKind::object && !arg.s.empty()) {
    arg.object = findObject(world(), arg.s);
    if (!arg.object) log(where(data, c, block) + "no active object \"" + arg.s + "\" to pass to " + call + ": passing none");
  }
  try {
    op->invoke(*target, arg);
  } catch (const std::exception& e) {
    log(where(data, c, block) + call + " failed: " + e.what());
  }
}

// Nested blocks and ifs live on an explicit stack, so one coroutine can suspend at any depth. Each
// turn of the loop shows a gathered menu, leaves a finished list or runs one command. The shared
// pointers are taken by value and so live in the coroutine's frame across the waits.
Routine Flowchart::run(std::shared_ptr<Execution> ex, std::shared_ptr<const FlowchartAsset> data, const FlowBlock* start) {
  Guard guard{Handle<Flowchart>(this), ex};
  struct Frame {
    const std::vector<FlowCommand>* list;
    size_t next;
    const FlowBlock* block;
    bool blockFrame;  // false for the commands of an if
  };
  struct Option {
    std::string text, target;
  };
  std::vector<Frame> stack{{&start->commands, 0, start, true}};
  std::vector<Option> pending;  // menu options gathered so far
  // Reset after a line, a choice or a wait. Jumps and runBlock leave it alone, so a circle of
  // jumps adds up to the limit.
  int sinceWait = 0;

  // Rebuilds the names that blockRunning and the depth check use, and has to follow each change of
  // the open blocks. Frames of an if are left out: Intro, an if, Shop gives Intro, Shop.
  auto syncBlocks = [&] {
    ex->blocks.clear();
    for (const Frame& f : stack) {
      if (f.blockFrame) ex->blocks.push_back(f.block->name);
    }
  };
  // The current block ends and `target` takes its place (targets were checked on reading).
  auto jump = [&](const std::string& target) {
    // Drops any open ifs and the block around them, but not the blocks that ran it. If A ran B and
    // B jumps to C from inside an if, the stack becomes A, C, and A goes on when C ends.
    while (!stack.empty()) {
      bool wasBlock = stack.back().blockFrame;
      stack.pop_back();
      if (wasBlock) break;
    }
    const FlowBlock* b = data->block(target);
    stack.push_back({&b->commands, 0, b, true});
    syncBlocks();
  };

  while (!stack.empty()) {
    Frame& top = stack.back();
    // Null at the end of the list. The end of an if does not show the menu yet: a menu command, an
    // if holding another and a third after it give one menu of three options.
    const FlowCommand* c = top.next < top.list->size() ? &(*top.list)[top.next] : nullptr;
    // A run of menu commands ends at any other command (an if may add options)
    // or at the end of its block: then the menu is shown.
    bool showPending = !pending.empty() && (c ? c->kind != FlowCommand::Kind::menu && c->kind != FlowCommand::Kind::branch
                                              : top.blockFrame);
    // The command that ended the run of options is not executed: the choice jumps out of the
    // block, past whatever follows the menu.
    if (showPending) {
      std::vector<std::string> texts;
      for (const Option& o : pending) texts.push_back(o.text);
      showMenu(ex->id, std::move(texts));
      const uint64_t id = ex->id;
      co_await waitUntil([this, id] { return menu_.execution_ != id || menu_.chosen_ >= 0; });
      // Another conversation of this flowchart took the menu over: this one ends.
      if (menu_.execution_ != id) co_return;
      // The index fits, since choose checked it against options_, which was filled one for one
      // from pending. The target is copied because pending is cleared before the jump.
      std::string target = pending[size_t(menu_.chosen_)].target;
      menu_.active_ = false;
      menu_.options_.clear();
      pending.clear();
      sinceWait = 0;
      jump(target);
      continue;
    }
    if (!c) {
      // Read before the pop, after which `top` refers to nothing. Popping the last frame ends the
      // loop and with it the execution.
      bool wasBlock = top.blockFrame;
      stack.pop_back();
      if (wasBlock) syncBlocks();
      continue;
    }
    // Moved on before the command runs, so that a pushed block or if comes back to the command
    // after it.
    ++top.next;
    // Refers to the data and not to the stack, so it stays valid when a push or a jump changes the
    // frames.
    const FlowBlock& block = *top.block;
    if (++sinceWait > kMaxCommandsWithoutWait) {
      log(where(*data, *c, block) + "ran " + std::to_string(kMaxCommandsWithoutWait) +
          " commands without waiting: stopped (do blocks jump in a circle?)");
      co_return;
    }
    switch (c->kind) {
      case FlowCommand::Kind::say: {
        showLine(ex->id, *c, *data);
        const uint64_t ticket = say_.ticket_;
        // A click raises continued_ to this ticket, while another execution's line changes
        // ticket_. The test below tells the two apart; without it this routine would close a line
        // that is not its own.
        co_await waitUntil([this, ticket] { return say_.ticket_ != ticket || say_.continued_ >= ticket; });
        if (say_.ticket_ != ticket) co_return;  // another conversation took the box over
        say_.active_ = false;
        sinceWait = 0;
        break;
      }
      case FlowCommand::Kind::menu:
        pending.push_back({c->text, c->target});
        break;
      case FlowCommand::Kind::set:
        setIntegerVariable(c->variable, c->value);
        break;
      case FlowCommand::Kind::add: {
        int sum = 0;
        // Signed overflow is undefined in C++, hence the checked addition. The sum stops at the
        // end it was heading for: 2147483647 plus 1 stays 2147483647.
        if (__builtin_add_overflow(getIntegerVariable(c->variable), c->value, &sum)) {
          sum = c->value > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
          log(where(*data, *c, block) + "\"" + c->variable + "\" stops at " + std::to_string(sum) +
              " (adding " + std::to_string(c->value) + " would overflow)");
        }
        setIntegerVariable(c->variable, sum);
        break;
      }
      case FlowCommand::Kind::branch: {
        const auto& list = evaluate(c->compare, getIntegerVariable(c->variable), c->value) ? c->then : c->otherwise;
        if (!list.empty()) stack.push_back({&list, 0, &block, false});  // `top` is not used after this
        break;
      }
      case FlowCommand::Kind::wait:
        co_await waitSeconds(c->seconds);
        sinceWait = 0;
        break;
      case FlowCommand::Kind::call:
        callOperation(*c, *data, block);
        // The operation may have switched this flowchart off; its routines are stopping.
        if (!isActiveAndEnabled()) co_return;
        break;
      case FlowCommand::Kind::send:
        // This flowchart is reached too, and its listening blocks run beside this one as
        // executions of their own. Blocks open in this execution are not started again.
        broadcastMessage(world(), c->target);
        if (!isActiveAndEnabled()) co_return;
        break;
      case FlowCommand::Kind::jump:
        jump(c->target);
        break;
      case FlowCommand::Kind::runBlock: {
        // With 64 blocks open the next runBlock ends the whole execution, outer blocks included.
        if (ex->blocks.size() >= kMaxBlockDepth) {
          log(where(*data, *c, block) + "blocks run inside each other more than " + std::to_string(kMaxBlockDepth) +
              " deep: stopped");
          co_return;
        }
        const FlowBlock* b = data->block(c->target);
        // The current block stays underneath and resumes when this one ends. blockRunning is not
        // asked, so a block may run itself up to the depth limit.
        stack.push_back({&b->commands, 0, b, true});
        syncBlocks();
        break;
      }
      case FlowCommand::Kind::stop:
        // Ends the blocks that ran this one as well, not just the current block.
        co_return;
    }
  }
}

}  // namespace engine
