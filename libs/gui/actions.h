#pragma once
// Actions, key contexts and key bindings.
//
// An action is a small value type in the `pivra` namespace, declared with
// PIVRA_ACTION (no data) or as its own struct deriving ActionOf<T> plus
// PIVRA_REGISTER_ACTION. Every type registers a descriptor while the program
// loads; the registry finds it by qualified name ("pivra::QuitApp") or type.
//
// Key bindings map a keystroke, optionally under a key-context predicate, to
// an action. A key press that no element listener stopped is matched against
// the bindings with the key contexts on the focus path (elements declare them
// with `key_context`); the action then goes to the `on_action` listeners on
// the focus path, innermost first, and to the application's handlers.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "gui/app.h"
#include "gui/keys.h"
#include "json/value.h"

namespace pivra::gui {

class Window;
struct Node;

class Action {
 public:
  virtual ~Action() = default;
  virtual std::string_view name() const = 0;
  virtual std::unique_ptr<Action> boxed_clone() const = 0;
  // Same type and, for types with data, equal data.
  virtual bool partial_eq(const Action& other) const = 0;
  virtual std::type_index type() const = 0;
};

template <class A>
class ActionOf : public Action {
 public:
  std::string_view name() const override { return A::kName; }
  std::unique_ptr<Action> boxed_clone() const override {
    return std::make_unique<A>(static_cast<const A&>(*this));
  }
  bool partial_eq(const Action& other) const override {
    return other.type() == typeid(A) &&
           static_cast<const A&>(*this) == static_cast<const A&>(other);
  }
  std::type_index type() const override { return typeid(A); }
  bool operator==(const ActionOf&) const { return true; }  // the data compares in A
};

struct ActionBuildError {
  std::string text;

  const std::string& message() const { return text; }
};
using ActionBuildResult = std::expected<std::unique_ptr<Action>, ActionBuildError>;

struct ActionDescriptor {
  std::string_view name;
  std::type_index type = typeid(void);
  ActionBuildResult (*build)(const json::Value&) = nullptr;
  std::optional<std::string_view> json_schema;
  std::vector<std::string_view> deprecated_aliases;
  std::optional<std::string_view> deprecation_message;
  std::optional<std::string_view> documentation;
};

// Filled before main by the registrars; read-only afterwards.
class ActionRegistry {
 public:
  static ActionRegistry& global();
  // A second descriptor under a name already taken is refused (false).
  bool add(ActionDescriptor d);
  const ActionDescriptor* find(std::string_view name) const;
  const ActionDescriptor* find(std::type_index type) const;
  const std::vector<ActionDescriptor>& all() const { return descriptors_; }
  // Builds by name: "unknown action NAME" when nothing has that name.
  ActionBuildResult build(std::string_view name, const json::Value& value) const;

 private:
  std::vector<ActionDescriptor> descriptors_;
};

// Types with data that only code creates set kBuildsFromJson = false; the
// others are built by default construction, whatever the JSON value.
template <class A>
constexpr bool builds_from_json() {
  if constexpr (requires { A::kBuildsFromJson; })
    return A::kBuildsFromJson;
  else
    return true;
}
template <class A>
ActionBuildResult build_action_from_json(const json::Value&) {
  if constexpr (!builds_from_json<A>())
    // A copy and an append rather than a +: GCC 12 takes the moved string of a
    // + for a write out of bounds (-Warray-bounds) where it inlines it.
    return std::unexpected(ActionBuildError{std::string(A::kName).append(" cannot be built from JSON")});
  else
    return std::make_unique<A>();
}

template <class A>
struct ActionRegistrar {
  explicit ActionRegistrar(std::optional<std::string_view> documentation = std::nullopt) {
    ActionRegistry::global().add({A::kName,
                                  typeid(A),
                                  &build_action_from_json<A>,
                                  std::nullopt,
                                  {},
                                  std::nullopt,
                                  documentation});
  }
};

// Use inside `namespace pivra`.
#define PIVRA_REGISTER_ACTION(Name, ...) \
  inline const ::pivra::gui::ActionRegistrar<Name> pivra_action_registrar_##Name{__VA_ARGS__};
#define PIVRA_ACTION(Name)                                     \
  struct Name final : ::pivra::gui::ActionOf<Name> {           \
    static constexpr std::string_view kName = "pivra::" #Name; \
    bool operator==(const Name&) const = default;              \
  };                                                           \
  PIVRA_REGISTER_ACTION(Name)

// ---- key contexts ----

struct KeyContextError {
  std::string text;

