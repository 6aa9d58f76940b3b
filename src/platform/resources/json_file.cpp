#include "platform/resources/json_file.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/jobs/jobs.h"

namespace engine {
namespace {

// A token scanner that knows just enough JSON (strings, comments, brackets) to
// measure nesting and to find where a value starts, without building anything.
enum class Tok { openObject, closeObject, openArray, closeArray, colon, comma, string, literal, end };

struct Token {
  Tok kind = Tok::end;
  size_t begin = 0;
  size_t end = 0;
};

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  // Where the scan so far first went more than `maxDepth` objects and lists
  // deep (npos: not yet), so that a scan made for another reason checks the
  // nesting as well.
  void limitDepth(int maxDepth) { maxDepth_ = maxDepth; }
  size_t tooDeepAt() const { return tooDeepAt_; }

  Token next() {
    skipSpaceAndComments();
    Token t;
    t.begin = i_;
    if (i_ >= s_.size()) {
      t.end = i_;
      return t;
    }
    char c = s_[i_];
    switch (c) {
      case '{': t.kind = Tok::openObject; ++i_; break;
      case '}': t.kind = Tok::closeObject; ++i_; break;
      case '[': t.kind = Tok::openArray; ++i_; break;
      case ']': t.kind = Tok::closeArray; ++i_; break;
      case ':': t.kind = Tok::colon; ++i_; break;
      case ',': t.kind = Tok::comma; ++i_; break;
      case '"': {
        t.kind = Tok::string;
        size_t j = i_ + 1;
        while (j < s_.size() && s_[j] != '"') j += s_[j] == '\\' ? 2 : 1;
        i_ = std::min(j + 1, s_.size());
        break;
      }
      default: {
        t.kind = Tok::literal;
        size_t j = i_ + 1;
        while (j < s_.size() && !isDelimiter(s_[j])) ++j;
        i_ = j;
      }
    }
    t.end = i_;
    count(t);
    return t;
  }

 private:
  static bool isDelimiter(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '{' || c == '}' || c == '[' || c == ']' ||
           c == ':' || c == ',' || c == '"' || c == '/';
  }
  void skipSpaceAndComments() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++i_;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
        // The parser ends a line comment at a carriage return as well as a line feed.
        size_t nl = s_.find_first_of("\n\r", i_);
        i_ = nl == std::string_view::npos ? s_.size() : nl + 1;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
        size_t close = s_.find("*/", i_ + 2);
        i_ = close == std::string_view::npos ? s_.size() : close + 2;
      } else {
        return;
      }
    }
  }

  void count(const Token& t) {
    if (t.kind == Tok::openObject || t.kind == Tok::openArray) {
      if (++depth_ > maxDepth_ && tooDeepAt_ == std::string_view::npos) tooDeepAt_ = t.begin;
    } else if (t.kind == Tok::closeObject || t.kind == Tok::closeArray) {
      --depth_;
    }
  }

  std::string_view s_;
  size_t i_ = 0;
  int depth_ = 0;
  int maxDepth_ = std::numeric_limits<int>::max();
  size_t tooDeepAt_ = std::string_view::npos;
};

// The text of a string token without quotes, with the simple escapes undone
// (enough to compare keys with pointer parts).
std::string unquote(std::string_view token) {
  std::string out;
  if (token.size() < 2) return out;
  token = token.substr(1, token.size() - 2);
  for (size_t i = 0; i < token.size(); ++i) {
    if (token[i] == '\\' && i + 1 < token.size()) {
      char e = token[++i];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        default: out += e;  // \" \\ \/ (and \u kept as its letter: such keys just do not match)
      }
    } else {
      out += token[i];
    }
  }
  return out;
}

std::vector<std::string> pointerParts(std::string_view pointer) {
  std::vector<std::string> parts;
  if (pointer.empty()) return parts;
  size_t i = pointer.front() == '/' ? 1 : 0;
  std::string cur;
  for (; i <= pointer.size(); ++i) {
    if (i == pointer.size() || pointer[i] == '/') {
      parts.push_back(cur);
      cur.clear();
    } else if (pointer[i] == '~' && i + 1 < pointer.size()) {
      cur += pointer[i + 1] == '1' ? '/' : '~';
      ++i;
    } else {
      cur += pointer[i];
    }
  }
  return parts;
}

