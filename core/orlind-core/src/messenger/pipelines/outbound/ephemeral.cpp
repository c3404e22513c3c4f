/*
 * Sends the queued own typing marks and ends the received ones that have lapsed. flush_ephemeral
 * takes one item at a time from the queue; flush_one works out its recipients, seals the content
 * for each chosen device, stores the advanced sessions and only then makes the requests. On the
 * receiving side, expire_typing drops entries whose deadline has passed and emits the change after
 * the maps have been let go, asking group_typing whether a group still has someone typing.
 */
#include "messenger/pipelines/outbound/ephemeral.h"

#include <set>

#include "account/envelope.h"
#include "content.pb.h"
#include "messenger/pipelines/outbound/outbox.h"
#include "proto/conversation.h"
#include "util/expected.h"
#include "util/uuid.h"

namespace orlind::messenger::outbound {
namespace {

// A device gets a mark when it has a session and, for a person's account, is settled,
// announced and has its identity key.
bool chosen(const devices::DeviceRecord& d, bool bot) {
  // This check also covers bots, because seal_for takes the front session without looking.
  if (d.sessions.empty()) return false;
  return bot || (d.settled && d.announced && d.curve25519.size() == 32);
}

std::optional<v1::Envelope> seal_for(devices::DeviceRecord& d, const std::string& user,
                                     const account::DeviceIdentity& me,
                                     const v1::Content& content) {
  // A bot's devices pass chosen without a key check, so the length is tested here before
  // recipient_identity copies 32 bytes.
  if (d.curve25519.size() != 32) return std::nullopt;
  const account::DeviceIdentity to = recipient_identity(d, user);
  const auto id = util::Uuid::now_v7().bytes();
  auto sealed = account::envelope::seal(d.sessions.front(), me, to, id, content);
  if (!sealed) return std::nullopt;
  return std::move(*sealed);
}

// One item: sealed, its sessions stored, then sent without retries.
std::expected<void, EngineError> flush_one(Shared& shared, DeviceSessions& devices,
                                           const EphemeralEnv& env, const store::OutboxItem& item) {
  v1::Content content;
  // Content that does not parse drops this mark but counts as success, so the flush goes on to the
  // next item.
  if (!content.ParseFromArray(item.content.data(), static_cast<int>(item.content.size())))
    return {};
  std::vector<std::string> recipients;
  if (proto::is_group_chat_id(item.peer_user_id)) {
    if (!env.other_members) return {};
    auto db = shared.db();
    auto members = env.other_members(*db, item.peer_user_id);
    ORLIND_TRY_MAP(EngineError, members);
    recipients = std::move(*members);
  } else {
    recipients.push_back(item.peer_user_id);
  }

  std::vector<v1::Envelope> envelopes;
  std::vector<std::string> touched;
  for (const auto& user : recipients) {
    auto record = devices.user(user);
    ORLIND_TRY(record);
    if (*record == nullptr) continue;
    bool any = false;
    for (auto& d : (*record)->devices) {
      if (!chosen(d, shared.bot())) continue;
      any = true;  // a failed seal may still have moved the session
      if (auto e = seal_for(d, user, env.me, content)) envelopes.push_back(std::move(*e));
    }
    if (any) touched.push_back(user);
  }
  if (envelopes.empty()) return {};

  {
    auto db = shared.db();
    // The sessions are stored before anything is sent: were ciphertext to leave first and the
    // store then fail, a later load would bring back a ratchet state that was already used.
    auto saved = db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
      for (const auto& user : touched)
        if (auto r = devices.save_user(st, user); !r) return r;
      return {};
    });
    if (!saved) {
      // The records in memory have moved past what the store holds, so they are dropped and
      // nothing is sent.
      for (const auto& user : touched) devices.forget_user(user);
      return std::unexpected(EngineError(saved.error()));
    }
  }

  while (!envelopes.empty()) {
    // At least one envelope is taken while any are left, so the loop ends. With a limit of 500 and
    // users having 300, 150 and 100 envelopes, the first batch is 450 and the second 100.
    const std::size_t k = batch_len(envelopes, env.max_envelopes, env.max_bytes);
    v1::ClientFrame frame;
    auto& send = *frame.mutable_send();
    for (std::size_t i = 0; i < k; ++i) *send.add_envelopes() = std::move(envelopes[i]);
    envelopes.erase(envelopes.begin(), envelopes.begin() + static_cast<std::ptrdiff_t>(k));
    send.set_urgent(false);
    send.set_ephemeral(true);
    send.set_voip(false);
    auto answer = env.request(std::move(frame));
    ORLIND_TRY(answer);
    // A mark is worth one try: only a rejected device token matters.
    if (answer->has_error() && answer->error().code() == v1::Error::Unauthorized)
      return std::unexpected(refusal_of(answer->error()));
  }
  return {};
}

}  // namespace

std::expected<void, EngineError> flush_ephemeral(Shared& shared, EphemeralQueue& queue,
                                                 DeviceSessions& devices, const EphemeralEnv& env) {
  for (;;) {
    store::OutboxItem item;
    {
      auto items = queue.items();
      if (items->empty()) return {};
      // The item leaves the queue inside this block, so the queue is not held during the request
      // that follows.
      item = std::move(items->front());
      items->pop_front();
    }
    if (auto r = flush_one(shared, devices, env, item); !r) return r;
  }
}

void expire_typing(Shared& shared, Typing& typing_now) {
  const auto now = shared.clock().monotonic();
  std::vector<std::string> chats;
  {
    auto typing = typing_now.in();
    for (auto it = typing->begin(); it != typing->end();) {
      // A deadline equal to now has already lapsed.
      if (it->second.first <= now) {
        chats.push_back(it->first);
        it = typing->erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& chat : chats) shared.emit(events::TypingChanged{std::move(chat), false, 0});

  // A set, so a chat with several lapsed members is announced at most once, and not at all while
  // another member still types.
  std::set<std::string> groups;
  {
    auto typing = typing_now.group();
    for (auto it = typing->begin(); it != typing->end();) {
      if (it->second <= now) {
        groups.insert(it->first.first);
        it = typing->erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& chat : groups)
    if (!group_typing(typing_now, chat)) shared.emit(events::TypingChanged{chat, false, 0});
}

bool group_typing(Typing& typing_now, std::string_view chat_id) {
  auto typing = typing_now.group();
  for (const auto& [key, _] : *typing)
    if (key.first == chat_id) return true;
  return false;
}

bool group_typing_clear(Typing& typing_now, std::string_view chat_id) {
  auto typing = typing_now.group();
  // True only when something was erased, so a repeated call answers false.
  return std::erase_if(*typing, [&](const auto& entry) { return entry.first.first == chat_id; }) >
         0;
}

}  // namespace orlind::messenger::outbound
