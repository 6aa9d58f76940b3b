#pragma once
// Reflection internals: the value type descriptions, the component types and
// their registry. The loaders, template copying, the scenario runner, the
// inspector and the libraries' registration functions include this; a
// component's own header needs only platform/core/reflect.h.
#include <array>
#include <cassert>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/reflect.h"

namespace engine {

class GameObject;

enum class ValueKind {
  boolean, integer, floating, string, enumeration,
  vector2, vector3, vector4, color, quaternion,
  list, array, objectRef, componentRef, assetRef, record,
  polymorphic,  // std::shared_ptr to a record of one of several named classes
};

struct TypeDesc;
struct ComponentType;

struct FieldDesc {
  std::string name;
  const TypeDesc* type = nullptr;
  FieldAccess access;  // owner (exact registered type) -> member
};

// One class a polymorphic record field may hold.
struct RecordClass {
  std::string name;
  std::type_index type = typeid(void);
  const TypeDesc* desc = nullptr;                // the class's fields, its bases' included
  void (*make)(void* pointer) = nullptr;         // a new default instance into the field
  void (*clone)(void* dst, const void* src) = nullptr;  // a copy of src's instance into dst
  void* (*object)(void* pointer) = nullptr;      // the held instance, as `desc` reads it
};

struct ReadingDesc {
  std::string name;
  const TypeDesc* type = nullptr;
  ReadingCall read;  // owner (exact registered type) -> a copy of the value
};

// Describes one value type. Which members are set depends on the kind.
struct TypeDesc {
  ValueKind kind{};
  std::string name;  // for messages: "int", "float", "list<Vector3>", record or enum name
  void (*assign)(void* dst, const void* src) = nullptr;
  // Whether assign must do more than the C++ copy: the value holds a
  // polymorphic record, whose copy is a new instance.
  bool deepCopy = false;
  // A value of its own, away from any owner (read ahead off the main thread),
  // and moving it into a field; null for types that are not default-constructible.
  void* (*make)() = nullptr;
  void (*destroy)(void*) = nullptr;
  void (*take)(void* dst, void* src) = nullptr;
  // integer, enumeration (and boolean through integer views)
  int64_t (*getInt)(const void*) = nullptr;
  void (*setInt)(void*, int64_t) = nullptr;
  int64_t minInt = 0, maxInt = 0;
  // floating
  double (*getFloat)(const void*) = nullptr;
  void (*setFloat)(void*, double) = nullptr;
  // enumeration
  std::vector<std::pair<std::string, int64_t>> enumValues;
  // list and array
  const TypeDesc* element = nullptr;
  size_t fixedSize = 0;  // arrays
  size_t (*size)(const void*) = nullptr;
  void (*resize)(void*, size_t) = nullptr;  // lists only
  void* (*at)(void*, size_t) = nullptr;
  // objectRef and componentRef: the target, and setting it (false when the type does not fit)
  Object* (*getRef)(const void*) = nullptr;
  bool (*setRef)(void*, Object*) = nullptr;
  std::type_index refType = typeid(void);  // the component class a componentRef holds
  // componentRef: whether a class fits, given its ComponentType::throwPointer (no instance needed)
  bool (*refAccepts)(void (*throwPointer)()) = nullptr;
  // assetRef
  std::string assetKind;
  std::shared_ptr<Asset> (*getAsset)(const void*) = nullptr;
  const std::string& (*getAssetPath)(const void*) = nullptr;
  bool (*setAsset)(void*, std::string path, std::shared_ptr<Asset>) = nullptr;
  // record
  std::vector<FieldDesc> fields;
  std::vector<ReadingDesc> readings;
  // polymorphic: the named classes, and the dynamic class of the held instance
  // (typeid(void) when the field is empty)
  std::vector<RecordClass> classes;
  std::type_index (*heldType)(const void*) = nullptr;
  void (*clear)(void*) = nullptr;  // empties the field

