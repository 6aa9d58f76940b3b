/*
 * Holds the non-template side of reflection: name lookups in the descriptions, the registry of
 * component types, and the list of asset loaders. Registration fills the registry and the loader
 * list, both function-local statics built on first use, and lookups then hand out pointers into
 * them. Lookups by name or type report a miss as null, so callers must check. Nothing here locks,
 * so registration must not run alongside lookups.
 */
#include "platform/core/reflect_registry.h"

#include <cxxabi.h>

#include <cstdlib>

namespace engine {

std::string detail::readableTypeName(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, or null on failure, so free is right in both cases
  // and the raw name serves as fallback.
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string full = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  // Keep the part after the last "::" outside brackets: "game::(anonymous namespace)::Door" reads "Door".
  int depth = 0;
  size_t cut = 0;
  for (size_t i = 0; i + 1 < full.size(); ++i) {
    char ch = full[i];
    if (ch == '<' || ch == '(') {
      ++depth;
    } else if (ch == '>' || ch == ')') {
      --depth;
    } else if (depth == 0 && ch == ':' && full[i + 1] == ':') {
      // For "outer::Box<inner::Item>" cut becomes 7; the inner "::" sits at depth 1 and is passed
      // over, which leaves "Box<inner::Item>".
      cut = i + 2;
      ++i;
    }
  }
  return full.substr(cut);
}

const FieldDesc* TypeDesc::field(std::string_view n) const {
  for (const auto& f : fields) {
    if (f.name == n) return &f;
  }
  return nullptr;
}

const RecordClass* TypeDesc::recordClass(std::string_view n) const {
  for (const auto& c : classes) {
    if (c.name == n) return &c;
  }
  return nullptr;
}

const RecordClass* TypeDesc::heldClass(const void* value) const {
  if (!heldType) return nullptr;
  // An empty field reports typeid(void), which matches no registered class and so ends in null.
  std::type_index held = heldType(value);
  for (const auto& c : classes) {
    if (c.type == held) return &c;
  }
  return nullptr;
}

const char* TypeDesc::enumName(int64_t value) const {
  for (const auto& [name, v] : enumValues) {
    // The first of several names for one value wins. The text belongs to enumValues, which
    // registerEnum replaces, so don't keep the pointer across a registration.
    if (v == value) return name.c_str();
  }
  return nullptr;
}

const int64_t* TypeDesc::enumValue(std::string_view n) const {
  for (const auto& [name, v] : enumValues) {
    if (name == n) return &v;
  }
  return nullptr;
}

const FieldDesc* ComponentType::field(std::string_view n) const {
  for (const auto& f : fields) {
    if (f.name == n) return &f;
  }
  return nullptr;
}

const OperationDesc* ComponentType::operation(std::string_view n) const {
  // Later entries win, so a subclass's operation hides its base's.
  for (auto it = operations.rbegin(); it != operations.rend(); ++it) {
    if (it->name == n) return &*it;
  }
  return nullptr;
}

TypeRegistry& TypeRegistry::instance() {
  static TypeRegistry r;
  return r;
}

void TypeRegistry::add(std::unique_ptr<ComponentType> type) {
  // The first registration stays, and the new description is destroyed on return. With asserts
  // compiled out, that also holds for a different type under a taken name.
  if (auto it = byName_.find(type->name); it != byName_.end()) {
    assert(it->second->type == type->type && "two component types registered under one name: rename one");
    return;
  }
  // Both maps keep raw pointers to the heap object, which stays in place when types_ takes
  // ownership or grows.
  byName_[type->name] = type.get();
  byType_[type->type] = type.get();
  types_.push_back(std::move(type));
}

const ComponentType* TypeRegistry::find(std::string_view name) const {
  auto it = byName_.find(std::string(name));
  return it == byName_.end() ? nullptr : it->second;
}

// typeid on the reference gives the dynamic class, and the lookup is exact: an unregistered
// subclass yields null, not its base's type.
const ComponentType* TypeRegistry::typeOf(const Component& c) const { return typeOf(std::type_index(typeid(c))); }

const ComponentType* TypeRegistry::typeOf(std::type_index t) const {
  auto it = byType_.find(t);
  return it == byType_.end() ? nullptr : it->second;
}

// Types come in registration order, which the hash maps would not keep.
std::vector<const ComponentType*> TypeRegistry::all() const {
  std::vector<const ComponentType*> out;
  for (const auto& t : types_) out.push_back(t.get());
  return out;
}

}  // namespace engine

#include "platform/core/asset_loader.h"

namespace engine {
namespace {
std::vector<AssetLoader>& loaders() {
  static std::vector<AssetLoader> l;
  return l;
}
}  // namespace
void registerAssetLoader(AssetLoader loader) {
  for (const AssetLoader& known : loaders()) {
    // The first loader of a kind wins; later ones are dropped silently.
    if (known.kind == loader.kind) return;
  }
  loaders().push_back(std::move(loader));
}
// This is the live list, so registering another loader may invalidate iterators into it.
const std::vector<AssetLoader>& assetLoaders() { return loaders(); }

// Files that see only reflect.h name these descriptions without their
// definition: one emitted copy here, whatever the optimiser inlines elsewhere.
template const TypeDesc& typeDescOf<bool>();
template const TypeDesc& typeDescOf<int>();
template const TypeDesc& typeDescOf<float>();
template const TypeDesc& typeDescOf<std::string>();
template const TypeDesc& typeDescOf<Vector2>();
template const TypeDesc& typeDescOf<Vector3>();
template const TypeDesc& typeDescOf<Vector4>();
template const TypeDesc& typeDescOf<Quaternion>();
}  // namespace engine
