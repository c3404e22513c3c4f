// The intake of a v2 group's message posts: a fetched log entry finds the sender session it
// was encrypted with (the drain's cache, the stored "in:" record, or a signed announcement
// sealed under the epoch key), is decrypted, hands on the roster deltas it carries, and, when
// the sender had the right to post it, becomes a stored message. Engine thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/base/engine_error.h"
#include "messenger/pipelines/group_engine/round_state.h"

namespace orlind::v1 {
class GroupCiphertext;
class GroupLogEntry;
}  // namespace orlind::v1

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::group_engine {

// The stored receiving session of one chat and session id.
struct InRec {
  std::vector<std::uint8_t> pickle;
  std::vector<std::uint8_t> announcement_hash;

  static std::string name(std::string_view chat_id, std::string_view session_id);
  std::string to_json() const;
  // An object with both members (others skipped, none twice) or an array of the two;
  // nothing for anything else.
  static std::optional<InRec> from_json(std::string_view text);
};

// What became of one entry: consumed (stored or dropped for good), or held until the keys
// of `epoch` are at hand.
struct Intake {
  bool held = false;
  std::uint64_t epoch = 0;
};

// Whether the bytes are a post's ciphertext, not a sealed state.
bool is_megolm(std::string_view ciphertext);

// One message entry; the caller checked that `ciphertext` decodes and seals no state.
std::expected<Intake, EngineError> ingest_megolm(Engine& engine, Gv2& gv2, const std::string& chat,
                                                 const v1::GroupLogEntry& entry,
                                                 const v1::GroupCiphertext& ciphertext);

// The sealed announcements the service holds for one session of the group.
std::expected<std::vector<std::string>, EngineError> fetch_sender_keys(
    Engine& engine, const std::string& chat, std::uint64_t epoch, std::string_view session_id);

// Writes the sessions the drain advanced and empties the map; the first failed write is
// the result.
std::expected<void, EngineError> write_back_sessions(Engine& engine, Gv2& gv2);

}  // namespace orlind::messenger::group_engine
