/*
 * Gates inbox events by whether the sender's device list confirms the sending device: on_event
 * passes an event on, holds it or refuses it. A held event with a seq goes to the held table
 * together with last_seq and is then acknowledged, while one without a seq waits in memory only.
 * held_step later settles rows older than a day and renews the device lists that are due, and then
 * each such user's rows are opened or refused in turn. held_counts_ mirrors the table per user and
 * start fills it, so it must run before the other two. Store handles are kept in short scopes,
 * given up before a call that takes one itself.
 */
#include "messenger/pipelines/inbound/held.h"

#include <google/protobuf/io/coded_stream.h>

#include <algorithm>

#include "messenger/base/shared.h"
#include "messenger/engine/meta_values.h"
#include "messenger/pipelines/devices/device_lines.h"
#include "messenger/pipelines/message_view/view.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::inbound {
namespace {

using std::chrono::seconds;

// Indexed by the user's failed confirmations, capped at 2: 5 s after none, 30 s after one, 300 s
// from the second on.
constexpr std::array<seconds, 3> kBackoff{seconds(5), seconds(30), seconds(300)};
// Must not be shorter than the longest backoff: schedule_confirm measures the wait from the entry
// this lifetime drops, and without the entry the user is due at once.
constexpr seconds kCheckedLifetime{300};
constexpr seconds kRefusalMemory{600};
constexpr std::size_t kRejectedPrune = 1024;
constexpr seconds kSweepInterval{600};

// Most significant byte first, as unwrap reads it back: 258 in 8 bytes gives six zeros, then 1 and
// 2.
void put_be(store::Bytes& out, std::uint64_t v, int bytes) {
  for (int s = (bytes - 1) * 8; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// A view, not a copy: the string must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::unexpected<EngineError> fail(store::StoreError e) {
  return std::unexpected(EngineError(std::move(e)));
}

// The device left the user's list: it is not an unknown one.
bool in_gone(const devices::UserRecord& record, const HeldSender& sender) {
  return std::any_of(record.gone.begin(), record.gone.end(), [&](const auto& d) {
    return d.device_id == sender.device_id &&
           std::equal(d.curve25519.begin(), d.curve25519.end(), sender.identity_key.begin(),
                      sender.identity_key.end(), [](std::uint8_t a, char b) {
                        // The cast matters for bytes above 127: where char is signed, 0xFF in the
                        // key string would compare as -1 against 255 and the same key would look
                        // different.
                        return a == static_cast<std::uint8_t>(b);
                      });
  });
}

// The held items that open. Rows that do not can never be handled: they go in a transaction
// of their own, so the pipeline does not trip over them again.
std::expected<std::vector<store::HeldItem>, store::StoreError> held_items(store::Store& db) {
  auto rows = store::held(db).all();
  ORLIND_TRY(rows);
  if (!rows->unopenable.empty()) {
    auto dropped = db.atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
      for (const auto seq : rows->unopenable)
        if (auto r = store::held(st).remove(seq); !r) return r;
      return {};
    });
    ORLIND_TRY(dropped);
  }
  return std::move(rows->items);
}

}  // namespace

// Reads what hold writes: 8 bytes of held-at time in milliseconds, big-endian, then the serialized
// event. Fewer than 8 bytes, or an event that does not parse to its end, gives nothing.
std::optional<std::pair<std::int64_t, v1::InboxEvent>> unwrap(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8) return std::nullopt;
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < 8; ++i) at = (at << 8) | bytes[i];
  v1::InboxEvent event;
  google::protobuf::io::CodedInputStream in(bytes.data() + 8, static_cast<int>(bytes.size() - 8));
  in.SetRecursionLimit(100);
  if (!event.ParseFromCodedStream(&in) || !in.ConsumedEntireMessage()) return std::nullopt;
  return std::pair{static_cast<std::int64_t>(at), std::move(event)};
}

std::uint32_t Held::total() const {
  std::uint32_t n = 0;
  for (const auto& [_, c] : held_counts_) n += c;
  return n;
}

