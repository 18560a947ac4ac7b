#pragma once
// A Fluent formatter for the part of the syntax our message resources use:
// messages with single- and multi-line values, comments, variable, string and
// number placeables, and select expressions keyed by plural category or value.
// Terms, message references and functions are reported as syntax errors, so a
// resource that needs them fails loudly instead of formatting wrongly.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace pivra::i18n {

// An argument: integers stay numbers so that selectors can pick plural variants.
using Value = std::variant<std::string, std::int64_t>;
using Args = std::map<std::string, Value, std::less<>>;

enum class PluralCategory { Zero, One, Two, Few, Many, Other };

// The cardinal plural category of an integer in a language ("en", "zh").
PluralCategory plural_category(std::string_view language, std::int64_t n);
std::string_view plural_category_name(PluralCategory category);

namespace fluent {

struct Variant;

struct Element {
  enum class Kind { Text, Variable, String, Number, Select };
  Kind kind = Kind::Text;
  // Text: the text; Variable: the argument name; String: the unescaped
  // literal; Number: the literal as written. Select: the selector, described
  // by `selector_kind` and this field the same way.
  std::string value;
  Kind selector_kind = Kind::Variable;
  std::vector<Variant> variants;
  std::size_t default_variant = 0;
};

using Pattern = std::vector<Element>;

struct Variant {
  std::string key;
  bool numeric_key = false;
  Pattern pattern;
};

struct Message {
  std::string id;
  std::optional<Pattern> value;  // absent when the message has only attributes
  std::vector<std::string> attributes;
};

struct ParseError {
  std::size_t line = 0;  // 1-based line where the broken entry starts
  std::string text;

  const std::string& message() const { return text; }
};

// A parsed resource: every entry that parsed, and one error per broken entry.
struct Resource {
  std::vector<Message> messages;
  std::vector<ParseError> errors;
};

Resource parse(std::string_view source);

// "line 3: expected '}'; line 9: ..." for the diagnostics line.
std::string describe(const std::vector<ParseError>& errors);

}  // namespace fluent

// The messages of one locale, from one or more resources.
class Bundle {
 public:
  explicit Bundle(std::string language) : language_(std::move(language)) {}

  // Adds the resource's messages; an id that is already defined keeps its
  // first text and is returned as an error.
  std::vector<std::string> add_resource(const fluent::Resource& resource);

  bool has_message(std::string_view id) const;

  // The formatted value of `id`, or nothing when the id is unknown or has no
  // value. Resolution errors (a missing argument) leave a "{$name}"
  // placeholder in the text and are reported through `errors` when given.
  std::optional<std::string> format(std::string_view id, const Args& args,
                                    std::vector<std::string>* errors = nullptr) const;

  // The messages' ids and the argument names each value refers to.
  std::map<std::string, std::vector<std::string>> argument_names() const;

 private:
  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Entry {
    fluent::Message message;
    bool plain = false;  // the value is one text: returned without resolution
  };

  std::string language_;
  std::unordered_map<std::string, Entry, StringHash, std::equal_to<>> messages_;
};

}  // namespace pivra::i18n
