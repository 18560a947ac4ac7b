#include "i18n/fluent.h"

#include "base/utf8.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>

#include <fmt/format.h>

namespace pivra::i18n {

PluralCategory plural_category(std::string_view language, std::int64_t n) {
  // CLDR cardinal rules for integers, where a negative number takes the
  // category of its absolute value: English has "one" for 1 and -1,
  // Chinese has a single form. Unknown languages get "other" only.
  if (language == "en") return n == 1 || n == -1 ? PluralCategory::One : PluralCategory::Other;
  return PluralCategory::Other;
}

std::string_view plural_category_name(PluralCategory category) {
  switch (category) {
    case PluralCategory::Zero: return "zero";
    case PluralCategory::One: return "one";
    case PluralCategory::Two: return "two";
    case PluralCategory::Few: return "few";
    case PluralCategory::Many: return "many";
    case PluralCategory::Other: break;
  }
  return "other";
}

namespace fluent {
namespace {

bool is_identifier_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_identifier_char(char c) {
  return is_identifier_start(c) || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct SyntaxError {
  std::string text;

  const std::string& message() const { return text; }
};

using base::append_utf8;

// One fragment of a pattern before dedenting: text, a placeable, or the line
// break(s) and indentation that start a continuation line.
struct Fragment {
  enum class Kind { Text, Placeable, Indent } kind;
  std::string text;   // Text; Indent: the line breaks only
  std::size_t indent = 0;
  Element placeable;
};

class Parser {
 public:
  explicit Parser(std::string source) : s_(std::move(source)) {}

  Resource run() {
    Resource resource;
    while (!at_end()) {
      if (peek() == '\n') {
        ++pos_;
        continue;
      }
      std::size_t entry_start = pos_;
      try {
        parse_entry(resource);
      } catch (const SyntaxError& e) {
        resource.errors.push_back({line_of(entry_start), e.text});
        // Junk runs to the next line that can start an entry; the broken
        // entry's own first line is always part of it.
        if (pos_ <= entry_start || s_[pos_ - 1] != '\n') {
          pos_ = std::max(pos_, entry_start);
          skip_line();
        }
        skip_to_next_entry();
      }
    }
    return resource;
  }

 private:
  std::string s_;
  std::size_t pos_ = 0;

  bool at_end() const { return pos_ >= s_.size(); }
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0';
  }
  [[noreturn]] void fail(std::string message) const { throw SyntaxError{std::move(message)}; }
  void expect(char c) {
    if (peek() != c) fail(fmt::format("expected '{}'", c));
    ++pos_;
  }

  std::size_t line_of(std::size_t offset) const {
    offset = std::min(offset, s_.size());
    return 1 + static_cast<std::size_t>(std::count(s_.begin(), s_.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
  }

  void skip_line() {
    while (!at_end() && peek() != '\n') ++pos_;
    if (!at_end()) ++pos_;
  }

  // After a broken entry: resume at the next line that can start an entry.
  void skip_to_next_entry() {
    while (!at_end()) {
      char c = peek();
      if (is_identifier_start(c) || c == '#' || c == '-') return;
      skip_line();
    }
  }

  std::size_t skip_blank_inline() {
    std::size_t start = pos_;
    while (peek() == ' ') ++pos_;
    return pos_ - start;
  }
  void skip_blank() {
    while (peek() == ' ' || peek() == '\n') ++pos_;
  }

  std::string identifier() {
    if (!is_identifier_start(peek())) fail("expected an identifier");
    std::size_t start = pos_;
    while (is_identifier_char(peek())) ++pos_;
    return s_.substr(start, pos_ - start);
  }

  void parse_entry(Resource& resource) {
    char c = peek();
    if (c == '#') return parse_comment();
    if (c == '-') fail("terms are not supported");
    if (!is_identifier_start(c)) fail("expected a message, a comment or a blank line");
    resource.messages.push_back(parse_message());
  }

  void parse_comment() {
    std::size_t hashes = 0;
    while (peek() == '#' && hashes < 3) {
      ++pos_;
      ++hashes;
    }
    if (peek() != ' ' && peek() != '\n' && !at_end()) fail("a comment needs a space after '#'");
    skip_line();
  }

  Message parse_message() {
    Message message;
    message.id = identifier();
    skip_blank_inline();
    expect('=');
    skip_blank_inline();
    message.value = parse_pattern_if_any();
    while (attribute_follows()) {
      skip_blank();
      expect('.');
      message.attributes.push_back(identifier());
      skip_blank_inline();
      expect('=');
      skip_blank_inline();
      if (!parse_pattern_if_any()) fail("expected an attribute value");
    }
    if (!message.value && message.attributes.empty()) fail("expected a message value");
    if (!at_end() && peek() != '\n') fail("unexpected text after the message");
    return message;
  }

  bool attribute_follows() const {
    std::size_t p = pos_;
    while (p < s_.size() && (s_[p] == ' ' || s_[p] == '\n')) ++p;
    if (p >= s_.size() || s_[p] != '.') return false;
    // Only an indented line starts an attribute.
    return p > 0 && s_[p - 1] == ' ';
  }

  // Where a continuation line starts after the line break at `p`: its offset
  // past the indentation, the indentation, and the count of line breaks
  // crossed (blank lines included). Nothing when no indented line follows.
  struct LineStart {
    std::size_t offset, indent, breaks;
  };
  std::optional<LineStart> continuation_at(std::size_t p) const {
    std::size_t breaks = 0;
    while (p < s_.size()) {
      if (s_[p] != '\n') return std::nullopt;
      ++p;
      ++breaks;
      std::size_t indent = 0;
      while (p < s_.size() && s_[p] == ' ') {
        ++p;
        ++indent;
      }
      if (p >= s_.size()) return std::nullopt;
      char c = s_[p];
      if (c == '\n') continue;  // a blank line
      if (indent == 0 || c == '[' || c == '*' || c == '.' || c == '}') return std::nullopt;
      return LineStart{p, indent, breaks};
    }
    return std::nullopt;
  }

  // A pattern starting here (same line or an indented next line), if any.
  std::optional<Pattern> parse_pattern_if_any() {
    std::vector<Fragment> fragments;
    std::size_t common_indent = std::numeric_limits<std::size_t>::max();
    if (at_end() || peek() == '\n') {
      auto next = continuation_at(pos_);
      if (!next) return std::nullopt;
      pos_ = next->offset;
      // A block pattern drops the line breaks before its first line.
      fragments.push_back({Fragment::Kind::Indent, "", next->indent, {}});
      common_indent = next->indent;
    }
    while (!at_end()) {
      char c = peek();
      if (c == '{') {
        ++pos_;
        fragments.push_back({Fragment::Kind::Placeable, "", 0, parse_placeable()});
      } else if (c == '}') {
        fail("unbalanced closing brace in text");
      } else if (c == '\n') {
        auto next = continuation_at(pos_);
        if (!next) break;
        pos_ = next->offset;
        fragments.push_back({Fragment::Kind::Indent, std::string(next->breaks, '\n'), next->indent, {}});
        common_indent = std::min(common_indent, next->indent);
      } else {
        std::size_t start = pos_;
        while (!at_end() && peek() != '{' && peek() != '}' && peek() != '\n') ++pos_;
        fragments.push_back({Fragment::Kind::Text, s_.substr(start, pos_ - start), 0, {}});
      }
    }
    return dedent(std::move(fragments), common_indent);
  }

  static Pattern dedent(std::vector<Fragment> fragments, std::size_t common_indent) {
    Pattern pattern;
    auto append_text = [&](std::string text) {
      if (text.empty()) return;
      if (!pattern.empty() && pattern.back().kind == Element::Kind::Text) {
        pattern.back().value += text;
      } else {
        Element e;
        e.kind = Element::Kind::Text;
        e.value = std::move(text);
        pattern.push_back(std::move(e));
      }
    };
    for (auto& fragment : fragments) {
      switch (fragment.kind) {
        case Fragment::Kind::Text: append_text(std::move(fragment.text)); break;
        case Fragment::Kind::Indent:
          append_text(fragment.text + std::string(fragment.indent - common_indent, ' '));
          break;
        case Fragment::Kind::Placeable: pattern.push_back(std::move(fragment.placeable)); break;
      }
    }
    if (!pattern.empty() && pattern.back().kind == Element::Kind::Text) {
      auto& text = pattern.back().value;
      text.erase(text.find_last_not_of(" \n") + 1);
      if (text.empty()) pattern.pop_back();
    }
    return pattern;
  }

  // After '{': an inline expression or a select expression, then '}'.
  Element parse_placeable() {
    skip_blank();
    Element expression = parse_inline_expression();
    skip_blank();
    if (peek() == '-' && peek(1) == '>') {
      pos_ += 2;
      Element select;
      select.kind = Element::Kind::Select;
      select.selector_kind = expression.kind;
      select.value = std::move(expression.value);
      parse_variants(select);
      skip_blank();
      expect('}');
      return select;
    }
    expect('}');
    return expression;
  }

  Element parse_inline_expression() {
    Element e;
    char c = peek();
    if (c == '$') {
      ++pos_;
      e.kind = Element::Kind::Variable;
      e.value = identifier();
    } else if (c == '"') {
      e.kind = Element::Kind::String;
      e.value = parse_string_literal();
    } else if (is_digit(c) || (c == '-' && is_digit(peek(1)))) {
      e.kind = Element::Kind::Number;
      e.value = parse_number_literal();
    } else if (c == '{') {
      fail("nested placeables are not supported");
    } else if (is_identifier_start(c) || c == '-') {
      if (c != '-') {
        identifier();
        if (peek() == '(') fail("functions are not supported");
      }
      fail("message and term references are not supported");
    } else {
      fail("expected an expression");
    }
    skip_blank_inline();
    if (peek() == '(') fail("functions are not supported");
    return e;
  }

  std::string parse_number_literal() {
    std::size_t start = pos_;
    if (peek() == '-') ++pos_;
    while (is_digit(peek())) ++pos_;
    if (peek() == '.') {
      ++pos_;
      if (!is_digit(peek())) fail("expected a digit after '.'");
      while (is_digit(peek())) ++pos_;
    }
    return s_.substr(start, pos_ - start);
  }

  std::string parse_string_literal() {
    expect('"');
    std::string out;
    while (true) {
      if (at_end() || peek() == '\n') fail("unterminated string literal");
      char c = s_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      char e = peek();
      if (e == '\\' || e == '"') {
        out += e;
        ++pos_;
      } else if (e == 'u' || e == 'U') {
        ++pos_;
        std::size_t digits = e == 'u' ? 4 : 6;
        if (pos_ + digits > s_.size()) fail("truncated unicode escape");
        std::uint32_t cp = 0;
        auto [end, ec] = std::from_chars(s_.data() + pos_, s_.data() + pos_ + digits, cp, 16);
        if (ec != std::errc{} || end != s_.data() + pos_ + digits) fail("invalid unicode escape");
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) fail("unicode escape is not a character");
        pos_ += digits;
        append_utf8(out, cp);
      } else {
        fail("unknown escape sequence");
      }
    }
  }

  void parse_variants(Element& select) {
    if (select.selector_kind != Element::Kind::Variable && select.selector_kind != Element::Kind::String &&
        select.selector_kind != Element::Kind::Number) {
      fail("invalid selector");
    }
    skip_blank_inline();
    if (peek() != '\n') fail("expected a line break after '->'");
    bool have_default = false;
    while (true) {
      skip_blank();
      bool is_default = false;
      if (peek() == '*') {
        ++pos_;
        is_default = true;
      }
      if (peek() != '[') {
        if (is_default) fail("expected '[' after '*'");
        break;
      }
      ++pos_;
      skip_blank();
      Variant variant;
      if (is_digit(peek()) || peek() == '-') {
        variant.key = parse_number_literal();
        variant.numeric_key = true;
      } else {
        variant.key = identifier();
      }
      skip_blank();
      expect(']');
      skip_blank_inline();
      auto pattern = parse_pattern_if_any();
      if (!pattern || pattern->empty()) fail("expected a variant value");
      variant.pattern = std::move(*pattern);
      if (is_default) {
        if (have_default) fail("more than one default variant");
        have_default = true;
        select.default_variant = select.variants.size();
      }
      select.variants.push_back(std::move(variant));
    }
    if (select.variants.empty()) fail("expected a variant");
    if (!have_default) fail("expected a default variant marked with '*'");
  }
};

}  // namespace

Resource parse(std::string_view source) {
  std::string normalised;
  normalised.reserve(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') continue;
    normalised += source[i];
  }
  return Parser(std::move(normalised)).run();
}

std::string describe(const std::vector<ParseError>& errors) {
  std::string out;
  for (const auto& e : errors) {
    if (!out.empty()) out += "; ";
    out += fmt::format("line {}: {}", e.line, e.message());
  }
  return out;
}

}  // namespace fluent

namespace {

using fluent::Element;
using fluent::Pattern;

std::string value_text(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return fmt::format("{}", std::get<std::int64_t>(v));
}

bool number_equals(std::string_view literal, std::int64_t n) {
  if (literal.find('.') == std::string_view::npos) {
    std::int64_t key = 0;
    auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), key);
    return ec == std::errc{} && end == literal.data() + literal.size() && key == n;
  }
  // "1.0" names the integer 1; any other fraction names no integer.
  auto dot = literal.find('.');
  if (literal.find_first_not_of('0', dot + 1) != std::string_view::npos) return false;
  return number_equals(literal.substr(0, dot), n);
}

class Resolver {
 public:
  Resolver(std::string_view language, const Args& args, std::vector<std::string>* errors)
      : language_(language), args_(args), errors_(errors) {}

