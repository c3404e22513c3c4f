/*
 * Turns the core's records into the interface's records for chat messages, group events, notices
 * and errors. Each converter takes its record by value and moves the strings and lists out, so a
 * caller gives up what it passes in. A message draws in the converters for its reply, attachment,
 * event and notice, and a list of messages is converted one by one in order. Enumerations cross by
 * index: plain numbers are checked against the interface's range, while typed values are cast and
 * rely on both sides having the same order. Errors take one of two paths, by service code for
 * refusals and by kind for the rest.
 */
#include "api/convert.h"

#include <utility>

#include "messenger/facade/errors.h"
#include "messenger/facade/messages.h"

namespace orlind::ffi::convert {
namespace {

namespace core = orlind::messenger;
using CoreKind = messenger::MessengerErrorKind;

// An index the interface enumeration has; anything else reads as `fallback`, since a
// frame with an index out of range cannot be decoded by the app.
template <typename E>
E in_range(std::int64_t index, E fallback) {
  // With four members, index 3 is kept, while 4 and -1 become the fallback. The count is cast to a
  // signed type to match the index.
  const auto count = static_cast<std::int64_t>(wire::EnumInfo<E>::values.size());
  return index >= 0 && index < count ? static_cast<E>(index) : fallback;
}

// There is no range check here, unlike in_range. It holds only while both enumerations list the
// same members in the same order, so a member added to one must be added at the same place in the
// other.
template <typename E, typename C>
E same_index(C value) {
  return static_cast<E>(static_cast<std::int32_t>(value));
}

// A refusal by the service: what the caller can do about it follows its code.
MessengerError refusal(core::MessengerError& e) {
  // The server kind is the starting point, so a code that is not listed below, or one that meets
  // no extra condition, is reported as a server error with no wait.
  MessengerErrorKind kind = MessengerErrorKind::server;
  std::uint32_t retry = 0;
  switch (e.code) {
    case v1::Error::Unauthorized: kind = MessengerErrorKind::unauthorized; break;
    // This is the one code that passes on the service's wait in seconds. For the others retry
    // stays 0, even if the error holds a value.
    case v1::Error::RateLimited:
      kind = MessengerErrorKind::rate_limited;
      retry = e.retry_after_s;
      break;
    case v1::Error::BadRequest: kind = MessengerErrorKind::invalid; break;
    case v1::Error::NotFound: kind = MessengerErrorKind::not_found; break;
    case v1::Error::TooLarge:
      // The status decides here: with 409 this code means too many devices, and with any other
      // status it stays a server error.
      if (e.status == 409) kind = MessengerErrorKind::too_many_devices;
      break;
    default: break;
  }
  return MessengerError{.kind = kind, .retry_after_s = retry, .message = e.text()};
}

// Several core kinds share one interface kind: a group error reads as invalid, and a cancelled
// link or a bad provision reads as server. The message text is added by the caller, so that detail
// is not lost with the kind.
MessengerErrorKind plain_kind(CoreKind kind) {
  switch (kind) {
    case CoreKind::closed: return MessengerErrorKind::closed;
    case CoreKind::invalid: return MessengerErrorKind::invalid;
    case CoreKind::not_found: return MessengerErrorKind::not_found;
    case CoreKind::storage: return MessengerErrorKind::storage;
    case CoreKind::verification_broken: return MessengerErrorKind::verification_broken;
    case CoreKind::network: return MessengerErrorKind::network;
    case CoreKind::wrong_store_key: return MessengerErrorKind::wrong_store_key;
    case CoreKind::bad_response: return MessengerErrorKind::server;
    case CoreKind::needs_upload: return MessengerErrorKind::needs_upload;
    case CoreKind::group: return MessengerErrorKind::invalid;
    case CoreKind::link_invalid_qr: return MessengerErrorKind::invalid_qr;
    case CoreKind::link_expired: return MessengerErrorKind::expired;
    case CoreKind::link_cancelled: return MessengerErrorKind::server;
    case CoreKind::link_bad_provision: return MessengerErrorKind::server;
    case CoreKind::link_network: return MessengerErrorKind::network;
    case CoreKind::link_server: return MessengerErrorKind::server;
    // The caller error() sends these two to refusal() before it gets here. They are listed so that
    // the switch names them, and they would end as a server error below.
    case CoreKind::rate_limited:
    case CoreKind::server: break;
  }
  return MessengerErrorKind::server;
}

ReplyPreview reply_preview(core::ReplyPreview r) {
  ReplyPreview out;
  out.message_id = std::move(r.message_id);
  out.outgoing = r.outgoing;
  out.text = std::move(r.text);
  // A reply to a message without an attachment has no kind, and out.kind then stays empty.
  if (r.kind) out.kind = same_index<AttachmentKind>(*r.kind);
  return out;
}

// The view is consumed. The qualities are converted one by one in their order, and the local
// quality is set only when the view has one.
Attachment attachment(core::AttachmentView a) {
  Attachment out;
  out.kind = same_index<AttachmentKind>(a.kind);
  out.mime_type = std::move(a.mime_type);
  out.file_name = std::move(a.file_name);
  out.size_bytes = a.size;
  out.width = a.width;
  out.height = a.height;
  out.duration_ms = a.duration_ms;
  out.thumbnail = std::move(a.thumbnail);
  out.waveform = std::move(a.waveform);
  out.variants.reserve(a.qualities.size());
  for (auto q : a.qualities) out.variants.push_back(same_index<MediaQuality>(q));
  out.local_path = std::move(a.local_path);
  if (a.local_quality) out.local_quality = same_index<MediaQuality>(*a.local_quality);
  out.download = same_index<TransferState>(a.download);
  out.upload = same_index<TransferState>(a.upload);
  out.progress = a.progress;
  out.video_note = a.video_note;
  return out;
}

}  // namespace

GroupEvent group_event(messenger::GroupEventView v) {
  // The kind arrives as a plain number, so it is checked and an unknown one reads as created. The
  // actor, targets and names are still passed on as they are.
  return GroupEvent{.kind = in_range(v.kind, GroupEventKind::created),
                    .actor = std::move(v.actor),
                    .actor_name = std::move(v.actor_name),
                    .targets = std::move(v.targets),
                    .target_names = std::move(v.target_names),
                    .new_name = std::move(v.new_name),
                    .admin = v.admin};
}

// An unknown kind reads as timer_changed. The remaining fields are filled in whatever the kind is.
ChatNotice notice(messenger::NoticeView v) {
  return ChatNotice{.kind = in_range(v.kind, ChatNoticeKind::timer_changed),
                    .actor = std::move(v.actor),
                    .actor_name = std::move(v.actor_name),
                    .expires_in_s = v.expires_in_s,
                    .device_id = v.device_id,
                    .device_label = std::move(v.device_label)};
}

MessengerError error(messenger::MessengerError e) {
  // These two kinds are sorted out by the service's code, so they must leave before plain_kind,
  // which would report both as a plain server error and drop the wait.
  if (e.kind == CoreKind::rate_limited || e.kind == CoreKind::server) return refusal(e);
  // A damaged backup archive is told apart: the app stops trying it instead of asking again.
  const MessengerErrorKind kind =
      e.kind == CoreKind::invalid && e.reason == core::InvalidReason::backup_damaged
          ? MessengerErrorKind::backup_damaged
          : plain_kind(e.kind);
  // A wait is reported only for refusals, so it is 0 on this path.
  return MessengerError{.kind = kind, .retry_after_s = 0, .message = e.text()};
}

// The parts a message may lack are set only when the core has them, and an absent optional in the
// answer means the message has no such part. Since m is emptied along the way, a field must not be
// read again after its move.
ChatMessage message(messenger::ChatMessage m) {
  ChatMessage out;
  out.id = std::move(m.id);
  out.chat_id = std::move(m.chat_id);
  out.outgoing = m.outgoing;
  out.text = std::move(m.text);
  out.sent_at_ms = m.sent_at_ms;
  out.status = same_index<MessageStatus>(m.status);
  if (m.reply_to) out.reply_to = reply_preview(std::move(*m.reply_to));
  out.edited_at_ms = m.edited_at_ms;
  out.deleted = m.deleted;
  out.reactions.reserve(m.reactions.size());
  for (auto& r : m.reactions) out.reactions.push_back({std::move(r.emoji), r.count, r.mine});
  if (m.attachment) out.attachment = attachment(std::move(*m.attachment));
  out.buttons.reserve(m.buttons.size());
  // The style is a plain number and is range-checked, so a button with an unknown style is still
  // shown, as a normal one.
  for (auto& b : m.buttons)
    out.buttons.push_back({std::move(b.id), std::move(b.label),
                           in_range<BotButtonStyle>(b.style, BotButtonStyle::normal), b.pressed});
  out.sender_id = std::move(m.sender);
  out.sender_name = std::move(m.sender_name);
  if (m.group_event) out.group_event = group_event(std::move(*m.group_event));
  if (m.call)
    out.call = CallRecord{std::move(m.call->call_id), m.call->outgoing,
                          same_index<CallOutcome>(m.call->outcome), m.call->started_at_ms,
                          m.call->duration_s};
  out.expires_in_s = m.expires_in_s;
  out.expires_at_ms = m.expires_at_ms;
  if (m.view_once)
    out.view_once = ViewOnceInfo{same_index<ViewOnceState>(m.view_once->state),
                                 m.view_once->window_s, m.view_once->closes_at_ms,
                                 m.view_once->viewers};
  if (m.notice) out.notice = notice(std::move(*m.notice));
  out.quote_expired = m.quote_expired;
  // The replies lie beside the meeting in m, not inside it, and are joined to it here. Without a
  // meeting they are not passed on.
  if (m.meeting) {
    auto& g = *m.meeting;
    Meeting meeting{g.starts_at_ms,        g.duration_min,   g.tz_offset_min,
                    std::move(g.tz_name),  std::move(g.topic), std::move(g.agenda),
                    g.cancelled,           g.conference,     g.video,
                    {}};
    // The record above is built by position with an empty reply list last, so a new field in
    // Meeting must be placed in the same order here.
    meeting.replies.reserve(m.meeting_replies.size());
    for (auto& r : m.meeting_replies) meeting.replies.push_back({std::move(r.user_id), r.accepted});
    out.meeting = std::move(meeting);
  }
  out.speak = std::move(m.speak);
  if (m.location)
    out.location = Location{m.location->lat,           m.location->lon,
                            m.location->accuracy_m,    m.location->live_until_ms,
                            m.location->stopped,       std::move(m.location->title)};
  if (m.contact)
    out.contact = ContactCard{std::move(m.contact->user_id), std::move(m.contact->name),
                              std::move(m.contact->phone)};
  if (m.poll) {
    // The votes are kept apart from the poll in the core's message, so the poll starts with none
    // and they are added below, each as a user id and the option it names.
    Poll poll{std::move(m.poll->question), std::move(m.poll->options), m.poll->closed, {}};
    poll.votes.reserve(m.poll_votes.size());
    for (auto& v : m.poll_votes) poll.votes.push_back({std::move(v.user_id), v.option});
    out.poll = std::move(poll);
  }
  if (m.checklist)
    out.checklist = Checklist{std::move(m.checklist->title), std::move(m.checklist->items),
                              std::move(m.checklist->done)};
  out.unsupported = m.unsupported;
  out.thread_root = std::move(m.thread_root);
  out.topic_id = std::move(m.topic_id);
  out.author_display = std::move(m.author_display);
  return out;
}

// The list is consumed, each message being emptied as it is converted. The order is kept, and an
// empty list gives an empty one.
std::vector<ChatMessage> messages(std::vector<messenger::ChatMessage> list) {
  std::vector<ChatMessage> out;
  out.reserve(list.size());
  for (auto& m : list) out.push_back(message(std::move(m)));
  return out;
}

}  // namespace orlind::ffi::convert
