#pragma once
// Reflection, the part every component needs: each component type describes
// its fields and callable operations once, next to its definition,
//
//   struct Door : engine::Component {
//     bool IsOpen = false;
//     void ToggleDoor();
//     static void describe(engine::Describe<Door>& d) {
//       d.field("IsOpen", &Door::IsOpen).op("ToggleDoor", &Door::ToggleDoor);
//     }
//   };
//
// and its library registers it with one line in the library's registration
// function: `engine::registerComponent<Door>("Door");`. Scene loading, template
// copying, the scenario runner and the inspector all read this one description
// (platform/core/reflect_registry.h, which only they and registration need).
// Plain records describe themselves the same way, enums with registerEnum.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/asset.h"
#include "platform/core/component.h"
#include "platform/core/routine.h"
#include "platform/math/math.h"

namespace engine {

struct TypeDesc;

// The description of a value type; defined with the registry.
template <class T>
const TypeDesc& typeDescOf();

// An integer type's description whose least value is `Min`: data setting a
// field of it lower is refused where it is read. Defined with the registry.
template <class T, int64_t Min>
const TypeDesc& typeDescAtLeast();

// Adds a component type under its name; a second call for the same type does nothing.
template <class T>
void registerComponent(std::string name);

// Names a class of plain record that a `std::shared_ptr<Base>` field may hold
// (Base has a virtual destructor and a describe()): a scene chooses the class
// by this name and sets its fields; copies hold copies of the instance.
// Base itself is registered the same way if a field may hold one.
template <class T, class Base>
void registerRecordClass(std::string name);

// Names an enum's values (used by fields of that enum type).
template <class E>
void registerEnum(std::string name, std::vector<std::pair<std::string, int64_t>> values);

// Operations callable by name: button bindings, flowchart commands, messages.
enum class ArgKind { none, boolean, integer, floating, string, object };

struct OpArg {
  ArgKind kind = ArgKind::none;
  bool b = false;
  int i = 0;
  float f = 0;
  std::string s;
  Object* object = nullptr;
};

using FieldAccess = std::function<void*(void*)>;  // owner -> member
using OperationCall = std::function<void(Component&, const OpArg&)>;
// owner -> a copy of a read-only value, alive as long as the pointer
using ReadingCall = std::function<std::shared_ptr<const void>(void*)>;

// Where a describe() puts what it names; the registry's builders implement it.
class DescriptionSink {
 public:
  virtual void addField(std::string name, const TypeDesc& type, FieldAccess access) = 0;
  // Records describe fields only.
  virtual bool takesOperations() const = 0;
  virtual void addOperation(std::string name, ArgKind arg, OperationCall call) = 0;
  // Read-only values (getters, state only the game itself may write): tools
  // show and check them; loading and copying never touch them.
  virtual void addReading(std::string /*name*/, const TypeDesc& /*type*/, ReadingCall /*read*/) {}

 protected:
  ~DescriptionSink() = default;
};

// Builder passed to `describe`: fields and operations of T, in order.
template <class T>
class Describe {
 public:
  explicit Describe(DescriptionSink& sink) : sink_(sink) {}

  template <class M>
  Describe& field(std::string name, M T::*member) {
    sink_.addField(std::move(name), typeDescOf<M>(), [member](void* o) -> void* { return &(static_cast<T*>(o)->*member); });
    return *this;
  }

  // An integer field that data may not set below `Min` (a count of at least 1).
  template <int64_t Min, class M>
  Describe& fieldAtLeast(std::string name, M T::*member) {
    static_assert(std::is_integral_v<M>, "fieldAtLeast is for integer fields");
    sink_.addField(std::move(name), typeDescAtLeast<M, Min>(),
                   [member](void* o) -> void* { return &(static_cast<T*>(o)->*member); });
    return *this;
  }

