/*
 * Looks for a history offer the service holds for this device and starts its import when that is
 * due. The offer's blob id is matched against the done mark and the stored job, which decide
 * between starting, waiting and giving up. The import itself runs on the copy vouched for by an
 * own device, never on the service's copy. The answer is true only when an import was started;
 * false covers no offer, a wait and an archive that is over.
 */
#include "messenger/features/server_import/check.h"

#include "backup_content.pb.h"
#include "crypto/secret_bytes.h"
#include "messenger/base/shared.h"
#include "messenger/features/history/job.h"
#include "messenger/features/history/start.h"
#include "messenger/features/history/vouch.h"
#include "messenger/features/server_import/server_import.h"
#include "util/expected.h"

namespace orlind::messenger::server_import {

namespace {

enum class Decision { start, wait, give_up };

// For a receive job on this same blob, done or a final failure gives up, while a running job or a
// failure that is not final waits. Any other job only has to have ended: a running export makes
// the offer wait, a finished one lets it start.
Decision decide(const std::optional<history::Job>& job, const std::string& blob) {
  if (!job) return Decision::start;
  if (job->direction == history::Direction::receive && job->blob_id == blob) {
    if (job->stage == history::Stage::done) return Decision::give_up;
    const auto reason = job->failure();
    if (job->stage == history::Stage::failed && reason && final_failure(*reason))
      return Decision::give_up;
    return Decision::wait;
  }
  return job->ended() ? Decision::start : Decision::wait;
}

// The offer's copy of the archive key goes with it.
struct HeldOffer {
  std::optional<v1::HistoryOffer> offer;
  ~HeldOffer() {
    // Without an archive, mutable_archive() creates an empty one, so the wipe then simply meets an
    // empty key.
    if (offer) crypto::wipe(*offer->mutable_archive()->mutable_key());
  }
};

std::span<const std::uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The held offer; none for 404.
std::expected<std::optional<v1::HistoryOffer>, MessengerError> held_offer(const std::string& base,
                                                                          const std::string& token,
                                                                          net::DialState& state) {
  auto answer = send("GET", base, token, state);
  if (!answer) return std::unexpected(MessengerError::network(answer.error().message));
  const unsigned status = answer->status();
  if (status == 404) return std::nullopt;
  if (status != 200) return std::unexpected(server_error(status, *answer));
  auto body = answer->read_all(kMaxAnswerBytes);
  if (!body) {
    // An oversized answer counts as a bad offer and not as a network error, since the service was
    // reached.
    if (body.error().kind == net::dial::HttpErrorKind::too_large)
      return std::unexpected(MessengerError::invalid(std::string(history::kInvalidOffer)));
    return std::unexpected(MessengerError::network(body.error().message));
  }
  v1::HistoryOffer offer;
  // The result is kept so that the buffer is wiped before a failed parse returns.
  const bool parsed = offer.ParseFromString(*body);
  // The body carries the archive's key: all of its buffer goes.
  body->resize(body->capacity());
  crypto::wipe(*body);
  if (!parsed) return std::unexpected(MessengerError::invalid(std::string(history::kInvalidOffer)));
  return offer;
}

}  // namespace

std::expected<bool, MessengerError> check(Shared& shared, history::Listeners& listeners,
                                          media::MediaState& media) {
  const std::string base = shared.server_url();
  const std::string& token = shared.config().device_token;
  auto answer = held_offer(base, token, shared.dial_state());
  ORLIND_TRY(std::move(answer));
  if (!*answer) return false;
  const HeldOffer held{std::move(*answer)};
  const v1::HistoryOffer& offer = *held.offer;
  const std::string blob = offer.has_archive() ? offer.archive().blob_id() : std::string();
  // The archive is over for this device: its own device's word for it goes too.
  const auto give_up = [&]() -> std::expected<bool, MessengerError> {
    {
      auto db = shared.db();
      ORLIND_TRY_MAP(MessengerError::from, history::forget_vouch(*db, blob));
    }
    // Called with the store released. If it fails, the offer stays at the service and the error is
    // returned; the done mark is already stored, so the next check comes straight back here.
    ORLIND_TRY(clear(base, token, shared.dial_state()));
    return false;
  };

  bool seen = false;
  {
    auto db = shared.db();
    auto done = db->meta(kDoneKey);
    ORLIND_TRY_MAP(MessengerError::from, done);
    seen = *done && std::string((*done)->begin(), (*done)->end()) == blob;
  }
  // Imported before: only the service's copy is left to go.
  if (seen) return give_up();

  Decision decision;
  {
    auto db = shared.db();
    auto job = history::load(*db);
    ORLIND_TRY_MAP(MessengerError::from, job);
    decision = decide(*job, blob);
    // Written under the same lock as the decision and before the service is asked to clear its
    // copy, so a failed clearing cannot lead to a second import.
    if (decision == Decision::give_up)
      ORLIND_TRY_MAP(MessengerError::from, db->set_meta(kDoneKey, bytes(blob)));
  }
  switch (decision) {
    case Decision::give_up:
      return give_up();
    // The offer is left at the service, so a later check can decide again once the job has moved
    // on.
    case Decision::wait:
      return false;
    case Decision::start:
      break;
  }
  if (!offer.has_archive())
    return std::unexpected(MessengerError::invalid(std::string(history::kOfferWithoutArchive)));
  // The service chooses both an archive and its key: only an archive an own device handed
  // this device is taken, opened and checked with that device's key and digest.
  HeldOffer own;
  {
    // From here on only the blob id of the service's offer counts. The vouched copy sits in a
    // HeldOffer too, so its key is wiped on every way out, including a failed receive.
    auto db = shared.db();
    auto found = history::vouched(*db, blob);
    ORLIND_TRY_MAP(MessengerError::from, found);
    own.offer = std::move(*found);
  }
  if (!own.offer)
    return std::unexpected(MessengerError::invalid(std::string(history::kNotVouched)));
  ORLIND_TRY(history::receive(shared, listeners, media, *own.offer, true));
  return true;
}

}  // namespace orlind::messenger::server_import
