#include "proto/chat_rules.h"

#include <algorithm>

#include "chat.pb.h"
#include "proto/attachment_rules.h"
#include "proto/conversation.h"
#include "proto/text.h"

namespace orlind::proto {

std::uint32_t clamp_message_expiry_s(std::uint32_t s) {
  if (s == 0) return 0;
  if (s < kMinExpiresS) return kMinExpiresS;
  return std::min(s, kMaxExpiresS);
}

std::uint32_t view_window_s(std::uint32_t wire) {
  switch (wire) {
    case 5: case 10: case 15: case 30: return wire;
    default: return kDefaultViewWindowS;
  }
}

std::string clean_speak_lang(std::string_view lang) {
  std::string out;
  for (char c : lang) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (keep) out.push_back(c);
    if (out.size() == kMaxSpeakLangChars) break;
  }
  return out;
}

std::optional<std::string> topic_id_text(std::string_view topic_id) {
  if (topic_id.size() != 16) return std::nullopt;
  return group_chat_id(topic_id).substr(2);
}

std::optional<std::string> pick_message_id(const v1::ChatMessage& m,
                                           std::string_view envelope_id) {
  if (m.message_id().size() == 16) return m.message_id();
  if (envelope_id.size() == 16) return std::string(envelope_id);
  return std::nullopt;
}

void normalize_received_chat_message(v1::ChatMessage& m) {
  m.set_expires_in_s(clamp_message_expiry_s(m.expires_in_s()));
  if (m.view_once()) m.set_view_window_s(view_window_s(m.view_window_s()));
  if (m.reply_to().size() != 16) m.clear_reply_to();
  if (m.thread_root().size() != 16) m.clear_thread_root();
  if (m.topic_id().size() != 16) m.clear_topic_id();
  if (m.has_quote()) {
    if (m.reply_to().empty()) {
      m.clear_quote();
    } else {
      auto* q = m.mutable_quote()->mutable_text();
      q->resize(text::cut_chars(*q, kMaxQuoteChars).size());
    }
  }
  if (text::is_blank(m.author_display())) {
    m.clear_author_display();
  } else {
    auto* a = m.mutable_author_display();
    a->resize(text::cut_chars(*a, kMaxAuthorDisplayChars).size());
  }
  switch (m.body_case()) {
    case v1::ChatMessage::kText:
      if (m.text().has_speak()) {
        auto* s = m.mutable_text()->mutable_speak();
        s->set_lang(clean_speak_lang(s->lang()));
      }
      m.mutable_text()->clear_styles();
      break;
    case v1::ChatMessage::kAttachment:
      normalize_received_attachment(*m.mutable_attachment());
      break;
    case v1::ChatMessage::kVoice:
      normalize_received_voice(*m.mutable_voice());
      break;
    default:
      break;
  }
}

}  // namespace orlind::proto
