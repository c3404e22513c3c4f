#include "proto/report.h"

#include "proto/attachment_rules.h"
#include "proto/conversation.h"
#include "proto/text.h"

namespace orlind::proto {
namespace {

const char* media_kind(const v1::Attachment& a) {
  switch (attachment_kind(a.kind(), a.mime_type())) {
    case AttachmentKind::Image: return "image";
    case AttachmentKind::Video: return "video";
    case AttachmentKind::Voice: return "voice";
    default: return "file";
  }
}

}  // namespace

const v1::AttachmentVariant* reported_variant(const v1::Attachment& a) {
  const v1::AttachmentVariant* best = nullptr;
  for (const auto& v : a.variants()) {
    if (v.blob_id().empty() || v.key().size() != 32) continue;
    if (best == nullptr || v.size() >= best->size()) best = &v;
  }
  return best;
}

std::expected<v1::Report, ProtoError> build_report(const ReportInput& in) {
  if (in.bot_account) return std::unexpected(refused(std::string(kBotAccountsCannot)));
  const std::string_view comment = text::trim(in.comment);
  if (text::count_chars(comment) > kMaxReportCommentChars) {
    return std::unexpected(refused(std::string(kCommentTooLong)));
  }
  v1::Report r;
  r.set_user_id(in.user_id.empty() ? in.peer_user_id : in.user_id);
  if (auto group = parse_group_chat_id(in.chat_id)) r.set_group_id(std::move(*group));
  if (r.user_id().empty() && r.group_id().empty() && in.messages.empty()) {
    return std::unexpected(refused(std::string(kNothingToReport)));
  }
  if (in.kind == v1::Report::KindMessage && in.messages.empty()) {
    return std::unexpected(refused(std::string(kNothingToReport)));
  }
  r.set_kind(in.kind);
  r.set_reason(in.reason);
  r.set_comment(std::string(comment));
  int media_taken = 0;
  for (const auto& m : in.messages) {
    auto* out = r.add_messages();
    out->set_message_id(m.message_id);
    out->set_sender(m.sender);
    out->set_at_ms(m.at_ms);
    out->set_text(std::string(text::cut_chars(m.text, kMaxReportedTextChars)));
    out->set_outgoing(m.outgoing);
    if (m.attachment == nullptr) continue;
    const auto* v = reported_variant(*m.attachment);
    if (v == nullptr || media_taken == kReportMediaBudget) {
      r.set_media_omitted(true);
      continue;
    }
    ++media_taken;
    auto* media = out->add_media();
    media->set_blob_id(v->blob_id());
    media->set_key(v->key());
    media->set_digest(v->digest());
    media->set_mime_type(v->mime_type().empty() ? m.attachment->mime_type() : v->mime_type());
    media->set_size(static_cast<std::int64_t>(v->size()));
    media->set_kind(media_kind(*m.attachment));
    media->set_file_name(m.attachment->file_name());
  }
  r.set_group_name(in.group_name);
  r.set_client(std::string(kReportClient));
  return r;
}

}  // namespace orlind::proto