// The entry goes away with the last row instead of staying at zero, because on_event takes the
// mere presence of a user here as "has held rows".
void Held::count_down(const std::string& user) {
  auto it = held_counts_.find(user);
  if (it == held_counts_.end()) return;
  if (it->second <= 1)
    held_counts_.erase(it);
  else
    --it->second;
}

std::expected<void, store::StoreError> Held::start(Host& host) {
  auto db = host.shared().db();
  auto rows = held_items(*db);
  ORLIND_TRY(rows);
  const auto now = host.shared().clock().monotonic();
  // Three rows of one user raise the count to 3 but schedule one confirmation, since emplace
  // leaves an existing entry alone.
  for (const auto& row : *rows) {
    ++held_counts_[row.text];
    confirm_due_.emplace(row.text, now);
  }
  return {};
}

// Nothing is returned for an event this gate has no say in: no envelope, one addressed to another
// device, one without a sender, or one claiming to come from this very device. on_event hands
// those straight to process_event.
std::optional<HeldSender> Held::sender_of(Host& host, const v1::InboxEvent& event) const {
  if (!event.has_envelope()) return std::nullopt;
  const auto& e = event.envelope();
  const auto me = host.me();
  if (!e.has_recipient() || e.recipient().user_id() != me.user_id ||
      e.recipient().device_id() != me.device_id)
    return std::nullopt;
  if (!e.has_sender() || e.sender().user_id().empty()) return std::nullopt;
  if (e.sender().user_id() == me.user_id && e.sender().device_id() == me.device_id)
    return std::nullopt;
  return HeldSender{e.sender().user_id(), e.sender().device_id(), e.sender_identity_key()};
}

// Goes by the cached or stored record alone and compares the identity key as well as the device
// id, so a known id with another key does not pass.
std::expected<bool, EngineError> Held::confirmed(const HeldSender& sender) {
  auto record = intake_.senders().user(sender.user_id);
  ORLIND_TRY(record);
  return devices::UserRecord::confirmed((*record)->devices, sender.device_id,
                                        bytes_of(sender.identity_key));
}

std::expected<void, EngineError> Held::on_event(Host& host, const v1::InboxEvent& event) {
  const std::uint64_t s = event.seq();
  // An event at or below last_seq was taken in before, so it is not held a second time. A seq of 0
  // marks a live event, which has no place in that order and still passes the gate.
  if (host.shared().bot() || (s != 0 && s <= host.last_seq())) return host.process_event(event);
  auto sender = sender_of(host, event);
  if (!sender) return host.process_event(event);
  auto ok = confirmed(*sender);
  ORLIND_TRY(ok);
  const bool has_held = held_counts_.contains(sender->user_id);
  if (*ok && !has_held) return host.process_event(event);
  if (*ok) {
    const auto failures = failures_.contains(sender->user_id) ? failures_[sender->user_id] : 0;
    // A confirmed device whose user still has held rows queues behind them, so that its messages
    // stay in order. When an earlier confirmation failed or there is no room left, waiting could
    // be long or end in a refusal: the rows that can open are opened now and this event follows
    // them.
    if (!(failures == 0 && held_counts_[sender->user_id] < kHeldPerUser && total() < kHeldTotal)) {
      if (auto r = flush_confirmed(host, sender->user_id); !r) return r;
      return host.process_event(event);
    }
  } else if (rejected_lately(host, *sender)) {
    // An event with a seq still has to move last_seq and be acknowledged, or it would come again;
    // a live one is simply dropped.
    if (s != 0) return reject_now(host, event, *sender);
    return {};
  }
  if (s != 0) return hold(host, event, *sender);
  const auto now = host.shared().clock().monotonic();
  // Live events are kept for 60 s and at most 64 in all; at the limit the oldest makes room for
  // the new one, whoever sent it.
  std::erase_if(pending_live_, [&](const auto& e) { return now - std::get<0>(e) >= kPendingLiveAge; });
  if (pending_live_.size() >= kPendingLiveMax) pending_live_.pop_front();
  pending_live_.emplace_back(now, sender->user_id, event);
  if (!*ok) schedule_confirm(host, sender->user_id);
  return {};
}

