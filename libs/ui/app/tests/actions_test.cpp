// The action catalogue as the registry holds it: every name once, built from
// JSON the way menus and stored bindings build them, compared and copied.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "json/value.h"
#include "ui/app/actions.h"

namespace pivra {
namespace {

const std::vector<std::string_view> kCatalogue{
    "pivra::NewRecording",        "pivra::StopRecording",       "pivra::PauseRecording",
    "pivra::CancelRecording",     "pivra::RestartRecording",    "pivra::HideRecordBar",
    "pivra::OpenSettings",        "pivra::OpenPermissions",     "pivra::ShowHome",
    "pivra::ShowAbout",           "pivra::CheckUpdates",        "pivra::QuitApp",
    "pivra::NewProject",          "pivra::OpenProject",         "pivra::OpenRecents",
    "pivra::OpenRecentProject",   "pivra::RecordFullScreen",    "pivra::RecordWindow",
    "pivra::RecordArea",          "pivra::RecordMobile",        "pivra::CloseProject",
    "pivra::SaveProject",         "pivra::RevealInFinder",      "pivra::RenameProject",
    "pivra::ImportMedia",         "pivra::ExportProject",       "pivra::UndoEdit",
    "pivra::RedoEdit",            "pivra::SplitAtPlayhead",     "pivra::SplitBeforePlayhead",
    "pivra::SplitAfterPlayhead",  "pivra::ImportImage",         "pivra::PasteFromClipboard",
    "pivra::ShotUiWindows",       "pivra::ShotUiPick",          "pivra::ShotUiCancel",
    "pivra::ScreenshotArea",      "pivra::ScreenshotFullscreen", "pivra::ScreenshotWindow",
    "pivra::ScreenshotPreviousArea", "pivra::ScrollingCapture", "pivra::CaptureText",
    "pivra::TranslateText",       "pivra::RestoreShotOverlay",  "pivra::OpenShotHistory",
};

json::Value parse(std::string_view text) { return *json::parse_str(text); }

TEST(ActionCatalogueTest, EveryNameIsRegisteredOnceWithoutAliases) {
  ASSERT_EQ(kCatalogue.size(), 45u);
  const auto& all = gui::ActionRegistry::global().all();
  for (std::string_view name : kCatalogue) {
    SCOPED_TRACE(name);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [&](const auto& d) { return d.name == name; }), 1);
    const gui::ActionDescriptor* d = gui::ActionRegistry::global().find(name);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(gui::ActionRegistry::global().find(d->type), d);  // by type it is the same one
    EXPECT_TRUE(d->deprecated_aliases.empty());
    EXPECT_FALSE(d->json_schema);
    EXPECT_FALSE(d->deprecation_message);
  }
  // Nothing else of ours under the namespace.
  std::set<std::string_view> names(kCatalogue.begin(), kCatalogue.end());
  for (const auto& d : all)
    if (d.name.starts_with("pivra::")) {
      EXPECT_TRUE(names.contains(d.name)) << d.name;
    }
}

TEST(ActionCatalogueTest, OnlyTheTwoDataActionsCarryDocumentation) {
  const auto& registry = gui::ActionRegistry::global();
  EXPECT_EQ(registry.find("pivra::ShowHome")->type, std::type_index(typeid(ShowHome)));
  EXPECT_EQ(registry.find("pivra::OpenRecentProject")->documentation,
            std::optional<std::string_view>("Opens a recent project listed in the File menu."));
  EXPECT_EQ(registry.find("pivra::ShotUiPick")->documentation,
            std::optional<std::string_view>(
                "UI snapshot: the number keys 1–4 pick the application window that carries that badge."));
  for (std::string_view name : kCatalogue)
    if (name != "pivra::OpenRecentProject" && name != "pivra::ShotUiPick") {
      EXPECT_FALSE(registry.find(name)->documentation) << name;
    }
}

TEST(ActionCatalogueTest, DataLessActionsIgnoreTheirJsonAndDataActionsRefuseIt) {
  const std::vector<std::string_view> inputs{"null", "{}", "7", "{\"window\": 3}", "\"x\""};
  const auto& registry = gui::ActionRegistry::global();
  for (std::string_view name : kCatalogue) {
    for (std::string_view input : inputs) {
      SCOPED_TRACE(std::string(name) + " from " + std::string(input));
      auto built = registry.build(name, parse(input));
      if (name == "pivra::ShotUiPick" || name == "pivra::OpenRecentProject") {
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error().message(), std::string(name) + " cannot be built from JSON");
      } else {
        ASSERT_TRUE(built);
        EXPECT_EQ((*built)->name(), name);
        EXPECT_TRUE((*built)->partial_eq(*registry.build(name, json::Value()).value()));
      }
    }
  }
}

TEST(ActionCatalogueTest, EqualityLooksAtTypeAndData) {
  struct Case {
    std::unique_ptr<gui::Action> a, b;
    bool equal;
  };
  auto pick = [](std::uint8_t n) {
    auto a = std::make_unique<ShotUiPick>();
    a->window = n;
    return a;
  };
  auto recent = [](const char* p) {
    auto a = std::make_unique<OpenRecentProject>();
    a->path = p;
    return a;
  };
  std::vector<Case> cases;
  cases.push_back({pick(2), pick(2), true});
  cases.push_back({pick(2), pick(3), false});
  cases.push_back({std::make_unique<UndoEdit>(), std::make_unique<RedoEdit>(), false});
  cases.push_back({std::make_unique<QuitApp>(), std::make_unique<QuitApp>(), true});
  cases.push_back({recent("/a.cobrune"), recent("/a.cobrune"), true});
  cases.push_back({recent("/a.cobrune"), recent("/b.cobrune"), false});
  cases.push_back({pick(1), std::make_unique<ShotUiCancel>(), false});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a->name()) + " vs " + std::string(c.b->name()));
    EXPECT_EQ(c.a->partial_eq(*c.b), c.equal);
    EXPECT_EQ(c.b->partial_eq(*c.a), c.equal);
  }
}

TEST(ActionCatalogueTest, ACopyOwnsItsData) {
  auto original = std::make_unique<OpenRecentProject>();
  original->path = "/home/u/Videos/take.cobrune";
  auto copy = original->boxed_clone();
  original->path = "/elsewhere.cobrune";
  ASSERT_EQ(copy->type(), std::type_index(typeid(OpenRecentProject)));
  EXPECT_EQ(static_cast<const OpenRecentProject&>(*copy).path, "/home/u/Videos/take.cobrune");
  auto again = copy->boxed_clone();
  EXPECT_TRUE(again->partial_eq(*copy));
}

}  // namespace
}  // namespace pivra
