#pragma once
// A list kept in chunks of kChunk items that its copies share: like
// SharedList a copy costs little (a pointer per chunk), but a change copies
// only the chunk it changes, not the list. For the longest list an edit
// changes one item of at a time (10^5 overlays, some 23 MB: one switched off
// copied the whole of it for its undo step).
//
// Every chunk but the last holds exactly kChunk items, so item i is item
// i % kChunk of chunk i / kChunk. An item changed, added or taken off at the
// end copies one chunk; an insertion or erasure in the middle copies the
// chunks from there to the end; a change of the whole list (`edit_all`)
// makes it again. Reading goes through const random-access iterators and
// `operator[]`; there is no contiguous storage to hand out. A reference
// `edit(i)` gave is good until the list is next copied or changed.
//
// The version is SharedList's: the same in unchanged copies, a new one at
// each change.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <memory>
#include <utility>
#include <vector>

#include "base/shared_list.h"

namespace pivra::base {

template <class T, std::size_t kChunk = 512>
class ChunkedList {
  using Chunk = std::vector<T>;
  using ChunkPtr = std::shared_ptr<Chunk>;

 public:
  static constexpr std::size_t chunk_size = kChunk;
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using const_reference = const T&;
  using reference = const T&;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;
    const T& operator*() const { return (*list_)[i_]; }
    const T* operator->() const { return &(*list_)[i_]; }
    const T& operator[](difference_type n) const { return (*list_)[i_ + static_cast<std::size_t>(n)]; }
    const_iterator& operator++() { return ++i_, *this; }
    const_iterator operator++(int) { return {list_, i_++}; }
    const_iterator& operator--() { return --i_, *this; }
    const_iterator operator--(int) { return {list_, i_--}; }
    const_iterator& operator+=(difference_type n) { return i_ += static_cast<std::size_t>(n), *this; }
    const_iterator& operator-=(difference_type n) { return i_ -= static_cast<std::size_t>(n), *this; }
    friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
    friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
    friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.i_ <=> b.i_; }
    std::size_t index() const { return i_; }