std::expected<void, EngineError> Held::hold(Host& host, const v1::InboxEvent& event,
                                            const HeldSender& sender) {
  const std::uint64_t s = event.seq();
  auto counted = held_counts_.find(sender.user_id);
  // Refused for lack of room and not for what the device list says, so the sender is not marked:
  // its next event may be held again once rows are gone.
  if (counted != held_counts_.end() && counted->second >= kHeldPerUser)
    return reject_now(host, event, sender, false);
  // At 256 rows the user with the most gives one up, so a single busy sender cannot crowd out the
  // others. On a tie the last user in map order is picked, because the comparison is >=. If that
  // user is the sender itself, the new event is refused instead.
  if (total() > kHeldTotal - 1) {
    const std::string* largest = nullptr;
    std::uint32_t most = 0;
    for (const auto& [user, c] : held_counts_)
      if (c >= most) {
        most = c;
        largest = &user;
      }
    if (largest && *largest == sender.user_id) return reject_now(host, event, sender, false);
    if (largest) {
      const std::string victim = *largest;
      std::optional<store::HeldItem> first;
      {
        auto db = host.shared().db();
        auto rows = held_items(*db);
        if (!rows) return fail(std::move(rows.error()));
        for (auto& row : *rows)
          if (row.text == victim) {
            first = std::move(row);
            break;
          }
      }
      // The row given up is checked once more on the way out: if its device has been confirmed by
      // now, it is opened and not refused.
      if (first)
        if (auto r = refuse_held(host, static_cast<std::uint64_t>(first->seq), first->data); !r)
          return r;
    }
  }
  const std::string encoded = event.SerializeAsString();
  store::Bytes tail;
  put_be(tail, static_cast<std::uint64_t>(host.shared().now_ms()), 8);
  tail.insert(tail.end(), encoded.begin(), encoded.end());
  {
    auto db = host.shared().db();
    // The row and last_seq commit together. With last_seq alone the event would be lost, and with
    // the row alone it could be taken in twice.
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
      if (auto r = store::held(st).put(static_cast<std::int64_t>(s), sender.user_id, tail); !r)
        return r;
      return st.set_meta("last_seq", u64_meta(s));
    });
    if (!done) return fail(std::move(done.error()));
  }
  // Memory follows only after the commit, and the acknowledgement comes last: an event that could
  // not be stored is never acknowledged from here.
  ++held_counts_[sender.user_id];
  schedule_confirm(host, sender.user_id);
  host.set_last_seq(s);
  return host.acknowledge(s);
}

// Leaves held_counts_ as it is; the caller adjusts it.
std::expected<void, EngineError> Held::delete_row(Host& host, std::uint64_t seq) {
  auto db = host.shared().db();
  if (auto r = store::held(*db).remove(static_cast<std::int64_t>(seq)); !r)
    return fail(std::move(r.error()));
  return {};
}

std::expected<void, EngineError> Held::open_held(Host& host, std::uint64_t seq,
                                                 const v1::InboxEvent& event) {
  auto sender = sender_of(host, event);
  if (event.has_envelope()) {
    // hold has already moved last_seq to this seq or beyond, so on_envelope does not count it as
    // new and leaves last_seq alone. The row is deleted only afterwards, so an error here keeps it
    // for another try.
    auto events = intake_.on_envelope(host, event.envelope(), seq, event.server_time_ms());
    ORLIND_TRY(events);
    for (auto& e : *events) host.shared().emit(std::move(e));
  }
  if (auto r = delete_row(host, seq); !r) return r;
  if (sender) count_down(sender->user_id);
  return {};
}

// Opens those of the user's rows whose device is confirmed and leaves the others for confirm_user.
// The rows are collected first because open_held deletes from the table and needs the store
// itself.
std::expected<void, EngineError> Held::flush_confirmed(Host& host, const std::string& user) {
  std::vector<store::HeldItem> rows;
  {
    auto db = host.shared().db();
    auto all = held_items(*db);
    if (!all) return fail(std::move(all.error()));
    for (auto& row : *all)
      if (row.text == user) rows.push_back(std::move(row));
  }
  for (const auto& row : rows) {
    auto e = unwrap(row.data);
    if (!e) continue;
    auto sender = sender_of(host, e->second);
    if (!sender) continue;
    auto ok = confirmed(*sender);
    ORLIND_TRY(ok);
    if (!*ok) continue;
    if (auto r = open_held(host, static_cast<std::uint64_t>(row.seq), e->second); !r) return r;
  }
  return {};
}

