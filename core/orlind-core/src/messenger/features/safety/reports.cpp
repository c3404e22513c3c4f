/*
 * Turns a report request into the message sent to the service. send_report settles whom or what
 * the report names, gathers messages and the group name under the store lock, releases it, then
 * builds and posts the report. picked and media_of are also usable on their own, and both follow
 * the same rules as the report itself. A requested block comes last, after the service has
 * accepted the report.
 */
#include "messenger/features/safety/reports.h"

#include <algorithm>

#include "messenger/base/outgoing_content.h"
#include "messenger/features/safety/blocking.h"
#include "messenger/records/groups/legacy_record.h"
#include "proto/attachment_rules.h"
#include "proto/report.h"
#include "proto/text.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::safety {
namespace {

constexpr std::string_view kReportPath = "/reports";

bool group_chat_id(std::string_view id) {
  return id.size() >= 2 && id.starts_with("g:");
}

bool reportable(const store::StoredMessage& m) {
  return !m.deleted && m.view_once == 0 && !m.system && !m.call && !m.notice;
}

// The attachment as the report's variant choice reads it.
v1::Attachment wire_attachment(const store::StoredAttachment& a) {
  v1::Attachment out;
  out.set_kind(proto::wire_kind(a.kind));
  out.set_mime_type(a.mime_type);
  out.set_file_name(a.file_name.value_or(""));
  for (const auto& v : a.variants) *out.add_variants() = outbound::variant_to_wire(v);
  return out;
}

}  // namespace

// An incoming message without a recorded sender falls back to its peer, which in a one-to-one chat
// is the other person.
std::string sender_of(const store::StoredMessage& m, std::string_view own_user_id) {
  if (m.outgoing) return std::string(own_user_id);
  return m.sender.value_or(m.peer);
}

std::expected<std::vector<store::StoredMessage>, MessengerError> picked(
    store::Store& db, const ReportRequest& request) {
  std::vector<store::StoredMessage> out;
  if (request.message_ids.empty()) {
    if (request.kind == ReportKind::contact) return out;
    auto recent = store::messages(db).page(request.chat_id, store::SubFilter::any(), std::nullopt,
                                           kRecentReported);
    ORLIND_TRY_MAP(MessengerError::from, recent);
    out = std::move(*recent);
  } else {
    // Counts the ids as given, before repeats are dropped: 50 pass, while 51 are refused even if
    // two are the same.
    if (request.message_ids.size() > kMaxPicked)
      return std::unexpected(MessengerError::invalid(std::string(kTooManyPicked)));
    for (const auto& id : request.message_ids) {
      auto m = store::messages(db).find(id);
      ORLIND_TRY_MAP(MessengerError::from, m);
      // One id that is unknown or belongs to another chat refuses the whole report, so a report
      // cannot mix chats.
      if (!*m || (*m)->peer != request.chat_id) return std::unexpected(MessengerError::not_found());
      out.push_back(std::move(**m));
    }
  }
  // Runs after the fetch and does not top up: if 3 of the 20 newest are deleted, 17 remain. A
  // picked message that may not be reported is dropped without an error.
  std::erase_if(out, [](const store::StoredMessage& m) { return !reportable(m); });
  // The tie-break by id also puts copies of one message side by side, which std::unique needs.
  // Picks b, a, b with equal times sort to a, b, b and end as a, b.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.sent_at != b.sent_at ? a.sent_at < b.sent_at : a.id < b.id;
  });
  // The same id picked twice is reported once.
  out.erase(std::unique(out.begin(), out.end(),
                        [](const auto& a, const auto& b) { return a.id == b.id; }),
            out.end());
  return out;
}

