// Invite links and the sealed cards behind them, as pasted or scanned and as the service
// serves them. The first byte picks the reader: a link, or a card under a fixed key.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cards.pb.h"
#include "crypto/bytes.h"
#include "messenger/pipelines/groups/invite_links.h"

namespace groups = orlind::messenger::groups;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    if (auto link = groups::parse_invite_link(rest)) {
      // Whatever was accepted can go into a request path as it is and opens with 32 bytes.
      if (!groups::valid_invite_id(link->invite_id) || link->key.size() != groups::kInviteKeyBytes)
        __builtin_trap();
    }
    return 0;
  }
  const std::string key(groups::kInviteKeyBytes, '\x5a');
  if (auto card =
          groups::open_card(orlind::crypto::bytes_of(rest), orlind::crypto::bytes_of(key))) {
    if (card->group_id().size() != 16) __builtin_trap();
    const std::string name = groups::card_name(card->name());
    if (name.size() > card->name().size()) __builtin_trap();
    if (auto photo = groups::card_photo(card->avatar_jpeg());
        photo && (photo->size() < groups::kMinCardPhoto || photo->size() > groups::kMaxCardPhoto))
      __builtin_trap();
  }
  return 0;
}
