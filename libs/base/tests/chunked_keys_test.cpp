// Keys read from a chunked list again only where its chunks changed: a
// change that leaves every key as it was (an item restyled) reads its one
// chunk and reports nothing, one that moves a key reports that item, a
// change of length reports all; a list of one chunk is read whole at each
// new version. Chunks of four items here.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/chunked_keys.h"
#include "base/chunked_list.h"
#include "base/shared_list.h"

namespace pivra::base {
namespace {

struct Item {
  int time = 0;
  std::string look;
  bool operator==(const Item&) const = default;
};
using List = ChunkedList<Item, 4>;
int time_of(const Item& i) { return i.time; }

List ten() {
  List out;
  for (int i = 0; i < 10; ++i) out.push_back({i * 10, "plain"});
  return out;
}

TEST(ChunkedKeys, AChangeReadsOnlyTheChunksItCopiedAndSaysWhichKeysMoved) {
  struct Case {
    const char* name;
    std::function<void(List&)> change;
    std::optional<ItemRange> moved;
    std::size_t read;  // items read again
  } cases[] = {
      {"nothing", [](List&) {}, std::nullopt, 0},
      {"a copy", [](List& l) { l = List(l); }, std::nullopt, 0},
      {"an item restyled", [](List& l) { l.edit(5).look = "bold"; }, std::nullopt, 4},
      {"an item of the last chunk restyled", [](List& l) { l.edit(9).look = "bold"; }, std::nullopt, 2},
      {"an item moved", [](List& l) { l.edit(6).time = 61; }, ItemRange{6, 7}, 4},
      {"two chunks apart", [](List& l) { l.edit(1).time = 11, l.edit(8).time = 81; }, ItemRange{1, 9}, 6},
      {"one added", [](List& l) { l.push_back({100, "plain"}); }, ItemRange{0, 11}, 11},
      {"one taken away", [](List& l) { l.pop_back(); }, ItemRange{0, 9}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    List list = ten();
    const List undo = list;  // a copy sharing the chunks, as an undo step does
    ChunkedKeys<int> keys;
    ASSERT_EQ(keys.update(list, time_of), (ItemRange{0, 10}));
    const std::size_t first = keys.reads();
    c.change(list);
    EXPECT_EQ(keys.update(list, time_of), c.moved);
    EXPECT_EQ(keys.reads() - first, c.read);
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(keys.keys()[i], list[i].time) << i;
    EXPECT_EQ(undo, ten()) << "the copy left as it was";
    // Read again unchanged: nothing more.
    const std::size_t read = keys.reads();
    EXPECT_EQ(keys.update(list, time_of), std::nullopt);
    EXPECT_EQ(keys.reads(), read);
  }
}

// Lists handed in turn (the undo step's and the edit's): each reads the
// chunks the other does not share, and says the keys as they are.
TEST(ChunkedKeys, ListsHandedInTurnReadTheChunksTheyDoNotShare) {
  List list = ten();
  const List before = list;
  list.edit(2).time = 21;
  ChunkedKeys<int> keys;
  keys.update(list, time_of);
  const std::size_t read = keys.reads();
  EXPECT_EQ(keys.update(before, time_of), (ItemRange{2, 3}));
  EXPECT_EQ(keys.reads() - read, 4u);
  EXPECT_EQ(keys.update(list, time_of), (ItemRange{2, 3}));
  EXPECT_EQ(keys.keys()[2], 21);
}

// A drag's step: the one item taken without reading its chunk; a second
// chunk changed beside it makes the next update read everything.
TEST(ChunkedKeys, OneItemTakenAloneKeepsTheRestAsRead) {
  List list = ten();
  ChunkedKeys<int> keys;
  keys.update(list, time_of);
  list.edit(5).time = 55;
  keys.changed_at(list, 5, time_of);
  const std::size_t read = keys.reads();
  EXPECT_EQ(keys.update(list, time_of), std::nullopt);
  EXPECT_EQ(keys.reads(), read);
  EXPECT_EQ(keys.keys()[5], 55);

  list.edit(1).time = 15;
  list.edit(9).time = 95;
  keys.changed_at(list, 9, time_of);
  EXPECT_EQ(keys.update(list, time_of), (ItemRange{0, 10})) << "all read again";
  EXPECT_EQ(keys.keys()[1], 15);
}

TEST(ChunkedKeys, AListOfOneChunkIsReadWholeAtEachNewVersion) {
  SharedList<Item> list(std::vector<Item>{{0, "a"}, {10, "b"}, {20, "c"}});
  ChunkedKeys<int> keys;
  keys.update(list, time_of);
  EXPECT_EQ(keys.update(list, time_of), std::nullopt);
  EXPECT_EQ(keys.reads(), 3u);
  list.edit()[1].look = "bold";
  EXPECT_EQ(keys.update(list, time_of), std::nullopt);
  EXPECT_EQ(keys.reads(), 6u);
  list.edit()[2].time = 25;
  EXPECT_EQ(keys.update(list, time_of), (ItemRange{2, 3}));
}

}  // namespace
}  // namespace pivra::base
