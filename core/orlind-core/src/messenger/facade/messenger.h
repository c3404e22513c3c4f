#pragma once
// The handle of one open account profile, as the call interface uses it. The engine, its
// thread, the workers and the shared state stay behind the handle; the parts of the core
// that assemble it reach them through messenger_parts.h. Every method may be called from
// any thread.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/base/command.h"
#include "messenger/base/config.h"
#include "messenger/base/event.h"
#include "messenger/base/group_v2_info.h"
#include "messenger/base/messenger_error.h"
#include "messenger/base/timings.h"
#include "messenger/base/turn_credentials.h"
#include "messenger/base/values/group_post_counters.h"
#include "util/clock.h"

namespace orlind::net {
struct ServerDirectory;  // net/dial_state.h
}
namespace orlind::account::linking {
class LinkedAccounts;  // account/linking.h
}

namespace orlind::messenger {
namespace devices {
struct DeviceLayer;
}
namespace groups {
struct OpenedInvite;  // messenger/base/values/opened_invite.h
}
namespace bots {
struct BotInfo;  // messenger/base/values/bot_info.h
}

class Shared;
struct GroupError;  // messenger/base/group_error.h

// A worker that open starts after the engine and close stops; when it cannot be started,
// open stops everything it started and fails with `failure` (an invalid-argument text).
struct WorkerStart {
  std::string name;
  std::function<void(std::stop_token)> body;
  std::string failure;
};

struct OpenOptions {
  Timings timings;
  const util::Clock* clock = nullptr;  // the system clock when null
  bool bot = false;
  bool sweep_media = true;
  // Kept workers, started in this order after the engine.
  std::vector<WorkerStart> workers;
  // Test seam: a thread whose name this answers true for is treated as one the system
  // could not start.
  std::function<bool(std::string_view name)> refuse_thread;
  // The caller's server directory (the signed server list's hints and revocations), read
  // by this messenger's dialling; one of the messenger's own when null.
  std::shared_ptr<net::ServerDirectory> servers;
  // Where a device link left this device's account (the caller's, outliving open); with
  // none, or nothing left there, the device gets a new account.
  account::linking::LinkedAccounts* linked = nullptr;
};

class Messenger {
 public:
  // Opens the profile of `config`: checks the key and the ids, creates the data folder,
  // gives an earlier version's files their present names, takes the profile's lock (one
  // open messenger per database, in this process and any other), opens the store,
  // restores the device's account (the one a device link left for this token, else a new
  // one, stored at once), assembles the standard subsystems and starts the engine thread
  // and the workers. A failure stops and joins whatever it had started.
  static std::expected<std::unique_ptr<Messenger>, MessengerError> open(MessengerConfig config,
                                                                       OpenOptions options = {});

  ~Messenger();
  Messenger(const Messenger&) = delete;
  Messenger& operator=(const Messenger&) = delete;

  // Posts a command; false when the engine has ended.
  bool post(Command command);
  // Nudges the engine; a failed post is ignored.
  void wake() { post(commands::Wake{}); }
  // Notes users the address book matched for a running peer-assisted restore and wakes the
  // engine when one was noted. Never fails; does nothing on a closed messenger.
  void restore_note(const std::vector<std::string>& user_ids);
  // Relay credentials, from the cache while they hold more than an hour.
  std::expected<TurnCredentials, MessengerError> turn_credentials();
  // Keeps a worker thread. Close raises its stop token (and `Shared::stop`) and
  // joins it; one still running after `close_worker_wait` is joined when the
  // handle is destroyed.
  std::expected<void, MessengerError> add_worker(std::string name, std::function<void()> body);
  std::expected<void, MessengerError> add_worker(std::string name,
                                                 std::function<void(std::stop_token)> body);

  // Registers a listener of the messenger's events, after replaying the call signals of
  // the last minute to it. Listeners run under no lock of the messenger and may call it.
  void listen(Listener listener);
  // The state the messenger shares with its engine and workers; never null.
  const std::shared_ptr<Shared>& shared() const;
  // The engine's device layer; null for a messenger assembled from parts of its own. Its
  // state is touched on the engine thread only (post a job to reach it).
  std::shared_ptr<devices::DeviceLayer> device_layer() const;
  // Whether the engine holds a live connection to the service.
  bool connected() const;

  // Read marks, typing and the read-receipt setting, on the caller's thread (read_marks.h).
  // A group chat gets receipts and typing signals while its stored group row lists the
  // account as a member.
  std::expected<void, MessengerError> mark_read(const std::string& chat_id);
  std::expected<void, MessengerError> set_typing(const std::string& chat_id, bool typing);
  std::expected<bool, MessengerError> read_receipts();
  std::expected<void, MessengerError> set_read_receipts(bool enabled);

