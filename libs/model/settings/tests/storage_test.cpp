// settings.json on disk: loading never fails, unreadable files are kept
// aside, and credentials live in the store, never lost on the way.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "model/settings/log_sink.h"
#include "model/settings/remembered_store.h"
#include "model/settings/settings.h"
#include "base/replace_file.h"
#include "base/testing/scoped_env.h"

namespace pivra::settings {
namespace {

namespace fs = std::filesystem;

class Storage : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pivra-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    old_sink_ = set_log_sink([this](std::string_view line) { log_.emplace_back(line); });
  }
  void TearDown() override {
    base::testing::set_read_function(nullptr);
    base::testing::set_write_function(nullptr);
    set_log_sink(std::move(old_sink_));
    fs::remove_all(dir_);
    // No line may carry a secret.
    for (const std::string& line : log_)
      for (const char* secret : {"sk-legacy", "sk-typed", "pw-secret", "el-key"})
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }

  fs::path file() const { return dir_ / "settings.json"; }
  fs::path backup() const { return dir_ / "settings.json.bak"; }
  void put(std::string_view text) { ASSERT_TRUE(base::replace_file(file(), text).has_value()); }
  std::string on_disk(const fs::path& p) const {
    auto r = base::read_file(p);
    return r ? *r : std::string("<missing>");
  }

  fs::path dir_;
  MemoryCredentialStore store_;
  std::vector<std::string> log_;
  LogSink old_sink_;
};

TEST_F(Storage, MissingFileGivesDefaultsAndNoBackup) {
  Settings s = Settings::load_from(dir_, store_);
  EXPECT_EQ(s, Settings::defaults());
  EXPECT_FALSE(fs::exists(backup()));
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(log_.empty());
}

