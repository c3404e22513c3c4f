// One step of an upload: create the upload, ask the service's offset after a failure, send
// one chunk of the sealed stream cut from the plain file on the fly, or finalize against
// the digest and record the blob in the message, queueing the message (or an update of it)
// for the peers.
#include <filesystem>
#include <system_error>

#include "account/attachments.h"
#include "messenger/base/media_state.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/base/shared.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/features/transfers/worker.h"
#include "messenger/records/forward/followers.h"
#include "messenger/records/media/updates.h"
#include "messenger/records/profile_stub.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::transfers {
namespace {

namespace fs = std::filesystem;
namespace att = account::attachments;

// The pointer leads into the attachment's own list, so a change through it changes the message,
// and it lasts only as long as that list stays as it is. Null means that no variant has this
// quality.
store::StoredVariant* variant_of(store::StoredAttachment& a, store::MediaQuality q) {
  for (auto& v : a.variants)
    if (v.quality == q) return &v;
  return nullptr;
}

}  // namespace

// Forgets the service's side of the upload, so that the next step creates a new one. The count in
// job.sent is kept on purpose: the limit in may_send_chunk then covers all restarts of the row
// together.
Outcome Worker::restart_upload(store::TransferRow row) {
  row.job.upload_id.reset();
  row.job.upload_token.reset();
  row.job.offset = 0;
  auto saved = save(row);
  if (!saved) return saved.error();
  return outcome::Progress{};
}

