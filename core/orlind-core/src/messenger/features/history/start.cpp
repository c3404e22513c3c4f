/*
 * Makes a job the stored one and sets the worker going. An incoming offer is first checked and
 * turned into a waiting job with a fresh id, while a prepared upload goes straight to the shared
 * last step. That step writes the new job, then cleans up the replaced one, tells the listeners
 * and wakes the worker.
 */
#include "messenger/features/history/start.h"

#include "backup_content.pb.h"
#include "crypto/segments.h"
#include "messenger/base/media_state.h"
#include "messenger/base/shared.h"
#include "util/expected.h"

namespace orlind::messenger::history {

namespace {

bool hex32(std::string_view id) {
  if (id.size() != 32) return false;
  for (const char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

std::expected<void, store::StoreError> begin(Shared& shared, Listeners& listeners,
                                             media::MediaState& media, const Job& job) {
  std::optional<Job> old;
  {
    // Load and write share one hold of the store, so `old` is exactly the job this write replaces.
    // The hold ends before the cleanup, which may make a network call.
    auto db = shared.db();
    auto loaded = load(*db);
    ORLIND_TRY(loaded);
    old = std::move(*loaded);
    if (auto written = store_job(*db, job); !written) return written;
  }
  // Work files are named by job id, so cleaning up after a job stored again under the same id
  // would delete the files it still needs.
  if (old && old->id != job.id) cleanup(shared, *old);
  listeners.tell(job.status());
  // The wake-up follows the write, so a worker that wakes finds the new job when it loads.
  media.notify();
  return {};
}

std::expected<Job, MessengerError> offered_job(const v1::HistoryOffer& offer, bool from_server,
                                               std::int64_t now_ms) {
  if (!offer.has_archive())
    return std::unexpected(MessengerError::invalid(std::string(kOfferWithoutArchive)));
  const auto& a = offer.archive();
  // The sealed size must be the exact one the plain size gives, since the download stops at it and
  // the opening step is handed the plain size. A sealed size of 104,857,600 still passes; one byte
  // more is refused.
  const bool ok = offer.format() <= 1 && hex32(a.blob_id()) && !a.download_token().empty() &&
                  a.key().size() == 32 && a.digest().size() == 32 && a.size() > 0 &&
                  a.encrypted_size() == crypto::segments::sealed_size(a.size()) &&
                  a.encrypted_size() <= kMaxSealedBytes;
  if (!ok) return std::unexpected(MessengerError::invalid(std::string(kInvalidOffer)));
  Job job;
  job.id = random_hex();
  job.direction = Direction::receive;
  job.stage = Stage::waiting;
  job.blob_id = a.blob_id();
  job.token = a.download_token();
  job.key.assign(a.key().begin(), a.key().end());
  job.digest.assign(a.digest().begin(), a.digest().end());
  job.size = a.encrypted_size();
  job.plain = a.size();
  job.chats = offer.chats();
  job.messages = offer.messages();
  job.expires_at_ms = offer.upload_expires_at_ms() >= 1 ? offer.upload_expires_at_ms()
                                                        : now_ms + kDefaultLifetimeMs;
  job.from_server = from_server;
  return job;
}

std::expected<void, MessengerError> receive(Shared& shared, Listeners& listeners,
                                            media::MediaState& media, const v1::HistoryOffer& offer,
                                            bool from_server) {
  auto job = offered_job(offer, from_server, shared.clock().wall_ms());
  ORLIND_TRY(job);
  {
    auto db = shared.db();
    auto current = load(*db);
    ORLIND_TRY_MAP(MessengerError::from, current);
    // The stage is not looked at: a repeated offer for the same blob succeeds without touching the
    // job, so a running download keeps its offset and an ended one is not started again.
    if (*current && (*current)->direction == Direction::receive &&
        (*current)->blob_id == job->blob_id)
      return {};
  }
  ORLIND_TRY_MAP(MessengerError::from, begin(shared, listeners, media, *job));
  return {};
}

std::expected<void, store::StoreError> start_upload(Shared& shared, Listeners& listeners,
                                                    media::MediaState& media,
                                                    const Prepared& prepared) {
  return begin(shared, listeners, media, prepared.job);
}

void cleanup(Shared& shared, const Job& job) {
  remove_files(shared, job.id);
  // A finished upload keeps its blob, because the other device may still have to download it.
  if (job.direction != Direction::send || job.stage != Stage::uploading) return;
  // Runs on the caller's thread; a blob that is not deleted expires on the service.
  const account::attachments::AttachmentsClient client(shared.server_url(), shared.dial_state());
  (void)client.delete_blob(shared.config().device_token, job.blob_id);
}

MessengerError transfer_api(const account::attachments::TransferError& error) {
  return MessengerError::from(error, "the server refused the history upload");
}

}  // namespace orlind::messenger::history
