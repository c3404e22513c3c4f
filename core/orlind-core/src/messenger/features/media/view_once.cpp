/*
 * Opens a received view-once message in two phases. The slow phase downloads the encrypted media,
 * checks its digest and decrypts it to a temporary file, while the database still shows the
 * message unopened. The short phase is one transaction that reads the row again, moves the file to
 * its final name, marks the row opened with its closing time and queues the viewed receipts. A
 * second opening that committed meanwhile is found by that second read, and the loser's temporary
 * file is removed. Events and wake-ups follow the commit.
 */
#include "messenger/features/media/view_once.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "account/attachments.h"
#include "account/attachments_client.h"
#include "crypto/random.h"
#include "messenger/base/event.h"
#include "messenger/base/expiry_state.h"
#include "messenger/base/shared.h"
#include "messenger/records/media/files.h"
#include "messenger/records/media/queue.h"
#include "messenger/records/outbox/receipts.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/expected.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace orlind::messenger::media {
namespace {

namespace fs = std::filesystem;
namespace att = account::attachments;

// Largest range asked for in one request: a blob of 2621440 bytes is fetched as 1048576, 1048576
// and 524288.
constexpr std::uint64_t kPiece = 1048576;

MessengerError invalid(std::string text) {
  return MessengerError::invalid(std::move(text));
}

// Seconds the opened item stays viewable. Video and voice last their own length rounded up to
// whole seconds, at least 2, plus 3 spare: 4200 ms gives 5 + 3 = 8.
std::uint32_t window_of(const store::StoredMessage& m) {
  const auto& a = m.attachment;
  if (a && (a->kind == store::AttachmentKind::Video || a->kind == store::AttachmentKind::Voice)) {
    const std::uint32_t seconds = std::max<std::uint32_t>((a->duration_ms + 999) / 1000, 2);
    return seconds + 3;
  }
  // Other items, text included, keep the sender's choice of 5, 15 or 30; a different value, such
  // as 0 or 7, becomes 10.
  const auto w = m.view_window_s;
  return w == 5 || w == 15 || w == 30 ? w : 10;
}

}  // namespace