// A member that does not read takes its default and is named with its place
// in the file; every other member keeps what the file holds, and the file is
// kept aside as it was.
TEST_F(Storage, AMemberThatDoesNotReadTakesItsDefaultAndTheRestIsKept) {
  struct Case {
    std::string bytes;
    std::string told;
    std::vector<std::string> reset;
    std::function<void(Settings&)> kept;  // what the file sets that reads
  } cases[] = {
      {"{\n  \"general\": {\"theme\": \"blue\"},\n  \"recording\": {\"mic\": true}\n}",
       "(`general.theme`: unknown variant `…`, expected one of `dark`, `light`, `system` at line 2 column 29)",
       // The section's one required key: the section takes its defaults.
       {"general.theme", "general"},
       [](Settings& s) { s.recording.mic = true; }},
      // Past the largest 32-bit float, beside a hand-set theme and zoom.
      {"{\n  \"general\": {\"theme\": \"light\"},\n  \"editing\": {\n    \"zoom_scale\": 1.75,\n"
       "    \"cursor_scale\": 1e39\n  }\n}",
       "(`editing.cursor_scale`: number out of range at line 5 column 24)", {"editing.cursor_scale"},
       [](Settings& s) {
         s.general.theme = Theme::light;
         s.editing.zoom_scale = 1.75f;
       }},
      {"{\"recording\": {\"countdown_secs\": 300, \"camera\": true}}",
       "(`recording.countdown_secs`: invalid value: integer `300`, expected u8 at line 1 column 36)",
       {"recording.countdown_secs"}, [](Settings& s) { s.recording.camera = true; }},
      {"{\"screenshot\": {\"fixed_size_presets\": [{\"id\": \"a\", \"name\": \"A\", \"width\": 1, \"height\": 2},\n"
       "  {\"id\": \"b\", \"name\": \"B\", \"width\": -3, \"height\": 2}]}}",
       "(`screenshot.fixed_size_presets[1].width`: invalid value: integer `-3`, expected u32 at line 2 column 38)",
       // The preset misses its required width then: it goes, the other stays.
       {"screenshot.fixed_size_presets[1].width", "screenshot.fixed_size_presets[1]"},
       [](Settings& s) {
         s.screenshot.fixed_size_presets = {FixedSizePreset{.id = "a", .name = "A", .width = 1, .height = 2}};
       }},
      {"{\"general\": {\"theme\": \"light\", \"brand_colors\": [\"#EF4444\", 7, \"#00FF00\"]},"
       " \"last_display\": \"x\"}",
       "(`general.brand_colors[1]`: invalid type: integer `7`, expected a string at line 1 column 60)",
       {"general.brand_colors[1]", "last_display"},
       [](Settings& s) {
         s.general.theme = Theme::light;
         s.general.brand_colors = {"#EF4444", "#00FF00"};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    log_.clear();
    put(c.bytes);
    Settings s = Settings::load_from(dir_, store_);
    Settings expected = Settings::defaults();
    c.kept(expected);
    EXPECT_EQ(s, expected);
    EXPECT_EQ(s.reset_members, c.reset);
    EXPECT_FALSE(s.load_error);
    EXPECT_EQ(on_disk(backup()), c.bytes);
    EXPECT_EQ(on_disk(file()), c.bytes);  // untouched until the next save
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_NE(log_[0].find(c.told), std::string::npos) << log_[0];
    struct stat st {};
    ASSERT_EQ(::stat(backup().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The next save writes what was kept, whole.
    ASSERT_TRUE(s.save_to(dir_, store_, {.base = &s}));
    Settings again = Settings::load_from(dir_, store_);
    EXPECT_EQ(again, expected);
    EXPECT_TRUE(again.reset_members.empty());
  }
}

TEST_F(Storage, ASecretInTheWrongPlaceStaysOutOfTheLog) {
  put(R"({"ai_chat": {"provider": "sk-typed"}, "advanced": {"proxy": {"port": "pw-secret"}}})");
  Settings::load_from(dir_, store_);
  put(R"({"advanced": {"proxy": {"port": "pw-secret"}}})");
  Settings::load_from(dir_, store_);
  EXPECT_EQ(log_.size(), 2u);  // TearDown checks that neither names a secret
}

// A setting that is not finite in memory fails the save with a reason, and
// the file keeps what it held rather than take a null no start reads.
TEST_F(Storage, ASettingThatIsNotFiniteIsNotSaved) {
  Settings s = Settings::defaults();
  ASSERT_TRUE(s.save_to(dir_, store_));
  const std::string before = on_disk(file());
  s.editing.cursor_scale = std::numeric_limits<float>::infinity();
  auto saved = s.save_to(dir_, store_);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "cannot write infinity as a JSON number");
  EXPECT_EQ(on_disk(file()), before);
}

TEST_F(Storage, NotJsonAtAllIsKeptByteForByte) {
  put("{} trailing");
  EXPECT_EQ(Settings::load_from(dir_, store_), Settings::defaults());
  EXPECT_EQ(on_disk(backup()), "{} trailing");
}

TEST_F(Storage, UnreadableFileGivesItsCredentialsToTheStoreAndNotToTheCopy) {
  const std::string bytes = R"({"general": {"theme": "blue"},
  "ai_chat": {"api_key": "sk-legacy"},
  "advanced": {"proxy": {"password": "pw-secret"}}})";
  put(bytes);
  Settings s = Settings::load_from(dir_, store_);
  EXPECT_EQ(s.ai_chat.api_key, "sk-legacy");
  EXPECT_EQ(s.advanced.proxy.password, "pw-secret");
  EXPECT_EQ(store_.items().at(Credential::ai_chat_api_key), "sk-legacy");
  const std::string copy = on_disk(backup());
  EXPECT_EQ(copy.find("sk-legacy"), std::string::npos);
  EXPECT_EQ(copy.find("pw-secret"), std::string::npos);
  EXPECT_NE(copy.find(R"("api_key": "")"), std::string::npos);
  EXPECT_NE(copy.find(R"("theme": "blue")"), std::string::npos);
}

TEST_F(Storage, WithoutAStoreTheUnreadableCopyKeepsItsCredentials) {
  store_.set_available(false);
  put(R"({"general": {"theme": "blue"}, "ai_chat": {"api_key": "sk-legacy"}})");
  Settings::load_from(dir_, store_);
  EXPECT_NE(on_disk(backup()).find("sk-legacy"), std::string::npos);
}

TEST_F(Storage, LegacyCredentialMovesToTheStoreAndTheFileIsSavedAtOnce) {
  put(R"({"ai_chat": {"provider": "open_ai", "api_key": "sk-legacy"}, "recording": {"mic": true}})");
  Settings s = Settings::load_from(dir_, store_);
  EXPECT_EQ(s.ai_chat.api_key, "sk-legacy");
  EXPECT_EQ(store_.items().at(Credential::ai_chat_api_key), "sk-legacy");
  const std::string text = on_disk(file());
  EXPECT_NE(text.find("\"api_key\": \"\""), std::string::npos);
  EXPECT_EQ(text.find("sk-legacy"), std::string::npos);
  // The rest of the file carried over.
  EXPECT_TRUE(Settings::load_from(dir_, store_).recording.mic);
}

TEST_F(Storage, CredentialsComeFromTheStoreEvenWithoutAFile) {
  store_.write(Credential::elevenlabs_api_key, "el-key");
  Settings s = Settings::load_from(dir_, store_);
  EXPECT_EQ(s.transcription.elevenlabs_api_key, "el-key");
  put(R"({"general": {"theme": "nope"}})");  // broken: the defaults, still with the key
  EXPECT_EQ(Settings::load_from(dir_, store_).transcription.elevenlabs_api_key, "el-key");
}

TEST_F(Storage, SaveWritesBlankCredentialsAndStoresThem) {
  Settings s;
  s.ai_chat.api_key = "sk-typed";
  s.advanced.proxy.password = "pw-secret";
  auto report = s.save_to(dir_ / "nested" / "cobrune", store_);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_TRUE(report->not_in_store.empty());
  EXPECT_EQ(std::filesystem::status(dir_ / "nested" / "cobrune").permissions(),
            std::filesystem::perms::owner_all);  // created for this user alone
  const std::string text = on_disk(dir_ / "nested" / "cobrune" / "settings.json");
  EXPECT_EQ(text.find("sk-typed"), std::string::npos);
  EXPECT_EQ(text.find("pw-secret"), std::string::npos);
  EXPECT_EQ(store_.items().at(Credential::proxy_password), "pw-secret");
  EXPECT_EQ(Settings::load_from(dir_ / "nested" / "cobrune", store_), s);
}

TEST_F(Storage, ClearingACredentialRemovesItsItem) {
  store_.write(Credential::ai_chat_api_key, "sk-typed");
  Settings s = Settings::load_from(dir_, store_);
  s.ai_chat.api_key.clear();
  ASSERT_TRUE(s.save_to(dir_, store_).has_value());
  EXPECT_FALSE(store_.items().contains(Credential::ai_chat_api_key));
}

TEST_F(Storage, AStoreThatCouldNotBeReadIsNotEmptiedBySaving) {
  store_.write(Credential::ai_chat_api_key, "sk-typed");
  store_.set_available(false);
  Settings s = Settings::load_from(dir_, store_);  // keyring locked at start
  EXPECT_EQ(s.ai_chat.api_key, "");
  EXPECT_EQ(log_.size(), 1u);  // one line, not one per credential
  store_.set_available(true);  // unlocked later
  s.recording.mic = true;
  ASSERT_TRUE(s.save_to(dir_, store_).has_value());
  EXPECT_EQ(store_.items().at(Credential::ai_chat_api_key), "sk-typed");
}

// The start reads the file first and asks the store beside the window
// system's opening: a record saved in between (with no credential in it yet)
// removes no item, and the credentials read afterwards are the ones load_from
// gives, a legacy one moved out of the file as it would.
TEST_F(Storage, TheFileReadAloneLeavesTheStoreAsItIsUntilItsCredentialsAreRead) {
  put(R"({"ai_chat": {"provider": "open_ai", "api_key": "sk-legacy"}, "recording": {"mic": true}})");
  store_.write(Credential::proxy_password, "pw-secret");
  Settings early = Settings::load_file_from(dir_, store_);
  EXPECT_TRUE(early.recording.mic);
  EXPECT_EQ(early.advanced.proxy.password, "");
  EXPECT_EQ(early.credentials_unread, 0b1111);
  Settings saved = early;
  saved.ai_chat.api_key.clear();
  ASSERT_TRUE(saved.save_to(dir_, store_).has_value());
  EXPECT_EQ(store_.items().at(Credential::proxy_password), "pw-secret");

  put(R"({"ai_chat": {"provider": "open_ai", "api_key": "sk-legacy"}, "recording": {"mic": true}})");
  Settings later = Settings::load_file_from(dir_, store_);
  later.read_credentials_from(dir_, store_);
  EXPECT_EQ(later.credentials_unread, 0);
  EXPECT_EQ(later.advanced.proxy.password, "pw-secret");
  EXPECT_EQ(later.ai_chat.api_key, "sk-legacy");
  EXPECT_EQ(store_.items().at(Credential::ai_chat_api_key), "sk-legacy");
  EXPECT_EQ(on_disk(file()).find("sk-legacy"), std::string::npos) << "moved out of the file";
  EXPECT_EQ(later, Settings::load_from(dir_, store_));
}

// What a start must read before anything runs: only a proxy that signs in
// (the network's first request needs its password) or a secret still in
// the file (it moves into the store); the rest waits for a service to ask.
TEST_F(Storage, AStartReadsTheCredentialsOnlyForAProxyThatSignsInOrASecretInTheFile) {
  const struct {
    const char* what;
    const char* file;
    bool needed;
  } rows[] = {
      {"no file", nullptr, false},
      {"keys in the store, none in the file", R"({"ai_chat": {"provider": "open_ai"}})", false},
      {"a proxy without a user", R"({"advanced": {"proxy": {"kind": "http", "host": "p", "port": 8080}}})", false},
      {"a proxy that signs in",
       R"({"advanced": {"proxy": {"kind": "http", "host": "p", "port": 8080, "username": "me"}}})", true},
      {"a user on a proxy that is off", R"({"advanced": {"proxy": {"kind": "off", "username": "me"}}})", false},
      {"a legacy key in the file", R"({"ai_chat": {"provider": "open_ai", "api_key": "sk-legacy"}})", true},
  };
  for (const auto& r : rows) {
    std::filesystem::remove(file());
    if (r.file) put(r.file);
    EXPECT_EQ(Settings::load_file_from(dir_, store_).credentials_needed_at_start(), r.needed) << r.what;
  }
}

// A store that cannot be asked (no session bus: each question spawns a
// dbus-launch that fails) is asked once per load, not once per credential.
TEST_F(Storage, AStoreThatCannotBeAskedIsAskedOnce) {
  struct Unreachable final : CredentialStore {
    int reads = 0;
    std::expected<std::optional<std::string>, CredentialError> read(Credential) override {
      ++reads;
      return std::unexpected(CredentialError{"no session bus"});
    }
    std::expected<void, CredentialError> write(Credential, std::string_view) override {
      return std::unexpected(CredentialError{"no session bus"});
    }
    std::expected<void, CredentialError> remove(Credential) override { return {}; }
  } store;
  Settings s = Settings::load_from(dir_, store);
  EXPECT_EQ(store.reads, 1);
  EXPECT_EQ(s.credentials_unread, 0b1111) << "every credential counts as unread";
}

// The settings are saved on every change (each key typed in the speaker
// notes): the desktop's store, a D-Bus round trip a call, is asked only for
// what changed, and asked again after a call that failed.
TEST_F(Storage, SavesAskTheStoreOnlyForTheCredentialsThatChanged) {
  struct Counted final : CredentialStore {
    MemoryCredentialStore items;
    int calls = 0;
    std::expected<std::optional<std::string>, CredentialError> read(Credential c) override {
      ++calls;
      return items.read(c);
    }
    std::expected<void, CredentialError> write(Credential c, std::string_view v) override {
      ++calls;
      return items.write(c, v);
    }
    std::expected<void, CredentialError> remove(Credential c) override {
      ++calls;
      return items.remove(c);
    }
  };
  auto owned = std::make_unique<Counted>();
  Counted& desktop = *owned;
  desktop.items.write(Credential::ai_chat_api_key, "sk-typed");
  const auto store = remember_items(std::move(owned));

  Settings s = Settings::load_from(dir_, *store);
  EXPECT_EQ(s.ai_chat.api_key, "sk-typed");
  EXPECT_EQ(desktop.calls, 4) << "one read a credential";
  for (int key = 0; key < 20; ++key) {  // typing in the notes
    s.recording.speaker_notes += 'x';
    ASSERT_TRUE(s.save_to(dir_, *store).has_value());
  }
  EXPECT_EQ(desktop.calls, 4) << "nothing a credential holds changed";
  EXPECT_EQ(on_disk(file()).find("sk-typed"), std::string::npos);

  struct Step {
    const char* what;
    std::function<void(Settings&)> change;
    int calls;
  };
  const Step steps[] = {
      {"a new key is written", [](Settings& x) { x.advanced.proxy.password = "pw-secret"; }, 1},
      {"the same key again is not", [](Settings& x) { x.advanced.proxy.password = "pw-secret"; }, 0},
      {"a changed key is", [](Settings& x) { x.advanced.proxy.password = "pw-other"; }, 1},
      {"a cleared key is removed", [](Settings& x) { x.ai_chat.api_key.clear(); }, 1},
      {"once", [](Settings& x) { x.recording.mic = !x.recording.mic; }, 0},
  };
  for (const Step& step : steps) {
    const int before = desktop.calls;
    step.change(s);
    ASSERT_TRUE(s.save_to(dir_, *store).has_value()) << step.what;
    EXPECT_EQ(desktop.calls - before, step.calls) << step.what;
  }
  EXPECT_EQ(desktop.items.items().at(Credential::proxy_password), "pw-other");
  EXPECT_FALSE(desktop.items.items().contains(Credential::ai_chat_api_key));

  // A store that failed is asked again, and holds the key once it answers.
  desktop.items.set_available(false);
  s.transcription.elevenlabs_api_key = "el-key";
  EXPECT_EQ(s.save_to(dir_, *store)->not_in_store, std::vector<Credential>{Credential::elevenlabs_api_key});
  desktop.items.set_available(true);
  const int before = desktop.calls;
  ASSERT_TRUE(s.save_to(dir_, *store).has_value());
  EXPECT_EQ(desktop.calls - before, 1);
  EXPECT_EQ(desktop.items.items().at(Credential::elevenlabs_api_key), "el-key");
}

TEST_F(Storage, WithoutAStoreALegacyCredentialStaysInTheFile) {
  store_.set_available(false);
  put(R"({"ai_chat": {"api_key": "sk-legacy"}})");
  Settings s = Settings::load_from(dir_, store_);
  EXPECT_EQ(s.ai_chat.api_key, "sk-legacy");
  s.recording.camera = true;
  auto report = s.save_to(dir_, store_);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->not_in_store, std::vector<Credential>{Credential::ai_chat_api_key});
  EXPECT_NE(on_disk(file()).find("sk-legacy"), std::string::npos);
  // A key typed while there is no store is not written out in the clear.
  s.ai_chat.api_key = "sk-typed";
  ASSERT_TRUE(s.save_to(dir_, store_).has_value());
  EXPECT_EQ(on_disk(file()).find("sk-typed"), std::string::npos);
}

