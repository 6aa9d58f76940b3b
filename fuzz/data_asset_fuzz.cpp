// Data assets: any bytes in a data asset's .json give a record of its
// registered type or an error; files without a "type" are passed over. A record
// that loaded writes back to a file that loads to the same record.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_target.h"
#include "platform/resources/data_asset.h"
#include "platform/resources/resources.h"
#include "platform/core/reflect_registry.h"

namespace {

using namespace amble::fuzz;

enum class DataFuzzLevel { low, high };

struct DataFuzzSettings : engine::DataAsset {
  std::vector<std::string> scenes;
  int retries = 3;
  float volume = 1;
  bool muted = false;
  DataFuzzLevel level = DataFuzzLevel::low;
  engine::Color tint;
  std::vector<engine::Vector2> spots;
  engine::AssetRef<DataFuzzSettings> next;  // may name another file, or this one

  static void describe(engine::Describe<DataFuzzSettings>& d) {
    d.field("scenes", &DataFuzzSettings::scenes)
        .field("retries", &DataFuzzSettings::retries)
        .field("volume", &DataFuzzSettings::volume)
        .field("muted", &DataFuzzSettings::muted)
        .field("level", &DataFuzzSettings::level)
        .field("tint", &DataFuzzSettings::tint)
        .field("spots", &DataFuzzSettings::spots)
        .field("next", &DataFuzzSettings::next);
  }
};

const engine::RegisterDataAsset<DataFuzzSettings> registerSettings("DataFuzzSettings");
const bool registerLevel = (engine::registerEnum<DataFuzzLevel>("DataFuzzLevel", {{"low", 0}, {"high", 1}}), true);

void fuzzOne(Bytes bytes) {
  QuietLog quiet;
  engine::Resources::setRoot(scratchDir() / "data");
  clearScratch("data");
  writeScratchFile("data/Other.json", std::string_view(R"({"type": "DataFuzzSettings", "scenes": ["Town"]})"));
  writeScratchFile("data/Fuzz.json", bytes);
  auto r = engine::Resources::tryLoad("Fuzz", DataFuzzSettings::kAssetKind);
  if (!r.ok()) {
    expect(!r.error().empty(), "a refusal says why");
    return;
  }
  auto settings = std::dynamic_pointer_cast<DataFuzzSettings>(r.value());
  expect(settings != nullptr, "a data asset loads as its registered type");
  if (!settings) return;

  const nlohmann::json written = engine::writeDataAsset(*settings);
  writeScratchFile("data/Again.json", written.dump());
  auto again = engine::Resources::tryLoad("Again", DataFuzzSettings::kAssetKind);
  expect(again.ok(), "a written data asset loads: " + (again.ok() ? std::string() : again.error()));
  if (!again.ok()) return;
  auto reread = std::dynamic_pointer_cast<DataFuzzSettings>(again.value());
  expect(reread && engine::writeDataAsset(*reread) == written, "a written data asset loads to the same record");
}

}  // namespace

AMBLE_FUZZ_TARGET("data_asset", fuzzOne)