  void resolve(const Pattern& pattern, std::string& out) {
    for (const auto& e : pattern) {
      switch (e.kind) {
        case Element::Kind::Text:
        case Element::Kind::String:
        case Element::Kind::Number: out += e.value; break;
        case Element::Kind::Variable:
          if (const Value* v = argument(e.value)) {
            out += value_text(*v);
          } else {
            out += fmt::format("{{${}}}", e.value);
          }
          break;
        case Element::Kind::Select: resolve(choose(e).pattern, out); break;
      }
    }
  }

 private:
  std::string_view language_;
  const Args& args_;
  std::vector<std::string>* errors_;

  const Value* argument(const std::string& name) {
    auto it = args_.find(name);
    if (it != args_.end()) return &it->second;
    if (errors_) errors_->push_back(fmt::format("unknown variable: ${}", name));
    return nullptr;
  }

  const fluent::Variant& choose(const Element& select) {
    std::optional<Value> selector;
    switch (select.selector_kind) {
      case Element::Kind::Variable:
        if (const Value* v = argument(select.value)) selector = *v;
        break;
      case Element::Kind::String: selector = select.value; break;
      case Element::Kind::Number: {
        std::int64_t n = 0;
        auto [end, ec] = std::from_chars(select.value.data(), select.value.data() + select.value.size(), n);
        if (ec == std::errc{} && end == select.value.data() + select.value.size()) {
          selector = n;
        } else {
          selector = select.value;
        }
        break;
      }
      case Element::Kind::Text:
      case Element::Kind::Select: break;
    }
    if (selector) {
      for (const auto& variant : select.variants) {
        if (matches(*selector, variant)) return variant;
      }
    }
    return select.variants[select.default_variant];
  }