// Two copies of the app on one file, and a hand edit: each save writes its
// own changes over what the file holds then, so none undoes another's.
TEST_F(Storage, ASaveKeepsWhatAnotherCopyOrAHandEditChangedSince) {
  Settings first = Settings::load_from(dir_, store_);
  ASSERT_TRUE(first.save_to(dir_, store_));
  Settings second = Settings::load_from(dir_, store_);
  const Settings first_read = first, second_read = second;

  second.recording.countdown_secs = 7;
  ASSERT_TRUE(second.save_to(dir_, store_, {.base = &second_read}));
  // A hand edit of a setting neither copy touches.
  {
    std::string text = on_disk(file());
    const std::string from = "\"speaker_notes\": \"\"";
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, from.size(), "\"speaker_notes\": \"typed by hand\"");
    put(text);
  }
  first.general.theme = Theme::light;
  ASSERT_TRUE(first.save_to(dir_, store_, {.base = &first_read}));

  Settings read = Settings::load_from(dir_, store_);
  EXPECT_EQ(read.general.theme, Theme::light) << "the saving copy's change";
  EXPECT_EQ(read.recording.countdown_secs, 7) << "the other copy's change";
  EXPECT_EQ(read.recording.speaker_notes, "typed by hand") << "the hand edit";

  // A setting both changed: the later save's value.
  Settings second_now = second;
  second_now.recording.countdown_secs = 9;
  ASSERT_TRUE(second_now.save_to(dir_, store_, {.base = &second}));
  read = Settings::load_from(dir_, store_);
  EXPECT_EQ(read.recording.countdown_secs, 9);
  EXPECT_EQ(read.general.theme, Theme::light);
  EXPECT_EQ(read.recording.speaker_notes, "typed by hand");

  // Without a base (or with a file that does not read) the record is written whole.
  put("{ not json");
  ASSERT_TRUE(first.save_to(dir_, store_, {.base = &first_read}));
  read = Settings::load_from(dir_, store_);
  EXPECT_EQ(read, first);
}

