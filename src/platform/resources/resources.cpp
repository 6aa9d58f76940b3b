/*
 * Finds, loads and caches assets by path and kind under one content root. The Resources calls
 * share a single Cache and take its lock; tryLoad() and loadAll() then go through loadLocked(),
 * which checks the path, looks in the cache and only after that tries the matching loaders'
 * extensions on disk. load() is tryLoad() with the error logged. Two tests keep files inside the
 * root: checkResourcePath() on the text of the path, insideRoot() on the file it leads to.
 */
#include "platform/resources/resources.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "platform/core/asset_loader.h"
#include "platform/core/log.h"

namespace engine {
namespace fs = std::filesystem;

namespace {

struct Cache {
  // Recursive: a loader loads the assets its file names while the lock is held.
  std::recursive_mutex mutex;
  std::optional<fs::path> root;
  std::map<std::string, std::shared_ptr<Asset>, std::less<>> assets;  // "kind\npath"
  // Keys whose loader is running now. Meeting one of them again means that assets name each other
  // in a circle.
  std::set<std::string, std::less<>> loading;
};

Cache& cache() {
  static Cache c;
  return c;
}

// The newline cannot occur in an allowed path, so kind and path cannot run into each other.
std::string cacheKey(std::string_view path, std::string_view kind) {
  std::string k(kind);
  k += '\n';
  k += path;
  return k;
}

// The caller must hold the cache lock, since this may fill in c.root. The environment is read at
// most once, and an empty variable counts as unset.
fs::path currentRoot(Cache& c) {
  if (!c.root) {
    const char* env = std::getenv("AMBLE_CONTENT");
    c.root = env && *env ? fs::path(env) : fs::path("content");
  }
  return *c.root;
}

// The file, made canonical, still lies inside the root (links cannot lead out).
bool insideRoot(const fs::path& root, const fs::path& file) {
  // Both sides are resolved, as the root may itself be reached through a link. weakly_canonical
  // also takes a path whose last parts do not exist; a path it cannot resolve counts as outside.
  std::error_code ec;
  fs::path r = fs::weakly_canonical(root, ec);
  if (ec) return false;
  fs::path f = fs::weakly_canonical(file, ec);
  if (ec) return false;
  // Compares whole path elements, not characters: "/data/content2/a" is not inside
  // "/data/content", although the text begins the same.
  auto [ri, fi] = std::mismatch(r.begin(), r.end(), f.begin(), f.end());
  // A trailing empty element ("content/") counts as the end of the root.
  return ri == r.end() || (std::next(ri) == r.end() && ri->empty());
}

bool isAllowedChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' ||
         c == '-' || c == '.' || c == '(' || c == ')';
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

struct Outcome {
  std::shared_ptr<Asset> asset;
  std::string error;
  bool wrongKind = false;  // the files there belong to other kinds
};

std::string lastPart(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The caller must hold the cache lock. Loaders are tried in the order assetLoaders() gives them,
// and the first file that loads wins. Failures are not cached, so the next call looks at the disk
// again.
Outcome loadLocked(Cache& c, std::string_view path, std::string_view kind) {
  Outcome out;
  if (Status ok = checkResourcePath(path); !ok) {
    out.error = "Resource path " + quoted(path) + " is not allowed: " + ok.error();
    return out;
  }
  std::string key = cacheKey(path, kind);
  if (auto it = c.assets.find(key); it != c.assets.end()) {
    out.asset = it->second;
    return out;
  }
  // If A loads B and B asks for A, the key of A is still here, and the second request ends in an
  // error instead of endless recursion.
  if (c.loading.count(key)) {
    out.error = "Resource " + quoted(path) + " (" + std::string(kind) + ") names itself while it loads";
    return out;
  }
  const fs::path root = currentRoot(c);
  bool anyLoader = false;
  for (const AssetLoader& loader : assetLoaders()) {
    if (loader.kind != kind) continue;
    anyLoader = true;
    for (const std::string& ext : loader.extensions) {
      // The extension is appended as text because replace_extension would cut a dot in the name:
      // "lamp.v2" must become "lamp.v2.json", not "lamp.json".
      fs::path file = root / (std::string(path) + ext);
      std::error_code ec;
      if (!fs::is_regular_file(file, ec)) continue;
      if (!insideRoot(root, file)) {
        out.error = "Resource " + quoted(path) + " leads outside the content folder";
        return out;
      }
      c.loading.insert(key);
      Result<std::shared_ptr<Asset>> r = loader.load(file, path);
      // Erased before the result is looked at, so that a failed load can be tried again.
      c.loading.erase(key);
      if (!r.ok()) {
        // rfind with position 0 tests for a prefix. Such an answer means the file belongs to
        // another kind sharing the extension, so the search goes on; a different error ends it.
        if (r.error().rfind("not a ", 0) == 0) {
          out.wrongKind = true;
          continue;
        }
        out.error = r.error();
        return out;
      }
      std::shared_ptr<Asset> asset = std::move(r).value();
      assert(asset && "an asset loader returned success without an asset");
      // Filled in before the asset enters the cache: "Audio/click" gets the name "click".
      asset->path = std::string(path);
      asset->name = lastPart(path);
      c.assets.emplace(std::move(key), asset);
      out.asset = std::move(asset);
      return out;
    }
  }
  if (!anyLoader) {
    out.error = "Resource " + quoted(path) + ": no loader reads " + std::string(kind) + " assets";
    return out;
  }
  if (!out.wrongKind) {
    // Another kind's file under that name still means "wrong kind", not "missing".
    fs::path file = root / std::string(path);
    std::error_code ec;
    // With the error code, a missing folder gives an empty loop, and the result stays "not found".
    for (const auto& e : fs::directory_iterator(file.parent_path(), ec)) {
      if (e.is_regular_file(ec) && e.path().stem() == file.filename()) out.wrongKind = true;
    }
  }
  out.error = out.wrongKind ? "Resource " + quoted(path) + " is not a " + std::string(kind)
                            : "Resource " + quoted(path) + " (" + std::string(kind) + ") not found";
  return out;
}

}  // namespace

Status checkResourcePath(std::string_view path, bool folder) {
  if (path.size() > 256) return fail("longer than 256 characters");
  // One trailing slash is dropped: "skybox/" is checked as "skybox", while "skybox//" still fails
  // on the empty name.
  if (folder && !path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) {
    if (folder) return {};
    return fail("the path is empty");
  }
  if (path.front() == '/') return fail("absolute paths are not allowed");
  size_t start = 0;
  // The <= gives a trailing slash one more round: for "a/" start becomes 2, the size, and the
  // empty part there is refused.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty()) return fail("empty name between slashes");
    if (part == "." || part == "..") return fail("\".\" and \"..\" are not allowed");
    for (char ch : part) {
      if (!isAllowedChar(ch)) {
        return fail("only letters, digits, spaces and _-.() are allowed in names");
      }
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return {};
}

fs::path Resources::root() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  return currentRoot(c);
}

void Resources::setRoot(fs::path root) {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  c.root = std::move(root);
  // Keys do not hold the root, so old entries would answer for files of the new one. Assets still
  // held elsewhere live on.
  c.assets.clear();
}

void Resources::clearCache() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  c.assets.clear();
}

Result<std::shared_ptr<Asset>> Resources::tryLoad(std::string_view path, std::string_view kind) {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  Outcome o = loadLocked(c, path, kind);
  if (!o.asset) return fail(o.error);
  return o.asset;
}

std::shared_ptr<Asset> Resources::load(std::string_view path, std::string_view kind) {
  Result<std::shared_ptr<Asset>> r = tryLoad(path, kind);
  if (!r.ok()) {
    log(r.error());
    return nullptr;
  }
  return std::move(r).value();
}

// load<T>() calls this when the kind was right but the cast to T failed.
void Resources::logWrongClass(std::string_view path, std::string_view kind) {
  log("Resource " + quoted(path) + " is a " + std::string(kind) + " asset of another type");
}

std::vector<std::shared_ptr<Asset>> Resources::loadAll(std::string_view folder, std::string_view kind) {
  std::vector<std::shared_ptr<Asset>> out;
  if (Status ok = checkResourcePath(folder, true); !ok) {
    log("Resource folder " + quoted(folder) + " is not allowed: " + ok.error());
    return out;
  }
  std::string prefix(folder);
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';

  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  const fs::path root = currentRoot(c);
  const fs::path dir = root / prefix;
  std::error_code ec;
  if (!fs::is_directory(dir, ec) || !insideRoot(root, dir)) {
    log("Resource folder " + quoted(folder) + " not found");
    return out;
  }
  std::set<std::string> extensions;
  for (const AssetLoader& loader : assetLoaders()) {
    if (loader.kind == kind) extensions.insert(loader.extensions.begin(), loader.extensions.end());
  }
  // The set also merges files that differ only in extension, so each name is loaded once.
  std::set<std::string> names;  // sorted: name order
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (!e.is_regular_file(ec)) continue;
    std::string stem = e.path().stem().string();
    if (stem.empty() || stem.front() == '.') continue;
    if (extensions.count(e.path().extension().string())) names.insert(std::move(stem));
  }
  for (const std::string& name : names) {
    Outcome o = loadLocked(c, prefix + name, kind);
    if (o.asset) {
      out.push_back(std::move(o.asset));
    } else if (!o.wrongKind) {
      // Reached for a broken file, and also for a file name with characters that
      // checkResourcePath() refuses. The loop goes on with the next name.
      log(o.error);
    }
  }
  return out;
}

// The file need not exist; a caller such as readTable() tests for that itself.
Result<fs::path> Resources::resolveFile(std::string_view relative) {
  if (Status ok = checkResourcePath(relative); !ok) {
    return fail("Path " + quoted(relative) + " is not allowed: " + ok.error());
  }
  fs::path r = root();
  fs::path file = r / std::string(relative);
  if (!insideRoot(r, file)) return fail("Path " + quoted(relative) + " leads outside the content folder");
  return file;
}

}  // namespace engine
