// The records of a send and of a change to a sent message, apart from the pipelines that
// carry them out: the facade hands these to the call interface, which fills them, and so
// sees no more of sending than they need.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "messenger/base/command.h"
#include "messenger/base/media_policy.h"
#include "store/records/attachment.h"
#include "store/records/content_cards.h"
#include "store/store_error.h"

namespace orlind::v1 {
class ProfileUpdate;
}  // namespace orlind::v1

namespace orlind::store {
class Store;
}  // namespace orlind::store

namespace orlind::messenger::media {
class MediaState;
}  // namespace orlind::messenger::media

namespace orlind::messenger::expiry {
class ExpiryState;
}  // namespace orlind::messenger::expiry

namespace orlind::messenger {
class Shared;
}  // namespace orlind::messenger

namespace orlind::messenger::devices {
struct DeviceLayer;
}  // namespace orlind::messenger::devices

namespace orlind::messenger::outbound {

struct TextMessage {
  std::string chat_id;
  std::string text;  // stored as given, not trimmed
  std::optional<std::string> reply_to;
  std::optional<store::StoredMeeting> meeting;
  std::optional<store::StoredLocation> location;
  std::optional<store::StoredContact> contact;
  std::optional<store::StoredPoll> poll;
  std::optional<store::StoredChecklist> checklist;
};

// Checks and values of neighbouring subsystems that a send consults inside its transaction.
struct SendServices {
  // Whether the user is a member of the legacy group chat; unset: nobody is.
  std::function<std::expected<bool, store::StoreError>(store::Store&, const std::string& chat,
                                                       const std::string& user)>
      is_member;
  // Whether the group chat moved to a new chat and so takes no new messages; unset: never.
  std::function<std::expected<bool, store::StoreError>(store::Store&, const std::string& chat)>
      group_moved;
  // Whether sends to the peer wait for an accepted key change.
  std::function<std::expected<bool, store::StoreError>(store::Store&, const std::string& peer)>
      trust_held;
  // The chat's disappearing timer (seconds) and its version; unset: the chat settings of a
  // one-to-one chat, none for a group.
  std::function<std::expected<std::pair<std::uint32_t, std::uint32_t>, store::StoreError>(
      store::Store&, const std::string& chat)>
      chat_timer;
  std::function<std::expected<std::optional<v1::ProfileUpdate>, store::StoreError>(store::Store&)>
      sender_stub;
};

// The engine side of a send: whether it still runs, and its wake-up.
struct SendPort {
  Shared& shared;
  // The handle's media state: the policy, network and upload rate a media send plans by, and
  // the transfer workers it wakes.
  media::MediaState& media;
  // The handle's expiry state, whose threads a message's new or moved end wakes.
  expiry::ExpiryState& expiry;
  std::function<bool()> closed;
  std::function<void()> wake;
  // Posts a command to the engine: false when it has ended. Unset: nothing is posted.
  std::function<bool(Command)> post = {};
  // The engine's device layer; null for a messenger that brought parts of its own.
  std::shared_ptr<devices::DeviceLayer> layer = {};

  bool send(Command command) const { return post && post(std::move(command)); }
};

struct OutgoingFile {
  store::MediaQuality quality = store::MediaQuality::Standard;
  std::filesystem::path path;
};

struct MediaMessage {
  std::string chat_id;
  store::AttachmentKind kind = store::AttachmentKind::Image;
  std::string mime_type;
  std::vector<OutgoingFile> files;
  std::optional<std::string> file_name;
  std::uint32_t width = 0, height = 0, duration_ms = 0;
  std::optional<std::vector<std::uint8_t>> thumbnail;
  std::optional<std::vector<std::uint8_t>> waveform;
  bool video_note = false;
  media::SendQuality quality = media::SendQuality::Auto;
  std::optional<std::string> caption;
  std::optional<std::string> reply_to;
  std::optional<std::string> source_id;
  bool view_once = false;
  std::uint32_t view_window_s = 0;
  // The v2 group's topic the media goes to (its 32 hex digits); none for the main feed.
  std::optional<std::string> topic_id;
};

// The content an edit gives: at most one card, which must be of the kind the message
// already carries (none for a plain text or caption edit).
struct EditContent {
  std::optional<store::StoredMeeting> meeting;
  std::optional<store::StoredLocation> location;
  std::optional<store::StoredPoll> poll;
  std::optional<store::StoredChecklist> checklist;
};

}  // namespace orlind::messenger::outbound
