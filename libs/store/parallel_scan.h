#pragma once
// Reads a long table of a finished recording in rowid order, split into
// rowid ranges that several read-only connections scan at once. Hours of
// cursor moves and frame times load in a fraction of the time of one scan.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/thread_name.h"
#include "store/events_db.h"
#include "store/sqlite.h"

namespace pivra::events_db {

// Below this many rows one scan is as quick as starting threads.
inline constexpr std::int64_t kParallelScanRows = 65536;

// `sql` selects from `table` with "rowid BETWEEN ?1 AND ?2"; `read` turns a
// row into an optional Row (none skips the row). Rows come back in rowid order.
template <class Row, class Read>
std::vector<Row> scan_rowid_ranges(const store::sqlite::Db& db, const std::filesystem::path& dir,
                                   std::string_view table, std::string_view sql, Read read) {
  namespace sqlite = store::sqlite;
  // Two queries: SQLite answers a lone MIN or MAX of the rowid from the tree's
  // edge, but scans the whole table for both at once.
  auto edge = [&](std::string_view fn) -> std::optional<std::int64_t> {
    std::optional<std::int64_t> v;
    sqlite::for_each_row(db, fmt::format("SELECT {}(rowid) FROM {}", fn, table), [&](sqlite::Stmt& s) {
      if (!s.is_null(0)) v = s.int64(0);
    });
    return v;
  };
  const std::optional<std::int64_t> first = edge("MIN"), last = edge("MAX");
  if (!first || !last || *last < *first) return {};
  const std::int64_t lo = *first, hi = *last;

  auto scan = [&](const sqlite::Db& conn, std::int64_t from, std::int64_t to, std::vector<Row>& out) {
    auto stmt = sqlite::Stmt::prepare(conn, sql);
    if (!stmt) return;
    stmt->bind(1, from).bind(2, to);
    for (;;) {
      auto more = stmt->step();
      if (!more || !*more) return;
      if (std::optional<Row> row = read(*stmt)) out.push_back(std::move(*row));
    }
  };

  // Rowids span the whole signed range in a crafted file: the span and the
  // range bounds are computed in 128 bits, where they cannot overflow.
  using Wide = __int128;
  const Wide span = Wide{hi} - Wide{lo} + 1;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const auto parts = static_cast<std::int64_t>(std::min<unsigned>(cores, 8));
  std::vector<Row> rows;
  if (span < kParallelScanRows || parts < 2) {
    scan(db, lo, hi, rows);
    return rows;
  }
  std::vector<std::vector<Row>> chunks(static_cast<std::size_t>(parts));
  {
    std::vector<std::jthread> workers;
    for (std::int64_t p = 0; p < parts; ++p) {
      const auto from = static_cast<std::int64_t>(lo + span * p / parts);
      const auto to = static_cast<std::int64_t>(lo + span * (p + 1) / parts - 1);
      auto& chunk = chunks[static_cast<std::size_t>(p)];
      auto work = [&, from, to] {
        base::set_current_thread_name("pivra-db-scan");
        auto conn = open_read_only(dir);
        if (conn) scan(*conn, from, to, chunk);
      };
      try {
        workers.emplace_back(work);
      } catch (const std::system_error&) {
        work();  // no thread to be had: this range on the caller's thread
      }
    }
  }
  std::size_t total = 0;
  for (const auto& c : chunks) total += c.size();
  rows.reserve(total);
  for (auto& c : chunks) std::move(c.begin(), c.end(), std::back_inserter(rows));
  return rows;
}

}  // namespace pivra::events_db