// Lists are merged by their items: a brand colour one copy adds stays when
// the other saves a colour of its own, or takes one out; the file's order
// stays, and a list no other copy touched is written as this copy has it.
TEST_F(Storage, TwoCopiesMergeTheirListsItemByItem) {
  Settings start = Settings::defaults();
  start.general.brand_colors = {"#111111", "#222222"};
  ASSERT_TRUE(start.save_to(dir_, store_));
  Settings one = Settings::load_from(dir_, store_), two = Settings::load_from(dir_, store_);
  const Settings one_read = one, two_read = two;

  one.general.brand_colors.push_back("#EF4444");
  ASSERT_TRUE(one.save_to(dir_, store_, {.base = &one_read}));
  two.general.brand_colors = {"#222222", "#00FF00"};  // one taken out, one added
  two.disabled_plugins = {"zoomer"};
  ASSERT_TRUE(two.save_to(dir_, store_, {.base = &two_read}));

  Settings read = Settings::load_from(dir_, store_);
  EXPECT_EQ(read.general.brand_colors, (std::vector<std::string>{"#222222", "#EF4444", "#00FF00"}));
  EXPECT_EQ(read.disabled_plugins, std::vector<std::string>{"zoomer"});

  // Nobody else changed it since: the saving copy's order stands.
  const Settings before = read;
  read.general.brand_colors = {"#00FF00", "#222222"};
  ASSERT_TRUE(read.save_to(dir_, store_, {.base = &before}));
  EXPECT_EQ(Settings::load_from(dir_, store_).general.brand_colors, (std::vector<std::string>{"#00FF00", "#222222"}));
}