  // Takes over the fields and operations of a described base class.
  template <class B>
  Describe& base() {
    static_assert(std::is_base_of_v<B, T>, "base<B>() needs B to be a base class");
    struct FromBase final : DescriptionSink {
      explicit FromBase(DescriptionSink& to) : to_(to) {}
      void addField(std::string name, const TypeDesc& type, FieldAccess access) override {
        to_.addField(std::move(name), type,
                     [inner = std::move(access)](void* o) -> void* { return inner(static_cast<B*>(static_cast<T*>(o))); });
      }
      bool takesOperations() const override { return to_.takesOperations(); }
      void addOperation(std::string name, ArgKind arg, OperationCall call) override {
        to_.addOperation(std::move(name), arg, std::move(call));
      }
      void addReading(std::string name, const TypeDesc& type, ReadingCall read) override {
        to_.addReading(std::move(name), type,
                       [inner = std::move(read)](void* o) { return inner(static_cast<B*>(static_cast<T*>(o))); });
      }
      DescriptionSink& to_;
    } fromBase(sink_);
    Describe<B> b(fromBase);
    B::describe(b);
    return *this;
  }

  // A read-only value: a getter, a member only the game writes, or (a plain
  // function) a value of the whole class.
  template <class R>
  Describe& reading(std::string name, R (T::*getter)() const) {
    return addReading<R>(std::move(name), [getter](T& t) -> decltype(auto) { return (t.*getter)(); });
  }
  template <class R>
  Describe& reading(std::string name, R (T::*getter)()) {
    return addReading<R>(std::move(name), [getter](T& t) -> decltype(auto) { return (t.*getter)(); });
  }
  template <class M>
    requires(!std::is_function_v<M>)
  Describe& reading(std::string name, M T::*member) {
    return addReading<M>(std::move(name), [member](T& t) -> const M& { return t.*member; });
  }
  template <class R>
  Describe& reading(std::string name, R (*get)()) {
    return addReading<R>(std::move(name), [get](T&) -> decltype(auto) { return get(); });
  }

  // Operations: member functions with no argument or one of bool, int, float,
  // string or an object. A member returning Routine is started on the component.
  template <class R>
  Describe& op(std::string name, R (T::*fn)()) {
    addOp(std::move(name), ArgKind::none, [fn](Component& c, const OpArg&) { call(c, [&](T& t) { return (t.*fn)(); }); });
    return *this;
  }
  template <class R, class A>
  Describe& op(std::string name, R (T::*fn)(A)) {
    using Arg = std::remove_cvref_t<A>;
    if constexpr (std::is_same_v<Arg, bool>) {
      addOp(std::move(name), ArgKind::boolean, [fn](Component& c, const OpArg& a) { call(c, [&](T& t) { return (t.*fn)(a.b); }); });
    } else if constexpr (std::is_integral_v<Arg> || std::is_enum_v<Arg>) {
      addOp(std::move(name), ArgKind::integer,
            [fn](Component& c, const OpArg& a) { call(c, [&](T& t) { return (t.*fn)(static_cast<Arg>(a.i)); }); });
    } else if constexpr (std::is_floating_point_v<Arg>) {
      addOp(std::move(name), ArgKind::floating,
            [fn](Component& c, const OpArg& a) { call(c, [&](T& t) { return (t.*fn)(static_cast<Arg>(a.f)); }); });
    } else if constexpr (std::is_same_v<Arg, std::string>) {
      addOp(std::move(name), ArgKind::string, [fn](Component& c, const OpArg& a) { call(c, [&](T& t) { return (t.*fn)(a.s); }); });
    } else if constexpr (std::is_pointer_v<Arg>) {
      using P = std::remove_pointer_t<Arg>;
      addOp(std::move(name), ArgKind::object,
            [fn](Component& c, const OpArg& a) { call(c, [&](T& t) { return (t.*fn)(dynamic_cast<P*>(a.object)); }); });
    } else {
      static_assert(sizeof(A) == 0, "operation argument must be bool, an integer, float, std::string or a pointer");
    }
    return *this;
  }

 private:
  template <class F>
  static void call(Component& c, F&& f) {
    T& t = static_cast<T&>(c);
    if constexpr (std::is_same_v<decltype(f(t)), Routine>) {
      c.startRoutine(f(t));
    } else {
      f(t);
    }
  }
  template <class R, class F>
  Describe& addReading(std::string name, F get) {
    using V = std::remove_cvref_t<R>;
    sink_.addReading(std::move(name), typeDescOf<V>(),
                     [get](void* o) -> std::shared_ptr<const void> { return std::make_shared<V>(get(*static_cast<T*>(o))); });
    return *this;
  }
  void addOp(std::string name, ArgKind kind, OperationCall fn) {
    if (sink_.takesOperations()) sink_.addOperation(std::move(name), kind, std::move(fn));
  }
  DescriptionSink& sink_;
};

}  // namespace engine
