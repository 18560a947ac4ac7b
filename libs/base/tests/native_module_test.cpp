// Where the application looks for its modules, and what a missing one says.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "base/native_module.h"

namespace {

namespace fs = std::filesystem;
using pivra::native::module_candidates;

struct TestTable {
  static constexpr const char* kEntry = "pivra_test_table_v1";
};

TEST(NativeModuleTest, IsLookedForBesideTheExecutableThenWhereTheBuildPutIt) {
  struct Case {
    const char* what;
    fs::path exe_folder;
    std::optional<fs::path> built;
    std::vector<fs::path> expected;
  };
  const fs::path built_folder = "/src/build/lib/cobrune";
  const fs::path built = built_folder / "cobrune-ocr.so";
  const Case cases[] = {
      {"an installed copy", "/usr/bin", std::nullopt, {"/usr/lib/cobrune/cobrune-ocr.so"}},
      {"an unpacked release", "/opt/cobrune-0.2/bin", std::nullopt, {"/opt/cobrune-0.2/lib/cobrune/cobrune-ocr.so"}},
      {"a test of the build", "/src/build/libs/media", built_folder,
       {"/src/build/libs/lib/cobrune/cobrune-ocr.so", built}},
      {"the build's own executable, found once", "/src/build/bin", built_folder, {built}},
      {"no executable path", "", built_folder, {built}},
  };
  for (const Case& c : cases) EXPECT_EQ(module_candidates(c.exe_folder, "cobrune-ocr.so", c.built), c.expected) << c.what;
}

TEST(NativeModuleTest, AModuleThatIsNotThereIsRefusedWithWhereItWasLookedFor) {
  static constexpr pivra::native::ModuleFile kMissing{"cobrune-no-such-module.so", "the test module",
                                                "pivra_test_module_attach_v1"};
  const auto table = pivra::native::get<TestTable>(kMissing);
  ASSERT_FALSE(table);
  EXPECT_NE(table.error().find("the test module cobrune-no-such-module.so is not installed"), std::string::npos)
      << table.error();
  EXPECT_NE(table.error().find("lib/cobrune/cobrune-no-such-module.so"), std::string::npos) << table.error();
  EXPECT_FALSE(pivra::native::loaded_path(kMissing));
}

}  // namespace