// Items that carry an id merge by it: two copies changing the same preset
// leave one preset of that id, with the members each changed; one taken
// out by one copy while the other adds its own goes, and the added stays.
TEST_F(Storage, TwoCopiesMergeListsOfItemsWithIdsById) {
  Settings start = Settings::defaults();
  start.screenshot.fixed_size_presets = {{"p1", "Square", 800, 800, std::nullopt, std::nullopt, std::nullopt, false},
                                         {"p2", "Wide", 1600, 900, std::nullopt, std::nullopt, std::nullopt, false}};
  ASSERT_TRUE(start.save_to(dir_, store_));
  Settings one = Settings::load_from(dir_, store_), two = Settings::load_from(dir_, store_);
  const Settings one_read = one, two_read = two;

  one.screenshot.fixed_size_presets[0].name = "Big square";
  one.screenshot.remove_fixed_size_preset("p2");
  ASSERT_TRUE(one.save_to(dir_, store_, {.base = &one_read}));
  two.screenshot.fixed_size_presets[0].width = two.screenshot.fixed_size_presets[0].height = 1000;
  two.screenshot.fixed_size_presets.push_back({"p3", "Tall", 900, 1600, std::nullopt, std::nullopt, std::nullopt, true});
  ASSERT_TRUE(two.save_to(dir_, store_, {.base = &two_read}));

  const auto presets = Settings::load_from(dir_, store_).screenshot.fixed_size_presets;
  ASSERT_EQ(presets.size(), 2u) << on_disk(file());
  EXPECT_EQ(presets[0], (FixedSizePreset{"p1", "Big square", 1000, 1000, std::nullopt, std::nullopt, std::nullopt, false}));
  EXPECT_EQ(presets[1].id, "p3");
}

