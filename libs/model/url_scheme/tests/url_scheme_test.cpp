// The URL parser's rules, case by case.
#include <gtest/gtest.h>

#include "model/url_scheme/config.h"
#include "model/url_scheme/url_scheme.h"

namespace pivra::url_scheme {
namespace {

using namespace action;
using R = UrlRegion;
using A = UrlShotAction;

struct Case {
  const char* text;
  std::optional<UrlAction> expected;
};

TEST(UrlScheme, ParsesOrRejects) {
  const std::optional<UrlAction> none;
  const Case cases[] = {
      // scheme, slashes and letter case
      {"cobrune:capture", Capture{}},
      {"cobrune://capture", Capture{}},
      {"  cobrune:///capture/  ", Capture{}},
      {"cobrune://all-in-one", Capture{}},
      {"COBRUNE://capture", Capture{}},  // the scheme in any case; the command exactly
      {"cobrune://Capture", none},
      {"cobrune://capture/area", none},
      {"cobrune://", none},
      {"cobrune:/?x=1", none},
      {"cobrune://nothing", none},
      {"cob", none},
      {"http://capture", none},
      // regions and displays
      {"cobrune://capture-area?x=10&y=20&width=640&height=480&action=copy",
       CaptureArea{R{10, 20, 640, 480}, {}, A::copy}},
      {"cobrune://capture?x=-10&y=0&width=5&height=5", Capture{R{-10, 0, 5, 5}, {}}},
      {"cobrune://capture?x=1&y=2&width=0&height=5", Capture{}},
      {"cobrune://capture?x=1&y=2&width=-10&height=5", Capture{}},
      {"cobrune://capture?x=1&width=3&height=5", Capture{}},
      {"cobrune://capture?x=a&y=2&width=3&height=5", Capture{}},
      {"cobrune://capture?x=%2B1&y=2&width=%2B3&height=5", Capture{R{1, 2, 3, 5}, {}}},
      {"cobrune://capture?x=+1&y=2&width=3&height=5", Capture{}},  // "+" is a space
      {"cobrune://capture?x=2147483648&y=2&width=3&height=5", Capture{}},
      {"cobrune://capture?x=-&y=2&width=3&height=5", Capture{}},
      {"cobrune://capture?X=1&y=2&WIDTH=3&height=5", Capture{R{1, 2, 3, 5}, {}}},
      {"cobrune://capture?%58=1&y=2&width=3&height=5", Capture{R{1, 2, 3, 5}, {}}},
      {"cobrune://capture?x=9&x=1&y=2&width=3&height=5", Capture{R{1, 2, 3, 5}, {}}},
      {"cobrune://capture?display=0", Capture{}},
      {"cobrune://capture?display=4", Capture{{}, 4u}},
      {"cobrune://record-fullscreen?display=x", RecordFullscreen{}},
      {"cobrune://record-screen?display=2&x=0&y=0&width=1&height=1",
       RecordScreen{R{0, 0, 1, 1}, 2u}},
      {"cobrune://record-area", RecordArea{}},
      // actions
      {"cobrune://capture-window?action=PIN", CaptureWindow{A::pin}},
      {"cobrune://capture-fullscreen?action=print&display=1", CaptureFullscreen{1u, {}}},
      {"cobrune://capture-previous-area?action=annotate", CapturePreviousArea{A::annotate}},
      // self-timer delays
      {"cobrune://self-timer", SelfTimer{3, {}}},
      {"cobrune://self-timer?delay=0", SelfTimer{1, {}}},
      {"cobrune://self-timer?delay=59&action=save", SelfTimer{59, A::save}},
      {"cobrune://self-timer?delay=500", SelfTimer{60, {}}},
      {"cobrune://self-timer?delay=soon", SelfTimer{3, {}}},
      // booleans
      {"cobrune://capture-text", CaptureText{{}, {}, {}, true}},
      {"cobrune://capture-text?linebreaks=no", CaptureText{{}, {}, {}, false}},
      {"cobrune://capture-text?linebreaks=0", CaptureText{{}, {}, {}, false}},
      {"cobrune://capture-text?linebreaks", CaptureText{{}, {}, {}, false}},
      {"cobrune://capture-text?linebreaks=ON", CaptureText{{}, {}, {}, true}},
      {"cobrune://scrolling-capture?start=yes&autoscroll=TRUE",
       ScrollingCapture{{}, {}, true, true}},
      {"cobrune://scrolling-capture", ScrollingCapture{{}, {}, false, false}},
      // file paths
      {"cobrune://pin", Pin{}},
      {"cobrune://pin?filepath=%2Ftmp%2Fa+b.png", Pin{"/tmp/a b.png"}},
      {"cobrune://open-annotate?filepath=file:///Users/a/b%2520c.png",
       OpenAnnotate{"/Users/a/b c.png"}},
      {"cobrune://open-annotate?filepath=file%3A%2F%2F%2F", OpenAnnotate{}},
      {"cobrune://add-quick-access-overlay", none},
      {"cobrune://add-quick-access-overlay?filepath=%20%20", none},
      {"cobrune://add-quick-access-overlay?filepath=+/x.png+", AddQuickAccessOverlay{"/x.png"}},
      {"cobrune://capture-text?filepath=/a.png&linebreaks=1",
       CaptureText{"/a.png", {}, {}, true}},
      // percent signs that encode nothing stay
      {"cobrune://open-settings?tab=a%", OpenSettings{"a%"}},
      {"cobrune://open-settings?tab=%zzb", OpenSettings{"%zzb"}},
      {"cobrune://open-settings?tab=%ff", OpenSettings{"\xEF\xBF\xBD"}},
      {"cobrune://open-settings?tab=", OpenSettings{}},
      {"cobrune://open-settings?&&tab=ai&=x", OpenSettings{"ai"}},
      // commands without fields
      {"cobrune://record-window?x=1", RecordWindow{}},
      {"cobrune://record-mobile", RecordMobile{}},
      {"cobrune://open-from-clipboard", OpenFromClipboard{}},
      {"cobrune://toggle-desktop-icons", ToggleDesktopIcons{}},
      {"cobrune://hide-desktop-icons", HideDesktopIcons{}},
      {"cobrune://show-desktop-icons", ShowDesktopIcons{}},
      {"cobrune://open-history", OpenHistory{}},
      {"cobrune://restore-recently-closed", RestoreRecentlyClosed{}},
      {"cobrune://open-home", OpenHome{}},
      // file URLs
      {"file:///Users/a/b.png", OpenFile{"/Users/a/b.png"}},
      {"file://localhost/Users/a/b.png", OpenFile{"/Users/a/b.png"}},
      {"file:Users/a/b.png", OpenFile{"/Users/a/b.png"}},
      {"file:///", none},
      // A path's "+" is its own (only a query's form encoding makes it a space).
      {"file:///tmp/a+b.png", OpenFile{"/tmp/a+b.png"}},
      {"file:///tmp/a%20b%2B.png", OpenFile{"/tmp/a b+.png"}},
      // "%3F" is a "?" of the name; a "?" as it stands starts the query.
      {"file:///tmp/a%3Fb.png", OpenFile{"/tmp/a?b.png"}},
      {"file:///tmp/a%3Fb.png?c%3Fd", OpenFile{"/tmp/a?b.png"}},
      {"cobrune://pin?filepath=file:///tmp/a%253Fb.png", Pin{"/tmp/a?b.png"}},
      {"file:///tmp/x.png?y=1", OpenFile{"/tmp/x.png"}},
      // Schemes in any case (RFC 3986).
      {"FILE:///tmp/x.png", OpenFile{"/tmp/x.png"}},
      {"Cobrune://pin?filepath=/a.png", Pin{"/a.png"}},
      {"cobrune://open-annotate?filepath=FILE:///a.png", OpenAnnotate{"/a.png"}},
      // Paths that are not what they seem: a NUL (the checked text and what
      // open(2) sees would differ), a relative path, a remote host.
      {"cobrune://pin?filepath=/tmp/a.png%00.txt", Pin{}},
      {"cobrune://pin?filepath=../../etc/passwd", Pin{}},
      {"cobrune://add-quick-access-overlay?filepath=etc/passwd", none},
      {"cobrune://open-annotate?filepath=file:///a%00b.png", OpenAnnotate{}},
      {"cobrune://open-annotate?filepath=file://evil.example/share/x.png", OpenAnnotate{}},
      {"file:///etc/passwd%00.png", none},
      {"file://host/x", none},
      {"file://LOCALHOST/x", OpenFile{"/x"}},
      {"file://localhost", none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse(c.text);
    EXPECT_EQ(got, c.expected) << (got ? describe(*got) : "nothing");
  }
}

TEST(UrlScheme, OverlongTextsAreNotParsed) {
  const std::string head = "cobrune://pin?filepath=/a.png&pad=";
  EXPECT_TRUE(parse(head + std::string(kMaxUrlBytes - head.size(), 'x')));
  EXPECT_FALSE(parse(head + std::string(kMaxUrlBytes - head.size() + 1, 'x')));
  EXPECT_FALSE(parse(head + std::string(std::size_t{50} << 20, 'x')));
}

TEST(UrlScheme, DescribesActionsForTheLog) {
  auto a = parse("cobrune://capture-area?x=1&y=2&width=3&height=4&display=5&action=copy");
  ASSERT_TRUE(a);
  EXPECT_EQ(describe(*a), "capture-area region=1,2 3x4 display=5 action=copy");
  auto f = parse("file:///tmp/a.png");
  ASSERT_TRUE(f);
  EXPECT_EQ(describe(*f), "open-file path=\"/tmp/a.png\"");
}

TEST(ConfigApiUrl, JoinsPathsToTheBase) {
  const std::string base(config::api_base());
  EXPECT_TRUE(base.starts_with("https://"));
  EXPECT_TRUE(base.ends_with("/api/v1"));
  const std::pair<const char*, std::string> cases[] = {
      {"", base},
      {"/", base},
      {"  ", base},
      {"shot/translate/text", base + "/shot/translate/text"},
      {"//shot/translate/text", base + "/shot/translate/text"},
      {" camera/background/remove/ ", base + "/camera/background/remove/"},
  };
  for (const auto& [path, url] : cases) EXPECT_EQ(config::api_url(path), url) << path;
}

}  // namespace
}  // namespace pivra::url_scheme