  const FieldDesc* field(std::string_view n) const;
  const RecordClass* recordClass(std::string_view n) const;
  // The class of the instance a polymorphic field holds; null when it is
  // empty or holds a class that was not named.
  const RecordClass* heldClass(const void* value) const;
  const char* enumName(int64_t value) const;  // null when the value has no name
  const int64_t* enumValue(std::string_view n) const;
};

struct OperationDesc {
  std::string name;
  ArgKind arg = ArgKind::none;
  OperationCall invoke;
};

struct ComponentType {
  std::string name;
  std::type_index type = typeid(void);
  std::function<std::unique_ptr<Component>()> create;  // empty for abstract types
  void* (*self)(Component*) = nullptr;                 // to the exact registered class
  bool (*isInstance)(const Component*) = nullptr;      // also true for subclasses
  // Throws a null pointer to the class: a handler for a base class catches it,
  // which tells whether the class fits a reference before any instance exists.
  void (*throwPointer)() = nullptr;
  std::vector<FieldDesc> fields;
  std::vector<OperationDesc> operations;
  std::vector<ReadingDesc> readings;

  const FieldDesc* field(std::string_view n) const;
  const OperationDesc* operation(std::string_view n) const;
  void* fieldsOf(Component& c) const { return self(&c); }
};

class TypeRegistry {
 public:
  static TypeRegistry& instance();
  // A type added again under its own name is kept once; a name taken by
  // another type is a programming mistake.
  void add(std::unique_ptr<ComponentType> type);
  const ComponentType* find(std::string_view name) const;
  // The most derived registered type of a component.
  const ComponentType* typeOf(const Component& c) const;
  const ComponentType* typeOf(std::type_index t) const;
  std::vector<const ComponentType*> all() const;

 private:
  std::vector<std::unique_ptr<ComponentType>> types_;
  std::unordered_map<std::string, const ComponentType*> byName_;
  std::unordered_map<std::type_index, const ComponentType*> byType_;
};

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {
  using element = T;
};
template <class T>
struct IsArray : std::false_type {};
template <class T, size_t N>
struct IsArray<std::array<T, N>> : std::true_type {
  using element = T;
  static constexpr size_t size = N;
};
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {
  using target = T;
};
template <class T>
struct IsHandle : std::false_type {};
template <class T>
struct IsHandle<Handle<T>> : std::true_type {
  using target = T;
};
template <class T>
struct IsAssetRef : std::false_type {};
template <class T>
struct IsAssetRef<AssetRef<T>> : std::true_type {
  using target = T;
};
template <class T>
concept Describable = requires { &T::describe; };

template <class T>
void assignAs(void* d, const void* s) {
  *static_cast<T*>(d) = *static_cast<const T*>(s);
}

template <class T>
TypeDesc makeTypeDesc();
template <class E>
TypeDesc& enumDesc();
template <class Base>
TypeDesc& polymorphicDesc();

// The class or enum name without namespaces, for messages: "Stats", "Mood".
std::string readableTypeName(const std::type_info& type);

// Collects a describe() into field and operation lists.
class DescriptionLists final : public DescriptionSink {
 public:
  explicit DescriptionLists(std::vector<FieldDesc>& fields, std::vector<OperationDesc>* ops = nullptr,
                            std::vector<ReadingDesc>* readings = nullptr)
      : fields_(fields), ops_(ops), readings_(readings) {}
  void addField(std::string name, const TypeDesc& type, FieldAccess access) override {
    fields_.push_back({std::move(name), &type, std::move(access)});
  }
  bool takesOperations() const override { return ops_ != nullptr; }
  void addOperation(std::string name, ArgKind arg, OperationCall call) override {
    if (ops_) ops_->push_back({std::move(name), arg, std::move(call)});
  }
  void addReading(std::string name, const TypeDesc& type, ReadingCall read) override {
    if (readings_) readings_->push_back({std::move(name), &type, std::move(read)});
  }

 private:
  std::vector<FieldDesc>& fields_;
  std::vector<OperationDesc>* ops_;
  std::vector<ReadingDesc>* readings_;
};

}  // namespace detail