// One copy adding fixed-size presets and deleting one, each change saved
// over what it last wrote: the deleted preset stays deleted, and the
// default no longer names it, after the copy restarts.
TEST_F(Storage, AFixedSizePresetDeletedStaysDeleted) {
  Settings s = Settings::load_from(dir_, store_);
  Settings last = s;
  const auto save = [&] {
    ASSERT_TRUE(s.save_to(dir_, store_, {.base = &last}));
    last = s;
  };
  s.screenshot.fixed_size_presets.push_back({"fs-1", "Small", 640, 480, std::nullopt, std::nullopt, 0.3f, false});
  save();
  s.screenshot.fixed_size_presets.push_back({"fs-2", "Big", 1920, 1080, 10, 20, std::nullopt, true});
  s.screenshot.set_default_fixed_size_preset("fs-1");
  save();
  s.screenshot.remove_fixed_size_preset("fs-1");
  save();
  Settings read = Settings::load_from(dir_, store_);
  ASSERT_EQ(read.screenshot.fixed_size_presets.size(), 1u) << on_disk(file());
  EXPECT_EQ(read.screenshot.fixed_size_presets[0].id, "fs-2");
  EXPECT_FALSE(read.screenshot.default_fixed_size_preset_id);

  // Restarted: read, then the other deleted.
  s = read;
  last = read;
  s.screenshot.remove_fixed_size_preset("fs-2");
  save();
  EXPECT_TRUE(Settings::load_from(dir_, store_).screenshot.fixed_size_presets.empty()) << on_disk(file());
}