Status tooDeep(std::string_view text, std::string_view file, int maxDepth, size_t at) {
  return fail(fileAndLine(file, lineAtOffset(text, at)) + ": nested deeper than " + std::to_string(maxDepth) + " levels");
}

Status checkDepth(std::string_view text, std::string_view file, int maxDepth) {
  Scanner sc(text);
  sc.limitDepth(maxDepth);
  for (Token t = sc.next(); t.kind != Tok::end && sc.tooDeepAt() == std::string_view::npos; t = sc.next()) {
  }
  if (sc.tooDeepAt() != std::string_view::npos) return tooDeep(text, file, maxDepth, sc.tooDeepAt());
  return {};
}

}  // namespace

size_t lineAtOffset(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  return size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(offset), '\n')) + 1;
}

std::string fileAndLine(std::string_view file, size_t line) {
  std::string s(file);
  if (line > 0) s += ":" + std::to_string(line);
  return s;
}

namespace {

struct PathFrame {
  bool object;
  bool expectKey = true;
  size_t index = 0;
  std::string key;
};

// Calls visit(path, token) where each value starts, with the keys and indexes
// leading to it; stops early when visit returns true.
template <class Visit>
void walkValues(std::string_view text, Visit visit) {
  std::vector<PathFrame> stack;
  Scanner sc(text);
  for (Token t = sc.next(); t.kind != Tok::end; t = sc.next()) {
    if (!stack.empty()) {
      PathFrame& top = stack.back();
      if (t.kind == Tok::closeObject || t.kind == Tok::closeArray) {
        stack.pop_back();
        continue;
      }
      if (t.kind == Tok::comma) {
        if (top.object) {
          top.expectKey = true;
        } else {
          ++top.index;
        }
        continue;
      }
      if (t.kind == Tok::colon) continue;
      if (top.object && top.expectKey) {
        if (t.kind == Tok::string) top.key = unquote(text.substr(t.begin, t.end - t.begin));
        top.expectKey = false;
        continue;
      }
    }
    if (visit(stack, t)) return;
    if (t.kind == Tok::openObject) stack.push_back({true});
    if (t.kind == Tok::openArray) stack.push_back({false});
  }
}

std::string pointerOf(const std::vector<PathFrame>& path) {
  std::string p;
  for (const PathFrame& f : path) {
    p += '/';
    if (!f.object) {
      p += std::to_string(f.index);
      continue;
    }
    for (char c : f.key) {
      if (c == '~') p += "~0";
      else if (c == '/') p += "~1";
      else p += c;
    }
  }
  return p;
}

}  // namespace

size_t lineOfPointer(std::string_view text, std::string_view pointer) {
  const std::vector<std::string> target = pointerParts(pointer);
  size_t line = 0;
  walkValues(text, [&](const std::vector<PathFrame>& path, const Token& t) {
    if (path.size() != target.size()) return false;
    for (size_t i = 0; i < path.size(); ++i) {
      const PathFrame& f = path[i];
      if (f.object ? f.key != target[i] : std::to_string(f.index) != target[i]) return false;
    }
    line = lineAtOffset(text, t.begin);
    return true;
  });
  return line;
}

JsonLines::JsonLines(std::string_view text) {
  size_t counted = 0, line = 1;  // lines counted up to `counted` bytes in
  walkValues(text, [&](const std::vector<PathFrame>& path, const Token& t) {
    if (t.kind != Tok::openObject && t.kind != Tok::openArray) return false;
    line += size_t(std::count(text.begin() + std::ptrdiff_t(counted), text.begin() + std::ptrdiff_t(t.begin), '\n'));
    counted = t.begin;
    lines_.emplace(pointerOf(path), line);
    return false;
  });
}