std::expected<OpenedViewOnce, MessengerError> open_view_once(Shared& shared,
                                                             expiry::ExpiryState& expiry,
                                                             std::string_view message_id,
                                                             const std::function<void()>& wake) {
  if (shared.stop.load()) return std::unexpected(MessengerError::closed());
  auto loaded = load_message(shared, message_id);
  ORLIND_TRY_MAP(MessengerError::from, loaded);
  auto& message = *loaded;
  if (!message) return std::unexpected(MessengerError::not_found());
  // view_once is 1 while unopened and 2 once opened, so a repeated call ends here before any
  // download.
  if (message->outgoing || message->view_once != 1 || message->deleted) {
    return std::unexpected(invalid("not an unopened view-once message"));
  }
  const fs::path folder = shared.media_root() / std::string(message_id);

  OpenedViewOnce out;
  // `copy` is the final path and `fresh` the temporary decrypted file. Both stay empty for an item
  // without an attachment; a set `fresh` at the end means a file still to be removed.
  std::optional<fs::path> copy, fresh;
  std::optional<store::MediaQuality> quality;
  std::error_code ec;
  if (message->attachment) {
    const auto& a = *message->attachment;
    const store::StoredVariant* chosen = nullptr;
    // Picks the highest quality among variants that have a blob; of two equal ones the later wins.
    for (const auto& v : a.variants)
      if (!v.blob_id.empty() && (chosen == nullptr || v.quality >= chosen->quality)) chosen = &v;
    if (chosen == nullptr) return std::unexpected(MessengerError::not_found());
    store::StoredAttachment only = a;
    only.variants = {*chosen};
    copy = local_file(folder, only, chosen->quality);
    quality = chosen->quality;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(invalid("media folder cannot be created"));
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);

    const fs::path blob = folder / "view-once.blob";
    {
      att::AttachmentsClient client(shared.server_url(), shared.dial_state());
      std::ofstream file(blob, std::ios::binary | std::ios::trunc);
      // `at` advances by the bytes received, not by the bytes asked for, so a short answer is
      // continued from where it stopped.
      for (std::uint64_t at = 0; at < chosen->encrypted_size;) {
        const std::uint64_t len = std::min(kPiece, chosen->encrypted_size - at);
        auto piece = client.download_with(chosen->download_token, chosen->blob_id, at, len, {});
        // An empty answer has to count as a failure, since `at` would not move and the loop would
        // never end.
        if (!piece || piece->empty()) {
          file.close();
          fs::remove(blob, ec);
          if (piece) return std::unexpected(MessengerError::network("empty range"));
          return std::unexpected(
              MessengerError::from(piece.error(), "the server refused the download"));
        }
        file.write(reinterpret_cast<const char*>(piece->data()),
                   static_cast<std::streamsize>(piece->size()));
        at += piece->size();
      }
      // A failed write leaves the stream in a failed state, so this one check covers every piece.
      // The block then closes the file before the digest is read from it.
      if (!file.flush()) {
        fs::remove(blob, ec);
        return std::unexpected(invalid("media file cannot be written"));
      }
    }
    // The copy is opened under a name of its own and takes its place only when the item
    // is still unopened at the commit.
    fresh = *copy;
    *fresh += ".new-" + util::to_hex(crypto::random_bytes(6));
    // The sizes are compared first because std::equal reads as many bytes from the expected digest
    // as the computed one has.
    bool opened = false;
    if (auto digest = att::file_digest(blob);
        digest && chosen->digest.size() == digest->size() &&
        std::equal(digest->begin(), digest->end(), chosen->digest.begin())) {
      opened = att::decrypt_file_aad(blob, chosen->key, {}, chosen->size, *fresh).has_value();
    }
    // The encrypted blob is of no further use, whether or not it could be opened.
    fs::remove(blob, ec);
    if (!opened) {
      fs::remove(*fresh, ec);
      return std::unexpected(invalid("the view-once media is damaged"));
    }
    out.path = util::to_valid_utf8(copy->string());
    out.mime_type = chosen->mime_type.empty() ? a.mime_type : chosen->mime_type;
  }

  const std::uint32_t window = window_of(*message);
  // Taken after the download, so a slow network does not eat into the viewing window.
  const std::int64_t now = shared.now_ms();
  bool already = false;
  {
    auto db = shared.db();
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
      auto again = store::messages(st).find(message_id);
      ORLIND_TRY(again);
      // The row may have been opened or removed during the download. Nothing is written then, and
      // the transaction ends normally with `already` set.
      if (!*again || (*again)->view_once != 1) {
        already = true;
        return {};
      }
      store::StoredMessage m = std::move(**again);
      if (copy && fresh) {
        // Both names lie in the same folder, so the rename replaces a file already there in one
        // step.
        if (::rename(fresh->c_str(), copy->c_str()) != 0) {
          return std::unexpected(
              store::StoreError::database("cannot move the view-once copy into place"));
        }
        // The file now has its final name, and clearing this keeps the cleanup below from looking
        // for the temporary one.
        fresh.reset();
        m.attachment->local_path = util::to_valid_utf8(copy->string());
        m.attachment->local_quality = quality;
      }
      // The closing time and the expiry are the same instant: opened at 1000000 with a window of
      // 10, both are 1010000.
      m.view_closes_at_ms = now + static_cast<std::int64_t>(window) * 1000;
      m.view_once = 2;
      m.expire_at = now + static_cast<std::int64_t>(window) * 1000;
      if (auto r = store::messages(st).rewrite(m); !r) return r;
      if (auto r = store::messages(st).set_view_once(m.id, 2, m.expire_at); !r) return r;
      // Receipts carry the id as raw UUID bytes, not as text. An id that does not parse queues
      // none, yet the item is still opened.
      if (auto id = util::Uuid::parse(m.id)) {
        const auto& b = id->bytes();
        const std::vector<std::string> ids{std::string(b.begin(), b.end())};
        // The receipt goes to the stored sender, or to the chat's peer when the row names no
        // sender.
        const std::string to = m.sender.value_or(m.peer);
        if (auto r = outbound::queue_receipt(st, to, m.peer, outbound::kReceiptViewed, ids); !r)
          return r;
        // A second receipt is addressed to the own account. A failure to queue either one fails
        // the transaction, so the row is not left opened without them.
        if (auto r = outbound::queue_receipt(st, shared.config().user_id, m.peer,
                                             outbound::kReceiptViewed, ids);
            !r) {
          return r;
        }
      }
      out.text = m.text;
      out.view_window_s = window;
      out.view_closes_at_ms = *m.view_closes_at_ms;
      message = std::move(m);
      return {};
    });
    // Still set when another opening won or the transaction failed before the rename. It holds
    // decrypted content, so it is removed before any of the returns below.
    if (fresh) fs::remove(*fresh, ec);
    ORLIND_TRY_MAP(MessengerError::from, done);
  }
  if (already) return std::unexpected(invalid("already opened"));
  shared.emit(events::MessageUpdated{MessageView{message->id, message->peer}});
  // The viewing window is a timer of its own: the sweeper ends it.
  expiry.notify();
  if (wake) wake();
  return out;
}

}  // namespace orlind::messenger::media
