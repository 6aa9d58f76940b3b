#pragma once
// Data files in JSON: scenes, templates, data assets. Every file is checked for
// size and nesting depth before it is parsed (a deep file must not exhaust the
// stack of whoever walks it), comments are allowed, and errors name the file and
// the line.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "platform/core/result.h"

namespace engine {

struct JsonLimits {
  size_t maxBytes = size_t(16) << 20;  // bytes per file
  int maxDepth = 64;                   // objects and arrays inside each other
  // From this size on, the long lists of a file's top object (a scene's
  // objects) are parsed an element at a time on the job workers.
  size_t partsFrom = size_t(1) << 20;
};

struct JsonFile {
  std::string file;  // as named in messages, "scenes/Town.json"
  std::string text;  // kept so that later errors can name a line
  nlohmann::json value;
};

// The whole of a file of at most maxBytes; `displayName` names it in messages.
Result<std::string> readCappedText(const std::filesystem::path& path, const std::string& displayName, size_t maxBytes);
// Reads and parses `path`; `displayName` is how messages name the file.
Result<JsonFile> readJsonFile(const std::filesystem::path& path, std::string displayName, const JsonLimits& limits = {});
Result<JsonFile> parseJsonText(std::string text, std::string displayName, const JsonLimits& limits = {});

// 1-based line of a byte offset.
size_t lineAtOffset(std::string_view text, size_t offset);
// 1-based line where the value at a JSON pointer ("/objects/3/name") starts; 0 when not found.
size_t lineOfPointer(std::string_view text, std::string_view pointer);
// The lines of every object and list of a text, found in one pass: for
// loaders that name the line of many values (each lineOfPointer call reads the
// whole text again).
class JsonLines {
 public:
  explicit JsonLines(std::string_view text);
  // 1-based line where the object or list at `pointer` starts; 0 when there is none.
  size_t lineOf(const std::string& pointer) const;

 private:
  std::unordered_map<std::string, size_t> lines_;
};
// "file:line" or just "file" when the line is unknown (0).
std::string fileAndLine(std::string_view file, size_t line);

// A short picture of a value for messages: "a string \"fast\"", "the number 3", "an object".
std::string describeJson(const nlohmann::json& value);

}  // namespace engine
