// Which command-line arguments count as URLs.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ui/entry/command_line.h"

namespace {

using pivra::ui::is_url_argument;
using pivra::ui::url_arguments;
namespace fs = std::filesystem;

TEST(UrlArguments, OnlyTheApplicationsSchemesAndFileUrlsAreTaken) {
  struct Case {
    std::string argument;
    bool taken;
  };
  const Case cases[] = {
      {"cobrune://record?mode=area", true},
      {"cobrune:screenshot", true},
      {"vantrel:open", true},
      {"pivra:x", true},
      {"file:///home/a/b.cobrune", true},
      {"file:", true},  // exactly the five bytes
      {"file", false},
      {"Cobrune://record", false},
      {"File:///x", false},
      {"PIVRA:x", false},
      {"https://example.com", false},
      {"-psn_0_12345", false},
      {"--flag", false},
      {"", false},
      {"cobrune:\xff\xfe", false},  // not UTF-8: no prefix can be read in it
  };
  for (const Case& c : cases) EXPECT_EQ(is_url_argument(c.argument), c.taken) << c.argument;
}

TEST(UrlArguments, KeepTheirOrderAfterTheProgramName) {
  std::string a = "file:///b", b = "--not-an-option-of-ours", c = "cobrune://record", d = "pivra:x";
  std::vector<char*> args{a.data(), b.data(), c.data(), d.data()};
  EXPECT_EQ(url_arguments(args), (std::vector<std::string>{"file:///b", "cobrune://record", "pivra:x"}));
}

// `cobrune /path/to/Take.cobrune` passes the path on as it is, absolute,
// whatever it holds: the URL handler opens a path without the prompt a
// file: URL gets, so that the user's own start is not asked about as a link.
TEST(UrlArguments, PathsArePassedOnAsAbsolutePaths) {
  const fs::path folder = fs::temp_directory_path() / fmt::format("pivra-args-{}", ::getpid());
  fs::create_directories(folder / "My Take+1 #2%.cobrune");
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  struct Case {
    std::string argument;
    std::optional<std::string> path;  // what is passed on; none: passed over
  };
  const Case cases[] = {
      {"/home/a/Take.cobrune", "/home/a/Take.cobrune"},
      {"/tmp/a b+c%20?#é.cobrune", "/tmp/a b+c%20?#é.cobrune"},
      {"My Take+1 #2%.cobrune", (folder / "My Take+1 #2%.cobrune").string()},  // relative, and there
      {"./My Take+1 #2%.cobrune", (folder / "My Take+1 #2%.cobrune").string()},
      // Relative, and not there: the application says it is missing.
      {"Missing.cobrune", (folder / "Missing.cobrune").string()},
      {"--verbose", std::nullopt},
      {"COBRUNE://open-home", std::nullopt},
      {"https://example.com", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    std::string argument = c.argument;
    std::vector<char*> args{argument.data()};
    std::vector<std::string> passed_over;
    const auto passed = url_arguments(args, &passed_over);
    if (!c.path) {
      EXPECT_TRUE(passed.empty());
      EXPECT_EQ(passed_over, std::vector<std::string>{c.argument}) << "said at the start";
      continue;
    }
    EXPECT_EQ(passed, std::vector<std::string>{*c.path});
    EXPECT_TRUE(passed_over.empty());
  }
  fs::current_path(previous);
  fs::remove_all(folder);
}

}  // namespace