// Two copies saving at once, each its own setting, over and over: a save
// reads the file it merges with under the folder's lock, so a change the
// other copy wrote is never lost between that read and the write. Once a
// copy's save returned, the file holds that value or a later one of it.
TEST_F(Storage, TwoCopiesSavingAtOnceLoseNoChange) {
  std::mutex log_lock;
  const LogSink fixture_sink = set_log_sink([&](std::string_view line) {
    std::lock_guard guard(log_lock);
    log_.emplace_back(line);
  });
  ASSERT_TRUE(Settings{}.save_to(dir_, store_));
  constexpr int kSaves = 150;
  struct Copy {
    std::function<std::string&(Settings&)> field;
    std::atomic<int> acked{-1};
  };
  std::array<Copy, 2> copies{Copy{[](Settings& s) -> std::string& { return s.recording.speaker_notes; }},
                             Copy{[](Settings& s) -> std::string& { return s.general.installation_id; }}};
  std::atomic<int> lost{0};
  std::atomic<bool> failed{false};
  const auto value_in_file = [&](Copy& c) {
    auto bytes = base::read_file(file());
    auto read = bytes ? Settings::from_json_bytes(*bytes) : std::unexpected(json::Error{});
    if (!read) return -2;
    const std::string& v = c.field(*read);
    return v.empty() ? -1 : std::stoi(v);
  };
  const auto run = [&](std::size_t me) {
    MemoryCredentialStore store;
    Settings mine = Settings::load_from(dir_, store);
    Copy& other = copies[1 - me];
    for (int k = 0; k < kSaves; ++k) {
      const Settings base = mine;
      copies[me].field(mine) = std::to_string(k);
      if (!mine.save_to(dir_, store, {.base = &base})) {
        failed = true;
        return;
      }
      copies[me].acked = k;
      const int acked = other.acked.load();
      if (value_in_file(other) < acked) ++lost;
    }
  };
  std::thread one(run, 0), two(run, 1);
  one.join();
  two.join();
  set_log_sink(fixture_sink);
  ASSERT_FALSE(failed);
  EXPECT_EQ(lost.load(), 0) << "saves that undid a change the other copy had saved";
  for (Copy& c : copies) EXPECT_EQ(value_in_file(c), kSaves - 1);
}

TEST_F(Storage, SaveFailsWhenTheFolderCannotBeMade) {
  put("{}");
  auto report = Settings{}.save_to(file() / "sub", store_);
  ASSERT_FALSE(report.has_value());
  EXPECT_NE(report.error().message().find("failed to create"), std::string::npos);
}

TEST_F(Storage, DefaultLocationFollowsXdgConfigHome) {
  ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  EXPECT_EQ(config_dir(), dir_ / "cobrune");
  ::unsetenv("XDG_CONFIG_HOME");
}

ssize_t failing_device(int, void*, size_t) {
  errno = EIO;
  return -1;
}

ssize_t full_disk(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}