void Held::schedule_confirm(Host& host, const std::string& user) {
  const auto now = host.shared().clock().monotonic();
  // The contains check keeps a mere lookup from adding a zero entry to failures_.
  const auto n = std::min<std::uint32_t>(failures_.contains(user) ? failures_[user] : 0, 2);
  auto when = now;
  // A user not checked lately is due now. With one failure and a check 10 s ago, the next is due
  // in 20 s (30 - 10).
  if (auto it = confirm_checked_.find(user); it != confirm_checked_.end())
    when = std::max(now, it->second + kBackoff[n]);
  // An entry already there keeps its time, so a stream of new events cannot push the confirmation
  // back.
  confirm_due_.emplace(user, when);
}

bool Held::rejected_lately(Host& host, const HeldSender& sender) const {
  auto it = rejected_.find(sender);
  if (it == rejected_.end()) return false;
  const auto now = host.shared().clock().monotonic();
  return it->second > now || now - it->second < kRefusalMemory;
}

// `live` means the event comes straight from the inbox and last_seq must move to `seq` in the same
// transaction as the lines; for a held row it moved when the row was written. `mark` remembers the
// device, so that its next events are refused on arrival for 600 s.
std::expected<void, EngineError> Held::reject_lines(Host& host, const HeldSender& sender,
                                                    bool live, std::uint64_t seq, bool mark) {
  host.shared().diag().write(util::LogArea::messenger, util::LogLevel::warn,
                             "device " + std::to_string(sender.device_id) + " of " +
                                 sender.user_id +
                                 " refused: the service's device list does not confirm it");
  const auto now = host.shared().clock().monotonic();
  if (mark) {
    // At 1024 entries the expired ones go first, and if that frees nothing the whole memory is
    // cleared. A forgotten device is only held and checked again.
    if (rejected_.size() >= kRejectedPrune) {
      std::erase_if(rejected_, [&](const auto& e) { return now - e.second >= kRefusalMemory; });
      if (rejected_.size() >= kRejectedPrune) rejected_.clear();
    }
    rejected_[sender] = now;
  }
  auto record = intake_.senders().user(sender.user_id);
  ORLIND_TRY(record);
  const bool gone = in_gone(**record, sender);
  // A device the list names (with another key, or not settled) is a real device of the user;
  // one it does not name is only claimed, and such claims share one line.
  const bool listed = std::any_of((*record)->devices.begin(), (*record)->devices.end(),
                                  [&](const auto& d) { return d.device_id == sender.device_id; });
  const std::int64_t t = host.shared().now_ms();
  const auto me = host.me();
  std::vector<ChatMessage> lines;
  {
    auto db = host.shared().db();
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
      // A device the user has removed gets no line. For one's own account the line goes to the
      // chat with oneself; for another user only to a chat that already has a message, so a
      // stranger's refused device does not create one.
      if (!gone) {
        std::vector<std::string> chats;
        if (sender.user_id == me.user_id) {
          chats.push_back(me.user_id);
        } else {
          auto page =
              store::messages(st).page(sender.user_id, store::SubFilter::any(), std::nullopt, 1);
          ORLIND_TRY(page);
          if (!page->empty()) chats.push_back(sender.user_id);
        }
        for (const auto& chat : chats) {
          auto line = listed ? devices::rejected_line(st, chat, sender.user_id, sender.device_id, t)
                             : devices::unlisted_rejected_line(st, chat, sender.user_id,
                                                               sender.device_id, t);
          ORLIND_TRY(line);
          if (!*line) continue;
          auto v = view(st, me.user_id, std::move(**line), intake_.neighbours());
          ORLIND_TRY(v);
          lines.push_back(std::move(*v));
        }
      }
      if (live) return st.set_meta("last_seq", u64_meta(seq));
      return {};
    });
    if (!done) return fail(std::move(done.error()));
  }
  // Emitted after the commit, so listeners hear only of lines that are stored.
  for (const auto& line : lines) {
    host.shared().emit(events::MessageAdded{event_view(line)});
    host.shared().emit(events::ChatChanged{line.chat_id});
  }
  return {};
}

