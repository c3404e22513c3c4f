// The readers of stored transfer jobs and held inbound items: no crash on any
// input, and whatever reads writes back to bytes that read the same.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "store/change_records.h"
#include "store/transfer_row.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orlind::store;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto job = TransferJob::from_json(text)) {
    const auto again = TransferJob::from_json(job->to_json());
    if (!again || !(*again == *job)) std::abort();
  }
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto item = split_held(1, bytes)) {
    const auto joined = join_held(item->text, item->data);
    if (!std::equal(joined.begin(), joined.end(), bytes.begin(), bytes.end())) std::abort();
  }
  return 0;
}
