// The block list, reports and the account's deletion through the call interface. The work is
// the messenger's (messenger/safety/); these bodies carry the records in and out.
#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "messenger/facade/safety.h"
#include "messenger/groups/group_texts.h"
#include "messenger/safety/blocking.h"
#include "messenger/safety/reports.h"
#include "messenger/shared.h"
#include "proto/text.h"

namespace orlind::ffi::fn {
namespace {

constexpr std::size_t kPreviewTextChars = 4096;

messenger::safety::SafetyPort safety_port(objects::Messenger& m) {
  messenger::Messenger* core = m.core.get();
  return {*m.shared, [core] { return core != nullptr && core->closed(); },
          [core] {
            if (core != nullptr) core->wake();
          },
          [core] {
            if (core != nullptr) (void)core->post(messenger::commands::Stop{});
          }};
}

std::vector<BlockedContact> blocked_out(std::vector<messenger::safety::BlockedContact> in) {
  std::vector<BlockedContact> out;
  out.reserve(in.size());
  for (auto& c : in)
    out.push_back(BlockedContact{.user_id = std::move(c.user_id),
                                 .blocked_at_ms = c.blocked_at_ms,
                                 .name = std::move(c.name),
                                 .phone = std::move(c.phone)});
  return out;
}

std::expected<std::vector<BlockedContact>, MessengerError> blocked_answer(
    std::expected<std::vector<messenger::safety::BlockedContact>, messenger::MessengerError> r) {
  if (!r) return std::unexpected(convert::error(std::move(r.error())));
  return blocked_out(std::move(*r));
}

// The attachment's kind as the report carries it; none when the report could carry no copy.
std::optional<AttachmentKind> reported_kind(const orlind::store::StoredMessage& m) {
  const auto media = messenger::safety::media_of(m);
  if (!media) return std::nullopt;
  const std::string& kind = media->kind();
  if (kind == "image") return AttachmentKind::image;
  if (kind == "video") return AttachmentKind::video;
  if (kind == "voice") return AttachmentKind::voice;
  return AttachmentKind::file;
}

messenger::safety::ReportRequest report_in(const ReportRequest& r) {
  return {.chat_id = r.chat_id,
          .target = r.target,
          .kind = static_cast<messenger::safety::ReportKind>(r.kind),
          .reason = static_cast<messenger::safety::ReportReason>(r.reason),
          .comment = r.comment,
          .message_ids = r.message_ids,
          .block = r.also_block};
}

}  // namespace

std::expected<std::vector<BlockedContact>, MessengerError> body(safety_blocked_contacts& call) {
  return blocked_answer(messenger::safety::stored_contacts(*call.self->shared));
}

std::expected<std::vector<BlockedContact>, MessengerError> body(
    safety_refresh_blocked_contacts& call) {
  return blocked_answer(messenger::safety::refresh(safety_port(*call.self)));
}

std::expected<std::vector<BlockedContact>, MessengerError> body(safety_set_blocked& call) {
  return blocked_answer(messenger::safety::set_blocked(safety_port(*call.self), call.a1, call.a2));
}

std::expected<bool, NoError> body(safety_is_blocked& call) {
  auto db = call.self->shared->db();
  auto blocked = messenger::safety::is_blocked(*db, call.a1);
  return blocked && *blocked;
}

std::expected<std::vector<ReportPreviewItem>, MessengerError> body(safety_report_preview& call) {
  messenger::Shared& shared = *call.self->shared;
  const std::string& own = shared.config().user_id;
  const auto request = report_in(call.a1);
  auto db = shared.db();
  auto picked = messenger::safety::picked(*db, request);
  if (!picked) return std::unexpected(convert::error(std::move(picked.error())));
  std::vector<ReportPreviewItem> out;
  out.reserve(picked->size());
  for (auto& m : *picked) {
    std::optional<std::string> name;
    std::string sender = messenger::safety::sender_of(m, own);
    if (!m.outgoing) {
      auto n = messenger::groups::name_of(*db, own, sender);
      if (!n) return std::unexpected(convert::error(messenger::MessengerError::from(n.error())));
      name = std::move(*n);
    }
    const std::optional<AttachmentKind> kind = reported_kind(m);
    out.push_back(
        ReportPreviewItem{.message_id = std::move(m.id),
                          .sender_id = std::move(sender),
                          .sender_name = std::move(name),
                          .outgoing = m.outgoing,
                          .sent_at_ms = m.sent_at,
                          .text = std::string(proto::text::cut_chars(m.text, kPreviewTextChars)),
                          .attachment_kind = kind});
  }
  return out;
}

std::expected<std::string, MessengerError> body(safety_send_report& call) {
  auto id = messenger::safety::send_report(safety_port(*call.self), report_in(call.a1));
  if (!id) return std::unexpected(convert::error(std::move(id.error())));
  return std::move(*id);
}

std::expected<Unit, MessengerError> body(safety_delete_account& call) {
  objects::Messenger& m = *call.self;
  if (!m.core) return std::unexpected(api::closed_error());
  return api::unit_answer(messenger::facade::delete_account(*m.core));
}

}  // namespace orlind::ffi::fn
