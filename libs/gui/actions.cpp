#include "gui/actions.h"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>

#include "gui/tree.h"
#include "gui/window.h"

namespace pivra::gui {

ActionRegistry& ActionRegistry::global() {
  static ActionRegistry registry;
  return registry;
}

bool ActionRegistry::add(ActionDescriptor d) {
  if (find(d.name) || find(d.type)) return false;
  descriptors_.push_back(std::move(d));
  return true;
}

const ActionDescriptor* ActionRegistry::find(std::string_view name) const {
  for (auto& d : descriptors_)
    if (d.name == name) return &d;
  return nullptr;
}

const ActionDescriptor* ActionRegistry::find(std::type_index type) const {
  for (auto& d : descriptors_)
    if (d.type == type) return &d;
  return nullptr;
}

ActionBuildResult ActionRegistry::build(std::string_view name, const json::Value& value) const {
  const ActionDescriptor* d = find(name);
  if (!d) return std::unexpected(ActionBuildError{fmt::format("unknown action {}", name)});
  return d->build(value);
}

// ---- predicates: a small recursive-descent parser ----

class PredicateParser {
 public:
  PredicateParser(std::string_view src, KeyContextPredicate& out) : src_(src), out_(out) {}

  std::expected<int, KeyContextError> parse() {
    auto t = parse_or();
    if (!t) return t;
    skip();
    if (at_ < src_.size()) return error(fmt::format("unexpected \"{}\"", src_.substr(at_, 1)));
    return t;
  }

 private:
  using Op = KeyContextPredicate::Term::Op;
  std::unexpected<KeyContextError> error(std::string why) const {
    return std::unexpected(
        KeyContextError{fmt::format("invalid key context \"{}\": {}", src_, why)});
  }
  void skip() {
    while (at_ < src_.size() && std::isspace(static_cast<unsigned char>(src_[at_]))) ++at_;
  }
  bool eat(std::string_view token) {
    skip();
    if (src_.substr(at_).starts_with(token)) {
      at_ += token.size();
      return true;
    }
    return false;
  }
  int add(KeyContextPredicate::Term t) {
    out_.terms_.push_back(std::move(t));
    return static_cast<int>(out_.terms_.size() - 1);
  }
  // Left-associative chains of one operator over the next tighter level.
  using Level = std::expected<int, KeyContextError> (PredicateParser::*)();
  std::expected<int, KeyContextError> parse_chain(std::string_view token, Op op, Level next) {
    auto lhs = (this->*next)();
    if (!lhs) return lhs;
    while (eat(token)) {
      auto rhs = (this->*next)();
      if (!rhs) return rhs;
      lhs = add({op, {}, *lhs, *rhs});
    }
    return lhs;
  }
  std::expected<int, KeyContextError> parse_or() {
    return parse_chain("||", Op::Or, &PredicateParser::parse_and);
  }
  std::expected<int, KeyContextError> parse_and() {
    return parse_chain("&&", Op::And, &PredicateParser::parse_unary);
  }
  std::expected<int, KeyContextError> parse_unary() {
    if (eat("!")) {
      auto inner = parse_unary();
      if (!inner) return inner;
      return add({Op::Not, {}, *inner, -1});
    }
    if (eat("(")) {
      auto inner = parse_or();
      if (!inner) return inner;
      if (!eat(")")) return error("missing \")\"");
      return inner;
    }
    skip();
    std::size_t start = at_;
    while (at_ < src_.size() &&
           (std::isalnum(static_cast<unsigned char>(src_[at_])) || src_[at_] == '_'))
      ++at_;
    if (at_ == start)
      return error(at_ < src_.size() ? fmt::format("unexpected \"{}\"", src_.substr(at_, 1))
                                     : std::string("a name is missing"));
    return add({Op::Ident, std::string(src_.substr(start, at_ - start))});
  }

