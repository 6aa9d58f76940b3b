#pragma once
#ifndef AMBLE_BUILDING_PLATFORM_ANIM
#error "platform/anim/anim_json.h is internal to platform_anim: include its public headers"
#endif
// Private to the animation library: reading its JSON data files. Files are
// capped in size and nesting before they are trusted, comments are allowed,
// and every error names the file and the field ("Walk.json: bones.Hips[2].t: ...").
#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/math/math.h"
#include "platform/resources/json_file.h"

namespace engine::anim_json {

using Json = nlohmann::json;

// Clips and controllers are small: a tighter cap than other data files.
inline constexpr JsonLimits kLimits{size_t(4) << 20, 32};

// Thrown inside the parsers only; the public functions turn it into a Result.
struct DataError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Read and parse with the data files' reader (resources/json_file.h) under kLimits.
// Errors name the file as the content folder knows it ("Animation/Walk.json"),
// or by its own path when it has no resource path.
std::string displayName(const std::filesystem::path& file, std::string_view resourcePath);
Result<std::string> readFile(const std::filesystem::path& file, const std::string& display);
Result<Json> parse(std::string_view text, std::string_view source);

// The field path of a value inside the file, for messages.
std::string child(const std::string& where, std::string_view key);
std::string child(const std::string& where, size_t index);

// Each of these throws DataError("<source>: <where>: <what>").
[[noreturn]] void fail(std::string_view source, const std::string& where, std::string_view what);
void expectObject(const Json& v, std::string_view source, const std::string& where);
void expectArray(const Json& v, std::string_view source, const std::string& where);
// obj[key], which must be there.
const Json& required(const Json& obj, std::string_view key, std::string_view source, const std::string& where);
// Every key of the object must be one of `allowed`: a misspelt key is an error, not a default.
void allowKeys(const Json& obj, std::initializer_list<std::string_view> allowed, std::string_view source,
               const std::string& where);
float number(const Json& v, std::string_view source, const std::string& where);
int integer(const Json& v, std::string_view source, const std::string& where);
bool boolean(const Json& v, std::string_view source, const std::string& where);
std::string string(const Json& v, std::string_view source, const std::string& where);
Vector3 vector3(const Json& v, std::string_view source, const std::string& where);
// [x, y, z, w], normalised; a zero quaternion is an error.
Quaternion quaternion(const Json& v, std::string_view source, const std::string& where);

// The value of the "kind" key, or empty when the file has none.
std::string kindOf(const Json& root);

}  // namespace engine::anim_json
