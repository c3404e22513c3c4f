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
#include "api/convert.h"
#include "api/send_support.h"
#include "messenger/facade/session.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::ffi {

namespace send {

MessengerError error(messenger::MessengerError e) {
  return convert::error(std::move(e));
}

// Builds the core's own error first and then converts it, so a refusal made in this file looks to
// the app like one made by the core.
MessengerError invalid(std::string text) {
  return error(messenger::MessengerError::invalid(std::move(text)));
}

MessengerError not_available(std::string what) {
  return MessengerError{.kind = MessengerErrorKind::not_available,
                        .retry_after_s = 0,
                        .message = "not available yet: " + what};
}

std::expected<store::StoredMessage, MessengerError> stored(objects::Messenger& m,
                                                           std::string_view id) {
  auto found = messenger::facade::stored_message(m.handle(), id);
  ORLIND_TRY_MAP(error, std::move(found));
  return std::move(*found);
}

// Reads the message by its id and converts it to the interface record. The send functions use it
// to answer with what was stored rather than with what was passed in.
std::expected<ChatMessage, MessengerError> chat_message(objects::Messenger& m,
                                                        const std::string& id) {
  auto view = messenger::facade::message_view(m.handle(), id);
  ORLIND_TRY_MAP(error, std::move(view));
  return convert::message(std::move(*view));
}

}  // namespace send

