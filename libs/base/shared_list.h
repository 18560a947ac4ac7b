#pragma once
// A list whose copies share one storage until one of them is changed: the
// long lists of an edit (10^5 zooms or overlays, tens of megabytes) are
// copied at every edit for the undo step and the save, and an edit changes
// one list at most, so a copy costs a pointer per list and a change copies
// only the list it changes.
//
// Reading goes through the const interface of std::vector (a SharedList
// converts to `const std::vector<T>&`); there are no non-const iterators or
// element references, so no read can copy a list by accident and no write
// can reach a storage another copy holds. A change is made through the
// mutators below or `edit()`, which first copies the storage when another
// copy shares it. A reference `edit()` gave is good until the list is next
// copied: changing through it afterwards would change the copy too.
//
// A list has a version: the same in its unchanged copies, a new one (never
// given to any other list) at each change, so that what is worked out from
// a list (the places of its chips on the timeline) is kept while it holds.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace pivra::base {

// A version no list held before (never 0, the empty list's).
inline std::uint64_t next_list_version() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

template <class T>
class SharedList {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using const_reference = const T&;
  using reference = const T&;
  using const_iterator = typename std::vector<T>::const_iterator;
  using iterator = const_iterator;
  using const_reverse_iterator = typename std::vector<T>::const_reverse_iterator;
  using reverse_iterator = const_reverse_iterator;

  SharedList() = default;
  SharedList(std::vector<T> items)  // NOLINT: a list stands wherever a vector was given
      : items_(items.empty() ? nullptr : std::make_shared<std::vector<T>>(std::move(items))),
        version_(items_ ? next_list_version() : 0) {}
  SharedList(std::initializer_list<T> items) : SharedList(std::vector<T>(items)) {}
  template <class It>
  SharedList(It first, It last) : SharedList(std::vector<T>(first, last)) {}
  SharedList(const SharedList&) = default;
  SharedList& operator=(const SharedList&) = default;
  SharedList(SharedList&& other) noexcept
      : items_(std::move(other.items_)), version_(std::exchange(other.version_, 0)) {}
  SharedList& operator=(SharedList&& other) noexcept {
    items_ = std::move(other.items_);
    version_ = std::exchange(other.version_, 0);
    return *this;
  }
  SharedList& operator=(std::vector<T> items) { return *this = SharedList(std::move(items)); }
  SharedList& operator=(std::initializer_list<T> items) { return *this = SharedList(items); }

  // ---- reading
  const std::vector<T>& items() const { return items_ ? *items_ : none(); }
  operator const std::vector<T>&() const { return items(); }  // NOLINT
  const_iterator begin() const { return items().begin(); }
  const_iterator end() const { return items().end(); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  const_reverse_iterator rbegin() const { return items().rbegin(); }
  const_reverse_iterator rend() const { return items().rend(); }
  std::size_t size() const { return items_ ? items_->size() : 0; }
  bool empty() const { return size() == 0; }
  const T& operator[](std::size_t i) const { return (*items_)[i]; }
  const T& at(std::size_t i) const { return items().at(i); }
  const T& front() const { return items_->front(); }
  const T& back() const { return items_->back(); }
  const T* data() const { return items().data(); }
  std::size_t capacity() const { return items().capacity(); }

  // Whether both hold the very same storage (an unchanged copy); two empty
  // lists count as sharing.
  bool shares_storage_with(const SharedList& other) const { return items_ == other.items_; }
  // What tells the storage apart from others while it is held (null: empty).
  const void* storage() const { return items_.get(); }
  // The same for equal contents of copies; 0 for an empty list.
  std::uint64_t version() const { return version_; }

  // ---- changing
  // The list's own storage to change, copied first when it is shared.
  std::vector<T>& edit() {
    if (!items_) {
      items_ = std::make_shared<std::vector<T>>();
    } else if (items_.use_count() > 1) {
      items_ = std::make_shared<std::vector<T>>(*items_);
    } else {
      // The last other holder let go on another thread (the writers'): what
      // it read of the storage comes before what is written here.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    version_ = next_list_version();
    return *items_;
  }
  // Item `i` to change.
  T& edit(std::size_t i) { return edit()[i]; }
  // The whole list to change as one vector (as ChunkedList's).
  template <class F>
  void edit_all(F&& f) {
    f(edit());
  }

  void push_back(T item) { edit().push_back(std::move(item)); }
  template <class... A>
  T& emplace_back(A&&... args) {
    return edit().emplace_back(std::forward<A>(args)...);
  }
  void pop_back() { edit().pop_back(); }
  void clear() {
    items_.reset();
    version_ = 0;
  }
  void reserve(std::size_t n) { edit().reserve(n); }
  void resize(std::size_t n) { edit().resize(n); }
  void resize(std::size_t n, const T& item) { edit().resize(n, item); }
  template <class It>
  void assign(It first, It last) {
    *this = SharedList(first, last);
  }

  // Iterators are this list's (begin() + i); what comes back is one into the
  // changed list, as std::vector's members give.
  const_iterator insert(const_iterator at, T item) {
    const auto i = at - begin();
    auto& v = edit();
    return v.insert(v.begin() + i, std::move(item));
  }
  template <class It>
  const_iterator insert(const_iterator at, It first, It last) {
    const auto i = at - begin();
    auto& v = edit();
    return v.insert(v.begin() + i, first, last);
  }
  const_iterator insert(const_iterator at, std::initializer_list<T> items) {
    return insert(at, items.begin(), items.end());
  }
  template <class... A>
  const_iterator emplace(const_iterator at, A&&... args) {
    const auto i = at - begin();
    auto& v = edit();
    return v.emplace(v.begin() + i, std::forward<A>(args)...);
  }
  const_iterator erase(const_iterator at) {
    const auto i = at - begin();
    auto& v = edit();
    return v.erase(v.begin() + i);
  }
  const_iterator erase(const_iterator first, const_iterator last) {
    const auto i = first - begin(), j = last - begin();
    if (i == j) return begin() + i;
    auto& v = edit();
    return v.erase(v.begin() + i, v.begin() + j);
  }
  void swap(SharedList& other) noexcept {
    items_.swap(other.items_);
    std::swap(version_, other.version_);
  }

  friend bool operator==(const SharedList& a, const SharedList& b) {
    return a.items_ == b.items_ || a.version_ == b.version_ || a.items() == b.items();
  }
  friend bool operator==(const SharedList& a, const std::vector<T>& b) { return a.items() == b; }

 private:
  static const std::vector<T>& none() {
    static const std::vector<T> empty;
    return empty;
  }
  std::shared_ptr<std::vector<T>> items_;  // null when empty
  std::uint64_t version_ = 0;
};

// std::erase_if for a shared list: the list is copied only when an item goes.
template <class T, class P>
std::size_t erase_if(SharedList<T>& list, P pred) {
  const auto first = std::find_if(list.begin(), list.end(), pred);
  if (first == list.end()) return 0;
  const auto i = first - list.begin();
  auto& v = list.edit();
  const auto kept = std::remove_if(v.begin() + i, v.end(), pred);
  const auto gone = static_cast<std::size_t>(v.end() - kept);
  v.erase(kept, v.end());
  return gone;
}

}  // namespace pivra::base
