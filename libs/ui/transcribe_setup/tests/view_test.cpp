// The transcription set-up window as a user meets it, in a real (offscreen)
// window over a real AppState, with a local model server and a local
// speech-to-text service: its tree in both themes, the engine and model
// saved at once, the key typed, pasted, committed or dropped, the key check,
// and the model download with its progress, failures and the file it leaves.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <functional>
#include <thread>

#include "base/testing/temp_dir.h"
#include "gui/clipboard.h"
#include "gui/tests/harness.h"
#include "i18n/manager.h"
#include "model/transcription/transcribe_job.h"
#include "net/testing/local_peers.h"
#include "ui/app/tests/app_harness.h"
#include "ui/pickers/palette.h"
#include "ui/transcribe_setup/view.h"

namespace pivra::transcribe_setup {
namespace {

using namespace std::chrono_literals;
using lib::testing::press;
using net::testing::HttpRequest;
using net::testing::ScriptedServer;
using net::testing::send_all;
using Palette = pickers::ThemePalette;
namespace fs = std::filesystem;

constexpr std::size_t kModelSize = 200000;

// "/models/<file>": the model in ten pieces 30 ms apart (or held while
// `hold` is set), "/v1/user": 200 for the key "good-key", 401 otherwise;
// anything else is a 404.
class Services : public ScriptedServer {
 public:
  Services()
      : ScriptedServer([this](const HttpRequest& request, int fd) {
          const std::string path = path_of(request);
          if (path == "/v1/user") {
            const auto key = request.headers.find("xi-api-key");
            reply(fd, key != request.headers.end() && key->second == "good-key" ? 200 : 401, "{}");
            return;
          }
          if (!path.starts_with("/models/")) {
            reply(fd, 404, "no such model");
            return;
          }
          if (!send_all(fd, fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\nConnection: close\r\n\r\n", kModelSize)))
            return;
          // A model begins with the ggml mark.
          std::string piece(kModelSize / 10, 'm');
          for (int i = 0; i < 10; ++i) {
            while (hold.load()) std::this_thread::sleep_for(5ms);
            if (!send_all(fd, i == 0 ? "lmgg" + piece.substr(4) : piece)) return;
            std::this_thread::sleep_for(30ms);
          }
        }) {}
  std::atomic<bool> hold{false};
  std::size_t seen(std::string_view path) const {
    std::size_t n = 0;
    for (const auto& r : requests()) n += path_of(r) == path;
    return n;
  }
};

struct Harness : lib::testing::AppHarness {
  Services services;
  pivra::testing::TempDir config;
  gui::WindowHandle<TranscribeSetupView> handle;

  explicit Harness(settings::Theme theme = settings::Theme::dark,
                   std::function<void(settings::Settings&)> with = {}) {
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    ::setenv("PIVRA_MODELS_URL", services.url("/models").c_str(), 1);
    ::setenv("PIVRA_SPEECH_TO_TEXT_URL", services.url("").c_str(), 1);
    desktop->stored.general.theme = theme;
    desktop->stored.transcription.whisper_bin = (config.path() / "no-such-tool").string();
    if (with) with(desktop->stored);
    start();
    gui::WindowOptions o;
    o.title = "Transcription setup";
    o.size = {520, 480};
    auto opened = gui::open_window<TranscribeSetupView>(app, o, [&](gui::Window&, gui::App& a) {
      return a.new_entity<TranscribeSetupView>([&](gui::Context<TranscribeSetupView>& cx) {
        return TranscribeSetupView(state, cx);
      });
    });
    EXPECT_TRUE(opened);
    handle = *opened;
    // The tool lookup comes back from the pool.
    EXPECT_TRUE(until([&] { return view().tools.has_value(); }));
  }
  ~Harness() {
    ::unsetenv("PIVRA_MODELS_URL");
    ::unsetenv("PIVRA_SPEECH_TO_TEXT_URL");
  }
  gui::Window* window() { return handle.window(app); }
  TranscribeSetupView& view() { return const_cast<TranscribeSetupView&>(*handle.root(app)->read(app)); }
  const settings::TranscriptionSettings& saved() { return desktop->stored.transcription; }
  fs::path models() const { return config.path() / "cobrune/models"; }
  const gui::Node* find(std::string_view id) {
    window()->draw();
    return window()->tree().find(id);
  }
  std::string text_of(std::string_view id) { return gui::testing::subtree_text(find(id)); }
  void click(std::string_view id, int clicks = 1) {
    const gui::Node* n = find(id);
    ASSERT_NE(n, nullptr) << id << " is not drawn";
    const gui::Point at = n->bounds.center();
    window()->dispatch_mouse_down({gui::MouseButton::Left, at, clicks, {}});
    window()->dispatch_mouse_up({gui::MouseButton::Left, at, clicks, {}});
    settle();
  }
  void key(gui::KeyDownEvent e) {
    window()->dispatch_key_down(e);
    settle();
  }
  void type(std::string_view text) {
    for (char c : text) key({std::string(1, c), std::string(1, c), {}});
  }
  void settle() {
    app.run_until([] { return false; }, 10ms);
    if (window()) window()->draw();
  }
  bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    return app.run_until([&] {
      if (window()) window()->draw();
      return done();
    }, limit);
  }
};

TEST(SetupValues, KeyDisplayAndProgressShare) {
  const std::pair<const char*, const char*> keys[] = {
      {"", "Not set"}, {"   ", "Not set"}, {"abcdefgh", "abcd\u2026"}, {"abc", "abc\u2026"}, {"ключ-secret", "ключ\u2026"}};
  manager::init("en-US");
  for (auto [saved, shown] : keys) EXPECT_EQ(key_display(saved), shown) << saved;
  EXPECT_FLOAT_EQ(progress_fraction(0), 0.02f);
  EXPECT_FLOAT_EQ(progress_fraction(1), 0.02f);
  EXPECT_FLOAT_EQ(progress_fraction(50), 0.5f);
  EXPECT_FLOAT_EQ(progress_fraction(99), 0.99f);
}

TEST(SetupWindow, DrawsEachEngineInBothThemes) {
  struct Case {
    settings::Theme theme;
    const Palette& palette;
  };
  for (const Case& c : {Case{settings::Theme::dark, Palette::dark()}, Case{settings::Theme::light, Palette::light()}}) {
    SCOPED_TRACE(c.theme == settings::Theme::dark ? "dark" : "light");
    Harness h(c.theme);
    const Palette& p = c.palette;
    EXPECT_EQ(h.find("transcribe-setup-root")->style.background, p.colors[0]);
    EXPECT_EQ(h.text_of("setup-intro"), manager::t("setup-transcribe-intro"));
    // The cloud engine by default: its segment raised, the key section shown.
    EXPECT_EQ(h.find("setup-provider-0")->style.background, p.control());
    EXPECT_EQ(h.find("setup-provider-1")->style.background, std::nullopt);
    EXPECT_EQ(h.find("setup-provider-1")->style.text.color, p.text_muted());
    EXPECT_EQ(h.text_of("setup-api-key-text"), "Not set");
    EXPECT_EQ(h.find("setup-api-key")->style.border_color, p.hairline());
    EXPECT_EQ(h.find("setup-key-hint")->style.text.color, p.text_faint());
    EXPECT_EQ(h.find("setup-whisper"), nullptr);
    EXPECT_EQ(h.find("setup-key-result"), nullptr);
    EXPECT_EQ(h.find("setup-done")->style.background, p.accent());
    EXPECT_EQ(h.find("setup-done")->style.text.color, p.inverse());
    EXPECT_EQ(h.find("setup-skip")->style.background, std::nullopt);

    // The local engine: the missing tool in the danger colour, the model's download button.
    h.click("setup-provider-1");
    EXPECT_EQ(h.find("setup-cloud"), nullptr);
    ASSERT_NE(h.find("setup-whisper"), nullptr);
    EXPECT_EQ(h.text_of("setup-tool-hint"), manager::t("settings-transcribe-cli-install-hint"));
    EXPECT_EQ(h.find("setup-tool-hint")->style.text.color, p.error());
    EXPECT_EQ(h.find("setup-model-1")->style.background, p.control());  // base by default
    EXPECT_NE(h.find("setup-download"), nullptr);
    EXPECT_EQ(h.find("setup-model-ready"), nullptr);
  }
}

TEST(SetupWindow, EngineAndModelAreSavedAtOnce) {
  Harness h;
  h.click("setup-provider-1");
  EXPECT_EQ(h.saved().provider, settings::TranscriptionProvider::whisper);
  const std::pair<const char*, settings::WhisperModel> models[] = {
      {"setup-model-0", settings::WhisperModel::tiny},
      {"setup-model-2", settings::WhisperModel::small},
      {"setup-model-1", settings::WhisperModel::base}};
  for (auto [id, model] : models) {
    h.click(id);
    EXPECT_EQ(h.saved().whisper_model, model) << id;
    EXPECT_EQ(h.find(id)->style.background, Palette::dark().control()) << id;
  }
  h.click("setup-provider-0");
  EXPECT_EQ(h.saved().provider, settings::TranscriptionProvider::elevenlabs);
  EXPECT_FALSE(h.saved().guided_setup_done) << "only Skip and Done finish the set-up";
}

TEST(SetupWindow, AFoundToolAndADownloadedModelShowAsSuch) {
  pivra::testing::TempDir dir;
  const fs::path tool = dir.path() / "whisper-cli";
  std::ofstream(tool) << "#!/bin/sh\n";
  fs::permissions(tool, fs::perms::owner_all);
  Harness h(settings::Theme::light, [&](settings::Settings& s) {
    s.transcription.provider = settings::TranscriptionProvider::whisper;
    s.transcription.whisper_bin = tool.string();
  });
  EXPECT_EQ(h.text_of("setup-tool-path"), tool.string());
  EXPECT_EQ(h.find("setup-tool-path")->style.text.color, Palette::light().accent());
  // A model file that appears is found at the next press in the window.
  fs::create_directories(h.models());
  std::ofstream(h.models() / "ggml-base.bin") << "lmgg model";  // the ggml mark
  h.click("setup-intro");
  ASSERT_TRUE(h.until([&] { return h.find("setup-model-ready") != nullptr; }));
  EXPECT_EQ(h.find("setup-download"), nullptr);
  EXPECT_EQ(h.find("setup-model-ready")->style.text.color, Palette::light().accent());
}

TEST(SetupWindow, TheKeyIsEditedMaskedAndSavedTrimmedOnEnter) {
  Harness h(settings::Theme::dark, [](settings::Settings& s) { s.transcription.elevenlabs_api_key = "old-key-1"; });
  EXPECT_EQ(h.text_of("setup-api-key-text"), "old-\u2026");
  h.click("setup-api-key");
  ASSERT_TRUE(h.view().editing_key);
  EXPECT_EQ(h.find("setup-api-key")->style.border_color, Palette::dark().accent());
  EXPECT_EQ(h.view().key.text, "old-key-1");
  EXPECT_EQ(h.view().key.sel, (toolkit::textinput::InputSel{9, 9})) << "the caret at the end";
  EXPECT_NEAR(h.find("setup-api-key-input")->bounds.origin.x, h.find("setup-api-key")->bounds.origin.x + 13, 1.5)
      << "a short key starts at the left";
  std::string dots;
  for (int i = 0; i < 9; ++i) dots += "\u2022";
  EXPECT_EQ(h.text_of("setup-api-key-input"), dots);

  // Escape drops the typing: the saved key stays and comes back next time.
  h.type("XYZ");
  h.key(press("escape"));
  EXPECT_FALSE(h.view().editing_key);
  EXPECT_EQ(h.saved().elevenlabs_api_key, "old-key-1");
  h.click("setup-api-key");
  EXPECT_EQ(h.view().key.text, "old-key-1");

  // A paste past the limit keeps 128 characters; Enter saves them trimmed.
  h.key(press("cmd-a"));
  gui::write_clipboard_text("  " + std::string(200, 'k'));
  h.key(press("cmd-v"));
  EXPECT_EQ(h.view().key.text.size(), kKeyLimit);
  {
    // One line, its end in view at the field's right.
    const gui::Bounds field = h.find("setup-api-key")->bounds, input = h.find("setup-api-key-input")->bounds;
    EXPECT_LT(input.size.height, 20);
    EXPECT_NEAR(input.origin.x + input.size.width, field.origin.x + field.size.width - 13, 1.5);
    EXPECT_LT(input.origin.x, field.origin.x);
  }
  h.key(press("enter"));
  EXPECT_FALSE(h.view().editing_key);
  EXPECT_EQ(h.saved().elevenlabs_api_key, std::string(126, 'k'));
  EXPECT_EQ(h.text_of("setup-api-key-text"), "kkkk\u2026");
  EXPECT_EQ(h.text_of("transcribe-setup-root").find("kkkkk"), std::string::npos) << "the key is never drawn";

  // A double click while editing selects the whole key.
  h.click("setup-api-key");
  h.click("setup-api-key", 2);  // the press over the key picks a word, the click the whole key
  EXPECT_EQ(h.view().key.sel, toolkit::textinput::InputSel::all(h.view().key.text));
}

// Where the key is kept, as the settings window says it: in the keyring,
// or, where the keyring did not take it, for this session only.
TEST(SetupWindow, TheKeyHintSaysWhereTheKeyIsKept) {
  for (const bool keyring : {true, false}) {
    SCOPED_TRACE(keyring ? "in the keyring" : "no keyring");
    Harness h(settings::Theme::dark, [](settings::Settings& s) { s.transcription.elevenlabs_api_key = "a-key"; });
    h.update([&](state::AppState& s, auto& cx) {
      if (!keyring) s.credentials_in_memory = {settings::Credential::elevenlabs_api_key};
      cx.notify();
    });
    h.settle();
    EXPECT_EQ(h.text_of("setup-key-hint"),
              manager::t(keyring ? "settings-transcribe-key-hint" : "settings-key-session-only"));
  }
}

TEST(SetupWindow, VerifyChecksTheSavedKeyAndABlankOneWithoutARequest) {
  Harness h;
  struct Case {
    const char* typed;
    bool valid;
    std::size_t requests;  // to the service, in all
  };
  const Case cases[] = {
      {"   ", false, 0},
      {"  good-key ", true, 1},
      {"bad-key", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    h.click("setup-api-key");
    h.key(press("cmd-a"));
    h.key(press("backspace"));
    h.type(c.typed);
    h.click("setup-verify");  // commits what is typed, then checks it
    ASSERT_TRUE(h.until([&] { return h.view().key_valid.has_value(); }));
    EXPECT_EQ(*h.view().key_valid, c.valid);
    EXPECT_EQ(h.services.seen("/v1/user"), c.requests);
    EXPECT_EQ(h.text_of("setup-key-result"), manager::t(c.valid ? "setup-key-valid" : "setup-key-invalid"));
    EXPECT_EQ(h.find("setup-key-result")->style.text.color, c.valid ? Palette::dark().accent() : Palette::dark().error());
    h.key(press("escape"));
  }
  EXPECT_EQ(h.services.requests().back().headers.at("xi-api-key"), "bad-key");
  EXPECT_EQ(h.saved().elevenlabs_api_key, "bad-key");
  // Enter forgets the last answer.
  h.click("setup-api-key");
  h.key(press("enter"));
  EXPECT_EQ(h.find("setup-key-result"), nullptr);
}

TEST(SetupWindow, TheDownloadShowsItsProgressAndEndsWithTheModelReady) {
  Harness h(settings::Theme::dark,
            [](settings::Settings& s) { s.transcription.provider = settings::TranscriptionProvider::whisper; });
  h.services.hold = true;
  h.click("setup-model-0");
  ASSERT_TRUE(h.until([&] { return h.find("setup-download") != nullptr; })) << "the new model looked up";
  h.click("setup-download");
  h.click("setup-progress");  // a second press finds no button, and starts nothing
  ASSERT_NE(h.find("setup-progress"), nullptr);
  EXPECT_EQ(h.find("setup-download"), nullptr);
  EXPECT_EQ(h.text_of("setup-progress-percent"), "0%");
  EXPECT_FLOAT_EQ(h.find("setup-progress-fill")->bounds.size.width, 120 * 0.02f) << "a small fill at 0 %";

  // The engine switch while it runs keeps it going; back again, the progress shows.
  h.click("setup-provider-0");
  EXPECT_EQ(h.find("setup-progress"), nullptr);
  h.click("setup-provider-1");
  EXPECT_NE(h.find("setup-progress"), nullptr);

  h.services.hold = false;
  std::vector<int> shown;
  ASSERT_TRUE(h.until([&] {
    const std::string percent = h.text_of("setup-progress-percent");
    if (!percent.empty()) shown.push_back(std::stoi(percent));
    return h.find("setup-model-ready") != nullptr;
  }));
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_LE(shown.back(), 99) << "never 100 while it runs";
  EXPECT_EQ(h.services.seen("/models/ggml-tiny.bin"), 1u);
  EXPECT_EQ(fs::file_size(h.models() / "ggml-tiny.bin"), kModelSize);
  EXPECT_FALSE(fs::exists(h.models() / "ggml-tiny.part"));
  EXPECT_EQ(h.find("setup-download-error"), nullptr);
  EXPECT_EQ(h.read().speech_models_added, 1u) << "the other windows told";
}

TEST(SetupWindow, AFailingDownloadShowsTheLastFailureAndLeavesNoPartFile) {
  Harness h(settings::Theme::light,
            [](settings::Settings& s) { s.transcription.provider = settings::TranscriptionProvider::whisper; });
  ::setenv("PIVRA_MODELS_URL", h.services.url("/gone").c_str(), 1);
  h.click("setup-download");
  ASSERT_TRUE(h.until([&] { return h.find("setup-download-error") != nullptr; }));
  EXPECT_EQ(h.text_of("setup-download-error"), "HTTP status 404");
  EXPECT_EQ(h.find("setup-download-error")->style.text.color, Palette::light().error());
  EXPECT_EQ(h.services.seen("/gone/ggml-base.bin"), 3u) << "three attempts";
  EXPECT_FALSE(fs::exists(h.models() / "ggml-base.part"));
  EXPECT_NE(h.find("setup-download"), nullptr) << "it can be tried again";
  EXPECT_EQ(h.read().speech_models_added, 0u);
}

TEST(SetupWindow, ClosingDuringADownloadKeepsItGoingAndItsFile) {
  Harness h(settings::Theme::dark,
            [](settings::Settings& s) { s.transcription.provider = settings::TranscriptionProvider::whisper; });
  h.click("setup-download");
  h.ops->calls.clear();
  h.window()->close();
  h.settle();
  EXPECT_EQ(h.window(), nullptr);
  // The taskbar entry follows the closed window, once.
  EXPECT_EQ(std::ranges::count_if(h.ops->calls, [](const std::string& c) { return c.starts_with("taskbar"); }), 1);
  const auto file = h.models() / "ggml-base.bin";
  ASSERT_TRUE(h.app.run_until([&] { return fs::exists(file); }, 30s));
  EXPECT_EQ(fs::file_size(file), kModelSize);
}

TEST(SetupWindow, SkipAndDoneSaveTheTypedKeyFinishTheSetupAndClose) {
  for (const char* button : {"setup-skip", "setup-done"}) {
    SCOPED_TRACE(button);
    Harness h;
    h.click("setup-api-key");
    h.type(" typed-key ");
    h.click(button);
    EXPECT_EQ(h.saved().elevenlabs_api_key, "typed-key");
    EXPECT_TRUE(h.saved().guided_setup_done);
    EXPECT_TRUE(h.app.run_until([&] { return h.window() == nullptr; }, 30s));
  }
}

TEST(SetupWindow, AFailedSaveIsToldInTheWindowAndTheChoiceStays) {
  Harness h;
  h.desktop->save_error = "Read-only file system";
  h.click("setup-provider-1");
  EXPECT_EQ(h.read().settings.transcription.provider, settings::TranscriptionProvider::whisper);
  EXPECT_EQ(h.text_of("save-failure-text"), manager::t_with_error("error-settings-save", "Read-only file system"));
  EXPECT_NE(h.find("setup-whisper"), nullptr);
}

}  // namespace
}  // namespace pivra::transcribe_setup