namespace {

using messenger::outbound::TextMessage;

// The sent message's stored form as the answer.
std::expected<ChatMessage, MessengerError> sent(
    objects::Messenger& m, std::expected<messenger::MessageView, messenger::MessengerError> view) {
  // Every send ends here: a pipeline error is converted and returned, otherwise the new message's
  // id leads to a second read that supplies the answer.
  ORLIND_TRY_MAP(send::error, std::move(view));
  return send::chat_message(m, view->message_id);
}

std::expected<ChatMessage, MessengerError> send_message(objects::Messenger& m, TextMessage msg) {
  return sent(m, messenger::facade::send_text(m.handle(), msg));
}

// Sets just the chat and the text; a caller adds its reply, poll, checklist, location or meeting
// before sending.
TextMessage text_message(std::string chat, std::string text) {
  TextMessage msg;
  msg.chat_id = std::move(chat);
  msg.text = std::move(text);
  return msg;
}

// Trims before cutting, so outer white space does not use up the limit. The result is not trimmed
// again: "  ab cd" cut to 3 gives "ab " with its inner space at the end.
std::string trimmed_cut(std::string_view s, std::size_t max) {
  return std::string(util::cut_chars(util::trim_white_space(s), max));
}

// 4 * 3,600,000 + 60,000. The extra minute leaves room for a full four-hour end that was computed
// on a clock slightly ahead of the one it is checked against.
constexpr std::int64_t kLiveMaxMs = 14'460'000;  // four hours and a minute
constexpr float kAccuracyMaxM = 100'000;

// Coordinates, accuracy and title of a location argument, checked and cleaned; the rest
// as given.
std::expected<store::StoredLocation, MessengerError> place(const Location& in) {
  // The finite test is needed besides the range test, because a comparison with NaN is false and
  // NaN would pass as in range. The limits themselves are allowed: latitude 90 and longitude -180
  // are places.
  if (!std::isfinite(in.lat) || !std::isfinite(in.lon) || std::fabs(in.lat) > 90 ||
      std::fabs(in.lon) > 180)
    return std::unexpected(send::invalid("not a place on Earth"));
  store::StoredLocation out;
  out.lat = in.lat;
  out.lon = in.lon;
  // A bad accuracy never refuses the place. NaN and infinity become 0, since a clamp would let NaN
  // through; -3 becomes 0 and 250,000 becomes 100,000.
  out.accuracy_m =
      std::isfinite(in.accuracy_m) ? std::clamp(in.accuracy_m, 0.0f, kAccuracyMaxM) : 0.0f;
  out.title = trimmed_cut(in.title, 200);
  // These two are passed on unchecked because the rules differ by caller: a new location may not
  // be stopped, and an update takes its end from the stored message.
  out.stopped = in.stopped;
  out.live_until_ms = in.live_until_ms;
  return out;
}

std::expected<store::StoredMeeting, MessengerError> meeting_card(const Meeting& in) {
  // The fields are matched by position, so this order has to follow the facade's record.
  auto card = messenger::facade::normalized_meeting(
      {in.starts_at_ms, in.duration_min, in.tz_offset_min, in.tz_name, in.topic, in.agenda,
       in.cancelled, in.conference, in.video});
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
  // The option is refused, not dropped, so a text never goes out as an ordinary message when
  // view-once was asked for.
  if (call.a4.view_once) return std::unexpected(send::invalid(kViewOnceKinds));
  // A text goes into a topic through the groups-v2 post, which carries its mentions.
  if (call.a4.topic_id)
    return std::unexpected(send::invalid("a text goes to a topic as a group post"));
  TextMessage msg = text_message(call.a1, call.a2);
  msg.reply_to = call.a3;
  return send_message(*call.self, std::move(msg));
}

std::expected<ChatMessage, MessengerError> body(Messenger_send_poll& call) {
  const Poll& in = call.a3;
  // The fields are matched by position. The normalised copy is what gets sent, so nothing below
  // may go back to the raw argument.
  auto poll = messenger::facade::normalized_poll({in.question, in.options, in.closed});
  if (!poll) return std::unexpected(send::invalid("a poll needs a question and 2 to 10 options"));
  // Tested after the content, so a poll that is both malformed and closed is reported as
  // malformed.
  if (poll->closed) return std::unexpected(send::invalid("a new poll cannot be closed"));
  // A new poll has no votes, whatever the argument lists.
  TextMessage msg = text_message(call.a1, call.a2);
  msg.poll = std::move(*poll);
  return send_message(*call.self, std::move(msg));
}

std::expected<ChatMessage, MessengerError> body(Messenger_send_checklist& call) {
  const Checklist& in = call.a3;
  // Title, items and done marks are matched by position, and the normalised list is sent instead
  // of the argument.
  auto list = messenger::facade::normalized_checklist({in.title, in.items, in.done});
  if (!list) return std::unexpected(send::invalid("a checklist needs at least one item"));
  TextMessage msg = text_message(call.a1, call.a2);
  msg.checklist = std::move(*list);
  return send_message(*call.self, std::move(msg));
}

std::expected<ChatMessage, MessengerError> body(Messenger_send_location& call) {
  auto loc = place(call.a3);
  // place already returns the interface's error type, so the plain form of the macro is enough;
  // results that come from the core need the mapping form.
  ORLIND_TRY(loc);
  if (loc->stopped) return std::unexpected(send::invalid("a new location cannot be stopped"));
  // Zero or a negative end means a fixed place. It is stored as exactly 0, the value
  // Messenger_update_location tests for to refuse updates of a fixed place.
  if (loc->live_until_ms <= 0) {
    loc->live_until_ms = 0;
  } else {
    // The clock is read once, so both comparisons below judge the same moment.
    const std::int64_t now = messenger::facade::now_ms(call.self->handle());
    // The end must lie in the future, which also makes the difference positive. With now at
    // 1,000,000 an end of 15,460,000 is accepted, being exactly the limit away, and 15,460,001 is
    // refused.
    if (loc->live_until_ms <= now || loc->live_until_ms - now > kLiveMaxMs)
      return std::unexpected(send::invalid("live sharing lasts up to 4 hours"));
  }
  TextMessage msg = text_message(call.a1, call.a2);
  msg.location = std::move(*loc);
  return send_message(*call.self, std::move(msg));
}

std::expected<Unit, MessengerError> body(Messenger_update_location& call) {
  auto& m = *call.self;
  // The coordinates are checked before the store is read, and also when the update is a stop: a
  // stop still has to carry a valid place.
  auto loc = place(call.a3);
  ORLIND_TRY(loc);
  {
    // The row lives only inside this block. The reference to its location must not be used past
    // the closing brace; the one thing carried out is the end time copied into loc.
    auto row = send::stored(m, call.a1);
    ORLIND_TRY(row);
    if (!row->location) return std::unexpected(send::invalid("not a location"));
    const auto& live = *row->location;
    // The stored message decides whether sharing is still on, not the argument. A fixed place, a
    // stopped one and one whose end has been reached are refused; an end equal to now counts as
    // over.
    if (live.live_until_ms == 0 || live.stopped ||
        live.live_until_ms <= messenger::facade::now_ms(m.handle()))
      return std::unexpected(send::invalid("not a live location any more"));
    // The stored end stays; the argument's is not used.
    loc->live_until_ms = live.live_until_ms;
    // A new position waits while the peer's changed keys are not accepted; a stop never does.
    auto held = messenger::facade::location_held(m.handle(), *row, loc->stopped);
    ORLIND_TRY_MAP(send::error, std::move(held));
    // A held position is answered as a success without an edit, so the app sees no error and the
    // stored message stays as it was.
    if (*held) return Unit{};
  }
  messenger::outbound::EditContent content;
  content.location = std::move(*loc);
  auto done = messenger::facade::edit(m.handle(), call.a1, call.a2, content);
  ORLIND_TRY_MAP(send::error, std::move(done));
  return Unit{};
}

std::expected<ChatMessage, MessengerError> body(Messenger_send_meeting& call) {
  auto card = meeting_card(call.a3);
  ORLIND_TRY(card);
  // Cancelling is left to Messenger_edit_meeting, which has no such test and passes the flag on.
  if (card->cancelled) return std::unexpected(send::invalid("a new meeting cannot be cancelled"));
  // Asked after the card is checked, so a bot with a malformed card gets the error about the card.
  if (messenger::facade::is_bot(call.self->handle()))
    return std::unexpected(send::invalid("bots do not schedule meetings"));
  TextMessage msg = text_message(call.a1, call.a2);
  msg.meeting = std::move(*card);
  return send_message(*call.self, std::move(msg));
}

std::expected<Unit, MessengerError> body(Messenger_edit_meeting& call) {
  auto& m = *call.self;
  auto card = meeting_card(call.a3);
  ORLIND_TRY(card);
  // The stored row is needed both to confirm that the message is a meeting and to carry over its
  // switches below.
  auto row = send::stored(m, call.a1);
  ORLIND_TRY(row);
  if (!row->meeting) return std::unexpected(send::invalid("not a meeting card"));
  // An edit can switch a conference or video on, never off.
  card->conference = card->conference || row->meeting->conference;
  // A stored true with false in the argument gives true, so an app that omits the switch does not
  // turn video off.
  card->video = card->video || row->meeting->video;
  messenger::outbound::EditContent content;
  content.meeting = std::move(*card);
  auto done = messenger::facade::edit(m.handle(), call.a1, call.a2, content);
  ORLIND_TRY_MAP(send::error, std::move(done));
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
  // The variants keep their order, and what is passed on is each file's path and quality, not its
  // contents.
  for (const auto& f : in.variants)
    m.files.push_back({static_cast<store::MediaQuality>(f.quality), f.path});
  m.file_name = in.file_name;
  // An absent width, height or duration becomes 0, so from here on it cannot be told from a given
  // 0.
  m.width = in.width.value_or(0);
  m.height = in.height.value_or(0);
  m.duration_ms = in.duration_ms.value_or(0);
  // The thumbnail stays absent when none was given, unlike the sizes above.
  if (in.thumbnail)
    m.thumbnail = std::vector<std::uint8_t>(in.thumbnail->begin(), in.thumbnail->end());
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
  return sent(*call.self, messenger::facade::send_media(call.self->handle(), m));
}

std::expected<ChatMessage, MessengerError> body(Messenger_send_media_ex& call) {
  const SendOptions& options = call.a7;
  // The kind, window and bot tests apply to view-once media alone. They run before the message is
  // built, so a refusal hands nothing to the pipeline.
  if (options.view_once) {
    if (call.a2.kind == AttachmentKind::file) return std::unexpected(send::invalid(kViewOnceKinds));
    const auto w = options.view_window_s;
    // 0 is let through as well as the four lengths named in the error; 7, for instance, is
    // refused.
    if (w != 0 && w != 5 && w != 10 && w != 15 && w != 30)
      return std::unexpected(send::invalid("the view-once window must be 5, 10, 15 or 30 seconds"));
    if (messenger::facade::is_bot(call.self->handle()))
      return std::unexpected(send::invalid("bots do not get view-once messages"));
  }
  auto m = media_message(call.a1, call.a2, call.a3, call.a4, call.a5, call.a6);
  // The options are added after the shared builder, which also serves Messenger_send_media, a call
  // that has none.
  m.view_once = options.view_once;
  m.view_window_s = options.view_window_s;
  m.topic_id = options.topic_id;
  return sent(*call.self, messenger::facade::send_media(call.self->handle(), m));
}

}  // namespace fn
}  // namespace orlind::ffi
