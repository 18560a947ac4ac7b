// No dead rows: every setting a row of the settings window edits is read
// somewhere outside the window's tables and the settings record, by the
// sources of the application itself. A read is the member's name in a source
// file of libs/ or bin/ (tests left out), or a call of a record method that
// reads it (`EditingSettings::zoom_factor` for `editing.zoom_scale`). The
// window's effects (effects.cpp) count: they act on the application.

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

// The identifiers a text names.
std::set<std::string> identifiers(std::string_view text) {
  std::set<std::string> out;
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (std::size_t i = 0; i < text.size();) {
    if (!word(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && word(text[j])) ++j;
    out.emplace(text.substr(i, j - i));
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
      out.emplace_back((*m)[2], identifiers(std::string_view(text).substr(from, at - from)));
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
  std::set<std::string> named;  // every identifier the application's sources name
  for (const auto& [path, text] : sources.readers) named.merge(identifiers(text));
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
