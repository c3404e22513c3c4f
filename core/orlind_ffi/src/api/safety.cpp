// The block list, reports and the account's deletion through the call interface. The work is
// the messenger's (messenger/safety/); these bodies carry the records in and out.
#include "messenger/facade/safety.h"

#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "util/expected.h"

namespace orlind::ffi::fn {
namespace {

// Takes the list by value so that the strings can be moved rather than copied. The order of the
// contacts is kept, and an empty list gives an empty list.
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

// The shared ending of the three calls that answer with a block list: reading, refreshing and
// setting a block. An error is converted, and a list is rebuilt as interface records.
std::expected<std::vector<BlockedContact>, MessengerError> blocked_answer(
    std::expected<std::vector<messenger::safety::BlockedContact>, messenger::MessengerError> r) {
  ORLIND_TRY_MAP(convert::error, std::move(r));
  return blocked_out(std::move(*r));
}

// The attachment's kind as the report carries it; none when the report could carry no copy.
std::optional<AttachmentKind> reported_kind(const std::optional<std::string>& kind) {
  // The match is exact and case-sensitive, and a present string that matches none of the three
  // names counts as a file. So "voice" gives voice, while "Image" or an empty string gives file.
  if (!kind) return std::nullopt;
  if (*kind == "image") return AttachmentKind::image;
  if (*kind == "video") return AttachmentKind::video;
  if (*kind == "voice") return AttachmentKind::voice;
  return AttachmentKind::file;
}

// Preview and sending both build their request here, so the same argument selects the same content
// in both. The kind and the reason are cast by number: the enumerations on the two sides must keep
// equal values, or a report would silently carry a different reason.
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
  return blocked_answer(messenger::facade::blocked_contacts(call.self->handle()));
}

std::expected<std::vector<BlockedContact>, MessengerError> body(
    safety_refresh_blocked_contacts& call) {
  return blocked_answer(messenger::facade::refresh_blocked(call.self->handle()));
}

std::expected<std::vector<BlockedContact>, MessengerError> body(safety_set_blocked& call) {
  return blocked_answer(messenger::facade::set_blocked(call.self->handle(), call.a1, call.a2));
}

std::expected<bool, NoError> body(safety_is_blocked& call) {
  // The facade gives a plain bool, so this call has no error to pass on.
  return messenger::facade::is_blocked(call.self->handle(), call.a1);
}

std::expected<std::vector<ReportPreviewItem>, MessengerError> body(safety_report_preview& call) {
  auto picked = messenger::facade::report_preview(call.self->handle(), report_in(call.a1));
  ORLIND_TRY_MAP(convert::error, std::move(picked));
  std::vector<ReportPreviewItem> out;
  out.reserve(picked->size());
  // The strings are moved out of the picked items, which are not read again afterwards.
  for (auto& p : *picked)
    out.push_back(ReportPreviewItem{.message_id = std::move(p.message_id),
                                    .sender_id = std::move(p.sender_id),
                                    .sender_name = std::move(p.sender_name),
                                    .outgoing = p.outgoing,
                                    .sent_at_ms = p.sent_at_ms,
                                    .text = std::move(p.text),
                                    .attachment_kind = reported_kind(p.media_kind)});
  return out;
}

std::expected<std::string, MessengerError> body(safety_send_report& call) {
  auto id = messenger::facade::send_report(call.self->handle(), report_in(call.a1));
  ORLIND_TRY_MAP(convert::error, std::move(id));
  return std::move(*id);
}

std::expected<Unit, MessengerError> body(safety_delete_account& call) {
  objects::Messenger& m = *call.self;
  // Deletion works on the engine object itself, not on the handle, so the pointer is tested before
  // it is dereferenced. Without an engine the answer is the closed error.
  if (!m.core) return std::unexpected(api::closed_error());
  return api::unit_answer(messenger::facade::delete_account(*m.core));
}

}  // namespace orlind::ffi::fn
