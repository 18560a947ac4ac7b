// Shared lists and optionals: a copy shares the storage until one of them
// changes, a change copies it first and leaves the other as it was, and the
// version tells an unchanged copy from a changed one.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/shared_list.h"
#include "base/shared_optional.h"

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

// The optional reads as std::optional; a copy shares its value until one
// of them changes it, through any non-const access, and reading a const one
// never copies.
TEST(SharedOptional, ACopySharesTheValueUntilOneOfThemChangesIt) {
  using Text = SharedOptional<std::string>;
  struct Case {
    const char* name;
    void (*change)(Text&);
    std::optional<std::string> after;
  };
  const Case cases[] = {
      {"through ->", [](Text& t) { t->append("!"); }, "text!"},
      {"through *", [](Text& t) { *t = "other"; }, "other"},
      {"edit()", [](Text& t) { t.edit().clear(); }, ""},
      {"emplace", [](Text& t) { t.emplace(3, 'x'); }, "xxx"},
      {"assigned", [](Text& t) { t = std::string("new"); }, "new"},
      {"reset", [](Text& t) { t.reset(); }, std::nullopt},
      {"nullopt", [](Text& t) { t = std::nullopt; }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Text text = std::string("text");
    const Text copy = text;
    ASSERT_TRUE(copy.shares_storage_with(text));
    EXPECT_EQ(copy->size(), 4u) << "a const read";
    EXPECT_TRUE(copy.shares_storage_with(text));
    c.change(text);
    EXPECT_FALSE(copy.shares_storage_with(text));
    EXPECT_EQ(*copy, "text") << "the copy as it was";
    ASSERT_EQ(text.has_value(), c.after.has_value());
    if (c.after) {
      EXPECT_EQ(*text, *c.after);
    }
    EXPECT_EQ(text == copy, c.after == std::optional<std::string>("text"));
  }
  // Alone, a change is made in place; an empty one is made when changed.
  Text alone = std::string("a");
  const std::string* storage = &*std::as_const(alone);
  alone->append("b");
  EXPECT_EQ(&*std::as_const(alone), storage);
  Text none;
  EXPECT_FALSE(none);
  EXPECT_TRUE(none == std::nullopt);
  none.edit() = "made";
  EXPECT_EQ(*none, "made");
  EXPECT_TRUE(Text(std::string("x")) == Text(std::string("x"))) << "equal by value";
}

}  // namespace
}  // namespace pivra::base
