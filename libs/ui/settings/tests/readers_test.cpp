// No dead rows: every setting a row of the settings window edits is read
// somewhere outside the window's tables and the settings record, by the
// sources of the application itself. A read is an access of the member
// (`.zoom_scale`, `->zoom_scale`, `::zoom_scale`) in the code of a source file
// of libs/ or bin/ (tests, comments and string literals left out, so a local
// of the same name or a JSON key does not count), or such an access of a
// record method that names it in its body (`EditingSettings::zoom_factor`
// for `editing.zoom_scale`), or an argument of a macro that accesses it so
// (`PIVRA_CHORD(recording, new_recording)`). The window's effects (effects.cpp) count: they
// act on the application.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/settings/pages.h"

namespace pivra::settings_window {
namespace {

namespace fs = std::filesystem;

fs::path source_root() {
  const char* root = std::getenv("PIVRA_SOURCE_ROOT");
  return root ? fs::path(root) : fs::path();
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The record itself: its fields, their JSON names and its own methods.
bool in_record(const fs::path& rel) { return rel.parent_path() == "libs/model/settings"; }
// The window's own tables and their drawing; its effects stay readers.
bool in_window(const fs::path& rel) {
  return rel.parent_path() == "libs/ui/settings" && rel.filename() != "effects.cpp";
}

struct Sources {
  std::map<fs::path, std::string> readers;  // the application's sources
  std::map<fs::path, std::string> record;   // the record's own
};

Sources load_sources() {
  Sources out;
  const fs::path root = source_root();
  for (const char* top : {"libs", "bin"})
    for (auto it = fs::recursive_directory_iterator(root / top); it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_directory() && it->path().filename() == "tests") {
        it.disable_recursion_pending();
        continue;
      }
      const auto ext = it->path().extension();
      if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      const fs::path rel = fs::relative(it->path(), root);
      if (in_window(rel)) continue;
      (in_record(rel) ? out.record : out.readers)[rel] = read_file(it->path());
    }
  return out;
}

// The code of a C++ text: its comments and string and character literals
// blanked out.
std::string code_of(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size();) {
    if (out.compare(i, 2, "//") == 0) {
      while (i < out.size() && out[i] != '\n') out[i++] = ' ';
    } else if (out.compare(i, 2, "/*") == 0) {
      const std::size_t end = std::min(out.find("*/", i + 2), out.size() - 2) + 2;
      for (; i < end; ++i) out[i] = out[i] == '\n' ? '\n' : ' ';
    } else if (out.compare(i, 2, "R\"") == 0) {
      const std::size_t open = out.find('(', i);
      const std::string close = ")" + out.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = std::min(out.find(close, open), out.size() - close.size()) + close.size();
      for (; i < end; ++i) out[i] = out[i] == '\n' ? '\n' : ' ';
    } else if (out[i] == '\'' && i > 0 && std::isalnum(static_cast<unsigned char>(out[i - 1]))) {
      ++i;  // a digit separator (10'000)
    } else if (out[i] == '"' || out[i] == '\'') {
      const char quote = out[i];
      out[i++] = ' ';
      for (; i < out.size() && out[i] != quote; ++i) {
        if (out[i] == '\\' && i + 1 < out.size()) out[i++] = ' ';
        out[i] = ' ';
      }
      if (i < out.size()) out[i++] = ' ';
    } else {
      ++i;
    }
  }
  return out;
}

// The identifiers a text's code names; only those accessed as members
// (after ".", "->" or "::") when `accessed`.
std::set<std::string> identifiers(std::string_view text, bool accessed) {
  const std::string code = code_of(text);
  std::set<std::string> out;
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (std::size_t i = 0; i < code.size();) {
    if (!word(code[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < code.size() && word(code[j])) ++j;
    std::size_t k = i;
    while (k > 0 && std::isspace(static_cast<unsigned char>(code[k - 1]))) --k;
    const bool member = k > 0 && (code[k - 1] == '.' || (k > 1 && (code.compare(k - 2, 2, "->") == 0 ||
                                                                   code.compare(k - 2, 2, "::") == 0)));
    if (!accessed || member) out.emplace(code.substr(i, j - i));
    i = j;
  }
  return out;
}

// The record's methods, each with the identifiers its body names:
// "Type::method(...) ... {" and its body to the matching brace.
std::vector<std::pair<std::string, std::set<std::string>>> record_methods(const Sources& s) {
  static const std::regex head(R"((\w+)::(\w+)\([^;{}]*\)\s*(?:const\s*)?\{)");
  std::vector<std::pair<std::string, std::set<std::string>>> out;
  for (const auto& [path, text] : s.record)
    for (auto m = std::sregex_iterator(text.begin(), text.end(), head); m != std::sregex_iterator(); ++m) {
      std::size_t at = std::size_t(m->position() + m->length()), depth = 1;
      const std::size_t from = at;
      for (; at < text.size() && depth > 0; ++at) depth += text[at] == '{' ? 1 : text[at] == '}' ? -1 : 0;
      out.emplace_back((*m)[2], identifiers(std::string_view(text).substr(from, at - from), false));
    }
  return out;
}

// The function-like macros of the sources, each with the parameters its
// body accesses as members: PIVRA_CHORD(group, field) reads s.group.field.
using MemberMacros = std::map<std::string, std::set<std::size_t>>;

// The parameter list's names, white space dropped.
std::vector<std::string> split_list(std::string_view list) {
  std::vector<std::string> out(1);
  for (char c : list) {
    if (c == ',') out.emplace_back();
    else if (!std::isspace(static_cast<unsigned char>(c))) out.back() += c;
  }
  return out;
}

MemberMacros member_macros(const Sources& s) {
  static const std::regex define(R"(#define\s+(\w+)\(([^)]*)\)([^\n]*))");
  MemberMacros out;
  for (const auto& [path, text] : s.readers)
    for (auto m = std::sregex_iterator(text.begin(), text.end(), define); m != std::sregex_iterator(); ++m) {
      const std::set<std::string> accessed = identifiers((*m)[3].str(), true);
      const std::vector<std::string> params = split_list((*m)[2].str());
      for (std::size_t i = 0; i < params.size(); ++i)
        if (accessed.contains(params[i])) out[(*m)[1].str()].insert(i);
    }
  return out;
}

// What the sources' calls of those macros pass for those parameters.
std::set<std::string> macro_members(const Sources& s, const MemberMacros& macros) {
  std::set<std::string> out;
  for (const auto& [path, text] : s.readers) {
    const std::string code = code_of(text);
    for (const auto& [name, params] : macros)
      for (std::size_t at = code.find(name + "("); at != std::string::npos; at = code.find(name + "(", at + 1)) {
        const bool called = at == 0 || (!std::isalnum(static_cast<unsigned char>(code[at - 1])) && code[at - 1] != '_' &&
                                        code.rfind("#define", at) != code.rfind('\n', at) + 1);
        const std::size_t open = at + name.size() + 1, close = code.find(')', open);
        if (!called || close == std::string::npos) continue;
        const std::vector<std::string> args = split_list(std::string_view(code).substr(open, close - open));
        for (std::size_t i : params)
          if (i < args.size()) out.insert(args[i]);
      }
  }
  return out;
}

// The row's settings by their members ("editing.zoom_scale").
std::vector<std::string> members_of(const Row& row) {
  std::vector<std::string> out;
  std::istringstream keys{std::string(row_key(row))};
  for (std::string key; keys >> key;) out.push_back(key);
  return out;
}

TEST(SettingsReaders, EveryRowsSettingIsReadOutsideTheWindowAndTheRecord) {
  ASSERT_FALSE(source_root().empty()) << "PIVRA_SOURCE_ROOT names the sources";
  const Sources sources = load_sources();
  ASSERT_GT(sources.readers.size(), 100u);
  std::set<std::string> named;  // every member the application's code accesses
  for (const auto& [path, text] : sources.readers) named.merge(identifiers(text, true));
  named.merge(macro_members(sources, member_macros(sources)));
  const auto methods = record_methods(sources);
  std::size_t checked = 0;
  for (const Page& page : pages())
    for (const Row& row : page.rows)
      for (const std::string& key : members_of(row)) {
        const std::string field = key.substr(key.rfind('.') + 1);
        bool read = named.contains(field);
        for (const auto& [method, body] : methods) read = read || (body.contains(field) && named.contains(method));
        EXPECT_TRUE(read) << "the row " << row_id(row) << " sets " << key << ", which nothing reads";
        ++checked;
      }
  EXPECT_GT(checked, 90u);
}

}  // namespace
}  // namespace pivra::settings_window
