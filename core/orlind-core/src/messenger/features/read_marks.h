// What the person's reading and typing tell the other side: read marks with their read
// receipts and the read sync for the own devices, typing signals, and the read-receipt
// setting. Each runs on the caller's thread over the shared state; the engine sends what
// they queue.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "messenger/base/holders.h"
#include "messenger/base/messenger_error.h"
#include "messenger/base/shared.h"
#include "messenger/pipelines/outbound/send_text.h"

namespace orlind::messenger {

// At most this many of a chat's unread messages get a read receipt, the newest ones.
inline constexpr std::uint32_t kReadReceiptMax = 500;

// Whether a user is a member of a group chat; unset: nobody is.
using MemberCheck = decltype(outbound::SendServices::is_member);

// The check of an open messenger: a member is one that the chat's stored group row lists.
std::expected<bool, store::StoreError> listed_group_member(store::Store& st,
                                                           const std::string& chat,
                                                           const std::string& user);

// Marks the chat read in one transaction: starts the timers of the disappearing messages
// now read, queues the read sync for the own devices and the read receipts for the
// senders. Afterwards announces the messages whose timers started and the read chat, and
// wakes the engine.
std::expected<void, MessengerError> mark_read_with(const outbound::SendPort& port,
                                                   std::string_view chat_id,
                                                   const MemberCheck& is_member = {});

// The typing signals this account sent last: chat -> (when, typing or stopped). The
// messenger owns one for its life; it throttles the next signal.
class TypingOut {
 public:
  using Chats = std::map<std::string, std::pair<util::MonoTime, bool>, std::less<>>;
  Guarded<Chats> chats() { return {mutex_, chats_}; }

 private:
  std::mutex mutex_;
  Chats chats_;
};

// Queues a typing signal for the chat, at most one "typing" per resend interval and one
// "stopped" after it; nothing while offline (the throttle in `sent` still counts the call).
std::expected<void, MessengerError> set_typing_with(const outbound::SendPort& port,
                                                    EphemeralQueue& queue, TypingOut& sent,
                                                    std::string_view chat_id, bool typing,
                                                    const MemberCheck& is_member = {});

// The read-receipt setting of the account (meta "read_receipts"; off only when "0").
std::expected<bool, MessengerError> read_receipts_of(Shared& shared);
std::expected<void, MessengerError> set_read_receipts_of(Shared& shared, bool enabled);

}  // namespace orlind::messenger