template <class T>
void registerComponent(std::string name) {
  static_assert(std::is_base_of_v<Component, T>, "registerComponent<T> is for components; records use describe alone");
  auto type = std::make_unique<ComponentType>();
  type->name = std::move(name);
  type->type = typeid(T);
  if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>) {
    type->create = [] { return std::unique_ptr<Component>(new T()); };
  }
  type->self = [](Component* c) -> void* { return static_cast<T*>(c); };
  type->isInstance = [](const Component* c) { return dynamic_cast<const T*>(c) != nullptr; };
  type->throwPointer = [] { throw static_cast<T*>(nullptr); };
  if constexpr (detail::Describable<T>) {
    detail::DescriptionLists lists(type->fields, &type->operations, &type->readings);
    Describe<T> d(lists);
    T::describe(d);
  }
  TypeRegistry::instance().add(std::move(type));
}

// For component types an executable defines in its own sources (tests,
// benchmarks): a static line there is safe. Libraries register theirs in their
// registration function, which the executable calls.
template <class T>
struct Register {
  explicit Register(std::string name) {
#ifdef AMBLE_LIBRARY_SOURCE
    static_assert(sizeof(T) == 0, "a library registers its types in its registration function, not from a static line");
#endif
    registerComponent<T>(std::move(name));
  }
};

// ---- value type descriptions ----

template <class T>
const TypeDesc& typeDescOf() {
  if constexpr (std::is_enum_v<T>) {
    // One shared description per enum, so that names registered after a field
    // was described (registration order across files is not fixed) are seen.
    return detail::enumDesc<T>();
  } else if constexpr (detail::IsSharedPtr<T>::value) {
    // Shared like an enum's: classes are named after fields were described.
    return detail::polymorphicDesc<typename detail::IsSharedPtr<T>::target>();
  } else {
    static const TypeDesc desc = detail::makeTypeDesc<T>();
    return desc;
  }
}

template <class T, int64_t Min>
const TypeDesc& typeDescAtLeast() {
  static const TypeDesc desc = [] {
    TypeDesc t = detail::makeTypeDesc<T>();
    t.minInt = Min;
    return t;
  }();
  return desc;
}