// Builds a report of this one message, never sent, and reads its media item back, so a preview
// follows the builder's own choice.
std::optional<v1::ReportedMedia> media_of(const store::StoredMessage& m) {
  if (!m.attachment) return std::nullopt;
  const v1::Attachment wire = wire_attachment(*m.attachment);
  const auto* v = proto::reported_variant(wire);
  if (v == nullptr) return std::nullopt;
  // The report builder takes the same variant; the item is read back from it.
  proto::ReportInput in;
  in.kind = v1::Report::KindMessage;
  in.user_id = "-";
  in.messages.push_back(proto::ReportedMessageInput{.message_id = m.id, .attachment = &wire});
  auto built = proto::build_report(in);
  // The counts are checked before index 0 is read; a builder that left the media out means there
  // is nothing to show.
  if (!built || built->messages_size() != 1 || built->messages(0).media_size() != 1)
    return std::nullopt;
  return built->messages(0).media(0);
}

std::expected<std::string, MessengerError> send_report(const SafetyPort& port,
                                                       const ReportRequest& request) {
  if (port.is_closed()) return std::unexpected(MessengerError::closed());
  Shared& shared = port.shared;
  const std::string& own = shared.config().user_id;
  std::string user;
  // A named target wins. Otherwise a one-to-one chat id is itself the user's id, and a group chat
  // leaves the user empty, which is accepted as long as the group id reads.
  if (request.target && !request.target->empty())
    user = *request.target;
  else if (!request.chat_id.empty() && !group_chat_id(request.chat_id))
    user = request.chat_id;
  const auto group = groups::group_id(request.chat_id);
  if (user.empty() && !group)
    return std::unexpected(MessengerError::invalid(std::string(proto::kNothingToReport)));
  if (proto::text::count_chars(request.comment) > proto::kMaxReportCommentChars)
    return std::unexpected(MessengerError::invalid(std::string(proto::kCommentTooLong)));

  std::vector<store::StoredMessage> messages;
  std::vector<v1::Attachment> attachments;
  std::string group_name;
  {
    auto db = shared.db();
    auto got = picked(*db, request);
    ORLIND_TRY(std::move(got));
    messages = std::move(*got);
    if (group) {
      auto g = groups::Group::load(*db, request.chat_id);
      ORLIND_TRY_MAP(MessengerError::from, g);
      if (*g) group_name = (*g)->state.name();
    }
  }
  // The report input keeps pointers into this vector. Reserving one place per message, the most
  // that can be added, keeps emplace_back from moving the earlier attachments and leaving those
  // pointers dangling.
  attachments.reserve(messages.size());
  proto::ReportInput in;
  in.bot_account = shared.bot();
  // Kind and reason are mapped by position, one higher on the wire: 0 becomes 1 and 2 becomes 3.
  // Reordering either side, or adding a value to one alone, would change what a report says.
  in.kind = static_cast<v1::Report::Kind>(static_cast<int>(request.kind) + 1);
  in.reason = static_cast<v1::Report::Reason>(static_cast<int>(request.reason) + 1);
  in.user_id = user;
  in.chat_id = request.chat_id;
  in.comment = request.comment;
  in.group_name = group_name;
  for (const auto& m : messages) {
    const v1::Attachment* a = nullptr;
    if (m.attachment) a = &attachments.emplace_back(wire_attachment(*m.attachment));
    in.messages.push_back(proto::ReportedMessageInput{.message_id = m.id,
                                                      .sender = sender_of(m, own),
                                                      .at_ms = m.sent_at,
                                                      .text = m.text,
                                                      .outgoing = m.outgoing,
                                                      .attachment = a});
  }
  auto report = proto::build_report(in);
  if (!report) return std::unexpected(MessengerError::invalid(report.error().message));
  auto accepted = safety_call<v1::ReportAccepted>(port, kReportPath, *report);
  ORLIND_TRY(std::move(accepted));
  // The own account is never blocked, even when the report names it. An error from the block
  // becomes the result of the whole call, in place of the report id.
  if (request.block && !user.empty() && user != own) {
    ORLIND_TRY(set_blocked(port, user, true));
  }
  return std::move(*accepted->mutable_report_id());
}

}  // namespace orlind::messenger::safety
