// sway's command socket: the commands that place one of our windows and
// keep it from the keyboard, and the exchange with a stand-in for sway that
// reads one message and answers.

#include "ui/x11_win/sway_ipc.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"
#include "base/unique_fd.h"

namespace pivra::x11_win::sway {
namespace {

TEST(SwayIpc, ThePlaceCommandMatchesTheTitleAloneAndFloatsTheWindowThere) {
  const struct {
    const char* title;
    const char* command;
  } rows[] = {
      {"Vantrel Shot Scroll",
       R"([pid=42 title="^Vantrel Shot Scroll$"] floating enable, border none, move absolute position 2 488)"},
      {"a.b (c)", R"([pid=42 title="^a\\.b \\(c\\)$"] floating enable, border none, move absolute position 2 488)"},
      {"say \"hi\"", R"([pid=42 title="^say \"hi\"$"] floating enable, border none, move absolute position 2 488)"},
  };
  for (const auto& r : rows) EXPECT_EQ(place_command(42, r.title, 2, 488), r.command) << r.title;
  // The window kept from the keyboard is matched the same way.
  EXPECT_EQ(unfocused_command(42, "a.b (c)"), R"(no_focus [pid=42 title="^a\\.b \\(c\\)$"])");
}

// Listens at `path`, takes one message, and answers `reply` in sway's
// framing; `join` then gives the message's type and payload.
class FakeSway {
 public:
  FakeSway(const std::string& path, std::string reply) {
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path.c_str());
    EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&a), sizeof(a)), 0);
    EXPECT_EQ(::listen(listener_.get(), 4), 0);
    server_ = std::thread([this, reply = std::move(reply)] {
      base::UniqueFd client(::accept(listener_.get(), nullptr, nullptr));
      char header[14];
      if (::recv(client.get(), header, sizeof(header), MSG_WAITALL) != 14) return;
      std::uint32_t length = 0;
      std::memcpy(&length, header + 6, 4);
      std::memcpy(&type_, header + 10, 4);
      payload_.assign(length, '\0');
      if (length && ::recv(client.get(), payload_.data(), length, MSG_WAITALL) != ssize_t(length)) return;
      std::string answer(header, 6);
      const std::uint32_t size = std::uint32_t(reply.size());
      answer.append(reinterpret_cast<const char*>(&size), 4);
      answer.append(header + 10, 4);
      answer += reply;
      (void)::send(client.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
    });
  }
  ~FakeSway() {
    if (server_.joinable()) server_.join();
  }
  std::pair<std::uint32_t, std::string> join() {
    server_.join();
    return {type_, payload_};
  }

 private:
  base::UniqueFd listener_;
  std::thread server_;
  std::uint32_t type_ = 99;
  std::string payload_;
};

TEST(SwayIpc, ACommandSucceedsOnlyWhenSwaySaysSoForAllOfIt) {
  pivra::testing::TempDir dir;
  const struct {
    const char* reply;
    bool ok;
  } rows[] = {
      {R"([{"success":true},{"success":true}])", true},
      {R"([ { "success": true } ])", true},
      {R"([{"success":false,"parse_error":false,"error":"No matching node."}])", false},
      {R"([{"success":true},{"success":false}])", false},
      {"not an answer", false},
  };
  int n = 0;
  for (const auto& r : rows) {
    const std::string path = (dir.path() / ("sway-" + std::to_string(n++) + ".sock")).string();
    const pivra::testing::ScopedEnv sock("SWAYSOCK", path);
    FakeSway sway(path, r.reply);
    EXPECT_EQ(run("[pid=1] floating enable"), r.ok) << r.reply;
    const auto [type, payload] = sway.join();
    EXPECT_EQ(type, 0u) << "a RUN_COMMAND message";
    EXPECT_EQ(payload, "[pid=1] floating enable");
  }
}

// The tiles as sway's tree lists them, depth first: ours by title, other
// applications' by container; floating windows, the split containers and
// the workspaces themselves are left out.
TEST(SwayIpc, TheTileOrderHoldsEveryTiledWindowInTheLayoutsOrder) {
  pivra::testing::TempDir dir;
  const std::string path = (dir.path() / "sway.sock").string();
  const pivra::testing::ScopedEnv sock("SWAYSOCK", path);
  FakeSway sway(path, R"({"type":"root","nodes":[{"type":"output","nodes":[{"type":"workspace","name":"1",
    "nodes":[{"type":"con","id":7,"pid":40,"app_id":"app.us","name":"Editor"},
             {"type":"con","id":8,"layout":"splitv","nodes":[{"type":"con","id":9,"pid":50,"app_id":"foot","name":"shell"},
                                                             {"type":"con","id":10,"pid":40,"app_id":"app.us","name":"Settings"},
                                                             {"type":"con","id":12,"pid":60,"app_id":null,"name":"xterm"}]}],
    "floating_nodes":[{"type":"floating_con","id":11,"pid":40,"app_id":"app.us","name":"Bar"}]}]}]})");
  EXPECT_EQ(tile_order("app.us"),
            (std::vector<std::string>{own_tile_key("Editor"), "con 9", own_tile_key("Settings"), "con 12"}));
  EXPECT_EQ(sway.join().first, 4u) << "a GET_TREE message";
}