namespace detail {

template <class T>
void describeStandalone(TypeDesc& t) {
  if constexpr (std::is_default_constructible_v<T>) {
    t.make = []() -> void* { return new T(); };
    t.destroy = [](void* p) { delete static_cast<T*>(p); };
    t.take = [](void* d, void* s) { *static_cast<T*>(d) = std::move(*static_cast<T*>(s)); };
  }
}

template <class E>
TypeDesc& enumDesc() {
  static TypeDesc d = [] {
    TypeDesc t;
    t.kind = ValueKind::enumeration;
    t.name = readableTypeName(typeid(E));  // until registerEnum names it
    t.assign = &assignAs<E>;
    describeStandalone<E>(t);
    t.getInt = [](const void* p) { return int64_t(*static_cast<const E*>(p)); };
    t.setInt = [](void* p, int64_t v) { *static_cast<E*>(p) = static_cast<E>(v); };
    return t;
  }();
  return d;
}

template <class Base>
TypeDesc& polymorphicDesc() {
  static_assert(Describable<Base> && std::has_virtual_destructor_v<Base>,
                "a shared_ptr field holds a polymorphic record: give its base a virtual destructor and a describe()");
  using Ptr = std::shared_ptr<Base>;
  static TypeDesc d = [] {
    TypeDesc t;
    t.kind = ValueKind::polymorphic;
    t.deepCopy = true;
    t.name = readableTypeName(typeid(Base));
    // A copy holds a copy of the instance, never the same one.
    t.assign = [](void* dst, const void* src) {
      const Ptr& from = *static_cast<const Ptr*>(src);
      if (const RecordClass* c = polymorphicDesc<Base>().heldClass(src)) {
        c->clone(dst, src);
      } else {
        *static_cast<Ptr*>(dst) = from;  // empty, or a class nobody named: nothing to copy it by
      }
    };
    t.heldType = [](const void* p) -> std::type_index {
      const Base* b = static_cast<const Ptr*>(p)->get();
      return b ? std::type_index(typeid(*b)) : std::type_index(typeid(void));
    };
    t.clear = [](void* p) { static_cast<Ptr*>(p)->reset(); };
    return t;
  }();
  return d;
}

template <class T>
TypeDesc makeTypeDesc() {
  TypeDesc t;
  t.assign = &assignAs<T>;
  describeStandalone<T>(t);
  if constexpr (std::is_same_v<T, bool>) {
    t.kind = ValueKind::boolean;
    t.name = "bool";
    t.getInt = [](const void* p) { return int64_t(*static_cast<const bool*>(p)); };
    t.setInt = [](void* p, int64_t v) { *static_cast<bool*>(p) = v != 0; };
  } else if constexpr (std::is_integral_v<T>) {
    t.kind = ValueKind::integer;
    t.name = std::is_signed_v<T> ? "int" : "unsigned int";
    t.minInt = int64_t(std::numeric_limits<T>::min());
    t.maxInt = std::numeric_limits<T>::max() > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(std::numeric_limits<T>::max());
    t.getInt = [](const void* p) { return int64_t(*static_cast<const T*>(p)); };
    t.setInt = [](void* p, int64_t v) { *static_cast<T*>(p) = static_cast<T>(v); };
  } else if constexpr (std::is_floating_point_v<T>) {
    t.kind = ValueKind::floating;
    t.name = "float";
    t.getFloat = [](const void* p) { return double(*static_cast<const T*>(p)); };
    t.setFloat = [](void* p, double v) { *static_cast<T*>(p) = static_cast<T>(v); };
  } else if constexpr (std::is_same_v<T, std::string>) {
    t.kind = ValueKind::string;
    t.name = "string";
  } else if constexpr (std::is_same_v<T, Vector2>) {
    t.kind = ValueKind::vector2;
    t.name = "Vector2";
  } else if constexpr (std::is_same_v<T, Vector3>) {
    t.kind = ValueKind::vector3;
    t.name = "Vector3";
  } else if constexpr (std::is_same_v<T, Vector4>) {
    t.kind = ValueKind::vector4;
    t.name = "Vector4";
  } else if constexpr (std::is_same_v<T, Color>) {
    t.kind = ValueKind::color;
    t.name = "Color";
  } else if constexpr (std::is_same_v<T, Quaternion>) {
    t.kind = ValueKind::quaternion;
    t.name = "Quaternion";
  } else if constexpr (std::is_enum_v<T>) {
    return enumDesc<T>();
  } else if constexpr (IsVector<T>::value) {
    using E = typename IsVector<T>::element;
    static_assert(!std::is_same_v<E, bool>, "std::vector<bool> has no addressable elements: use std::vector<char> or int");
    t.kind = ValueKind::list;
    t.element = &typeDescOf<E>();
    if (t.element->deepCopy) {
      t.deepCopy = true;
      t.assign = [](void* d, const void* s) {
        const T& from = *static_cast<const T*>(s);
        T& to = *static_cast<T*>(d);
        if (&to == &from) return;
        to.resize(from.size());
        for (size_t i = 0; i < from.size(); ++i) typeDescOf<E>().assign(&to[i], &from[i]);
      };
    }
    t.name = "list<" + t.element->name + ">";
    t.size = [](const void* p) { return static_cast<const T*>(p)->size(); };
    t.resize = [](void* p, size_t n) { static_cast<T*>(p)->resize(n); };
    t.at = [](void* p, size_t i) -> void* { return &(*static_cast<T*>(p))[i]; };
  } else if constexpr (IsArray<T>::value) {
    using E = typename IsArray<T>::element;
    t.kind = ValueKind::array;
    t.element = &typeDescOf<E>();
    if (t.element->deepCopy) {
      t.deepCopy = true;
      t.assign = [](void* d, const void* s) {
        for (size_t i = 0; i < IsArray<T>::size; ++i) {
          typeDescOf<E>().assign(&(*static_cast<T*>(d))[i], &(*static_cast<const T*>(s))[i]);
        }
      };
    }
    t.fixedSize = IsArray<T>::size;
    t.name = "array<" + t.element->name + ", " + std::to_string(t.fixedSize) + ">";
    t.size = [](const void*) { return IsArray<T>::size; };
    t.at = [](void* p, size_t i) -> void* { return &(*static_cast<T*>(p))[i]; };
  } else if constexpr (IsHandle<T>::value) {
    using U = typename IsHandle<T>::target;
    t.kind = std::is_same_v<U, GameObject> ? ValueKind::objectRef : ValueKind::componentRef;
    t.name = std::is_same_v<U, GameObject> ? "object reference" : "component reference";
    t.refType = typeid(U);
    t.getRef = [](const void* p) -> Object* { return static_cast<const T*>(p)->get(); };
    if constexpr (!std::is_same_v<U, GameObject>) {
      t.refAccepts = [](void (*throwPointer)()) {
        try {
          throwPointer();
        } catch (U*) {
          return true;
        } catch (...) {
        }
        return false;
      };
    }
    t.setRef = [](void* p, Object* o) {
      if (!o) {
        *static_cast<T*>(p) = nullptr;
        return true;
      }
      U* u = dynamic_cast<U*>(o);
      if (!u) return false;
      *static_cast<T*>(p) = Handle<U>(u);
      return true;
    };
  } else if constexpr (IsAssetRef<T>::value) {
    using U = typename IsAssetRef<T>::target;
    t.kind = ValueKind::assetRef;
    t.assetKind = std::string(U::kAssetKind);
    t.name = t.assetKind + " reference";
    t.getAsset = [](const void* p) -> std::shared_ptr<Asset> { return static_cast<const T*>(p)->asset; };
    t.getAssetPath = [](const void* p) -> const std::string& { return static_cast<const T*>(p)->path; };
    t.setAsset = [](void* p, std::string path, std::shared_ptr<Asset> a) {
      auto typed = std::dynamic_pointer_cast<U>(a);
      if (a && !typed) return false;
      auto* ref = static_cast<T*>(p);
      ref->path = std::move(path);
      ref->asset = std::move(typed);
      return true;
    };
  } else if constexpr (Describable<T>) {
    t.kind = ValueKind::record;
    t.name = readableTypeName(typeid(T));
    DescriptionLists lists(t.fields, nullptr, &t.readings);
    Describe<T> d(lists);
    T::describe(d);
    for (const FieldDesc& f : t.fields) t.deepCopy = t.deepCopy || f.type->deepCopy;
    if (t.deepCopy) {
      // The C++ copy (members nobody described included), then the fields
      // that hold records of their own copied anew.
      t.assign = [](void* d, const void* s) {
        if (d == s) return;
        *static_cast<T*>(d) = *static_cast<const T*>(s);
        for (const FieldDesc& f : typeDescOf<T>().fields) {
          if (f.type->deepCopy) f.type->assign(f.access(d), f.access(const_cast<void*>(s)));
        }
      };
    }
  } else {
    static_assert(sizeof(T) == 0, "this field type cannot be described: give it a static describe()");
  }
  return t;
}

}  // namespace detail

