/*
 * Converts wire messages into the form the store keeps, and finds the stored message that a later
 * wire action refers to. Conversion is lenient: long texts are cut, and optional parts that do not
 * hold up are left out while the message itself is kept. Variants pass through the same conversion
 * whether they come with the message or are merged in later. Lookups are strict: a target in the
 * wrong chat or by the wrong author gives the same empty result as one that does not exist.
 */
#include "messenger/pipelines/inbound/stored_form.h"

#include <algorithm>
#include <set>

#include "messenger/base/structured.h"
#include "messenger/pipelines/message_view/ports.h"
#include "messenger/pipelines/message_view/view.h"
#include "proto/attachment_rules.h"
#include "proto/chat_rules.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace orlind::messenger {
namespace {

// Bytes that do not form a UUID give no value rather than an error, so a malformed reply or thread
// reference simply disappears from the stored message.
std::optional<std::string> uuid_text(std::string_view bytes) {
  auto id = util::Uuid::from_bytes(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (!id) return std::nullopt;
  return id->to_string();
}

std::optional<store::MediaQuality> stored_quality(std::int32_t wire) {
  switch (proto::quality_of(wire)) {
    case proto::Quality::Low: return store::MediaQuality::Low;
    case proto::Quality::Standard: return store::MediaQuality::Standard;
    case proto::Quality::Hd: return store::MediaQuality::Hd;
    case proto::Quality::Original: return store::MediaQuality::Original;
  }
  // Reached when the quality is none of the four; the variant is then refused.
  return std::nullopt;
}

// The kind is settled in order: voice, then the wire's own kind, then the MIME type, then plain
// file. With no usable wire kind, "video/mp4" becomes a video and "application/pdf" a file.
store::StoredAttachment stored_attachment(const v1::Attachment& a, bool voice,
                                          const v1::Voice* voice_body) {
  store::StoredAttachment out;
  if (voice) {
    out.kind = store::AttachmentKind::Voice;
  } else if (auto kind = proto::kind_of_wire(a.kind())) {
    out.kind = *kind;
  } else if (a.mime_type().size() > 5 && a.mime_type().starts_with("image/")) {
    out.kind = store::AttachmentKind::Image;
  } else if (a.mime_type().size() > 5 && a.mime_type().starts_with("video/")) {
    out.kind = store::AttachmentKind::Video;
  } else {
    out.kind = store::AttachmentKind::File;
  }
  out.mime_type = std::string(util::cut_chars(a.mime_type(), 100));
  auto name = util::cut_chars(a.file_name(), 255);
  if (!util::is_blank(name)) out.file_name = std::string(name);
  // An oversized thumbnail is dropped whole, since part of an image is of no use. The waveform
  // below is cut to its limit instead, because its leading samples still mean something.
  if (!a.thumbnail().empty() && a.thumbnail().size() <= proto::kMaxThumbnailBytes)
    out.thumbnail = std::vector<std::uint8_t>(a.thumbnail().begin(), a.thumbnail().end());
  out.width = a.width();
  out.height = a.height();
  out.duration_ms = a.duration_ms();
  if (voice_body) {
    // The voice body's duration wins over the audio attachment's, but zero counts as not given and
    // leaves the attachment's value.
    if (voice_body->duration_ms() != 0) out.duration_ms = voice_body->duration_ms();
    const auto& wave = voice_body->waveform();
    if (!wave.empty())
      out.waveform = std::vector<std::uint8_t>(
          wave.begin(), wave.begin() + std::min<std::size_t>(wave.size(), proto::kMaxWaveformBytes));
  }
  // Must come after the kind is settled: the flag is kept only on videos, so a file or voice
  // attachment that carries it loses it.
  out.video_note = out.kind == store::AttachmentKind::Video && a.video_note();
  std::set<store::MediaQuality> seen;
  for (const auto& v : a.variants()) {
    auto sv = stored_variant(v);
    // The first usable variant of each quality wins. The usability test runs first, so a refused
    // Hd variant does not use up the place of a good one after it.
    if (!sv || !seen.insert(sv->quality).second) continue;
    out.variants.push_back(std::move(*sv));
  }
  return out;
}

}  // namespace

// Gives nothing when the variant fails the protocol's rules or its quality has no stored
// counterpart; callers skip it and go on with the rest.
std::optional<store::StoredVariant> stored_variant(const v1::AttachmentVariant& v) {
  if (!proto::variant_acceptable(v)) return std::nullopt;
  auto q = stored_quality(v.quality());
  if (!q) return std::nullopt;
  store::StoredVariant sv;
  sv.quality = *q;
  sv.blob_id = v.blob_id();
  sv.download_token = v.download_token();
  sv.size = v.size();
  sv.encrypted_size = v.encrypted_size();
  sv.width = v.width();
  sv.height = v.height();
  sv.key.assign(v.key().begin(), v.key().end());
  sv.digest.assign(v.digest().begin(), v.digest().end());
  sv.mime_type = std::string(util::cut_chars(v.mime_type(), 100));
  sv.uploaded_at_ms = static_cast<std::int64_t>(v.uploaded_at_ms());
  sv.shared_blob = v.shared_blob();
  return sv;
}

// Returns whether anything was appended. Each variant is compared with the growing list, so
// repeats within one batch are caught too: with Low stored, an incoming Low, Hd, Hd adds one Hd
// and returns true.
bool merge_variants(store::StoredAttachment& attachment,
                    const google::protobuf::RepeatedPtrField<v1::AttachmentVariant>& variants) {
  bool added = false;
  for (const auto& wire : variants) {
    auto v = stored_variant(wire);
    if (!v) continue;
    // The stored variant of a quality stays, even when the new one differs.
    const bool have = std::any_of(attachment.variants.begin(), attachment.variants.end(),
                                  [&](const store::StoredVariant& s) { return s.quality == v->quality; });
    if (have) continue;
    attachment.variants.push_back(std::move(*v));
    added = true;
  }
  return added;
}

// Takes the first of the two ids that is a UUID, else makes a new one. In that last case a second
// call with the same input gives a different id, so the result must be kept rather than computed
// again.
std::string message_id(std::string_view id, std::string_view fallback) {
  if (auto t = uuid_text(id)) return *t;
  if (auto t = uuid_text(fallback)) return *t;
  return util::Uuid::now_v7().to_string();
}

// Builds the row without writing it. The fallback text is used only for a voice message without
// audio and for body types not handled here; for the others the text or caption stands, even when
// empty.
store::StoredMessage stored_from_wire(const v1::ChatMessage& p, std::string_view chat_id,
                                      bool outgoing, std::int64_t sent_at,
                                      std::string_view fallback_id, std::string_view own_user_id,
                                      std::string fallback_text,
                                      std::vector<store::StoredButton> buttons) {
  store::StoredMessage m;
  m.id = message_id(p.message_id(), fallback_id);
  m.peer = std::string(chat_id);
  m.outgoing = outgoing;
  m.sent_at = sent_at;
  m.status = outgoing ? store::MessageStatus::sent : store::MessageStatus::delivered;
  switch (p.body_case()) {
    case v1::ChatMessage::kText: {
      const auto& t = p.text();
      m.text = t.text();
      m.meeting = meetings::of_text(t);
      m.location = locations::of_text(t);
      if (t.has_contact())
        m.contact = contacts::normalized(
            {t.contact().user_id(), t.contact().display_name(), t.contact().phone()});
      m.poll = polls::of_text(t);
      m.checklist = checklists::of_text(t);
      if (t.has_speak()) m.speak = proto::clean_speak_lang(t.speak().lang());
      break;
    }
    case v1::ChatMessage::kAttachment:
      m.text = p.attachment().caption();
      m.attachment = stored_attachment(p.attachment(), false, nullptr);
      break;
    case v1::ChatMessage::kVoice:
      if (p.voice().has_audio()) {
        m.text = p.voice().audio().caption();
        m.attachment = stored_attachment(p.voice().audio(), true, &p.voice());
      } else {
        m.text = std::move(fallback_text);
      }
      break;
    default:
      m.text = std::move(fallback_text);
      break;
  }
  m.reply_to = uuid_text(p.reply_to());
  // A quote is kept only with a valid reply target, so a stored quote always has a message it
  // belongs to.
  if (m.reply_to && p.has_quote()) {
    store::StoredQuote q;
    q.text = std::string(util::cut_chars(p.quote().text(), 100));
    const auto& author = p.quote().author_user_id();
    q.outgoing = author == own_user_id;
    // The own account is recorded by the outgoing flag alone, with no author. A quote that names
    // nobody is stored as not outgoing, also without an author; any other id is kept as the
    // author.
    if (!author.empty() && author != own_user_id) q.author = author;
    m.quote = std::move(q);
  }
  m.buttons = std::move(buttons);
  m.thread_root = uuid_text(p.thread_root());
  m.topic_id = proto::topic_id_text(p.topic_id());
  auto display = util::cut_chars(p.author_display(), 64);
  // The blank test sees the name after the cut, so one with 64 leading spaces counts as blank and
  // stays unset.
  if (!util::is_blank(display)) m.author_display = std::string(display);
  return m;
}

namespace {

// Finds the target by id, then requires it to be in the chat where the actor may act. Only store
// and membership failures are errors; a malformed id, an unknown message or a wrong chat all give
// an empty result.
std::expected<std::optional<store::StoredMessage>, store::StoreError> lookup(
    store::Store& db, std::string_view target, const v1::ConversationRef* conversation,
    std::string_view actor, bool from_peer, inbound::Neighbours& groups) {
  auto id = uuid_text(target);
  if (!id) return std::nullopt;
  auto found = store::messages(db).find(*id);
  ORLIND_TRY(found);
  if (!*found) return std::nullopt;
  std::string expected_chat;
  auto chat = proto::chat_for_conversation(conversation);
  if (from_peer) {
    if (chat && proto::is_group_chat_id(*chat)) {
      // A group reference from a peer counts only if that group lists the peer; otherwise anyone
      // who knew a message id could act in a group they are not in.
      auto member = groups.is_member(db, *chat, actor);
      ORLIND_TRY(member);
      if (!*member) return std::nullopt;
      expected_chat = *chat;
    } else {
      // Outside groups the expected chat is the peer's own id, whatever the reference says: if A
      // names the chat with B, the message must still be in the chat with A.
      expected_chat = std::string(actor);
    }
  } else {
    // For an action of the own account the actor does not tell which chat is meant, so the
    // reference is required.
    if (!chat) return std::nullopt;
    expected_chat = *chat;
  }
  // System lines and call entries are never targets, even in the right chat.
  if ((*found)->peer != expected_chat || (*found)->system || (*found)->call) return std::nullopt;
  return found;
}

}  // namespace

// Leaves authorship open, so messages of either side qualify. Where only the author may act, the
// stricter lookup below is needed.
std::expected<std::optional<store::StoredMessage>, store::StoreError> in_chat(
    store::Store& db, std::string_view target, const v1::ConversationRef* conversation,
    std::string_view actor, bool from_peer, inbound::Neighbours& groups) {
  return lookup(db, target, conversation, actor, from_peer, groups);
}

std::expected<std::optional<store::StoredMessage>, store::StoreError> authored(
    store::Store& db, std::string_view target, const v1::ConversationRef* conversation,
    std::string_view actor, bool from_peer, inbound::Neighbours& groups) {
  auto found = in_chat(db, target, conversation, actor, from_peer, groups);
  if (!found || !*found) return found;
  // Equal values mean the wrong side wrote it: a peer aiming at a message sent from here (true,
  // true), or the own account aiming at a received one (false, false).
  if (from_peer == (*found)->outgoing) return std::nullopt;
  // In a group, "not outgoing" could be any member, so the stored sender must match the actor, and
  // a row without a sender is refused. In a direct chat the lookup has already tied the chat to
  // the actor.
  if (from_peer && proto::is_group_chat_id((*found)->peer) &&
      (!(*found)->sender || *(*found)->sender != actor))
    return std::nullopt;
  return found;
}

ChatMessage with_sender(ChatMessage message, const SenderDevice& device) {
  message.sender_device = device;
  return message;
}

}  // namespace orlind::messenger
