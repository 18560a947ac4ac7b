// Lists in shared chunks: a copy shares every chunk, a change copies only
// the chunks it reaches and leaves the copy as it was, items read in order
// across the chunks, and equal contents compare equal however they are
// shared. Chunks of four items here, so that ten items make three.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/chunked_list.h"

namespace pivra::base {
namespace {

using List = ChunkedList<std::string, 4>;

std::vector<std::string> ten() { return {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}; }

std::set<const void*> chunks_of(const List& list) {
  std::set<const void*> out;
  list.for_each_storage([&](const void* chunk, std::size_t) { out.insert(chunk); });
  return out;
}

// How many of `list`'s chunks it still shares with `other`.
std::size_t shared_chunks(const List& list, const List& other) {
  const auto a = chunks_of(list), b = chunks_of(other);
  return static_cast<std::size_t>(std::count_if(a.begin(), a.end(), [&](const void* c) { return b.contains(c); }));
}

TEST(ChunkedList, AChangeCopiesOnlyTheChunksItReachesAndLeavesTheCopyAsItWas) {
  struct Case {
    const char* name;
    void (*change)(List&);
    std::vector<std::string> after;
    std::size_t still_shared;  // of the changed list's chunks, those the copy holds too
  };
  const Case cases[] = {
      {"an item in the middle chunk", [](List& l) { l.edit(5) = "five"; },
       {"0", "1", "2", "3", "4", "five", "6", "7", "8", "9"}, 2},
      {"the first item", [](List& l) { l.edit(0) = "zero"; }, {"zero", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, 2},
      {"push_back into the last chunk", [](List& l) { l.push_back("10"); },
       {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, 2},
      {"pop_back", [](List& l) { l.pop_back(); }, {"0", "1", "2", "3", "4", "5", "6", "7", "8"}, 2},
      {"insert in the middle chunk", [](List& l) { l.insert(l.begin() + 5, "x"); },
       {"0", "1", "2", "3", "4", "x", "5", "6", "7", "8", "9"}, 1},
      {"insert at the end", [](List& l) { l.insert(l.end(), "x"); },
       {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "x"}, 2},
      {"erase in the last chunk", [](List& l) { l.erase(l.begin() + 9); }, {"0", "1", "2", "3", "4", "5", "6", "7", "8"}, 2},
      {"erase the first", [](List& l) { l.erase(l.begin()); }, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, 0},
      {"erase a range", [](List& l) { l.erase(l.begin() + 4, l.begin() + 8); }, {"0", "1", "2", "3", "8", "9"}, 1},
      {"erase_if", [](List& l) { (void)erase_if(l, [](const std::string& s) { return s == "6" || s == "9"; }); },
       {"0", "1", "2", "3", "4", "5", "7", "8"}, 1},
      {"edit_all", [](List& l) { l.edit_all([](std::vector<std::string>& v) { std::reverse(v.begin(), v.end()); }); },
       {"9", "8", "7", "6", "5", "4", "3", "2", "1", "0"}, 0},
      {"clear", [](List& l) { l.clear(); }, {}, 0},
      {"assigned", [](List& l) { l = {"z"}; }, {"z"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    List list(ten());
    const List copy = list;
    EXPECT_TRUE(copy.shares_storage_with(list));
    EXPECT_EQ(copy.version(), list.version());
    c.change(list);
    EXPECT_EQ(list.to_vector(), c.after);
    EXPECT_EQ(list.size(), c.after.size());
    EXPECT_EQ(copy.to_vector(), ten()) << "the copy is as it was";
    EXPECT_EQ(shared_chunks(list, copy), c.still_shared);
    EXPECT_NE(copy.version(), list.version());
    EXPECT_EQ(list == copy, c.after == ten());
  }
}

TEST(ChunkedList, ItemsReadInOrderAcrossChunksAtEveryLength) {
  for (std::size_t n : {0u, 1u, 3u, 4u, 5u, 8u, 9u}) {
    SCOPED_TRACE(n);
    std::vector<std::string> items;
    for (std::size_t i = 0; i < n; ++i) items.push_back(std::to_string(i));
    // Made whole, and grown an item at a time: the same list.
    const List made(items);
    List grown;
    for (const auto& s : items) grown.push_back(s);
    EXPECT_EQ(made, grown);
    EXPECT_EQ(made, items);
    EXPECT_EQ(std::vector<std::string>(made.begin(), made.end()), items);
    EXPECT_EQ(std::vector<std::string>(made.rbegin(), made.rend()), std::vector<std::string>(items.rbegin(), items.rend()));
    EXPECT_EQ(static_cast<std::size_t>(made.end() - made.begin()), n);
    EXPECT_EQ(chunks_of(made).size(), (n + 3) / 4);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(made[i], items[i]);
      EXPECT_EQ(*(made.begin() + static_cast<std::ptrdiff_t>(i)), items[i]);
    }
    if (n > 0) {
      EXPECT_EQ(made.back(), items.back());
    }
  }
  // The iterators serve the standard algorithms (a search by start).
  const List sorted{"a", "c", "e", "g", "i", "k"};
  EXPECT_EQ(std::lower_bound(sorted.begin(), sorted.end(), "f") - sorted.begin(), 3);
}

TEST(ChunkedList, EqualContentsCompareEqualHoweverTheyAreShared) {
  const List a(ten());
  List b(ten());  // the same items in chunks of its own
  EXPECT_FALSE(a.shares_storage_with(b));
  EXPECT_EQ(a, b);
  b.edit(7) = "7";  // changed to what it was
  EXPECT_EQ(a, b);
  b.edit(7) = "seven";
  EXPECT_NE(a, b);
  b.pop_back();
  EXPECT_NE(a, b);
  EXPECT_EQ(List(), List(std::vector<std::string>{}));
}

TEST(ChunkedList, AListNoCopySharesIsChangedInPlaceAndAReadCopiesNothing) {
  List list(ten());
  const auto before = chunks_of(list);
  list.edit(2) = "two";
  list.push_back("10");
  EXPECT_EQ(chunks_of(list), before) << "its own chunks: changed in place";
  const List copy = list;
  std::size_t n = 0;
  for (const std::string& s : list) n += s.size();
  EXPECT_EQ(n + list[0].size() + list.back().size(), 14u + 1u + 2u);
  EXPECT_EQ(erase_if(list, [](const std::string& s) { return s == "q"; }), 0u);
  EXPECT_TRUE(copy.shares_storage_with(list)) << "reading and erasing nothing copied nothing";
}

// Undo keeps the list as it was before a change: the step's copy, given
// back, is that list again, sharing its chunks with every other copy.
TEST(ChunkedList, ACopyKeptBeforeAChangeGivesTheListBack) {
  List list(ten());
  const List original = list;
  std::vector<List> steps;
  for (std::size_t i = 0; i < 10; ++i) {
    steps.push_back(list);
    list.edit(i) = "changed";
  }
  EXPECT_EQ(shared_chunks(list, original), 0u);
  while (!steps.empty()) {
    list = std::move(steps.back());
    steps.pop_back();
  }
  EXPECT_TRUE(list.shares_storage_with(original));
  EXPECT_EQ(list.version(), original.version());
  EXPECT_EQ(list.to_vector(), ten());
}

// A copy let go on another thread while the list changes (the writers'
// threads hold the copies a save writes).
TEST(ChunkedList, CopiesLetGoOnAnotherThreadLeaveTheListWhole) {
  List list(std::vector<std::string>(1000, "item"));
  for (std::size_t round = 0; round < 200; ++round) {
    List copy = list;
    std::thread other([held = std::move(copy)]() mutable {
      std::size_t n = 0;
      for (const auto& s : held) n += s.size();
      EXPECT_EQ(n, 4000u);
      held = {};
    });
    list.edit(round * 5) = "ITEM";
    other.join();
    list.edit(round * 5) = "item";
  }
  EXPECT_EQ(list, List(std::vector<std::string>(1000, "item")));
}

}  // namespace
}  // namespace pivra::base
