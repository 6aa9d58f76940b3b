/*
 * Reads advert settings strictly from JSON and runs the clock-driven states of the interstitial
 * advert. Text and files both end in readSettings, so they meet the same checks. The service has
 * no timer: initialize(), showInterstitial() and close() stamp since_ with the time of the last
 * update, and update() measures from that stamp to make an advert ready or end it.
 */
#include "platform/services/advertising.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/resources/json_file.h"
#include "platform/resources/resources.h"

namespace engine {
namespace {

using json = nlohmann::json;

// Clocks summed from frame times land a hair short of whole seconds.
constexpr double kEpsilon = 1e-6;

// Fields left out keep their defaults, so an empty object is valid. An unknown key is an error,
// which makes a misspelt field show up instead of silently leaving its default.
Result<AdSettings> readSettings(const JsonFile& doc) {
  const json& v = doc.value;
  auto at = [&](const std::string& field) { return fileAndLine(doc.file, lineOfPointer(doc.text, "/" + field)) + ": "; };
  if (!v.is_object()) return fail(doc.file + ": advert settings must be an object, found " + describeJson(v));
  AdSettings s;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& k = it.key();
    const json& x = it.value();
    if (k == "accountId" || k == "interstitialId") {
      if (!x.is_string()) return fail(at(k) + "\"" + k + "\" must be a string, found " + describeJson(x));
      (k == "accountId" ? s.accountId : s.interstitialId) = x.get<std::string>();
    } else if (k == "fillDelaySeconds" || k == "showSeconds") {
      bool fill = k == "fillDelaySeconds";
      // The type test must come first, because get<double>() throws on a value that is not a
      // number. Zero passes for fillDelaySeconds but not for showSeconds.
      if (!x.is_number() || !std::isfinite(x.get<double>()) || x.get<double>() < 0 || (!fill && x.get<double>() == 0)) {
        return fail(at(k) + "\"" + k + "\" must be a number " + (fill ? "of at least 0" : "above 0") + ", found " +
                    describeJson(x));
      }
      (fill ? s.fillDelaySeconds : s.showSeconds) = x.get<double>();
    } else {
      return fail(at(k) + "unknown field \"" + k + "\"");
    }
  }
  return s;
}

}  // namespace

Result<AdSettings> parseAdSettings(std::string text, std::string file) {
  Result<JsonFile> doc = parseJsonText(std::move(text), std::move(file));
  if (!doc.ok()) return fail(doc.error());
  return readSettings(doc.value());
}

Result<AdSettings> loadAdSettings(std::string_view resourcePath) {
  if (Status ok = checkResourcePath(resourcePath); !ok) return fail(ok.error());
  std::string name = std::string(resourcePath) + ".json";
  Result<std::filesystem::path> file = Resources::resolveFile(name);
  if (!file.ok()) return fail(file.error());
  Result<JsonFile> doc = readJsonFile(file.value(), name);
  if (!doc.ok()) return fail(doc.error());
  return readSettings(doc.value());
}

AdSettings loadAdSettingsOrDefaults(std::string_view resourcePath) {
  Result<std::filesystem::path> file = Resources::resolveFile(std::string(resourcePath) + ".json");
  std::error_code ec;
  if (file.ok() && !std::filesystem::exists(file.value(), ec) && !ec) return {};  // no file: the defaults, quietly
  // Also reached when the path does not resolve or the existence check itself fails, so those
  // cases are logged rather than taken for a missing file.
  Result<AdSettings> s = loadAdSettings(resourcePath);
  if (s.ok()) return std::move(s).value();
  log(s.error() + " (adverts use the default settings)");
  return {};
}

AdvertisingService::AdvertisingService(AdSettings settings) : settings_(std::move(settings)) {}

void AdvertisingService::initialize() {
  // Without this a repeated call would restart the delay or cut off an advert on show.
  if (state_ != State::uninitialized) return;
  state_ = State::filling;
  since_ = now_;
  update(now_);  // a zero delay is ready at once
}

bool AdvertisingService::showInterstitial() {
  if (state_ != State::ready) return false;
  state_ = State::showing;
  since_ = now_;
  ++shown_;
  return true;
}

double AdvertisingService::showRemaining() const {
  if (state_ != State::showing) return 0;
  return std::max(0.0, settings_.showSeconds - (now_ - since_));
}

void AdvertisingService::close() {
  if (state_ != State::showing) return;
  state_ = State::filling;
  since_ = now_;
  // The time stays the same here; this lets a zero fill delay make the next advert ready at once.
  update(now_);
}

void AdvertisingService::update(double now) {
  // An earlier time than the last is ignored, so elapsed times cannot turn negative.
  now_ = std::max(now_, now);
  // An advert that ends in this update starts the next fill at its end, not at
  // `now`, so a long frame does not stretch the delay.
  if (state_ == State::showing && now_ - since_ + kEpsilon >= settings_.showSeconds) {
    state_ = State::filling;
    since_ += settings_.showSeconds;
  }
  // Tested after the showing case so that one update can pass through both. With a delay of 2 and
  // a show time of 3, an advert shown at 10 and updated at 16 ends at 13 and the next is ready
  // already; updated at 14, it is still filling until 15.
  if (state_ == State::filling && now_ - since_ + kEpsilon >= settings_.fillDelaySeconds) state_ = State::ready;
}

AdvertisingService* advertisingService(World& world) {
  AdvertisingModule* m = world.module<AdvertisingModule>();
  return m ? &m->service() : nullptr;
}

}  // namespace engine
