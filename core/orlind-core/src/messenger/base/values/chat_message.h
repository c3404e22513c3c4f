// The core's one record of a message as the user sees it, apart from the reads that build it
// from a stored row: the call interface converts it and needs no more.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "messenger/base/event.h"
#include "store/change_records.h"
#include "store/records/attachment.h"
#include "store/records/content_cards.h"
#include "store/records/message_parts.h"
#include "store/stored_message.h"
#include "store/transfer_row.h"

namespace orlind::messenger {

enum class ViewOnceState : std::uint8_t { unopened, open, opened, expired };

struct ReplyPreview {
  std::string message_id;
  bool outgoing = false;
  std::string text;
  std::optional<store::AttachmentKind> kind;
  bool operator==(const ReplyPreview&) const = default;
};

struct MeetingReply {
  std::string user_id;
  bool accepted = false;
  bool operator==(const MeetingReply&) const = default;
};

struct PollVote {
  std::string user_id;
  std::uint32_t option = 0;
  bool operator==(const PollVote&) const = default;
};

struct ViewOnceInfo {
  ViewOnceState state = ViewOnceState::unopened;
  std::uint32_t window_s = 0;
  std::optional<std::int64_t> closes_at_ms;
  std::uint32_t viewers = 0;
  bool operator==(const ViewOnceInfo&) const = default;
};

// A group event with the names of its users resolved; kinds as the call interface
// numbers them (0 created ... 9 upgraded).
struct GroupEventView {
  std::uint8_t kind = 0;
  std::optional<std::string> actor, actor_name;
  std::vector<std::string> targets, target_names;
  std::optional<std::string> new_name;
  std::optional<bool> admin;  // a change of admins: whether the targets hold the right now
  bool operator==(const GroupEventView&) const = default;
};

// A chat notice as the chat shows it; kinds as the call interface numbers them.
struct NoticeView {
  std::uint8_t kind = 0;
  std::optional<std::string> actor, actor_name;
  std::uint32_t expires_in_s = 0;
  std::uint32_t device_id = 0;
  std::optional<std::string> device_label;
  bool operator==(const NoticeView&) const = default;
};

struct AttachmentView {
  store::AttachmentKind kind = store::AttachmentKind::File;
  std::string mime_type;
  std::optional<std::string> file_name;
  std::uint64_t size = 0;
  std::optional<std::uint32_t> width, height, duration_ms;
  std::optional<std::vector<std::uint8_t>> thumbnail, waveform;
  std::vector<store::MediaQuality> qualities;
  std::optional<std::string> local_path;
  std::optional<store::MediaQuality> local_quality;
  store::TransferState download = store::TransferState::none;
  store::TransferState upload = store::TransferState::none;
  double progress = 0;
  bool video_note = false;
  bool operator==(const AttachmentView&) const = default;
};

// Field order is the order the call interface carries.
struct ChatMessage {
  std::string id;
  std::string chat_id;
  bool outgoing = false;
  std::string text;
  std::int64_t sent_at_ms = 0;
  store::MessageStatus status = store::MessageStatus::sending;
  std::optional<ReplyPreview> reply_to;
  std::optional<std::int64_t> edited_at_ms;
  bool deleted = false;
  std::vector<store::ReactionCount> reactions;
  std::optional<AttachmentView> attachment;
  std::vector<store::StoredButton> buttons;
  std::optional<std::string> sender;
  std::optional<std::string> sender_name;
  std::optional<GroupEventView> group_event;
  std::optional<store::CallRecord> call;
  std::uint32_t expires_in_s = 0;
  std::optional<std::int64_t> expires_at_ms;
  std::optional<ViewOnceInfo> view_once;
  std::optional<NoticeView> notice;
  bool quote_expired = false;
  std::optional<store::StoredMeeting> meeting;
  std::optional<std::string> speak;
  std::optional<store::StoredLocation> location;
  std::optional<store::StoredContact> contact;
  std::optional<store::StoredPoll> poll;
  std::optional<store::StoredChecklist> checklist;
  bool unsupported = false;
  std::optional<std::string> thread_root;
  std::optional<std::string> topic_id;
  std::optional<std::string> author_display;
  // Not carried across the call interface in this order.
  std::vector<MeetingReply> meeting_replies;
  std::vector<PollVote> poll_votes;
  std::optional<SenderDevice> sender_device;
};

}  // namespace orlind::messenger
