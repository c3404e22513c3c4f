// One inbound envelope becomes stored state: addressing, the sending device, Olm decryption,
// the sealed plaintext, then the content dispatch in one transaction with the account
// pickle, the sender's record and "last_seq".
#pragma once

#include <cstdint>
#include <expected>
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
#include "messenger/inbound/ports.h"

namespace orlind::messenger::inbound {

class Intake {
 public:
  Intake(Senders& senders, Neighbours& neighbours) : senders_(senders), neighbours_(neighbours) {}

  // The events to publish; a dropped envelope is a success without events.
  std::expected<std::vector<Event>, EngineError> on_envelope(Host& host, v1::Envelope envelope,
                                                             std::uint64_t seq,
                                                             std::int64_t server_time_ms);

  // Filled by a replaying caller right before `on_envelope`; always empty afterwards.
  std::optional<v1::Content> preopened;

  // At engine start: forgets rows of messages that are gone and hands the rest to
  // `retry`, which answers whether this client now handles the kept content.
  std::expected<void, store::StoreError> sweep_unsupported(Shared& shared);

  Senders& senders() { return senders_; }
  Neighbours& neighbours() { return neighbours_; }

 private:
  // Forgets what the envelope did in memory, records its seq and logs `why`.
  std::expected<std::vector<Event>, EngineError> drop(Host& host, const v1::Envelope& envelope,
                                                      std::uint64_t seq, bool seq_new,
                                                      std::string_view why);

  Senders& senders_;
  Neighbours& neighbours_;
  // (user, profile time) pairs already acted on while this engine lives.
  std::set<std::pair<std::string, std::int64_t>> profile_requested_, profile_sent_;
};

}  // namespace orlind::messenger::inbound
