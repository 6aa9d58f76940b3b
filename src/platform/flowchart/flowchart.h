#pragma once
// The dialogue flowchart runtime: a component that runs a flowchart's blocks as
// routines of its own (so they stop when it is disabled or destroyed) over a
// running copy of the flowchart's integer variables.
//
//   auto& flow = object.addComponent<engine::Flowchart>();
//   flow.flowchart = {"flowcharts/World", engine::Resources::load<engine::FlowchartAsset>("flowcharts/World")};
//   flow.setIntegerVariable("Coins", 40);
//   engine::Flowchart::broadcastMessage(world, "Baker");   // blocks listening to "Baker" start
//
// A message starts every block listening to it that is not already running;
// a block already running is left alone. Lines and menus are shown through the
// flowchart's SayDialog and MenuDialog (dialog.h).
//
// Variables: reading an unknown name gives 0 and writing one does nothing; both
// log one line per name, since a name the data does not declare is a mistake
// in the data or the caller, not a new variable.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/asset.h"
#include "platform/core/component.h"
#include "platform/core/reflect.h"
#include "platform/core/routine.h"
#include "platform/flowchart/dialog.h"
#include "platform/flowchart/flowchart_asset.h"

namespace engine {

class World;

class Flowchart : public Component {
 public:
  Flowchart();
  ~Flowchart() override;

  AssetRef<FlowchartAsset> flowchart;  // field "flowchart"
  std::string json;                    // field "json": inline flowchart text, used when no asset is set

  static void describe(Describe<Flowchart>& d);

  // The data in use: the asset, else the inline text; null when neither gives
  // a flowchart (the reason is logged once). Read on first use, so values set
  // before the component has started already count.
  const FlowchartAsset* data();
  // Replaces the data (and resets the variables to its initial values).
  void setData(std::shared_ptr<const FlowchartAsset> data);

  bool hasIntegerVariable(std::string_view name);
  int getIntegerVariable(std::string_view name);
  struct Variable {
    std::string name;
    int value = 0;
    static void describe(Describe<Variable>& d);
  };
  std::vector<Variable> variables();  // by name
  void setIntegerVariable(std::string_view name, int value);

  // Starts the blocks listening to `message`; returns how many started.
  int sendFlowchartMessage(const std::string& message);
  // Starts a block by name. False when it is already running, and (logged)
  // when it does not exist or this flowchart is disabled.
  bool executeBlock(const std::string& name);
  bool hasExecutingBlocks() const;
  bool isExecuting(std::string_view block) const;
  void stopAllBlocks();

  // Sends a message to every active and enabled flowchart of the world; returns
  // how many blocks started.
  static int broadcastMessage(World& world, const std::string& message);

  SayDialog& sayDialog() { return say_; }
  MenuDialog& menuDialog() { return menu_; }

 protected:
  void onDisable() override;

 private:
  struct Execution;
  struct Guard;
  Routine run(std::shared_ptr<Execution> ex, std::shared_ptr<const FlowchartAsset> data, const FlowBlock* start);
  void load();
  void release(uint64_t execution);
  void showLine(uint64_t execution, const FlowCommand& c, const FlowchartAsset& data);
  void showMenu(uint64_t execution, std::vector<std::string> options);
  void callOperation(const FlowCommand& c, const FlowchartAsset& data, const FlowBlock& block);
  bool blockRunning(std::string_view name) const;
  void noteUnknown(std::string_view name, std::string_view what);
  std::string displayName();

  std::shared_ptr<const FlowchartAsset> data_;
  bool loaded_ = false;
  std::map<std::string, int, std::less<>> variables_;
  std::set<std::string, std::less<>> reported_;  // unknown names already logged
  std::vector<std::shared_ptr<Execution>> executions_;
  uint64_t nextExecution_ = 1;
  SayDialog say_;
  MenuDialog menu_;
};

}  // namespace engine