size_t JsonLines::lineOf(const std::string& pointer) const {
  auto it = lines_.find(pointer);
  return it == lines_.end() ? 0 : it->second;
}

std::string describeJson(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::string: {
      std::string s = v.get<std::string>();
      if (s.size() > 40) s = s.substr(0, 37) + "...";
      return "the string \"" + s + "\"";
    }
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return "the number " + v.dump();
    case nlohmann::json::value_t::object: return "an object";
    case nlohmann::json::value_t::array: return "a list of " + std::to_string(v.size());
    default: return "an unusual value";
  }
}

namespace {

// Lists shorter than this are parsed with the rest of the file.
constexpr size_t kPartsFromElements = 256;

struct Span {
  size_t begin = 0, end = 0;
};

// A member of the top object: its key and value, and for a list each element.
struct TopMember {
  Span key, value;
  bool list = false;
  std::vector<Span> elements;
};

// Where the members of the top object lie; nothing when the text is not one
// object of well-formed members (the whole parse then says what is wrong).
// Found, the scanner has been through the whole text.
std::optional<std::vector<TopMember>> findTopMembers(Scanner& sc) {
  std::vector<TopMember> members;
  if (sc.next().kind != Tok::openObject) return std::nullopt;
  Token t = sc.next();
  while (t.kind != Tok::closeObject || !members.empty()) {
    if (t.kind != Tok::string) return std::nullopt;  // a key, also after every comma
    TopMember m;
    m.key = {t.begin, t.end};
    if (sc.next().kind != Tok::colon) return std::nullopt;
    t = sc.next();
    m.value.begin = t.begin;
    if (t.kind == Tok::openArray) {
      m.list = true;
      int depth = 0;
      bool inElement = false;
      Span element;
      for (t = sc.next();; t = sc.next()) {
        if (t.kind == Tok::end) return std::nullopt;
        if (depth == 0 && (t.kind == Tok::comma || t.kind == Tok::closeArray)) {
          if (inElement) {
            m.elements.push_back(element);
          } else if (t.kind == Tok::comma || !m.elements.empty()) {
            return std::nullopt;  // an empty element
          }
          inElement = false;
          if (t.kind == Tok::closeArray) break;
          continue;
        }
        if (!inElement) element.begin = t.begin;
        inElement = true;
        element.end = t.end;
        if (t.kind == Tok::openObject || t.kind == Tok::openArray) ++depth;
        if ((t.kind == Tok::closeObject || t.kind == Tok::closeArray) && --depth < 0) return std::nullopt;
      }
    } else {
      if (t.kind != Tok::openObject && t.kind != Tok::string && t.kind != Tok::literal) return std::nullopt;
      for (int depth = 0;; t = sc.next()) {
        if (t.kind == Tok::end) return std::nullopt;
        if (t.kind == Tok::openObject || t.kind == Tok::openArray) ++depth;
        if (t.kind == Tok::closeObject || t.kind == Tok::closeArray) --depth;
        if (depth == 0) break;
      }
    }
    m.value.end = t.end;
    members.push_back(std::move(m));
    t = sc.next();
    if (t.kind == Tok::closeObject) break;
    if (t.kind != Tok::comma) return std::nullopt;
    t = sc.next();
  }
  if (sc.next().kind != Tok::end) return std::nullopt;
  return members;
}

// The same document the whole parse gives, with long lists parsed in parallel;
// nothing when any part fails to parse (the whole parse then names the error).
std::optional<nlohmann::json> parseInParts(std::string_view text, const std::vector<TopMember>& members) {
  auto parse = [&](Span s) {
    return nlohmann::json::parse(text.data() + s.begin, text.data() + s.end, nullptr, /*allow_exceptions=*/true,
                                 /*ignore_comments=*/true);
  };
  try {
    nlohmann::json doc = nlohmann::json::object();
    for (const TopMember& m : members) {
      nlohmann::json value;
      if (m.list && m.elements.size() >= kPartsFromElements) {
        value = nlohmann::json::array();
        auto& items = value.get_ref<nlohmann::json::array_t&>();
        items.resize(m.elements.size());
        std::atomic<bool> failed{false};
        parallelFor(
            m.elements.size(), 32,
            [&](size_t begin, size_t end) {
              for (size_t i = begin; i < end && !failed.load(std::memory_order_relaxed); ++i) {
                try {
                  items[i] = parse(m.elements[i]);
                } catch (const nlohmann::json::exception&) {
                  failed = true;
                }
              }
            },
            ParallelFrom{1});
        if (failed) return std::nullopt;
      } else {
        value = parse(m.value);
      }
      doc[parse(m.key).get<std::string>()] = std::move(value);  // a repeated key keeps its last value, as in one parse
    }
    return doc;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

Result<JsonFile> parseJsonText(std::string text, std::string displayName, const JsonLimits& limits) {
  if (text.size() > limits.maxBytes) {
    return fail(displayName + ": file is too big (" + std::to_string(text.size()) + " bytes, at most " +
                std::to_string(limits.maxBytes) + ")");
  }
  // The parser takes a NUL as the end of the text: nothing after one would be checked.
  if (text.find('\0') != std::string_view::npos) return fail(displayName + ": malformed JSON: a NUL byte in the text");
  JsonFile out;
  bool depthChecked = false;
  if (text.size() >= limits.partsFrom) {
    // One scan finds the parts and checks the nesting (a large file's scans
    // are a good part of its read).
    Scanner sc(text);
    sc.limitDepth(limits.maxDepth);
    if (std::optional<std::vector<TopMember>> members = findTopMembers(sc)) {
      if (sc.tooDeepAt() != std::string_view::npos) {
        return fail(tooDeep(text, displayName, limits.maxDepth, sc.tooDeepAt()).error());
      }
      depthChecked = true;
      if (std::optional<nlohmann::json> doc = parseInParts(text, *members)) {
        out.value = std::move(*doc);
        out.file = std::move(displayName);
        out.text = std::move(text);
        return out;
      }
    }
  }
  if (!depthChecked) {
    if (Status depth = checkDepth(text, displayName, limits.maxDepth); !depth) return fail(depth.error());
  }
  try {
    out.value = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true,
                                      /*ignore_comments=*/true);
  } catch (const nlohmann::json::parse_error& e) {
    // nlohmann's message reads "[json.exception.parse_error.101] parse error at line 3, column 5: syntax error ...".
    std::string what = e.what();
    size_t detail = what.find(": ");
    std::string reason = detail == std::string::npos ? what : what.substr(detail + 2);
    size_t offset = e.byte > 0 ? e.byte - 1 : 0;
    return fail(fileAndLine(displayName, lineAtOffset(text, offset)) + ": malformed JSON: " + reason);
  } catch (const nlohmann::json::exception& e) {
    // Numbers beyond a double's range and the like.
    std::string what = e.what();
    size_t detail = what.find("] ");
    return fail(displayName + ": malformed JSON: " + (detail == std::string::npos ? what : what.substr(detail + 2)));
  }
  out.file = std::move(displayName);
  out.text = std::move(text);
  return out;
}

Result<std::string> readCappedText(const std::filesystem::path& path, const std::string& displayName, size_t maxBytes) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return fail(displayName + ": cannot read the file (" + ec.message() + ")");
  if (size > maxBytes) {
    return fail(displayName + ": file is too big (" + std::to_string(size) + " bytes, at most " +
                std::to_string(maxBytes) + ")");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(displayName + ": cannot open the file");
  std::string text;
  text.resize(size_t(size));
  in.read(text.data(), std::streamsize(size));
  text.resize(size_t(in.gcount()));
  return text;
}

Result<JsonFile> readJsonFile(const std::filesystem::path& path, std::string displayName, const JsonLimits& limits) {
  auto text = readCappedText(path, displayName, limits.maxBytes);
  if (!text) return fail(text.error());
  return parseJsonText(std::move(text).value(), std::move(displayName), limits);
}

}  // namespace engine