TEST(SwayIpc, TilesGoBackInTheirOrderByOneSwapForEachOutOfPlace) {
  struct Case {
    const char* name;
    std::vector<TiledWindow> now;
    std::vector<std::string> wanted;
    std::vector<std::string> commands;
  };
  const Case cases[] = {
      {"in order", {{1, "Editor"}, {2, "Settings"}}, {"Editor", "Settings"}, {}},
      {"two swapped", {{3, "Settings"}, {4, "Editor"}}, {"Editor", "Settings"}, {"[con_id=3] swap container with con_id 4"}},
      {"three turned round",
       {{5, "C"}, {6, "A"}, {7, "B"}},
       {"A", "B", "C"},
       {"[con_id=5] swap container with con_id 6", "[con_id=5] swap container with con_id 7"}},
      {"one gone and one new", {{8, "New"}, {9, "B"}, {10, "A"}}, {"A", "Gone", "B"},
       {"[con_id=9] swap container with con_id 10"}},
      {"twice the same title", {{11, "Same"}, {12, "Same"}, {13, "A"}}, {"A", "Same", "Same"}, {}},
      // Our one window came back as a new tile beside the focused terminal.
      {"ours beside another application's", {{20, "con 9"}, {21, "own Editor"}}, {"own Editor", "con 9"},
       {"[con_id=20] swap container with con_id 21"}},
  };
  for (const Case& c : cases) EXPECT_EQ(reorder_commands(c.now, c.wanted), c.commands) << c.name;
}

// After a click on one of our bars the keyboard goes to the window under the
// area: another process's, floating over tiled, the later floating one
// over the earlier, only one on the screen (sway lists the other
// workspace's windows too, not visible).
TEST(SwayIpc, TheWindowUnderAPointIsAnotherProcesssVisibleOne) {
  const char* tree = R"({"id":1,"type":"root","rect":{"x":0,"y":0,"width":1920,"height":1080},"nodes":[
    {"id":2,"type":"output","rect":{"x":0,"y":0,"width":1920,"height":1080},"nodes":[
      {"id":3,"type":"workspace","rect":{"x":0,"y":0,"width":1920,"height":1080},"nodes":[
        {"id":10,"type":"con","pid":500,"visible":true,"rect":{"x":0,"y":0,"width":960,"height":1080}},
        {"id":11,"type":"con","pid":600,"visible":true,"rect":{"x":960,"y":0,"width":960,"height":1080}}],
       "floating_nodes":[
        {"id":20,"type":"floating_con","pid":700,"visible":true,"rect":{"x":100,"y":100,"width":300,"height":300}},
        {"id":21,"type":"floating_con","pid":800,"visible":true,"rect":{"x":200,"y":200,"width":300,"height":300}},
        {"id":22,"type":"floating_con","pid":42,"visible":true,"rect":{"x":1000,"y":100,"width":440,"height":48}}]},
      {"id":4,"type":"workspace","rect":{"x":0,"y":0,"width":1920,"height":1080},"nodes":[
        {"id":30,"type":"con","pid":900,"visible":false,"rect":{"x":0,"y":0,"width":1920,"height":1080}}]}]}]})";
  const struct {
    double x, y;
    std::optional<std::int64_t> id;
  } cases[] = {
      {50, 50, 10},     // the left tile
      {1500, 600, 11},  // the right tile
      {150, 150, 20},   // a floating window over the left tile
      {250, 250, 21},   // the later of two floating windows
      {1100, 120, 11},  // our own bar over the right tile: the tile
      {-5, 10, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(window_in_tree(tree, c.x, c.y, 42), c.id) << c.x << "," << c.y;
  EXPECT_EQ(window_in_tree("not json", 10, 10, 42), std::nullopt);
}

// Thumbnails share a title: each is told by the mark of ours it got when it
// was placed first, a new one by being the newest unmarked of that title.
TEST(SwayIpc, AWindowOfATitleSharedIsPlacedByItsMarkOrAsTheOneJustMapped) {
  const char* tree = R"({"id":1,"type":"root","nodes":[{"id":2,"type":"output","nodes":[
    {"id":3,"type":"workspace","nodes":[{"id":10,"type":"con","pid":42,"name":"Thumb"}],
     "floating_nodes":[
      {"id":20,"type":"floating_con","pid":42,"name":"Thumb","marks":["pivra-place-42-7"]},
      {"id":21,"type":"floating_con","pid":42,"name":"Thumb","marks":[]},
      {"id":22,"type":"floating_con","pid":42,"name":"Other","marks":[]},
      {"id":23,"type":"floating_con","pid":99,"name":"Thumb","marks":[]}]}]}]})";
  const struct {
    const char* title;
    const char* mark;
    std::optional<std::string> command;
  } cases[] = {
      {"Thumb", "pivra-place-42-7", "[con_id=20] floating enable, border none, move absolute position 5 6"},
      {"Thumb", "pivra-place-42-8",
       R"([con_id=21] mark --add "pivra-place-42-8", floating enable, border none, move absolute position 5 6)"},
      {"Gone", "pivra-place-42-9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(place_marked_command(tree, 42, c.title, c.mark, 5, 6), c.command) << c.mark;
  EXPECT_EQ(place_marked_command("not json", 42, "Thumb", "pivra-place-42-7", 5, 6), std::nullopt);
}

TEST(SwayIpc, WithoutSwaysSocketNothingIsAvailableAndNoCommandRuns) {
  pivra::testing::TempDir dir;
  const std::optional<std::string> values[] = {std::nullopt, "", (dir.path() / "gone").string()};
  for (const std::optional<std::string>& value : values) {
    const pivra::testing::ScopedEnv sock("SWAYSOCK", value);
    EXPECT_FALSE(available()) << value.value_or("(unset)");
    EXPECT_FALSE(run("nop")) << value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace pivra::x11_win::sway