   private:
    friend class ChunkedList;
    const_iterator(const ChunkedList* list, std::size_t i) : list_(list), i_(i) {}
    const ChunkedList* list_ = nullptr;
    std::size_t i_ = 0;
  };
  using iterator = const_iterator;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;
  using reverse_iterator = const_reverse_iterator;

  ChunkedList() = default;
  ChunkedList(std::vector<T> items) { rebuild_from(0, std::move(items)); }  // NOLINT: stands where a vector was given
  ChunkedList(std::initializer_list<T> items) : ChunkedList(std::vector<T>(items)) {}
  template <class It>
  ChunkedList(It first, It last) : ChunkedList(std::vector<T>(first, last)) {}
  ChunkedList(const ChunkedList&) = default;
  ChunkedList& operator=(const ChunkedList&) = default;
  ChunkedList(ChunkedList&& other) noexcept
      : chunks_(std::move(other.chunks_)),
        size_(std::exchange(other.size_, 0)),
        version_(std::exchange(other.version_, 0)) {}
  ChunkedList& operator=(ChunkedList&& other) noexcept {
    chunks_ = std::move(other.chunks_);
    size_ = std::exchange(other.size_, 0);
    version_ = std::exchange(other.version_, 0);
    return *this;
  }
  ChunkedList& operator=(std::vector<T> items) { return *this = ChunkedList(std::move(items)); }
  ChunkedList& operator=(std::initializer_list<T> items) { return *this = ChunkedList(items); }

  // ---- reading
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t i) const { return (*chunks_[i / kChunk])[i % kChunk]; }
  const T& at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("ChunkedList::at");
    return (*this)[i];
  }
  const T& front() const { return (*this)[0]; }
  const T& back() const { return (*this)[size_ - 1]; }
  // The items as one vector (a copy), for what wants them contiguous.
  std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }

  // Whether both hold the very same chunks (an unchanged copy); two empty
  // lists count as sharing.
  bool shares_storage_with(const ChunkedList& other) const { return chunks_ == other.chunks_; }
  // What tells each chunk apart from others while it is held, with the
  // items it holds: the same in every copy that did not change that chunk.
  template <class F>
  void for_each_storage(F&& f) const {
    for (const ChunkPtr& c : chunks_) f(static_cast<const void*>(c.get()), c->size());
  }
  std::uint64_t version() const { return version_; }

  // ---- changing
  // Item `i` to change: its chunk is copied first when another list shares it.
  T& edit(std::size_t i) {
    version_ = next_list_version();
    return (*own(i / kChunk))[i % kChunk];
  }
  // The whole list to change as one vector, made into chunks again after.
  template <class F>
  void edit_all(F&& f) {
    std::vector<T> items = take_from(0);
    f(items);
    rebuild_from(0, std::move(items));
  }

  void push_back(T item) {
    if (size_ % kChunk == 0) {
      chunks_.push_back(std::make_shared<Chunk>());
      chunks_.back()->reserve(kChunk);
    }
    own(chunks_.size() - 1)->push_back(std::move(item));
    ++size_;
    version_ = next_list_version();
  }
  template <class... A>
  T& emplace_back(A&&... args) {
    push_back(T(std::forward<A>(args)...));
    return edit(size_ - 1);
  }
  void pop_back() {
    own(chunks_.size() - 1)->pop_back();
    if (chunks_.back()->empty()) chunks_.pop_back();
    --size_;
    version_ = size_ ? next_list_version() : 0;
  }
  void clear() {
    chunks_.clear();
    size_ = 0;
    version_ = 0;
  }
  void reserve(std::size_t) {}
  template <class It>
  void assign(It first, It last) {
    *this = ChunkedList(first, last);
  }

  // Iterators are this list's; what comes back is one into the changed list.
  const_iterator insert(const_iterator at, T item) {
    const std::size_t i = at.i_;
    std::vector<T> tail = take_from(i);
    tail.insert(tail.begin() + static_cast<std::ptrdiff_t>(i % kChunk), std::move(item));
    rebuild_from(i, std::move(tail));
    return {this, i};
  }
  template <class It>
  const_iterator insert(const_iterator at, It first, It last) {
    const std::size_t i = at.i_;
    if (first == last) return at;
    std::vector<T> tail = take_from(i);
    tail.insert(tail.begin() + static_cast<std::ptrdiff_t>(i % kChunk), first, last);
    rebuild_from(i, std::move(tail));
    return {this, i};
  }
  template <class... A>
  const_iterator emplace(const_iterator at, A&&... args) {
    return insert(at, T(std::forward<A>(args)...));
  }
  const_iterator erase(const_iterator at) { return erase(at, at + 1); }
  const_iterator erase(const_iterator first, const_iterator last) {
    const std::size_t i = first.i_, j = last.i_;
    if (i == j) return first;
    std::vector<T> tail = take_from(i);
    const auto from = tail.begin() + static_cast<std::ptrdiff_t>(i % kChunk);
    tail.erase(from, from + static_cast<std::ptrdiff_t>(j - i));
    rebuild_from(i, std::move(tail));
    return {this, i};
  }
  void swap(ChunkedList& other) noexcept {
    chunks_.swap(other.chunks_);
    std::swap(size_, other.size_);
    std::swap(version_, other.version_);
  }

  friend bool operator==(const ChunkedList& a, const ChunkedList& b) {
    if (a.version_ == b.version_ || a.chunks_ == b.chunks_) return true;
    if (a.size_ != b.size_) return false;
    for (std::size_t c = 0; c < a.chunks_.size(); ++c)
      if (a.chunks_[c] != b.chunks_[c] && *a.chunks_[c] != *b.chunks_[c]) return false;
    return true;
  }
  friend bool operator==(const ChunkedList& a, const std::vector<T>& b) {
    return a.size_ == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  // Chunk `c` of this list's own, copied first when shared.
  Chunk* own(std::size_t c) {
    ChunkPtr& chunk = chunks_[c];
    if (chunk.use_count() > 1) {
      auto copy = std::make_shared<Chunk>();
      copy->reserve(kChunk);
      copy->assign(chunk->begin(), chunk->end());
      chunk = std::move(copy);
    } else {
      // The last other holder let go on another thread (the writers'): what
      // it read of the chunk comes before what is written here.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return chunk.get();
  }
  // The items from the chunk holding item `i` to the end, those chunks let
  // go (moved out of the chunks this list alone holds).
  std::vector<T> take_from(std::size_t i) {
    const std::size_t first = i / kChunk;
    std::vector<T> out;
    out.reserve(size_ - first * kChunk);
    for (std::size_t c = first; c < chunks_.size(); ++c) {
      if (chunks_[c].use_count() == 1) {
        std::atomic_thread_fence(std::memory_order_acquire);
        std::move(chunks_[c]->begin(), chunks_[c]->end(), std::back_inserter(out));
      } else {
        out.insert(out.end(), chunks_[c]->begin(), chunks_[c]->end());
      }
    }
    chunks_.resize(first);
    size_ = first * kChunk;
    return out;
  }
  // `items` put back as the chunks from the one holding item `i` on.
  void rebuild_from(std::size_t i, std::vector<T> items) {
    chunks_.resize(i / kChunk);
    size_ = chunks_.size() * kChunk;
    chunks_.reserve(chunks_.size() + (items.size() + kChunk - 1) / kChunk);
    for (std::size_t k = 0; k < items.size(); k += kChunk) {
      auto chunk = std::make_shared<Chunk>();
      const std::size_t n = std::min(kChunk, items.size() - k);
      chunk->reserve(n == kChunk ? kChunk : n);
      std::move(items.begin() + static_cast<std::ptrdiff_t>(k), items.begin() + static_cast<std::ptrdiff_t>(k + n),
                std::back_inserter(*chunk));
      chunks_.push_back(std::move(chunk));
      size_ += n;
    }
    version_ = size_ ? next_list_version() : 0;
  }

  std::vector<ChunkPtr> chunks_;  // none when empty; each but the last full
  std::size_t size_ = 0;
  std::uint64_t version_ = 0;
};

// std::erase_if for a chunked list: chunks are copied only from the first
// item that goes.
template <class T, std::size_t N, class P>
std::size_t erase_if(ChunkedList<T, N>& list, P pred) {
  const auto first = std::find_if(list.begin(), list.end(), pred);
  if (first == list.end()) return 0;
  std::size_t gone = 0;
  const std::size_t from = first.index() / N * N;
  std::vector<T> tail(list.begin() + static_cast<std::ptrdiff_t>(from), list.end());
  gone = std::erase_if(tail, pred);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(from), list.end());
  list.insert(list.end(), std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()));
  return gone;
}

}  // namespace pivra::base
