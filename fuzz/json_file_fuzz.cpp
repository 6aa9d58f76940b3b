// Capped JSON reading: any text parses or is refused with a message naming the
// file, and whatever is accepted stays within the nesting cap (the cap is
// measured by a scanner of its own, so the two must agree). Line look-ups work
// on any text.
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_target.h"
#include "platform/resources/json_file.h"

namespace {

using namespace amble::fuzz;
using nlohmann::json;

// Depth as the cap counts it: an object or array is one level, its members one more.
int depthOf(const json& root) {
  int deepest = 0;
  std::vector<std::pair<const json*, int>> todo{{&root, 0}};
  while (!todo.empty()) {
    auto [v, d] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, d + 1);
    for (const json& child : *v) todo.emplace_back(&child, d + 1);
  }
  return deepest;
}

// A few values of the document by pointer, breadth first.
std::vector<std::pair<std::string, const json*>> somePointers(const json& root, size_t most) {
  std::vector<std::pair<std::string, const json*>> out{{"", &root}};
  for (size_t i = 0; i < out.size() && out.size() < most; ++i) {
    const json& v = *out[i].second;
    if (v.is_object()) {
      for (auto it = v.begin(); it != v.end() && out.size() < most; ++it) {
        out.emplace_back((json::json_pointer(out[i].first) / it.key()).to_string(), &it.value());
      }
    } else if (v.is_array()) {
      for (size_t k = 0; k < v.size() && out.size() < most; ++k) {
        out.emplace_back(out[i].first + "/" + std::to_string(k), &v[k]);
      }
    }
  }
  return out;
}

void fuzzOne(Bytes bytes) {
  QuietLog quiet;
  const std::string input = text(bytes);
  const size_t lines = engine::lineAtOffset(input, input.size());

  for (int maxDepth : {64, 3}) {
    engine::JsonLimits limits;
    limits.maxDepth = maxDepth;
    auto r = engine::parseJsonText(input, "fuzz.json", limits);
    if (!r.ok()) {
      expect(startsWith(r.error(), "fuzz.json"), "a refusal names the file: " + r.error());
      continue;
    }
    expect(depthOf(r->value) <= maxDepth, "an accepted document stays within the nesting cap of " +
                                              std::to_string(maxDepth));
    expect(r->text == input, "the text is kept as it was read");
    for (const auto& [pointer, value] : somePointers(r->value, 64)) {
      size_t line = engine::lineOfPointer(r->text, pointer);
      expect(line <= lines, "the line of " + pointer + " lies inside the text");
      if (pointer.empty()) expect(line >= 1, "the whole document starts on a line");
      expect(!engine::describeJson(*value).empty(), "every value can be described");
    }
  }

  // Pointers that are not in the document (or not pointers at all) find no line
  // but must not trip the scanner; the input itself makes a handy odd pointer.
  expect(engine::lineOfPointer(input, input.substr(0, 64)) <= lines, "a line look-up stays inside the text");
  expect(engine::lineAtOffset(input, input.size() / 2) <= lines, "a line of an offset lies inside the text");
}

}  // namespace

AMBLE_FUZZ_TARGET("json_file", fuzzOne)
