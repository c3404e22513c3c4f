#include "messenger/features/forward/forward.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "messenger/base/call_failure.h"
#include "messenger/base/folders.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/base/shared.h"
#include "messenger/records/forward/reuse.h"
#include "messenger/records/profile_stub.h"
#include "profile.pb.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace orlind::messenger::forward {

namespace fs = std::filesystem;

namespace {

using Failure = CallFailure;

MessengerError not_found() {
  return {MessengerErrorKind::not_found, "no such message"};
}

// The source's local files linked into the new folder: a variant's file must come along,
// the shown copy only when it can.
std::expected<void, MessengerError> link_files(store::StoredAttachment& a, const fs::path& folder) {
  bool any = a.local_path.has_value();
  for (const auto& v : a.variants) any = any || v.source_path.has_value();
  if (!any) return {};
  std::error_code ec;
  if (!make_private_folder(folder))
    return std::unexpected(MessengerError::invalid("media folder cannot be created"));
  LinkCache cache;
  for (auto& v : a.variants) {
    if (!v.source_path) continue;
    auto linked = materialize(cache, folder, *v.source_path);
    ORLIND_TRY(linked);
    v.source_path = util::to_valid_utf8(*linked);
  }
  if (a.local_path) {
    if (auto linked = materialize(cache, folder, *a.local_path)) {
      a.local_path = util::to_valid_utf8(*linked);
    } else {
      a.local_path.reset();
      a.local_quality.reset();
    }
  }
  return {};
}

std::expected<MessageView, MessengerError> forward_one(
    Shared& shared, const media::MediaState& media, const outbound::SendServices& services,
    std::string_view source_id, const std::string& chat, const std::optional<std::string>& text,
    const std::string& id, const fs::path& folder) {
  auto db = shared.db();
  std::optional<MessageView> view;
  auto done = db->atomically([&](store::Store& st) -> std::expected<void, Failure> {
    ORLIND_TRY(outbound::may_send_to(st, shared, services, chat));
    auto loaded = store::messages(st).find(source_id);
    ORLIND_TRY(loaded);
    if (!*loaded) return std::unexpected(not_found());
    store::StoredMessage source = std::move(**loaded);
    auto reuse = reuse_of(st, source, shared.now_ms());
    ORLIND_TRY(reuse);
    ORLIND_TRY(link_files(reuse->attachment, folder));
    auto timer = outbound::send_timer(st, services, chat);
    ORLIND_TRY(timer);

    store::StoredMessage m = outbound::outgoing_message(shared, id, chat, *timer);
    m.text = text ? std::string(util::trim_white_space(*text)) : source.text;
    m.attachment = std::move(reuse->attachment);
    const bool ready =
        std::any_of(m.attachment->variants.begin(), m.attachment->variants.end(),
                    [](const store::StoredVariant& v) { return !v.blob_id.empty(); });
    m.attachment->posted = ready;
    ORLIND_TRY(store::messages(st).insert(m));
    if (ready) {
      auto stub = sender_stub(st, shared, media);
      ORLIND_TRY(stub);
      ORLIND_TRY(store::outbox(st).insert(
          m.id, outbound::message_outbox_item(m, shared.config().user_id, *stub), false));
    }
    if (reuse->follows) {
      source.attachment->followers.push_back(m.id);
      ORLIND_TRY(store::messages(st).rewrite(source));
    }
    view = MessageView{m.id, m.peer};
    return {};
  });
  if (!done) return std::unexpected(done.error().error);
  return *view;
}

}  // namespace

std::expected<std::vector<MessageView>, MessengerError> forward_attachment_with(
    const outbound::SendPort& port, std::string_view message_id,
    const std::vector<std::string>& chat_ids, const std::optional<std::string>& text,
    const outbound::SendServices& services) {
  if (port.closed && port.closed()) return std::unexpected(MessengerError::closed());
  Shared& shared = port.shared;
  {
    // A refusal comes before anything is written.
    auto db = shared.db();
    auto loaded = store::messages(*db).find(message_id);
    ORLIND_TRY_MAP(MessengerError::from, loaded);
    if (!*loaded) return std::unexpected(not_found());
    ORLIND_TRY(reuse_of(*db, **loaded, shared.now_ms()));
  }
  std::vector<std::string> targets;
  for (const auto& raw : chat_ids) {
    std::string chat(util::trim_white_space(raw));
    if (chat.empty() || std::find(targets.begin(), targets.end(), chat) != targets.end()) continue;
    targets.push_back(std::move(chat));
  }
  std::vector<MessageView> out;
  for (const auto& chat : targets) {
    const std::string id = util::Uuid::now_v7().to_string();
    const fs::path folder = shared.media_root() / id;
    auto one = forward_one(shared, port.media, services, message_id, chat, text, id, folder);
    if (!one) {
      std::error_code ec;
      fs::remove_all(folder, ec);
      if (chat_ids.size() == 1 || one.error().kind != MessengerErrorKind::invalid) {
        if (!out.empty() && port.wake) port.wake();
        return std::unexpected(one.error());
      }
      continue;
    }
    shared.emit(events::MessageAdded{*one});
    out.push_back(std::move(*one));
  }
  if (port.wake) port.wake();
  return out;
}

}  // namespace orlind::messenger::forward
