// One inbound envelope becomes stored state: addressing, the sending device, Olm decryption,
// the sealed plaintext, then the content dispatch in one transaction with the account
// pickle, the sender's record and "last_seq".
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content.pb.h"
#include "envelopes.pb.h"
#include "messenger/engine_error.h"
#include "messenger/event.h"
#include "messenger/inbound/early_work.h"
#include "messenger/inbound/ports.h"
#include "messenger/inbound/signals_ahead.h"

namespace orlind::messenger::inbound {

// The next envelope opened beside a commit, and what it gave (intake.cpp).
struct EarlyOpen;
struct Outputs;

class Intake {
 public:
  Intake(Senders& senders, Neighbours& neighbours);
  ~Intake();

  // The events to publish; a dropped envelope is a success without events. `next`, when
  // given, is the envelope the caller hands over after this one: it is opened on copies
  // beside this one's commit, and that work is taken only when nothing it read has changed
  // by then (after a failed commit it never is).
  std::expected<std::vector<Event>, EngineError> on_envelope(Host& host, v1::Envelope envelope,
                                                             std::uint64_t seq,
                                                             std::int64_t server_time_ms,
                                                             const v1::Envelope* next = nullptr);

  // Filled by a replaying caller right before `on_envelope`; always empty afterwards.
  std::optional<v1::Content> preopened;
  // Tests: runs on the worker as the opening of a next envelope begins.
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

  // Starts opening `next` off this thread, from a copy of its sender's cached device;
  // inside the transaction on `db`, so it reads no store.
  void open_early(Host& host, store::Store& db, const v1::Envelope& next, const SenderDevice& me);
  // The early work when it was for `envelope` and still holds: the cached device has taken
  // its session. Null otherwise, the work then forgotten.
  std::unique_ptr<EarlyOpen> take_early(const v1::Envelope& envelope, const SenderDevice& me);

  Senders& senders_;
  Neighbours& neighbours_;
  // What the worker seals the sender's record with, made from the store it writes to;
  // replaced only while early_work_ has none in hand, destroyed after it.
  std::optional<store::UserSealer> sealer_;
  // Touched by the receive thread only while early_work_ has none in hand (wait() first);
  // destroyed after early_work_, whose worker may be filling it.
  std::unique_ptr<EarlyOpen> early_;
  // The early work taken last, all it gave moved out; handed to the worker to free.
  std::unique_ptr<EarlyOpen> spent_;
  EarlyWork early_work_;
  // Group-call signals that came before their group, released when a group changes.
  SignalsAhead ahead_;
  // (user, profile time) pairs already acted on while this engine lives.
  std::set<std::pair<std::string, std::int64_t>> profile_requested_, profile_sent_;
};

}  // namespace orlind::messenger::inbound