  std::string_view src_;
  std::size_t at_ = 0;
  KeyContextPredicate& out_;
};

std::expected<KeyContextPredicate, KeyContextError> KeyContextPredicate::parse(
    std::string_view source) {
  KeyContextPredicate p;
  p.source_ = std::string(source);
  auto root = PredicateParser(source, p).parse();
  if (!root) return std::unexpected(root.error());
  p.root_ = *root;
  return p;
}

bool KeyContextPredicate::eval(const std::vector<std::string_view>& contexts) const {
  return root_ >= 0 && eval(root_, contexts);
}

bool KeyContextPredicate::eval(int i, const std::vector<std::string_view>& contexts) const {
  const Term& t = terms_[static_cast<std::size_t>(i)];
  switch (t.op) {
    case Term::Op::Ident:
      return std::find(contexts.begin(), contexts.end(), t.ident) != contexts.end();
    case Term::Op::Not:
      return !eval(t.lhs, contexts);
    case Term::Op::And:
      return eval(t.lhs, contexts) && eval(t.rhs, contexts);
    case Term::Op::Or:
      return eval(t.lhs, contexts) || eval(t.rhs, contexts);
  }
  return false;
}

// ---- bindings ----

std::expected<KeyBinding, KeyBindingError> KeyBinding::make(
    std::string_view chord, const Action& action, std::optional<std::string_view> context) {
  auto k = parse_keystroke(chord);
  if (!k) return std::unexpected(KeyBindingError{k.error().message()});
  std::optional<KeyContextPredicate> pred;
  if (context) {
    auto p = KeyContextPredicate::parse(*context);
    if (!p) return std::unexpected(KeyBindingError{p.error().message()});
    pred = std::move(*p);
  }
  return KeyBinding(std::move(*k), action.boxed_clone(), std::move(pred));
}

void Keymap::bind(std::vector<KeyBinding> bindings) {
  for (auto& b : bindings) bindings_.push_back(std::move(b));
}

void Keymap::bind(KeyBinding binding) { bindings_.push_back(std::move(binding)); }

void Keymap::unbind(const Keystroke& k, std::optional<std::string_view> context) {
  std::erase_if(bindings_, [&](const KeyBinding& b) {
    if (b.keystroke() != k) return false;
    if (!context) return true;
    return b.context() && b.context()->source() == *context;
  });
}

void Keymap::rebind(KeyBinding binding) {
  std::erase_if(bindings_,
                [&](const KeyBinding& b) { return b.action().partial_eq(binding.action()); });
  bindings_.push_back(std::move(binding));
}

const KeyBinding* Keymap::match(const KeyDownEvent& e,
                                const std::vector<std::string_view>& contexts) const {
  const KeyBinding* best = nullptr;
  std::size_t best_depth = 0;
  for (const KeyBinding& b : bindings_) {
    if (!keystroke_matches(b.keystroke(), e)) continue;
    // Depth: 0 without a predicate, else the length of the longest path
    // prefix (root first) on which the predicate holds.
    std::size_t depth = 0;
    if (b.context()) {
      bool held = false;
      std::vector<std::string_view> prefix;
      for (std::size_t i = 0; i < contexts.size() && !held; ++i) {
        prefix.assign(contexts.begin(),
                      contexts.begin() + static_cast<std::ptrdiff_t>(contexts.size() - i));
        if (b.context()->eval(prefix)) {
          held = true;
          depth = contexts.size() - i;
        }
      }
      if (!held) continue;
    }
    if (!best || depth >= best_depth) {
      best = &b;
      best_depth = depth;
    }
  }
  return best;
}

std::vector<Keystroke> Keymap::keystrokes_for(const Action& action) const {
  std::vector<Keystroke> out;
  for (const KeyBinding& b : bindings_)
    if (b.action().partial_eq(action)) out.push_back(b.keystroke());
  return out;
}

Keymap& keymap(App& app) {
  if (!app.has_global<Keymap>()) app.set_global(Keymap());
  return *app.try_global<Keymap>();
}

// ---- dispatch ----

namespace {
std::vector<Node*> focus_path(Window& w) {
  std::vector<Node*> path;
  Node* target = nullptr;
  if (auto f = w.focused())
    for (Node* n : w.tree().paint_order())
      if (n->on && n->on->focus && *n->on->focus == *f) target = n;
  if (!target) target = const_cast<Node*>(w.tree().root());
  for (Node* n = target; n; n = n->parent) path.push_back(n);
  std::reverse(path.begin(), path.end());
  return path;
}

bool dispatch_on_path(App& app, Window* window, const std::vector<Node*>& path,
                      const Action& action) {
  if (window) {
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      if (!(*it)->on) continue;
      for (auto& [type, fn] : (*it)->on->actions) {
        if (type != action.type()) continue;
        auto keep = fn;
        keep(action, *window, app);
        return true;
      }
    }
  }
  auto* handlers = app.try_global<detail::ActionHandlers>();
  if (!handlers) return false;
  auto it = handlers->by_type.find(action.type());
  if (it == handlers->by_type.end() || it->second.empty()) return false;
  auto fns = it->second;  // a handler may add handlers
  for (auto& fn : fns) fn(action, app);
  return true;
}
}  // namespace

bool dispatch_action(App& app, Window* window, const Action& action) {
  std::vector<Node*> path;
  if (window) {
    window->draw();
    path = focus_path(*window);
  }
  // Handlers may rebind keys or close windows: hold our own copy.
  auto own = action.boxed_clone();
  return app.update([&](App& a) { return dispatch_on_path(a, window, path, *own); });
}

Window* active_window(App& app) {
  for (Window* w : app.windows())
    if (w->is_active()) return w;
  return nullptr;
}

bool detail::dispatch_key_binding(Window& window, App& app, const std::vector<Node*>& path,
                                  const KeyDownEvent& e) {
  Keymap* km = app.try_global<Keymap>();
  if (!km || km->bindings().empty()) return false;
  std::vector<std::string_view> contexts;
  for (Node* n : path)
    if (n->on && !n->on->key_context.empty()) contexts.push_back(n->on->key_context);
  const KeyBinding* b = km->match(e, contexts);
  if (!b) return false;
  auto action = b->action().boxed_clone();  // the handler may clear the keymap
  return dispatch_on_path(app, &window, path, *action);
}

}  // namespace pivra::gui