std::expected<void, EngineError> Held::reject_now(Host& host, const v1::InboxEvent& event,
                                                  const HeldSender& sender, bool mark) {
  if (auto r = reject_lines(host, sender, true, event.seq(), mark); !r) return r;
  host.set_last_seq(event.seq());
  return host.acknowledge(event.seq());
}

// For a row that has to go, by age or for room. It is not marked as rejected, since no fresh
// device list was asked for.
std::expected<void, EngineError> Held::refuse_held(Host& host, std::uint64_t seq,
                                                   std::span<const std::uint8_t> bytes) {
  auto e = unwrap(bytes);
  if (e) {
    if (auto sender = sender_of(host, e->second)) {
      auto ok = confirmed(*sender);
      ORLIND_TRY(ok);
      if (*ok) return open_held(host, seq, e->second);
      if (auto r = reject_lines(host, *sender, false, 0, false); !r) return r;
      count_down(sender->user_id);
    }
  }
  return delete_row(host, seq);
}

// Renews the user's device list, then settles everything held for that user: table rows first,
// live events after them. When the list cannot be had, the rows stay and the user is scheduled
// again, except on a blocked error, where the work goes on with the record at hand.
std::expected<void, EngineError> Held::confirm_user(Host& host, const std::string& user,
                                                    util::MonoTime now) {
  confirm_due_.erase(user);
  confirm_checked_[user] = now;
  auto& senders = intake_.senders();
  if (auto r = senders.mark_stale(user); !r) return r;
  {
    std::optional<std::int64_t> cap;
    auto db = host.shared().db();
    auto rows = held_items(*db);
    if (!rows) return fail(std::move(rows.error()));
    for (const auto& row : *rows)
      if (row.text == user) {
        // Only the user's first row is looked at. Its server time less 1 ms is the cap: 5000 gives
        // 4999. An unreadable row or an implausible time leaves no cap.
        if (auto e = unwrap(row.data)) {
          const std::int64_t t = e->second.server_time_ms();
          if (t > 1 && expiry::plausible_server_time(t)) cap = t - 1;
        }
        break;
      }
    // The cap holds for the device sync alone, so each way out from here has to clear both copies
    // before anything else is handled.
    replay_cap = cap;
    host.set_replay_cap(cap);
  }
  auto synced = senders.sync_devices(user, false);
  if (synced && !senders.keys_query_available()) {
    if (auto r = senders.mark_stale(user); !r) {
      replay_cap.reset();
      host.set_replay_cap(std::nullopt);
      return r;
    }
    synced = senders.sync_devices(user, true);
  }
  replay_cap.reset();
  host.set_replay_cap(std::nullopt);
  if (!synced) {
    // Being told to wait is no failure of the step: the user is due again after the time given, or
    // after 5 s when none is given, and the engine loop goes on.
    if (synced.error().is(EngineErrorKind::retry_after)) {
      const auto wait = synced.error().retry_after.count() > 0 ? synced.error().retry_after
                                                               : std::chrono::nanoseconds(seconds(5));
      confirm_due_[user] = now + std::chrono::duration_cast<util::MonoTime::duration>(wait);
      return {};
    }
    if (!synced.error().is(EngineErrorKind::blocked)) {
      // confirm_due_ was cleared at the top, so without this entry the rows would have no
      // confirmation scheduled after an error.
      confirm_due_[user] = now;
      return util::error_of(synced);
    }
  }

  bool unknown_device = false;
  // Read again until nothing is left, which also takes in rows added while these were handled.
  // Each pass deletes every row it read or returns an error, so the same row does not come round
  // twice.
  for (;;) {
    std::vector<store::HeldItem> rows;
    {
      auto db = host.shared().db();
      auto all = held_items(*db);
      if (!all) return fail(std::move(all.error()));
      for (auto& row : *all)
        if (row.text == user) rows.push_back(std::move(row));
    }
    if (rows.empty()) break;
    for (const auto& row : rows) {
      const auto q = static_cast<std::uint64_t>(row.seq);
      auto e = unwrap(row.data);
      std::optional<HeldSender> sender;
      if (e) sender = sender_of(host, e->second);
      if (!e || !sender || !e->second.has_envelope()) {
        if (auto r = delete_row(host, q); !r) return r;
        continue;
      }
      auto ok = confirmed(*sender);
      ORLIND_TRY(ok);
      if (*ok) {
        auto events = intake_.on_envelope(host, e->second.envelope(), q, e->second.server_time_ms());
        ORLIND_TRY(events);
        for (auto& ev : *events) host.shared().emit(std::move(ev));
      } else {
        auto record = senders.user(user);
        ORLIND_TRY(record);
        // A device the user removed is a settled answer and does not lengthen the backoff; only
        // one the list does not account for does.
        if (!in_gone(**record, *sender)) unknown_device = true;
        if (auto r = reject_lines(host, *sender, false, 0, true); !r) return r;
      }
      if (auto r = delete_row(host, q); !r) return r;
    }
  }
  held_counts_.erase(user);

  std::vector<v1::InboxEvent> theirs;
  std::deque<std::tuple<util::MonoTime, std::string, v1::InboxEvent>> rest;
  std::vector<util::MonoTime> their_times;
  for (auto& entry : pending_live_) {
    if (std::get<1>(entry) == user) {
      their_times.push_back(std::get<0>(entry));
      theirs.push_back(std::move(std::get<2>(entry)));
    } else {
      rest.push_back(std::move(entry));
    }
  }
  // The user's entries leave the queue before any is processed, and the others keep their order.
  pending_live_ = std::move(rest);
  for (std::size_t i = 0; i < theirs.size(); ++i) {
    // Measured from the `now` of the step. Too old or still unconfirmed live events are dropped
    // without a line in the chat.
    if (now - their_times[i] >= kPendingLiveAge) continue;
    auto sender = sender_of(host, theirs[i]);
    if (!sender) continue;
    auto ok = confirmed(*sender);
    ORLIND_TRY(ok);
    if (*ok)
      if (auto r = host.process_event(theirs[i]); !r) return r;
  }
  if (unknown_device)
    ++failures_[user];
  else
    failures_.erase(user);
  return {};
}

