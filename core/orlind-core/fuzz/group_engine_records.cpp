// Fuzzes the group engine's stored records: the outbound session record, the account group
// key record and the list of received key shares, and the padding of a group plaintext.
// Whatever reads back must write and read back to the same value; padding gives a bucket
// size or leaves the plaintext as it was. The first byte picks the object.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "group_log.pb.h"
#include "messenger/pipelines/group_engine/agk_records.h"
#include "messenger/pipelines/group_engine/encryption.h"

namespace ge = orlind::messenger::group_engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0:
      if (auto r = ge::OutRec::from_json(in)) {
        auto again = ge::OutRec::from_json(r->to_json());
        if (!again || again->pickle != r->pickle || again->sent != r->sent ||
            again->cert != r->cert || again->sealed_announcement != r->sealed_announcement ||
            again->announcement_hash != r->announcement_hash)
          __builtin_trap();
      }
      break;
    case 1:
      if (auto r = ge::AgkRecord::from_json(in)) {
        auto again = ge::AgkRecord::from_json(r->to_json().as_text());
        if (!again || again->serial != r->serial || again->secret != r->secret ||
            again->shared != r->shared || again->published != r->published)
          __builtin_trap();
      }
      break;
    case 2:
      if (auto s = ge::shares_from_json(in)) {
        auto again = ge::shares_from_json(ge::shares_to_json(*s).as_text());
        if (!again || *again != *s) __builtin_trap();
      }
      break;
    case 3: {
      orlind::v1::GroupPlaintext p;
      if (!p.ParseFromArray(in.data(), static_cast<int>(in.size()))) return 0;
      p.clear_padding();
      const std::size_t before = p.ByteSizeLong();
      ge::pad(p);
      const std::size_t after = p.ByteSizeLong();
      const bool bucket =
          after == 256 || after == 1024 || after == 4096 || after == 16384 || after == 61440;
      if (!(bucket || (before + 4 > 61440 && after == before))) __builtin_trap();
      break;
    }
  }
  return 0;
}
