// One inbound envelope becomes stored state: addressing, the sending device, Olm decryption,
// the sealed plaintext, then the content dispatch in one transaction with the account
// pickle, the sender's record and "last_seq".
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content.pb.h"
#include "envelopes.pb.h"
#include "messenger/base/engine_error.h"
#include "messenger/base/event.h"
#include "messenger/pipelines/inbound/early_work.h"
#include "messenger/pipelines/inbound/signals_ahead.h"
#include "messenger/pipelines/message_view/ports.h"

namespace orlind::messenger::inbound {

// The next envelope opened beside a commit, and what it gave (intake.cpp).
struct EarlyOpen;
struct Outputs;

class Intake {
 public:
  Intake(Senders& senders, Neighbours& neighbours);
  ~Intake();

  // At most this many envelopes after the one in hand are opened ahead of their turn.
  static constexpr std::size_t kOpenedAhead = 8;

  // The events to publish; a dropped envelope is a success without events. `next`, when
  // given, holds the envelopes the caller hands over after this one, in order: when no
  // opening is in hand beyond this envelope's, the first of them are opened in turn on copies
  // beside this one's commit and the commits after it, each from the record the one before
  // leaves. An opening is taken only when nothing it read has changed by its envelope's turn
  // (after a failed commit none is).
  std::expected<std::vector<Event>, EngineError> on_envelope(
      Host& host, v1::Envelope envelope, std::uint64_t seq, std::int64_t server_time_ms,
      std::span<const v1::Envelope> next = {});
  // Whether the next call uses the envelopes handed after its own: it does when no opening
  // is in hand beyond that envelope's. A caller that copies them may skip that otherwise.
  bool opens_next() const { return early_.size() <= 1; }

  // Filled by a replaying caller right before `on_envelope`; always empty afterwards.
  std::optional<v1::Content> preopened;
  // Tests: runs on the worker as each opening ahead begins.
  std::function<void()> on_early_open;

  // At engine start: forgets rows of messages that are gone and hands the rest to
  // `retry`, which answers whether this client now handles the kept content.
  std::expected<void, store::StoreError> sweep_unsupported(Shared& shared);

  Senders& senders() { return senders_; }
  Neighbours& neighbours() { return neighbours_; }
  const SignalsAhead& signals_ahead() const { return ahead_; }

 private:
  // Forgets what the envelope did in memory, records its seq and logs `why`.
  std::expected<std::vector<Event>, EngineError> drop(Host& host, const v1::Envelope& envelope,
                                                      std::uint64_t seq, bool seq_new,
                                                      std::string_view why);

  // Keeps the envelope's group-call signals that came ahead of their group; when the
  // envelope changed a group, appends the events of those now known.
  void release_ahead(Shared& shared, Outputs& out, std::vector<Event>& events);

  // Starts opening the first of `next` off this thread, in turn, each from a copy of its
  // sender's cached record or the record the opening of the sender before it leaves; inside
  // the transaction on `db`, so it reads no store. Only when no opening is in hand.
  void open_early(Host& host, store::Store& db, std::span<const v1::Envelope> next,
                  const SenderDevice& me);
  // The first opening in hand when it was for `envelope` and still holds: the cached device
  // has taken its session. Null otherwise; the whole chain is forgotten when the opening was
  // for another envelope.
  std::unique_ptr<EarlyOpen> take_early(const v1::Envelope& envelope, const SenderDevice& me);
  // Waits for the openings in hand and forgets them.
  void forget_early();

  Senders& senders_;
  Neighbours& neighbours_;
  // What the worker seals the sender's record with, made from the store it writes to;
  // replaced only while no opening is in hand, destroyed after early_work_.
  std::optional<store::UserSealer> sealer_;
  // The openings in hand, in the order of their envelopes. The receive thread touches one
  // only once the worker is done with it (wait_for its piece); destroyed after early_work_,
  // whose worker may be filling them.
  std::deque<std::unique_ptr<EarlyOpen>> early_;
  // The openings taken or passed over since the last start, all they gave moved out; handed
  // to the worker to free.
  std::vector<std::unique_ptr<EarlyOpen>> spent_;
  EarlyWork early_work_;
  // Group-call signals that came before their group, released when a group changes.
  SignalsAhead ahead_;
  // (user, profile time) pairs already acted on while this engine lives.
  std::set<std::pair<std::string, std::int64_t>> profile_requested_, profile_sent_;
};

}  // namespace orlind::messenger::inbound
