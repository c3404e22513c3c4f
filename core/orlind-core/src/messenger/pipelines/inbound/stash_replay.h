// The replay of the group stash: posts that could not be accepted when they arrived (a
// group that did not list their sender yet, an own device not trusted yet) wait in the
// stash; this step forgets those that waited too long and hands the ones that can now be
// accepted back to the inbound pipeline, in the order the service delivered them, as if they
// had just arrived. A deleted-for-everyone message and its deletion are never shown.
// Engine thread only; the store lock is never held while the pipeline runs.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "messenger/base/engine_error.h"
#include "messenger/base/event.h"
#include "store/store.h"

namespace orlind::v1 {
class Content;
class Envelope;
}  // namespace orlind::v1

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::restore_engine {

// What the replay asks of the rest of the engine.
struct StashPorts {
  // Whether the group chat's row lists the user; the caller holds the store lock.
  std::function<std::expected<bool, store::StoreError>(store::Store&, std::string_view chat,
                                                       std::string_view user)>
      is_member;
  // Whether the own device that sent an entry is trusted now.
  std::function<std::expected<bool, EngineError>(std::uint32_t device,
                                                 std::span<const std::uint8_t> identity_key)>
      own_sender_trusted;
  // Runs the envelope through the pipeline with the content already opened; its events.
  std::function<std::expected<std::vector<Event>, EngineError>(
      v1::Envelope envelope, std::uint64_t seq, std::int64_t server_time_ms, v1::Content content)>
      deliver;

  // For the notice of an own device whose posts waited in vain: the Ed25519 key the own
  // account's record gives the device of that id and identity key (empty when none), the
  // time such notices are placed from (given now), and a stored line's view for its event
  // (the caller holds the store lock). Without them no notice is written.
  std::function<std::expected<std::vector<std::uint8_t>, EngineError>(
      std::uint32_t device, std::span<const std::uint8_t> identity_key)>
      own_device_key;
  std::function<std::int64_t(std::int64_t now_ms)> line_base;
  std::vector<std::uint8_t> own_ed25519;  // this device's, for the own-device list
  std::function<std::expected<MessageView, store::StoreError>(store::Store&, store::StoredMessage)>
      view;
};

// Does nothing unless `due`, which it clears first.
std::expected<void, EngineError> replay_group_stash(Shared& shared, const SenderDevice& me,
                                                    bool& due, const StashPorts& ports);

}  // namespace orlind::messenger::restore_engine