TEST_F(Storage, AFileThatCannotBeReadOrCopiedIsNeverOverwritten) {
  const std::string good = R"({"recording": {"mic": true}})";
  const std::string bad = R"({"general": {"theme": "blue"}})";
  struct Case {
    const char* name;
    std::string bytes;
    std::function<void()> harm;  // after the file is written, before the load
  } cases[] = {
      {"a device error", good, [] { base::testing::set_read_function(&failing_device); }},
      {"a FIFO in its place", "", [this] {
         fs::remove(file());
         ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
       }},
      {"a bad file and a folder at the copy's name", bad,
       [this] { fs::create_directory(backup()); }},
      {"a bad file and a full disk", bad,
       [] { base::testing::set_write_function(&full_disk); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(backup());
    put(c.bytes);
    c.harm();
    Settings s = Settings::load_from(dir_, store_);
    base::testing::set_read_function(nullptr);
    base::testing::set_write_function(nullptr);
    EXPECT_EQ(s, Settings::defaults());
    ASSERT_TRUE(s.load_error);
    EXPECT_NE(s.load_error->find(file().string()), std::string::npos) << *s.load_error;
    s.recording.camera = true;
    auto saved = s.save_to(dir_, store_);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().message().find("is not saved"), std::string::npos) << saved.error().message();
    if (!c.bytes.empty()) EXPECT_EQ(on_disk(file()), c.bytes);
    else EXPECT_FALSE(fs::is_regular_file(file()));
    fs::remove(file());
  }
}

TEST_F(Storage, LinksAreWrittenThroughAndNeverChanged) {
  // settings.json kept with the user's dotfiles.
  fs::create_directories(dir_ / "dotfiles");
  const fs::path real = dir_ / "dotfiles" / "settings.json";
  ASSERT_TRUE(base::replace_file(real, "{}"));
  fs::create_symlink(real, file());
  Settings s = Settings::load_from(dir_, store_);
  s.recording.mic = true;
  ASSERT_TRUE(s.save_to(dir_, store_));
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_TRUE(Settings::from_json_bytes(on_disk(real))->recording.mic);

  // A link at the copy's name: the copy replaces the link, the file it names
  // keeps its bytes and its mode.
  fs::remove(file());
  const fs::path other = dir_ / "other";
  ASSERT_TRUE(base::replace_file(other, "someone else's"));
  ::chmod(other.c_str(), 0644);
  fs::create_symlink(other, backup());
  put("{} trailing");
  Settings::load_from(dir_, store_);
  EXPECT_FALSE(fs::is_symlink(backup()));
  EXPECT_EQ(on_disk(backup()), "{} trailing");
  EXPECT_EQ(on_disk(other), "someone else's");
  struct stat st {};
  ASSERT_EQ(::stat(other.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
}  // namespace pivra::settings

namespace pivra::settings {
namespace {

using pivra::testing::ScopedEnv;

// Without a session bus the store answers at once, unless GLib's autolaunch
// could still start one: then libsecret is asked as before (the fake
// dbus-launch shows it was run).
TEST(SecretServiceWithoutABus, AnswersWithoutForkingUnlessDbusLaunchCouldStartOne) {
  char tmpl[] = "/tmp/pivra-nobus-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path root = tmpl;
  const fs::path bin = root / "bin", marker = root / "dbus-launch-ran";
  fs::create_directories(bin);
  fs::create_directories(root / "run");
  ASSERT_TRUE(base::replace_file(bin / "dbus-launch", "#!/bin/sh\ntouch '" + marker.string() + "'\nexit 1\n"));
  fs::permissions(bin / "dbus-launch", fs::perms::owner_all);
  const ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  const ScopedEnv runtime("XDG_RUNTIME_DIR", (root / "run").string());  // no "bus" socket in it
  const ScopedEnv display("DISPLAY", ":97");  // GLib autolaunches only on an X display
  struct Case {
    const char* name;
    std::string path;
    bool dbus_launch_runs;
  };
  for (const Case& c : {Case{"no dbus-launch on PATH", (root / "empty").string(), false},
                        Case{"a dbus-launch on PATH", bin.string() + ":/usr/bin:/bin", true}}) {
    const ScopedEnv path("PATH", c.path);
    auto store = make_secret_service_store();
    for (Credential cred : {Credential::proxy_password, Credential::ai_chat_api_key}) {
      auto read = store->read(cred);
      ASSERT_FALSE(read.has_value()) << c.name;
      EXPECT_EQ(read.error().message().starts_with("no session bus"), !c.dbus_launch_runs) << c.name;
    }
    EXPECT_FALSE(store->write(Credential::proxy_password, "pw-secret").has_value()) << c.name;
    EXPECT_EQ(fs::exists(marker), c.dbus_launch_runs) << c.name;
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace pivra::settings
