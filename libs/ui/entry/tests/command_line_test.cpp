// Which command-line arguments count as URLs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/entry/command_line.h"

namespace {

using pivra::ui::is_url_argument;
using pivra::ui::url_arguments;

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
  std::string a = "file:///b", b = "notes.txt", c = "cobrune://record", d = "pivra:x";
  std::vector<char*> args{a.data(), b.data(), c.data(), d.data()};
  EXPECT_EQ(url_arguments(args), (std::vector<std::string>{"file:///b", "cobrune://record", "pivra:x"}));
}

}  // namespace
