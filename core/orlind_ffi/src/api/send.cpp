// Sending messages: each function checks and normalises its content first (so a bad
// content argument fails even on a closed messenger), then hands the message to the
// outbound pipeline, which stores it with its outbox row in one transaction, announces it
// and wakes the engine. The two edit functions change an own live location or meeting
// card through the pipeline's edit.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "api/bodies.h"
#include "messenger/outbound/send_media.h"
#include "api/convert.h"
#include "api/send_support.h"
#include "messenger/inbound/store_ports.h"
#include "messenger/inbound/structured.h"
#include "messenger/inbound/view.h"
#include "messenger/messenger.h"
#include "messenger/messenger_parts.h"
#include "messenger/outbound/changes.h"
#include "messenger/outbound/send_text.h"
#include "messenger/shared.h"
#include "util/utf8.h"

namespace orlind::ffi {

namespace send {

messenger::outbound::SendPort port_of(objects::Messenger& m) {
  if (!m.core) return {*m.shared, [] { return true; }, {}};
  return messenger::MessengerParts::port(*m.core);
}

messenger::outbound::SendServices services_of(objects::Messenger& m) {
  if (!m.core) return {};
  return messenger::outbound::services_of(*m.core);
}

MessengerError error(messenger::MessengerError e) {
  return convert::error(std::move(e));
}

MessengerError invalid(std::string text) {
  return error(messenger::MessengerError::invalid(std::move(text)));
}

MessengerError not_available(std::string what) {
  return MessengerError{.kind = MessengerErrorKind::invalid,
                        .retry_after_s = 0,
                        .message = "not available yet: " + what};
}

std::expected<store::StoredMessage, MessengerError> stored(objects::Messenger& m,
                                                           std::string_view id) {
  auto db = m.shared->db();
  auto found = db->message(id);
  if (!found) return std::unexpected(error(messenger::MessengerError::from(found.error())));
  if (!*found) return std::unexpected(error(messenger::MessengerError::not_found()));
  return std::move(**found);
}

std::expected<ChatMessage, MessengerError> chat_message(objects::Messenger& m,
                                                        const std::string& id) {
  auto row = stored(m, id);
  if (!row) return std::unexpected(row.error());
  auto db = m.shared->db();
  messenger::inbound::StoreNeighbours groups;
  auto view = messenger::view(*db, m.shared->config().user_id, std::move(*row), groups);
  if (!view) return std::unexpected(error(messenger::MessengerError::from(view.error())));
  return convert::message(std::move(*view));
}

}  // namespace send

namespace {

using messenger::outbound::TextMessage;

// The sent message's stored form as the answer.
std::expected<ChatMessage, MessengerError> sent(
    objects::Messenger& m, std::expected<messenger::MessageView, messenger::MessengerError> view) {
  if (!view) return std::unexpected(send::error(std::move(view.error())));
  return send::chat_message(m, view->message_id);
}

std::expected<ChatMessage, MessengerError> send_message(objects::Messenger& m, TextMessage msg) {
  return sent(m, messenger::outbound::send_text_with(send::port_of(m), msg, send::services_of(m)));
}

TextMessage text_message(std::string chat, std::string text) {
  TextMessage msg;
  msg.chat_id = std::move(chat);
  msg.text = std::move(text);
  return msg;
}

std::string trimmed_cut(std::string_view s, std::size_t max) {
  return std::string(util::cut_chars(util::trim_white_space(s), max));
}

constexpr std::int64_t kLiveMaxMs = 14'460'000;  // four hours and a minute
constexpr float kAccuracyMaxM = 100'000;

// Coordinates, accuracy and title of a location argument, checked and cleaned; the rest
// as given.
std::expected<store::StoredLocation, MessengerError> place(const Location& in) {
  if (!std::isfinite(in.lat) || !std::isfinite(in.lon) || std::fabs(in.lat) > 90 ||
      std::fabs(in.lon) > 180)
    return std::unexpected(send::invalid("not a place on Earth"));
  store::StoredLocation out;
  out.lat = in.lat;
  out.lon = in.lon;
  out.accuracy_m =
      std::isfinite(in.accuracy_m) ? std::clamp(in.accuracy_m, 0.0f, kAccuracyMaxM) : 0.0f;
  out.title = trimmed_cut(in.title, 200);
  out.stopped = in.stopped;
  out.live_until_ms = in.live_until_ms;
  return out;
}

std::expected<store::StoredMeeting, MessengerError> meeting_card(const Meeting& in) {
  auto card = messenger::meetings::normalized({in.starts_at_ms, in.duration_min, in.tz_offset_min,
                                               in.tz_name, in.topic, in.agenda, in.cancelled,
                                               in.conference, in.video});
  if (!card) return std::unexpected(send::invalid("a meeting needs a time and a topic"));
  return *card;
}

constexpr const char* kViewOnceKinds = "view-once is for photos, videos and voice notes";

}  // namespace

namespace fn {

std::expected<ChatMessage, MessengerError> body(Messenger_send_text& call) {
  TextMessage msg = text_message(call.a1, call.a2);
  msg.reply_to = call.a3;
  return send_message(*call.self, std::move(msg));
}

std::expected<ChatMessage, MessengerError> body(Messenger_send_text_ex& call) {
  if (call.a4.view_once) return std::unexpected(send::invalid(kViewOnceKinds));
  TextMessage msg = text_message(call.a1, call.a2);
  msg.reply_to = call.a3;
  return send_message(*call.self, std::move(msg));
}

std::expected<ChatMessage, MessengerError> body(Messenger_send_poll& call) {
  const Poll& in = call.a3;
  auto poll = messenger::polls::normalized({in.question, in.options, in.closed});
  if (!poll) return std::unexpected(send::invalid("a poll needs a question and 2 to 10 options"));
  if (poll->closed) return std::unexpected(send::invalid("a new poll cannot be closed"));
  // A new poll has no votes, whatever the argument lists.
  TextMessage msg = text_message(call.a1, call.a2);
  msg.poll = std::move(*poll);
  return send_message(*call.self, std::move(msg));
}

std::expected<ChatMessage, MessengerError> body(Messenger_send_checklist& call) {
  const Checklist& in = call.a3;
  auto list = messenger::checklists::normalized({in.title, in.items, in.done});
  if (!list) return std::unexpected(send::invalid("a checklist needs at least one item"));
  TextMessage msg = text_message(call.a1, call.a2);
  msg.checklist = std::move(*list);
  return send_message(*call.self, std::move(msg));
}

std::expected<ChatMessage, MessengerError> body(Messenger_send_location& call) {
  auto loc = place(call.a3);
  if (!loc) return std::unexpected(loc.error());
  if (loc->stopped) return std::unexpected(send::invalid("a new location cannot be stopped"));
  if (loc->live_until_ms <= 0) {
    loc->live_until_ms = 0;
  } else {
    const std::int64_t now = call.self->shared->now_ms();
    if (loc->live_until_ms <= now || loc->live_until_ms - now > kLiveMaxMs)
      return std::unexpected(send::invalid("live sharing lasts up to 4 hours"));
  }
  TextMessage msg = text_message(call.a1, call.a2);
  msg.location = std::move(*loc);
  return send_message(*call.self, std::move(msg));
}

std::expected<Unit, MessengerError> body(Messenger_update_location& call) {
  auto& m = *call.self;
  auto loc = place(call.a3);
  if (!loc) return std::unexpected(loc.error());
  auto services = send::services_of(m);
  {
    auto row = send::stored(m, call.a1);
    if (!row) return std::unexpected(row.error());
    if (!row->location) return std::unexpected(send::invalid("not a location"));
    const auto& live = *row->location;
    if (live.live_until_ms == 0 || live.stopped || live.live_until_ms <= m.shared->now_ms())
      return std::unexpected(send::invalid("not a live location any more"));
    // The stored end stays; the argument's is not used.
    loc->live_until_ms = live.live_until_ms;
    // A new position waits while the peer's changed keys are not accepted; a stop never does.
    if (!loc->stopped && services.trust_held && row->peer != m.shared->config().user_id &&
        !row->peer.starts_with("g:")) {
      auto db = m.shared->db();
      auto held = services.trust_held(*db, row->peer);
      if (!held) return std::unexpected(send::error(messenger::MessengerError::from(held.error())));
      if (*held) return Unit{};
    }
  }
  messenger::outbound::EditContent content;
  content.location = std::move(*loc);
  auto done = messenger::outbound::edit_with(send::port_of(m), call.a1, call.a2, content, services);
  if (!done) return std::unexpected(send::error(std::move(done.error())));
  return Unit{};
}

std::expected<ChatMessage, MessengerError> body(Messenger_send_meeting& call) {
  auto card = meeting_card(call.a3);
  if (!card) return std::unexpected(card.error());
  if (card->cancelled) return std::unexpected(send::invalid("a new meeting cannot be cancelled"));
  if (call.self->shared->bot())
    return std::unexpected(send::invalid("bots do not schedule meetings"));
  TextMessage msg = text_message(call.a1, call.a2);
  msg.meeting = std::move(*card);
  return send_message(*call.self, std::move(msg));
}

std::expected<Unit, MessengerError> body(Messenger_edit_meeting& call) {
  auto& m = *call.self;
  auto card = meeting_card(call.a3);
  if (!card) return std::unexpected(card.error());
  auto row = send::stored(m, call.a1);
  if (!row) return std::unexpected(row.error());
  if (!row->meeting) return std::unexpected(send::invalid("not a meeting card"));
  // An edit can switch a conference or video on, never off.
  card->conference = card->conference || row->meeting->conference;
  card->video = card->video || row->meeting->video;
  messenger::outbound::EditContent content;
  content.meeting = std::move(*card);
  auto done = messenger::outbound::edit_with(send::port_of(m), call.a1, call.a2, content,
                                             send::services_of(m));
  if (!done) return std::unexpected(send::error(std::move(done.error())));
  return Unit{};
}

// The call's media as the outbound pipeline takes it; the enumerations have the same
// members in the same order on both sides.
messenger::outbound::MediaMessage media_message(std::string chat, const OutgoingMedia& in,
                                                SendQuality quality,
                                                const std::optional<std::string>& caption,
                                                const std::optional<std::string>& reply_to,
                                                const std::optional<std::string>& source_id) {
  messenger::outbound::MediaMessage m;
  m.chat_id = std::move(chat);
  m.kind = static_cast<store::AttachmentKind>(in.kind);
  m.mime_type = in.mime_type;
  for (const auto& f : in.variants)
    m.files.push_back({static_cast<store::MediaQuality>(f.quality), f.path});
  m.file_name = in.file_name;
  m.width = in.width.value_or(0);
  m.height = in.height.value_or(0);
  m.duration_ms = in.duration_ms.value_or(0);
  if (in.thumbnail) m.thumbnail = std::vector<std::uint8_t>(in.thumbnail->begin(), in.thumbnail->end());
  if (in.waveform) m.waveform = std::vector<std::uint8_t>(in.waveform->begin(), in.waveform->end());
  m.video_note = in.video_note;
  m.quality = static_cast<messenger::media::SendQuality>(quality);
  m.caption = caption;
  m.reply_to = reply_to;
  m.source_id = source_id;
  return m;
}

std::expected<ChatMessage, MessengerError> body(Messenger_send_media& call) {
  auto m = media_message(call.a1, call.a2, call.a3, call.a4, call.a5, call.a6);
  return sent(*call.self,
              messenger::outbound::send_media_with(send::port_of(*call.self), m,
                                                   send::services_of(*call.self)));
}

std::expected<ChatMessage, MessengerError> body(Messenger_send_media_ex& call) {
  const SendOptions& options = call.a7;
  if (options.view_once) {
    if (call.a2.kind == AttachmentKind::file) return std::unexpected(send::invalid(kViewOnceKinds));
    const auto w = options.view_window_s;
    if (w != 0 && w != 5 && w != 10 && w != 15 && w != 30)
      return std::unexpected(send::invalid("the view-once window must be 5, 10, 15 or 30 seconds"));
    if (call.self->shared->bot())
      return std::unexpected(send::invalid("bots do not get view-once messages"));
  }
  auto m = media_message(call.a1, call.a2, call.a3, call.a4, call.a5, call.a6);
  m.view_once = options.view_once;
  m.view_window_s = options.view_window_s;
  return sent(*call.self,
              messenger::outbound::send_media_with(send::port_of(*call.self), m,
                                                   send::services_of(*call.self)));
}

}  // namespace fn
}  // namespace orlind::ffi
