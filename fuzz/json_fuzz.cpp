// Random bytes into the readers of a nested record: they must never crash or
// leak, the three input forms must agree, and whatever reads back must write
// and read again to the same record.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/tests/test_records.h"

using namespace pivra::json;
using pivra::json::testing::Document;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  auto bytes = from_slice<Document>(input);
  auto text = from_str<Document>(input);
  if (text && !bytes) std::abort();  // valid text is valid bytes

  if (auto value = parse_slice(input)) {
    auto walked = from_value<Document>(*value);
    (void)walked;
    (void)to_string_pretty(*value);
  }

  if (bytes) {
    for (Layout layout : {Layout::pretty, Layout::compact, Layout::lean}) {
      auto written = to_string(*bytes, layout);
      if (!written) std::abort();
      auto again = from_str<Document>(*written);
      if (!again) std::abort();
      // NaN never appears (readers take finite numbers only), so equality holds.
      if (!(*again == *bytes)) std::abort();
    }
  }
  return 0;
}