// A sweep runs at most every 600 s and only while rows are held; confirmations are looked at on
// each call.
std::expected<void, EngineError> Held::held_step(Host& host) {
  const auto now = host.shared().clock().monotonic();
  if (!held_counts_.empty() && (!swept_at_ || now - *swept_at_ >= kSweepInterval)) {
    swept_at_ = now;
    if (!clock_base_) clock_base_ = {now, host.shared().now_ms()};
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - clock_base_->first).count();
    // The earlier of the wall clock and the first sweep's wall time plus the monotonic time since.
    // If the wall clock jumps a day ahead an hour after that sweep, the cutoff moves by one hour
    // only and fresh rows do not expire.
    const std::int64_t cutoff = std::min(host.shared().now_ms(), clock_base_->second + elapsed);
    std::vector<store::HeldItem> taken;
    {
      auto db = host.shared().db();
      auto rows = held_items(*db);
      if (!rows) return fail(std::move(rows.error()));
      for (auto& row : *rows) {
        auto e = unwrap(row.data);
        // With a cutoff of 100,000,000 ms, rows held before 13,600,000 are taken; one held at
        // exactly that time stays. Rows that do not decode go too.
        if (!e || e->first < cutoff - kHeldLifetimeMs) taken.push_back(std::move(row));
      }
    }
    for (const auto& row : taken)
      if (auto r = refuse_held(host, static_cast<std::uint64_t>(row.seq), row.data); !r) return r;
  }
  if (confirm_due_.empty()) return {};
  std::erase_if(confirm_checked_, [&](const auto& e) { return now - e.second >= kCheckedLifetime; });
  // Copied out first, because confirm_user erases from and adds to confirm_due_. An error ends the
  // step, and the users not reached stay due for the next one.
  std::vector<std::string> due;
  for (const auto& [user, when] : confirm_due_)
    if (when <= now) due.push_back(user);
  for (const auto& user : due)
    if (auto r = confirm_user(host, user, now); !r) return r;
  return {};
}

}  // namespace orlind::messenger::inbound