Outcome Worker::upload_step(store::TransferRow row) {
  auto valid = message_of(row);
  if (!valid) return valid.error();
  if (!*valid) return outcome::Progress{};
  store::StoredMessage message = std::move(**valid);
  // Cannot be null: message_of returns a message only after finding a variant of this quality, and
  // for an upload only one without a blob id.
  const store::StoredVariant variant = *variant_of(*message.attachment, row.quality);
  const std::string token = shared_.config().device_token;

  if (!row.job.upload_id) {
    auto created = client().create(token, row.job.size);
    if (!created) return on_error(row, created.error());
    // A limit of zero or less is taken as none given, and the limit in use stays.
    if (created->max_chunk_bytes() > 0) {
      row.job.max_chunk = static_cast<std::uint64_t>(created->max_chunk_bytes());
      max_chunk_ = std::min<std::uint64_t>(*row.job.max_chunk, kMaxChunk);
    }
    row.job.upload_id = created->attachment_id();
    // Saved with the row, since it is needed again only at the end, when it becomes the variant's
    // download token.
    row.job.upload_token = created->download_token();
    row.job.offset = 0;
    auto saved = save(row);
    if (!saved) return saved.error();
    running(row);
    return outcome::Progress{};
  }
  const std::string upload_id = *row.job.upload_id;
  // A resumed upload keeps to the service's limit, which only its creation told.
  if (row.job.max_chunk && *row.job.max_chunk > 0)
    max_chunk_ = std::min<std::uint64_t>(*row.job.max_chunk, kMaxChunk);

  // After a network error or a stall the last chunk may or may not have arrived, so the service's
  // offset replaces ours. The mark is used up here; another network error in this request sets it
  // again through on_error.
  if (recheck_.erase(row.n) > 0) {
    auto offset = client().offset_of(token, upload_id);
    if (!offset) {
      if (offset.error().kind == TransferError::Kind::NotFound) return restart_upload(row);
      return on_error(row, offset.error());
    }
    // Held to the size, because the unsigned subtraction for the next chunk's length would wrap if
    // the offset were larger.
    row.job.offset = std::min(*offset, row.job.size);
    auto saved = save(row);
    if (!saved) return saved.error();
  }

  if (row.job.offset < row.job.size) {
    if (!may_send_chunk(row)) return fail(row);
    // The plain file must still be the one the digest was taken of.
    std::error_code ec;
    const auto length = fs::file_size(row.job.path, ec);
    // Compares lengths only; an edit that keeps the length changes the sealed bytes and shows up
    // when the digest is checked at the end.
    if (ec || variant.key.size() != 32 || att::sealed_size(length) != row.job.size)
      return fail(row);
    auto sealer = att::Sealer::open(row.job.path, variant.key, length);
    if (!sealer) return fail(row);
    // The last chunk is cut to what is left: with size 100000, offset 90000 and a chunk length of
    // 32768 it is 10000 bytes.
    const std::uint64_t len = std::min(chunk_len(), row.job.size - row.job.offset);
    auto chunk = sealer->range(row.job.offset, len);
    if (!chunk) return fail(row);
    const ChunkOptions opts = chunk_opts(len);
    const auto start = shared_.clock().monotonic();
    auto patched = client().patch_with(token, upload_id, row.job.offset, *chunk, opts);
    if (!patched) {
      // A request that used up its time is answered with a smaller chunk, a quicker failure with a
      // delay.
      if (patched.error().kind == TransferError::Kind::Network && timed_out(opts.timeout, start)) {
        return on_stall(row, len);
      }
      return on_error(row, patched.error());
    }
    // Counted before the gone check, so a chunk sent to an upload that has vanished uses up the
    // limit too; restart_upload saves the count.
    answered_chunk(row, len);
    if (patched->gone) return restart_upload(row);
    // Only a chunk taken whole is a fair speed sample. From offset 65536 with 32768 bytes, an
    // answer of 98304 counts; with 81920 the next chunk simply starts there.
    if (row.job.offset + len == patched->offset) {
      media_.note_chunk(true, len, shared_.clock().monotonic() - start);
      chunk_went_through();
    }
    row.job.offset = std::min(patched->offset, row.job.size);
    auto saved = save(row);
    if (!saved) return saved.error();
    // False means that the messenger is closing and nothing was written, so no progress is shown
    // either.
    if (*saved) running(row);
    return outcome::Progress{};
  }

  // Only the service's own digest equal to ours confirms the blob; an answer without one
  // confirms nothing and counts as a mismatch.
  auto ready = client().finalize(token, upload_id, variant.digest);
  if (!ready || !att::confirms(*ready, variant.digest)) {
    if (ready || ready.error().kind == TransferError::Kind::Rejected) {
      // The sealed stream is sent again from the start, since a wrong digest does not tell which
      // part is bad.
      if (bump(row.n) < kMaxVerifyAttempts) return restart_upload(row);
      return fail(row);
    }
    if (ready.error().kind == TransferError::Kind::NotFound) return restart_upload(row);
    return on_error(row, ready.error());
  }

  // The blob is the service's now: record it and queue what the peers need.
  std::vector<std::string> followers;
  std::vector<store::StoredMessage> follower_status;
  {
    auto db = shared_.db();
    // The row stays with its offset at the full size, so a later run comes straight back to
    // finalize.
    if (shared_.stop.load()) return outcome::Progress{};
    const std::int64_t now = shared_.now_ms();
    // The blob, the removed row, the followers and the outgoing item are stored together or not at
    // all; otherwise a message could count as posted with nothing queued for the peers. The
    // message is loaded again because no lock was held during the requests.
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
      auto loaded = store::messages(st).find(row.message_id);
      ORLIND_TRY(loaded);
      if (!*loaded || !(*loaded)->attachment) return {};
      store::StoredMessage m = std::move(**loaded);
      store::StoredVariant* v = variant_of(*m.attachment, row.quality);
      if (v == nullptr) return {};
      v->blob_id = upload_id;
      v->download_token = row.job.upload_token.value_or("");
      v->uploaded_at_ms = now;
      // Read before it is set: the first finished quality sends the whole message, a later one
      // only an update to it.
      const bool was_posted = m.attachment->posted;
      m.attachment->posted = true;
      if (auto ok = store::messages(st).rewrite(m); !ok) return ok;
      if (auto gone = store::transfers(st).remove(row.n); !gone) return gone;
      shared_.transfer_progress().clear(row.message_id, true);
      auto fed = forward::feed_followers(st, shared_, media_, m, *v);
      ORLIND_TRY(fed);
      for (auto& [id, sent] : *fed) {
        followers.push_back(id);
        if (sent) follower_status.push_back(std::move(*sent));
      }
      // Followers have been fed by now, so a deleted source still serves its forwards but sends
      // nothing itself.
      if (m.deleted) return {};
      if (was_posted) {
        if (auto item = media::update_item(m, *v))
          return store::outbox(st).insert(std::nullopt, *item, false);
        return {};
      }
      auto stub = sender_stub(st, shared_, media_);
      ORLIND_TRY(stub);
      return store::outbox(st).insert(
          m.id, outbound::message_outbox_item(m, shared_.config().user_id, *stub), false);
    });
    if (!done) return done.error();
  }
  forget(row.n);
  // Called after the store lock is released, so the engine can take up the queued item without
  // waiting for its next turn.
  if (wake_engine_) wake_engine_();
  emit(row.message_id, row.job.peer_user_id, store::TransferState::done, 1.0, true);
  emit_updated(row.message_id);
  for (const auto& f : follower_status)
    shared_.emit(events::MessageStatusChanged{f.id, f.peer, store::status_code(f.status)});
  for (const auto& id : followers) emit_updated(id);
  return outcome::Progress{};
}

}  // namespace orlind::messenger::transfers