template <class T, class Base>
void registerRecordClass(std::string name) {
  static_assert(std::is_base_of_v<Base, T> && std::is_copy_constructible_v<T> && std::is_default_constructible_v<T>,
                "a record class derives from its base and can be made and copied");
  using Ptr = std::shared_ptr<Base>;
  TypeDesc& d = detail::polymorphicDesc<Base>();
  for (const RecordClass& known : d.classes) {
    if (known.type == typeid(T)) return;
    assert(known.name != name && "two record classes of one base under one name: rename one");
  }
  RecordClass c;
  c.name = std::move(name);
  c.type = typeid(T);
  c.desc = &typeDescOf<T>();
  c.make = [](void* p) { *static_cast<Ptr*>(p) = std::make_shared<T>(); };
  c.clone = [](void* dst, const void* src) {
    const T& from = static_cast<const T&>(**static_cast<const Ptr*>(src));
    auto copy = std::make_shared<T>(from);
    if (typeDescOf<T>().deepCopy) typeDescOf<T>().assign(copy.get(), &from);
    *static_cast<Ptr*>(dst) = std::move(copy);
  };
  c.object = [](void* p) -> void* { return static_cast<T*>(static_cast<Ptr*>(p)->get()); };
  d.classes.push_back(std::move(c));
}

template <class E>
void registerEnum(std::string name, std::vector<std::pair<std::string, int64_t>> values) {
  TypeDesc& d = detail::enumDesc<E>();
  d.name = std::move(name);
  d.enumValues = std::move(values);
}

}  // namespace engine
