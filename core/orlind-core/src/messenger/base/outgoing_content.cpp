/*
 * Turns stored chat messages and read marks into protobuf content and outbox items.
 * message_outbox_item encodes what message_content builds: a text, voice or attachment body with
 * its reply, thread and timer fields, wrapped in a bot message when the message has buttons.
 * Identifiers go out as 16 raw bytes, and one that is not a UUID is left out rather than sent as
 * text. The functions share no state, so the order of calls does not matter.
 */
#include "messenger/base/outgoing_content.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "bots.pb.h"
#include "content.pb.h"
#include "crypto/random.h"
#include "messenger/base/structured.h"
#include "profile.pb.h"
#include "proto/attachment_rules.h"
#include "proto/codec.h"
#include "proto/conversation.h"
#include "util/uuid.h"

namespace orlind::messenger::outbound {

namespace {

// Protobuf keeps bytes fields in a std::string, so the length is passed explicitly: a zero byte
// inside the identifier must not end it early.
std::optional<std::string> uuid16(std::string_view text) {
  auto id = util::Uuid::parse(text);
  if (!id) return std::nullopt;
  const auto& b = id->bytes();
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Bytes encode_bytes(const v1::Content& content) {
  const std::string wire = proto::encode(content);
  return Bytes(wire.begin(), wire.end());
}

// The range from tab to carriage return covers codes 9 to 13. Bytes of multi-byte UTF-8 characters
// fall outside it whether char is signed or not, so trimming cannot cut such a character.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The result is a view into the argument and must not outlive the text it came from.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// A stored topic is the 32 hex digits of its 16-byte identifier; anything else sends none.
std::string topic_bytes(std::string_view text) {
  // The length is checked first, which also keeps text[i + 1] in bounds below.
  if (text.size() != 32) return {};
  std::string out;
  for (std::size_t i = 0; i < 32; i += 2) {
    auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // Two digits make one byte: "2f" gives 2 * 16 + 15 = 47.
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    // One bad digit drops the whole topic, so a partial identifier is never returned.
    if (hi < 0 || lo < 0) return {};
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

// Relies on the declaration order of the enumerators: it sets both the wire number and which
// variant counts as best, so reordering them changes what peers read.
int rank(store::MediaQuality q) { return static_cast<int>(q); }

}  // namespace

v1::AttachmentVariant variant_to_wire(const store::StoredVariant& v) {
  v1::AttachmentVariant w;
  // The wire numbers qualities from 1 (Low); 0 would read as Standard.
  w.set_quality(rank(v.quality) + 1);
  w.set_blob_id(v.blob_id);
  w.set_download_token(v.download_token);
  w.set_size(v.size);
  w.set_encrypted_size(v.encrypted_size);
  w.set_width(v.width);
  w.set_height(v.height);
  w.set_key(text_of(v.key));
  w.set_digest(text_of(v.digest));
  w.set_mime_type(v.mime_type);
  w.set_segment_size(static_cast<std::uint32_t>(proto::kSegmentPlainBytes));
  // A negative stamp is raised to 0, because the unsigned conversion would turn -1 into a huge
  // time.
  w.set_uploaded_at_ms(static_cast<std::uint64_t>(std::max<std::int64_t>(v.uploaded_at_ms, 0)));
  w.set_shared_blob(v.shared_blob);
  return w;
}

namespace {

v1::Attachment attachment_to_wire(const store::StoredAttachment& a, const std::string& caption) {
  v1::Attachment w;
  w.set_mime_type(a.mime_type);
  if (a.file_name) w.set_file_name(*a.file_name);
  if (a.thumbnail) w.set_thumbnail(text_of(*a.thumbnail));
  w.set_caption(caption);
  // Points into a.variants, which stays unchanged here, so the pointer remains valid after the
  // loop.
  const store::StoredVariant* best = nullptr;
  for (const auto& v : a.variants) {
    // A variant without a blob identifier is neither sent nor allowed to supply the size and
    // dimensions below.
    if (v.blob_id.empty()) continue;
    *w.add_variants() = variant_to_wire(v);
    // Among equal qualities the later variant wins.
    if (best == nullptr || rank(v.quality) >= rank(best->quality)) best = &v;
  }
  // With no variant sent the size is 0. Width and height fall back to the attachment's own values
  // separately, each when the best variant has 0 there.
  w.set_size(best ? best->size : 0);
  w.set_width(best && best->width != 0 ? best->width : a.width);
  w.set_height(best && best->height != 0 ? best->height : a.height);
  w.set_duration_ms(a.duration_ms);
  w.set_kind(proto::wire_kind(a.kind));
  // The flag goes out only with a video; on any other kind it is sent as false.
  w.set_video_note(a.kind == store::AttachmentKind::Video && a.video_note);
  return w;
}

// The cards do not exclude one another: each one present is added beside the text. Runs only for
// messages without an attachment.
void text_to_wire(const store::StoredMessage& m, v1::Text& t) {
  t.set_text(m.text);
  if (m.meeting) *t.mutable_meeting() = meetings::to_wire(*m.meeting);
  if (m.speak) t.mutable_speak()->set_lang(*m.speak);
  if (m.location) *t.mutable_location() = locations::to_wire(*m.location);
  if (auto card = contacts::to_wire_opt(m.contact)) *t.mutable_contact() = std::move(*card);
  if (m.poll) *t.mutable_poll() = polls::to_wire(*m.poll);
  if (m.checklist) *t.mutable_checklist() = checklists::to_wire(*m.checklist);
}

std::string_view kind_symbol(store::AttachmentKind kind) {
  switch (kind) {
    case store::AttachmentKind::Image: return "\xF0\x9F\x93\xB7";  // camera
    case store::AttachmentKind::Video: return "\xF0\x9F\x8E\xAC";  // clapper board
    case store::AttachmentKind::Voice: return "\xF0\x9F\x8E\xA4";  // microphone
    // Files leave the switch and share the paperclip with any value outside the enumerators.
    case store::AttachmentKind::File: break;
  }
  return "\xF0\x9F\x93\x8E";  // paperclip
}

// Empty for a message without an attachment. A caption of spaces alone counts as none, and then
// the file name stands in.
std::string preview_of(const store::StoredMessage& m) {
  if (!m.attachment) return {};
  const std::string symbol(kind_symbol(m.attachment->kind));
  // Trimming serves only the test; the caption itself keeps its own spacing.
  if (!trim(m.text).empty()) return symbol + " " + m.text;
  // Without a file name this would end in a space, which trim_end removes, leaving the bare
  // symbol.
  return std::string(trim_end(symbol + " " + m.attachment->file_name.value_or("")));
}

}  // namespace

v1::Content message_content(const store::StoredMessage& m, std::string_view own_user_id,
                            const std::optional<v1::ProfileUpdate>& sender) {
  v1::ChatMessage cm;
  if (auto id = uuid16(m.id)) cm.set_message_id(*id);
  if (m.reply_to) {
    // The quote is set only inside this branch, so a reply identifier that is not a UUID drops the
    // quote as well.
    if (auto reply = uuid16(*m.reply_to)) {
      cm.set_reply_to(*reply);
      if (m.quote) {
        auto& q = *cm.mutable_quote();
        q.set_text(m.quote->text);
        // A quote of an own message names the own user; otherwise the recorded author, or the
        // chat's peer when none was recorded.
        q.set_author_user_id(m.quote->outgoing ? std::string(own_user_id)
                                               : m.quote->author.value_or(m.peer));
      }
    }
  }
  if (!m.attachment) {
    text_to_wire(m, *cm.mutable_text());
  } else {
    // For an attachment the message text travels as its caption, not as a text body.
    v1::Attachment a = attachment_to_wire(*m.attachment, m.text);
    if (m.attachment->kind == store::AttachmentKind::Voice) {
      auto& voice = *cm.mutable_voice();
      *voice.mutable_audio() = std::move(a);
      voice.set_duration_ms(m.attachment->duration_ms);
      if (m.attachment->waveform) voice.set_waveform(text_of(*m.attachment->waveform));
    } else {
      *cm.mutable_attachment() = std::move(a);
    }
  }
  *cm.mutable_conversation() = proto::conversation_for_chat(m.peer);
  if (m.thread_root)
    if (auto root = uuid16(*m.thread_root)) cm.set_thread_root(*root);
  if (m.topic_id) cm.set_topic_id(topic_bytes(*m.topic_id));
  if (m.author_display) cm.set_author_display(*m.author_display);
  cm.set_sent_at_ms(m.sent_at);
  cm.set_expires_in_s(m.expires_in);
  cm.set_timer_version(m.timer_version);
  cm.set_view_once(m.view_once != 0);
  // The window has a meaning only with view once, so it is sent as 0 otherwise, whatever the
  // stored value.
  cm.set_view_window_s(m.view_once != 0 ? m.view_window_s : 0);
  if (sender) *cm.mutable_sender_profile() = *sender;

  v1::Content content;
  content.set_version(1);
  // Built from the stored message, not from cm, which is moved away below. Without an attachment
  // or buttons it stays empty.
  std::string preview = preview_of(m);
  if (m.buttons.empty()) {
    *content.mutable_chat_message() = std::move(cm);
  } else {
    auto& bot = *content.mutable_bot_message();
    *bot.mutable_message() = std::move(cm);
    // The buttons are spelled out under the text: "Pick one" with buttons Yes and No gives "Pick
    // one", a line break, then "[Yes] [No]". An attachment preview keeps its symbol and takes the
    // place of the plain text.
    if (preview.empty()) preview = m.text;
    preview += '\n';
    bool first = true;
    for (const auto& b : m.buttons) {
      auto& w = *bot.add_buttons();
      w.set_id(b.id);
      w.set_label(b.label);
      w.set_style(b.style);
      if (!first) preview += ' ';
      first = false;
      preview += "[" + b.label + "]";
    }
  }
  content.set_fallback_text(std::move(preview));
  return content;
}

// The content is encoded here, so a later change to the stored message does not reach this item.
OutboxItem message_outbox_item(const store::StoredMessage& m, std::string_view own_user_id,
                               const std::optional<v1::ProfileUpdate>& sender) {
  OutboxItem item;
  item.peer_user_id = m.peer;
  item.content = encode_bytes(message_content(m, own_user_id, sender));
  item.sync_own_devices = true;
  item.urgent = true;
  item.salt = new_salt();
  return item;
}

std::optional<OutboxItem> read_sync_outbox_item(std::string_view own_user_id,
                                                std::string_view chat_id,
                                                std::string_view message_id,
                                                std::int64_t sent_at_ms) {
  auto id = uuid16(message_id);
  if (!id) return std::nullopt;
  v1::Content body;
  auto& rs = *body.mutable_read_sync();
  *rs.mutable_conversation() = proto::conversation_for_chat(chat_id);
  rs.set_up_to_message_id(*id);
  rs.set_up_to_ms(sent_at_ms);
  // The item is addressed to the own user, while the chat that was read is named only inside the
  // content.
  return outbox_item(std::string(own_user_id), body, false, false);
}

// A skipped identifier shifts those after it, so positions in the result do not match the input.
std::vector<std::string> uuid_bytes_of(const std::vector<std::string>& message_ids) {
  std::vector<std::string> out;
  for (const auto& id : message_ids)
    if (auto b = uuid16(id)) out.push_back(std::move(*b));
  return out;
}

// The pairs (a, 1), (b, 2), (a, 3) give a with 1 and 3, then b with 2. Repeated message
// identifiers are kept. The linear search preserves the order of first appearance, which a sorted
// map would lose.
SenderGroups group_by_sender(const std::vector<std::pair<std::string, std::string>>& read) {
  SenderGroups groups;
  for (const auto& [sender, id] : read) {
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const auto& g) { return g.first == sender; });
    if (it == groups.end()) {
      groups.emplace_back(sender, std::vector<std::string>{});
      // Growing the vector may move its elements, so the iterator is taken anew after the
      // insertion.
      it = std::prev(groups.end());
    }
    it->second.push_back(id);
  }
  return groups;
}

}  // namespace orlind::messenger::outbound