  // v2 groups (groups_v2.cpp). Each operation runs as a job on the engine thread
  // through `gv2_call` (group_v2_frame.h): the job's group error comes back as the group
  // error with its text, and no answer within 30 seconds as the group error "not connected". Those
  // that change the group wake the engine after a success, so that it sends what they queued.
  template <class T>
  std::expected<T, MessengerError> gv2_call(
      std::function<std::expected<T, GroupError>(Engine&)> body);
  // Whether the chat is a listed v2 group; on the caller's thread.
  std::expected<bool, MessengerError> is_group_v2(const std::string& chat_id);
  // Absent when the chat has no v2 group record.
  std::expected<std::optional<GroupV2Info>, MessengerError> group_v2_info(
      const std::string& chat_id);
  // The new group's chat id; the arguments are checked by the caller.
  std::expected<std::string, MessengerError> create_group_v2_with(
      const std::string& name, bool channel, const std::vector<std::string>& members,
      bool invite_open, const std::optional<std::string>& avatar);
  std::expected<void, MessengerError> group_v2_rename(const std::string& chat_id,
                                                      const std::string& name);
  // A reaction to a group post by its message id; an absent reaction takes one back.
  std::expected<void, MessengerError> group_v2_react(const std::string& post_id,
                                                     const std::optional<std::string>& reaction);
  std::expected<void, MessengerError> group_v2_consent(const std::string& chat_id, bool stay);
  std::expected<void, MessengerError> group_v2_set_mode(const std::string& chat_id, bool channel);
  // Post counters (comments, reactions, views) of the group's posts as the service counts
  // them; posts it cannot address are left out.
  std::expected<std::vector<GroupPostCounters>, MessengerError> group_v2_counters(
      const std::string& chat_id, const std::vector<std::string>& post_ids);
  // Queues a seen mark for a post; false when nothing was queued (receipts off, throttled,
  // unknown post).
  std::expected<bool, MessengerError> group_v2_mark_seen(const std::string& chat_id,
                                                         const std::string& post_id);
  // The switches of the group; its other settings stay.
  std::expected<void, MessengerError> group_v2_set_switches(const std::string& chat_id,
                                                            bool comments_on, bool sign_posts,
                                                            bool views_on, bool history_for_new,
                                                            std::uint32_t slow_mode_s);
  // The group's disappearing timer; its other settings stay.
  std::expected<void, MessengerError> group_v2_set_timer(const std::string& chat_id,
                                                         std::uint32_t expires_in_s);
  std::expected<void, MessengerError> group_v2_set_topics(const std::string& chat_id, bool on,
                                                          const std::vector<GroupTopicV2>& topics);
  // The group's invite link, absent when it has none; joining by a link answers the chat id.
  std::expected<std::optional<std::string>, MessengerError> group_v2_link(const std::string& chat_id);
  std::expected<std::string, MessengerError> group_v2_join(const std::string& link);
  std::expected<void, MessengerError> group_v2_add_members(const std::string& chat_id,
                                                           const std::vector<std::string>& user_ids);
  std::expected<void, MessengerError> group_v2_remove_members(
      const std::string& chat_id, const std::vector<std::string>& user_ids);
  std::expected<void, MessengerError> group_v2_set_admin(const std::string& chat_id,
                                                         const std::string& user_id, bool admin);

  // A first-generation group moved to a new v2 group with its name, photo and members
  // (group_v2_upgrade.cpp): the new chat id. Only a current admin or owner may move it; the
  // legacy group then carries a last state naming the new chat.
  std::expected<std::string, MessengerError> upgrade_group_v2(const std::string& chat_id);
  std::expected<void, MessengerError> mark_group_upgraded(const std::string& chat_id,
                                                          const std::string& new_chat_id);

  // Invite links of first-generation groups (legacy_join.cpp). An admin's link, made with
  // a new card and key when the group has none or `reset` asks for one; the card behind a
  // link, opened; and the request to join by it, which keeps the group as being joined until
  // an admin's device admits the own account. Joining answers the group's chat id.
  std::expected<std::string, MessengerError> group_invite_link(const std::string& chat_id,
                                                               bool reset);
  std::expected<groups::OpenedInvite, MessengerError> fetch_invite(const std::string& link);
  std::expected<std::string, MessengerError> join_by_invite(const std::string& link);

  // The account's bots as the service lists them, kept as the stored list (bots/service.h);
  // on the caller's thread.
  std::expected<std::vector<bots::BotInfo>, MessengerError> list_bots();

  // Stops the engine and the workers and gives up the profile's lock. Any number of
  // times, never fails.
  void close();
  bool closed() const;

 private:
  friend struct MessengerParts;
  struct Impl;
  explicit Messenger(std::unique_ptr<Impl> impl);
  void release_profile_lock();

  std::unique_ptr<Impl> impl_;
};

}  // namespace orlind::messenger