  bool matches(const Value& selector, const fluent::Variant& variant) const {
    if (const auto* n = std::get_if<std::int64_t>(&selector)) {
      if (variant.numeric_key) return number_equals(variant.key, *n);
      return variant.key == plural_category_name(plural_category(language_, *n));
    }
    return !variant.numeric_key && variant.key == std::get<std::string>(selector);
  }
};

void collect_variables(const Pattern& pattern, std::set<std::string>& out) {
  for (const auto& e : pattern) {
    if (e.kind == Element::Kind::Variable) out.insert(e.value);
    if (e.kind == Element::Kind::Select) {
      if (e.selector_kind == Element::Kind::Variable) out.insert(e.value);
      for (const auto& v : e.variants) collect_variables(v.pattern, out);
    }
  }
}

}  // namespace

std::vector<std::string> Bundle::add_resource(const fluent::Resource& resource) {
  std::vector<std::string> errors;
  for (const auto& message : resource.messages) {
    if (messages_.contains(message.id)) {
      errors.push_back(fmt::format("message already defined: {}", message.id));
      continue;
    }
    bool plain = message.value && message.value->size() == 1 &&
                 message.value->front().kind == Element::Kind::Text;
    messages_.emplace(message.id, Entry{message, plain});
  }
  return errors;
}

bool Bundle::has_message(std::string_view id) const { return messages_.find(id) != messages_.end(); }

std::optional<std::string> Bundle::format(std::string_view id, const Args& args,
                                          std::vector<std::string>* errors) const {
  auto it = messages_.find(id);
  if (it == messages_.end() || !it->second.message.value) return std::nullopt;
  const Pattern& pattern = *it->second.message.value;
  if (it->second.plain) return pattern.front().value;
  std::string out;
  Resolver(language_, args, errors).resolve(pattern, out);
  return out;
}

std::map<std::string, std::vector<std::string>> Bundle::argument_names() const {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [id, entry] : messages_) {
    std::set<std::string> names;
    if (entry.message.value) collect_variables(*entry.message.value, names);
    out[id] = {names.begin(), names.end()};
  }
  return out;
}

}  // namespace pivra::i18n
