#pragma once
// What a value worked out from a long list reads of each item (its times,
// say: a lane's chip places, the overlays' stacking, a lookup by start),
// kept with the chunks of the list it was read from. After a change only
// the chunks that are not the ones read are read again (of a ChunkedList of
// 10^5 overlays, the one chunk an overlay switched off copied), and
// `update` says which items now read otherwise: the value need be worked
// out again only for those, or not at all when none does.
//
// A chunk is told by its storage, which the list's copies share until they
// change it; the copy of the list last read is held, so that a chunk let go
// cannot leave its address to a new one. One ChunkedKeys may therefore be
// handed different lists in turn: it reads the chunks of the other list
// that it has not read. A list of another kind with a version (SharedList)
// is one chunk, read again whole at each new version.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <memory>
#include <utility>
#include <vector>

#include "base/chunked_list.h"

namespace pivra::base {

// Items [from, to) of a list.
struct ItemRange {
  std::size_t from = 0, to = 0;
  bool operator==(const ItemRange&) const = default;
};

template <class Key>
class ChunkedKeys {
  template <class List>
  static constexpr bool chunked = requires { List::chunk_size; };

 public:
  // The keys of `list`, `key_of(item)` each, read again where the list's
  // chunks moved. The result: none when every item's key reads as it did at
  // the last update; otherwise the range from the first item whose key
  // changed to one past the last (all of the list at the first update and
  // when its length changed, where indices moved).
  template <class List, class KeyOf>
  std::optional<ItemRange> update(const List& list, KeyOf&& key_of) {
    const std::size_t n = list.size();
    std::vector<std::uintptr_t> chunks = chunks_of(list);
    if (!valid_ || keys_.size() != n) {
      keys_.clear();
      keys_.reserve(n);
      for (const auto& item : list) keys_.push_back(key_of(item));
      reads_ += n;
      take(list, std::move(chunks));
      valid_ = true;
      return ItemRange{0, n};
    }
    std::optional<ItemRange> changed;
    for (std::size_t c = 0; c < chunks.size(); ++c) {
      if (c < chunks_.size() && chunks[c] == chunks_[c]) continue;
      const ItemRange items = chunk_items(list, c);
      for (std::size_t i = items.from; i < items.to; ++i) {
        Key k = key_of(list[i]);
        if (k == keys_[i]) continue;
        keys_[i] = std::move(k);
        if (!changed) changed = ItemRange{i, i + 1};
        changed->to = i + 1;
      }
      reads_ += items.to - items.from;
    }
    take(list, std::move(chunks));
    return changed;
  }
  // Item `index` alone changed since the last update (a drag's step), the
  // list's length and order kept: its key taken, and its chunk as read,
  // without reading the rest of that chunk. For a list of one chunk the
  // caller vouches that nothing else changed.
  template <class List, class KeyOf>
  void changed_at(const List& list, std::size_t index, KeyOf&& key_of) {
    if (!valid_ || keys_.size() != list.size() || index >= keys_.size()) {
      valid_ = false;
      return;
    }
    std::vector<std::uintptr_t> chunks = chunks_of(list);
    const std::size_t c = chunk_of(list, index);
    // Another chunk that changed too would go unread.
    for (std::size_t k = 0; k < chunks.size(); ++k)
      if (k != c && (k >= chunks_.size() || chunks[k] != chunks_[k])) {
        valid_ = false;
        return;
      }
    keys_[index] = key_of(list[index]);
    ++reads_;
    take(list, std::move(chunks));
  }
  // The keys as read, by item.
  const std::vector<Key>& keys() const { return keys_; }
  // Forgets what was read: the next update reads the whole list.
  void reset() { valid_ = false; }
  // The items read since it was made (for the tests).
  std::size_t reads() const { return reads_; }

 private:
  // What tells the list's chunks apart: their storage, or for a list of
  // one chunk its version.
  template <class List>
  static std::vector<std::uintptr_t> chunks_of(const List& list) {
    std::vector<std::uintptr_t> out;
    if constexpr (chunked<List>) {
      out.reserve(list.size() / List::chunk_size + 1);
      list.for_each_storage(
          [&](const void* chunk, std::size_t) { out.push_back(reinterpret_cast<std::uintptr_t>(chunk)); });
    } else {
      out.push_back(static_cast<std::uintptr_t>(list.version()));
    }
    return out;
  }
  template <class List>
  static ItemRange chunk_items(const List& list, std::size_t c) {
    if constexpr (chunked<List>) {
      constexpr std::size_t k = List::chunk_size;
      return {c * k, std::min((c + 1) * k, list.size())};
    } else {
      return {0, list.size()};
    }
  }
  template <class List>
  static std::size_t chunk_of(const List&, std::size_t index) {
    if constexpr (chunked<List>) return index / List::chunk_size;
    else return 0;
  }
  // The chunks as read, the list's own held while they are the ones read.
  template <class List>
  void take(const List& list, std::vector<std::uintptr_t> chunks) {
    chunks_ = std::move(chunks);
    if constexpr (chunked<List>) held_ = std::make_shared<const List>(list);
    else held_.reset();
  }

  std::vector<Key> keys_;
  std::vector<std::uintptr_t> chunks_;  // those the keys were read from
  std::shared_ptr<const void> held_;  // the list read, which keeps its chunks from being let go
  bool valid_ = false;
  std::size_t reads_ = 0;
};

}  // namespace pivra::base
