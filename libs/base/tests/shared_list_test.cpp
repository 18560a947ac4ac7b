// Shared lists: a copy shares the storage until one of them changes, a
// change copies it first and leaves the other as it was, and the version
// tells an unchanged copy from a changed one.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/shared_list.h"

namespace pivra::base {
namespace {

using List = SharedList<std::string>;

TEST(SharedList, EachChangeLeavesTheCopiesThatShareItAsTheyWere) {
  struct Case {
    const char* name;
    void (*change)(List&);
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"push_back", [](List& l) { l.push_back("d"); }, {"a", "b", "c", "d"}},
      {"an item", [](List& l) { l.edit(1) = "B"; }, {"a", "B", "c"}},
      {"insert", [](List& l) { l.insert(l.begin() + 1, "x"); }, {"a", "x", "b", "c"}},
      {"erase", [](List& l) { l.erase(l.begin() + 1); }, {"a", "c"}},
      {"erase a range", [](List& l) { l.erase(l.begin(), l.begin() + 2); }, {"c"}},
      {"erase_if", [](List& l) { (void)erase_if(l, [](const std::string& s) { return s != "b"; }); }, {"b"}},
      {"clear", [](List& l) { l.clear(); }, {}},
      {"assigned", [](List& l) { l = {"z"}; }, {"z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    List list{"a", "b", "c"};
    const List copy = list;
    EXPECT_TRUE(copy.shares_storage_with(list));
    EXPECT_EQ(copy.version(), list.version());
    c.change(list);
    EXPECT_EQ(list.items(), c.after);
    EXPECT_EQ(copy.items(), (std::vector<std::string>{"a", "b", "c"})) << "the copy is as it was";
    EXPECT_FALSE(copy.shares_storage_with(list) && !list.empty());
    EXPECT_NE(copy.version(), list.version());
    EXPECT_EQ(list == copy, c.after == copy.items());
  }
}

TEST(SharedList, AListNoCopySharesIsChangedInPlaceAndAReadCopiesNothing) {
  List list{"a", "b"};
  const void* storage = list.storage();
  list.push_back("c");
  EXPECT_EQ(list.storage(), storage) << "its own: changed in place";
  const List copy = list;
  // Reading through every const path leaves the storage shared.
  std::size_t n = 0;
  for (const std::string& s : list) n += s.size();
  const std::vector<std::string>& as_vector = list;
  EXPECT_EQ(n + as_vector.size() + list[0].size() + list.back().size(), 3u + 3u + 1u + 1u);
  EXPECT_TRUE(copy.shares_storage_with(list));
  // Nothing to erase: nothing copied.
  EXPECT_EQ(erase_if(list, [](const std::string& s) { return s == "q"; }), 0u);
  EXPECT_TRUE(copy.shares_storage_with(list));
}

// A copy let go on another thread while the list changes (the writers'
// threads hold the copies a save writes).
TEST(SharedList, CopiesLetGoOnAnotherThreadLeaveTheListWhole) {
  List list(std::vector<std::string>(1000, "item"));
  for (int round = 0; round < 200; ++round) {
    List copy = list;
    std::thread other([held = std::move(copy)]() mutable {
      std::size_t n = 0;
      for (const auto& s : held) n += s.size();
      EXPECT_EQ(n, 4000u);
      held = {};
    });
    list.edit(static_cast<std::size_t>(round) % 1000) = "item";
    other.join();
  }
  EXPECT_EQ(list.size(), 1000u);
}

}  // namespace
}  // namespace pivra::base