  const std::string& message() const { return text; }
};

// "Editor", "!Editor", "Editor && !Palette", "(A || B) && C": an identifier
// holds when one of the contexts on the focus path carries it.
class KeyContextPredicate {
 public:
  static std::expected<KeyContextPredicate, KeyContextError> parse(std::string_view source);
  bool eval(const std::vector<std::string_view>& contexts) const;
  const std::string& source() const { return source_; }

 private:
  struct Term {
    enum class Op : std::uint8_t { Ident, Not, And, Or } op;
    std::string ident;
    int lhs = -1, rhs = -1;
  };
  bool eval(int term, const std::vector<std::string_view>& contexts) const;
  friend class PredicateParser;
  std::string source_;
  std::vector<Term> terms_;
  int root_ = -1;
};

// ---- key bindings ----

struct KeyBindingError {
  std::string text;

  const std::string& message() const { return text; }
};

class KeyBinding {
 public:
  // Fails on a chord the keystroke parser refuses or a malformed predicate.
  static std::expected<KeyBinding, KeyBindingError> make(
      std::string_view chord, const Action& action,
      std::optional<std::string_view> context = std::nullopt);
  KeyBinding(Keystroke k, std::unique_ptr<Action> a, std::optional<KeyContextPredicate> c)
      : keystroke_(std::move(k)), action_(std::move(a)), context_(std::move(c)) {}
  KeyBinding(const KeyBinding& o)
      : keystroke_(o.keystroke_), action_(o.action_->boxed_clone()), context_(o.context_) {}
  KeyBinding(KeyBinding&&) noexcept = default;
  KeyBinding& operator=(KeyBinding o) noexcept {
    keystroke_ = std::move(o.keystroke_);
    action_ = std::move(o.action_);
    context_ = std::move(o.context_);
    return *this;
  }

  const Keystroke& keystroke() const { return keystroke_; }
  const Action& action() const { return *action_; }
  const std::optional<KeyContextPredicate>& context() const { return context_; }

 private:
  Keystroke keystroke_;
  std::unique_ptr<Action> action_;
  std::optional<KeyContextPredicate> context_;
};

// The application's bindings (an App global: `keymap(app)`).
class Keymap {
 public:
  void bind(std::vector<KeyBinding> bindings);  // in order: later ones win ties
  void bind(KeyBinding binding);
  // Removes the bindings of this keystroke (under this predicate source, when given).
  void unbind(const Keystroke& k, std::optional<std::string_view> context = std::nullopt);
  // Moves an action to a new chord: its old bindings go.
  void rebind(KeyBinding binding);
  void clear() { bindings_.clear(); }
  const std::vector<KeyBinding>& bindings() const { return bindings_; }
  // The binding for a key press with these contexts (outermost first): the one
  // whose predicate holds deepest on the path; among equals the latest bound.
  const KeyBinding* match(const KeyDownEvent& e,
                          const std::vector<std::string_view>& contexts) const;
  // The keystrokes bound to an action (for menu key hints).
  std::vector<Keystroke> keystrokes_for(const Action& action) const;

 private:
  std::vector<KeyBinding> bindings_;
};

Keymap& keymap(App& app);

// ---- dispatch ----

// App-level handlers, one list per action type.
template <class A>
void on_action(App& app, std::function<void(const A&, App&)> fn);
// Delivers an action: the `on_action` listeners on the window's focus path
// (innermost first; the first one stops it), then the application's handlers.
// False when nothing took it.
bool dispatch_action(App& app, Window* window, const Action& action);
// The window that has the keyboard focus, if one of ours has.
Window* active_window(App& app);

namespace detail {
struct ActionHandlers {
  std::unordered_map<std::type_index, std::vector<std::function<void(const Action&, App&)>>>
      by_type;
};
// Called by the window after the key listeners: matches the key bindings on
// the focus path (root first) and dispatches; true when an action ran.
bool dispatch_key_binding(Window& window, App& app, const std::vector<Node*>& focus_path,
                          const KeyDownEvent& e);
}  // namespace detail

template <class A>
void on_action(App& app, std::function<void(const A&, App&)> fn) {
  app.update_global<detail::ActionHandlers>([&](detail::ActionHandlers& h, App&) {
    h.by_type[typeid(A)].push_back(
        [fn = std::move(fn)](const Action& a, App& app) { fn(static_cast<const A&>(a), app); });
  });
}

}  // namespace pivra::gui
