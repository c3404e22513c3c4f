#pragma once
// The service's state and protocol: accounts, devices, inboxes, the key
// directory, the account calls and the test hooks' effects. Everything here
// runs on the service's one I/O thread; the public TestService moves hook
// calls onto that thread, so nothing here takes a lock.
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "accounts.pb.h"
#include "backup_content.pb.h"
#include "backups.h"
#include "blobs.h"
#include "bot_accounts.pb.h"
#include "crypto/ed25519.h"
#include "envelopes.pb.h"
#include "frames.pb.h"
#include "groups.h"
#include "keys.pb.h"
#include "options.h"
#include "pstn_desk.h"
#include "release_packages.h"
#include "safety.pb.h"

namespace orlind::testsvc {

namespace state {
class LocalState;
}

struct Address {
  std::string user_id;
  std::uint32_t device_id = 0;
  auto operator<=>(const Address&) const = default;
};

// A live WebSocket session as the hub drives it.
class Peer {
 public:
  virtual ~Peer() = default;
  // Queues one binary message.
  virtual void send(std::string message) = 0;
  // Sends what is queued, then closes with the code.
  virtual void close(std::uint16_t code, std::string reason) = 0;
  // Stops reading and writing until released.
  virtual void set_stalled(bool stalled) = 0;
  // Drops the connection at once, without telling the hub.
  virtual void abort() = 0;
};

// What a test hook can make the service do with the answers to one kind of
// request (named by the client body's field number).
struct AnswerRule {
  enum class Action { drop, delay };
  Action action = Action::drop;
  int body = 0;                              // ClientFrame body field number
  std::optional<Address> device;             // any device when absent
  std::chrono::milliseconds delay{0};
  std::uint32_t times = 1;                   // answers it applies to
};

// A pushed route for one device: the record's fields, its node entries (each without its
// length byte) and the certificate the service signs for it.
struct RoutePush {
  std::uint64_t seq = 1;
  std::uint8_t kind = 1;  // 1 node list, 2 withdrawal
  std::vector<std::vector<std::uint8_t>> nodes;
  std::uint32_t cert_id = 1;
  std::uint8_t max_nodes = 3;
  std::uint32_t lifetime_s = 86400;
  bool tamper = false;  // one byte of the record changed after it was signed
};

// A bot account of the service, owned by the account that made it (directly or through one of
// its provisioners).
struct ServiceBot {
  std::string owner;
  std::string name;
  std::int64_t created_at_ms = 0;
  std::string provisioner_id;
  std::uint64_t order = 0;  // creation order, for the owner's list
};

// A named credential with which a program makes bots for the owner's account.
struct ServiceProvisioner {
  std::string owner;
  std::string name;
  std::string token;
  std::int64_t created_at_ms = 0;
  std::uint64_t order = 0;
};

// An error answer that the next bot call gets instead of its own (a test hook).
struct BotRefusal {
  unsigned status = 500;
  std::uint32_t code = 0;  // v1::Error::Code
  std::uint32_t retry_after_s = 0;
  std::string message = "refused";
};

// What the scripted model saw: requests, answers the client broke off, the last bodies.
struct ModelRelayStats {
  std::uint64_t requests = 0;
  std::uint64_t closed_early = 0;
  std::deque<std::string> bodies;  // newest last, at most 16
};

// The AI inventory reports devices posted, and the statuses queued for the next answers.
struct AiInventoryLog {
  struct Report {
    std::string user;
    std::string body;
  };
  std::deque<Report> reports;  // newest last, at most 64
  std::deque<unsigned> statuses;
};

struct HttpAnswer {
  unsigned status = 200;
  std::string content_type = "application/x-protobuf";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers{};  // beyond the content type
};

struct DeviceState {
  std::uint32_t id = 0;
  std::string token;
  std::string name;
  std::int64_t created_at_ms = 0;  // when the device joined the account
  bool revoked = false;
  std::optional<v1::DeviceKeys> keys;
  std::deque<v1::OneTimeKey> one_time_keys;
  std::optional<v1::OneTimeKey> fallback_key;
  bool keys_low_sent = false;
  std::uint64_t pings = 0;                 // heartbeats received from the device
  std::uint64_t hellos = 0;                // sessions greeted for the device
  std::uint64_t key_uploads = 0;           // KeysUpload requests received
  std::uint64_t one_time_key_uploads = 0;  // those of them that carried one-time keys
  std::uint64_t token_uploads = 0;         // PushTokenUpload requests received
  std::string push_token, voip_token;      // as the last upload named them
  std::uint64_t turn_requests = 0;         // TurnRequest requests received
  std::uint64_t last_seq = 0;              // newest seq handed out
  std::uint64_t acked_seq = 0;
  std::map<std::uint64_t, v1::InboxEvent> inbox;  // unacknowledged, by seq
  std::string route_key;                          // registered X25519 public key, 32 bytes
  std::uint64_t route_key_uploads = 0;            // RouteKeyUpload requests received
  std::string route_blob;                         // handed out until the device holds route_seq
  std::uint64_t route_seq = 0;
  std::uint64_t route_seq_seen = 0;               // as the device's last hello or ping named it
  std::set<std::string> accepted_envelopes;       // envelope ids delivered here
};

struct Account {
  std::string user_id;
  std::string phone;
  std::map<std::uint32_t, DeviceState> devices;
  std::uint32_t next_device_id = 1;
  std::optional<v1::AccountGroupKey> account_group_key;
  // Users who asked about this user's devices or exchanged envelopes with it:
  // they hear of its device-list changes.
  std::set<std::string> watchers;
  std::string pin_key;  // 32 bytes when a registration PIN is set
  std::uint32_t pin_attempts_left = 0;
  std::int64_t pin_locked_until_ms = 0;
  std::int64_t pin_set_at_ms = 0;
  std::deque<v1::AccountNotice> notices;  // newest last, a bounded few
};

// A recovery started for a number, or a login approval that a signed-in
// device of the account may grant; the new device polls it with its ticket.
struct Recovery {
  enum class State { pending, cancelled, done };
  std::string user_id;
  std::string secret;
  std::string device_name;
  bool approval = false;
  bool approved = false;
  State state = State::pending;
  std::int64_t requested_at_ms = 0;
  std::int64_t ready_at_ms = 0;
  std::int64_t expires_at_ms = 0;
  std::optional<v1::Registered> registered;  // once done
};

// A device linking in progress: the new device polls it with its secret until an
// existing device of an account approves it and leaves the sealed provision.
struct PendingLink {
  std::string secret;
  std::int64_t expires_at_ms = 0;
  std::optional<v1::DeviceCredentials> credentials;  // once approved
  std::string provision;
};

class Hub {
 public:
  Hub(boost::asio::io_context& io, Options options);

  // --- sessions ---
  std::uint64_t attach(std::shared_ptr<Peer> peer);
  void detach(std::uint64_t link);
  void on_message(std::uint64_t link, std::string_view data, bool binary);
  // Drops every session and pending delayed answer, so the I/O thread can end.
  void shutdown();

  // --- HTTP ---
  // `target` is the request target, `post` tells POST from GET; `authorization`
  // the request's Authorization header, empty when it had none.
  HttpAnswer http(bool post, std::string_view target, std::string_view body,
                  std::string_view authorization = {});
  // The network-check calls (probe list, report upload, download and health
  // checks); nothing for any other target. `authorization` is the header's value.
  std::optional<HttpAnswer> http_net(bool post, std::string_view target, std::string_view body,
                                     std::string_view authorization);
  // The attachment storage under "/v1/attachments"; nothing for any other target.
  std::optional<HttpAnswer> http_blobs(const BlobRequest& request);
  // The held history offer at "/v1/backup/import" (hub_backup_import.cpp); nothing for any
  // other target.
  std::optional<HttpAnswer> http_backup_import(const BlobRequest& request);
  // The backup service under "/v1/backup" (hub_backup.cpp); nothing for any other target.
  std::optional<HttpAnswer> http_backup(const BlobRequest& request);
  // The scripted model behind "/v1/secretary/model" and "/v1/model-test" (model_relay.cpp):
  // whether a relay request's bearer token is a signed-in device's, and what it counts.
  bool model_token_ok(std::string_view authorization) { return bearer_user(authorization) != nullptr; }
  // The user of a signed-in device's bearer token; none for another header.
  std::optional<std::string> token_user(std::string_view authorization) {
    const std::string* user = bearer_user(authorization);
    return user ? std::optional<std::string>(*user) : std::nullopt;
  }
  ModelRelayStats& model_relay() { return model_relay_; }
  // The phone link's staged calls and what the devices sent on them (pstn_caller.cpp).
  PstnDesk& pstn() { return pstn_; }
  const PstnDesk& pstn() const { return pstn_; }
  // Wakes the service's waiters after a call's record changed.
  void pstn_changed() { touch(); }
  // The release packages under "/download/" and their faults (release_files.cpp).
  ReleasePackages& release_packages() { return release_packages_; }
  const ReleasePackages& release_packages() const { return release_packages_; }
  // "/v1/ai-inventory" and its test hooks (hub_ai_inventory.cpp); nothing for any other target.
  std::optional<HttpAnswer> http_ai_inventory(bool post, std::string_view target, std::string_view body,
                                              std::string_view authorization);

  // --- hooks ---
  v1::DeviceCredentials add_device(std::string_view phone, std::string_view name);
  bool remove_device(const Address& device);
  std::optional<std::uint64_t> inject_event(const Address& device, v1::InboxEvent event);
  bool send_raw(const Address& device, std::string bytes);
  void add_rule(AnswerRule rule);
  void clear_rules();
  bool stall(const Address& device, bool stalled);
  bool close_connection(const Address& device, std::uint16_t code);
  void shift_clock(std::chrono::milliseconds by) { clock_shift_ms_ += by.count(); }
  // Distinct numbers one account may look up per day of the service's clock.
  void set_lookup_quota(std::size_t numbers) { lookup_quota_ = numbers; }
  bool set_pin_key(std::string_view phone, std::string key);
  // Grants the pending sign-in approvals of the account of `phone`, as one of its devices
  // would; how many, or nothing when the number has no account.
  std::optional<std::size_t> approve_logins(std::string_view phone);
  void set_document(std::string path, std::string payload_json);
  // Serves `body` at `path` exactly as given (a document whose signature may not hold).
  void set_raw_document(std::string path, std::string body);
  // The lifetime of handed-out relay credentials, and the error code that TurnRequest is
  // answered with instead of them (0: none).
  void set_turn_answer(std::uint32_t ttl_s, std::uint32_t error_code);
  void set_base_url(std::string https_url) { base_url_ = std::move(https_url); }
  // Whether RouteKeyUpload is served (BadRequest, "not offered", when not).
  void set_routes_offered(bool offered) { routes_offered_ = offered; }
  // Seals the route for the device's registered route key; it goes out in pongs and
  // greetings until the device names its sequence number. False without a route key.
  bool push_route(const Address& device, const RoutePush& push);
  // The health check's status and its "x-orlind-load" value (left out when empty).
  void set_health(unsigned status, std::string load) {
    health_status_ = status;
    health_load_ = std::move(load);
  }
  // Attachment storage: refusals and stalled chunks to come, the chunk ceiling announced at
  // create, and a stored byte changed (a blob that no longer matches its digest); false for
  // no such blob.
  void add_blob_fault(BlobFault fault) { blob_faults_.push_back(std::move(fault)); }
  void set_max_chunk(std::int64_t bytes) { blob_max_chunk_ = bytes; }
  // Whether a download with a wrong token is answered 401 (code Unauthorized) instead of 404.
  void refuse_bad_download_tokens(bool on) { refuse_bad_download_tokens_ = on; }
  // The next `times` finalize answers leave out the stored digest.
  void blank_finalize_digest(std::uint32_t times) { blank_finalize_digests_ = times; }
  // The bytes every chunk request to an upload carried, taken or not.
  std::uint64_t patched_bytes() const { return patched_bytes_; }
  bool corrupt_blob(std::string_view id, std::uint64_t at);
  // The answer the next call of a safety path ("/v1/blocks/list", "/v1/blocks/set",
  // "/v1/reports", "/v1/account/delete") gives once its token checked out.
  void queue_safety_answer(std::string target, HttpAnswer answer) {
    safety_answers_[std::move(target)] = std::move(answer);
  }
  // The history offer held for the account of `user_id` at "/v1/backup/import", and the
  // answers the next calls of that path give (after their token checked out).
  void hold_import(std::string user_id, v1::HistoryOffer offer) {
    held_imports_[std::move(user_id)] = std::move(offer);
  }
  void refuse_import_calls(HttpAnswer answer, std::uint32_t times) {
    for (std::uint32_t i = 0; i < times; ++i) import_refusals_.push_back(answer);
  }
  // A hostile service: seals `archive` (the plain archive lines) under a key of its own,
  // keeps it as a finished blob of the account and holds an offer that names it with that
  // key and digest. The offer it holds.
  v1::HistoryOffer forge_import(const std::string& user_id, std::string_view archive);
  // The backup service: an account's stored generations and escrowed key, and the answers
  // the next `times` calls under "/v1/backup" give instead (after their token checked out).
  void add_backup_generation(std::string user_id, v1::BackupGeneration generation) {
    backups_[std::move(user_id)].generations.push_back(std::move(generation));
  }
  void set_backup_key(std::string user_id, v1::BackupKey key) {
    backups_[std::move(user_id)].key = std::move(key);
  }
  void queue_backup_answers(HttpAnswer answer, std::uint32_t times) {
    for (std::uint32_t i = 0; i < times; ++i) backup_answers_.push_back(answer);
  }
  // The chunk size the next upload sessions ask for.
  void set_backup_max_chunk(std::int64_t bytes) { backup_max_chunk_ = bytes; }
  // The next `times` archive chunks are cut after `keep` bytes, as a connection dropped
  // mid-body would leave them: the service keeps that much and names its offset.
  void cut_backup_chunks(std::uint64_t keep, std::uint32_t times) {
    for (std::uint32_t i = 0; i < times; ++i) backup_cuts_.push_back(keep);
  }
  // The archive chunk that arrives after `after` more chunks is answered as stored and then
  // lost, as a service that failed to keep it would: the session holds none of it, and the
  // next chunk is answered with the offset the session really holds.
  void lose_backup_chunk(std::uint32_t after) { backup_lost_chunk_ = after; }
  // The ids the next posted invite cards are kept and answered under, in place of fresh ones
  // (for clients that must refuse an id the service should never give).
  void name_next_invite(std::string id) { next_invite_ids_.push_back(std::move(id)); }
  // The next `times` calls under "/v1/bots" are answered with the refusal.
  void refuse_bot_calls(BotRefusal refusal, std::uint32_t times) {
    for (std::uint32_t i = 0; i < times; ++i) bot_refusals_.push_back(refusal);
  }

  // --- observation ---
  std::int64_t now_ms() const;
  bool connected(const Address& device) const;
  std::optional<std::string> verification_code(std::string_view phone) const;
  const Recovery* recovery(std::string_view recovery_id) const;
  // How many link waits the new device has polled (device linking).
  std::uint64_t link_polls() const { return link_polls_; }
  // How many numbers each accepted contact lookup asked about, in arrival order.
  const std::vector<std::size_t>& lookup_batches() const { return lookup_batches_; }
  std::size_t invite_count() const { return invites_.size(); }
  // The sealed card kept under `id`, or null.
  const std::string* invite_blob(std::string_view id) const {
    auto it = invites_.find(id);
    return it == invites_.end() ? nullptr : &it->second.blob;
  }
  const Account* account(std::string_view user_id) const;
  const DeviceState* device(const Address& device) const;
  // The network reports uploaded with a valid device token, in arrival order.
  const std::vector<std::string>& net_reports() const { return net_reports_; }
  const Blob* blob(std::string_view id) const;
  // Reports filed, in arrival order, with the reporting user; the user's block list; whether
  // the account was deleted.
  struct FiledReport {
    std::string reporter;
    v1::Report report;
  };
  const std::vector<FiledReport>& reports() const { return reports_; }
  const v1::BlockList* block_list(std::string_view user_id) const {
    auto it = block_lists_.find(user_id);
    return it == block_lists_.end() ? nullptr : &it->second;
  }
  bool account_deleted(std::string_view user_id) const {
    return deleted_users_.contains(std::string(user_id));
  }
  // How many calls of a safety path (such as "/v1/blocks/list") the user's devices made.
  std::uint64_t safety_calls(const std::string& user_id, std::string_view target) const {
    auto it = safety_calls_.find(user_id + " " + std::string(target));
    return it == safety_calls_.end() ? 0 : it->second;
  }
  // The service's record of a v2 group (16-byte id), or null.
  const ServiceGroup* group(std::string_view group_id) const;
  std::size_t blob_count() const { return blobs_.size(); }
  const std::map<std::string, Blob, std::less<>>& blobs() const { return blobs_; }
  // The offer held for the user, or null; how many calls of a method ("GET", "DELETE")
  // reached "/v1/backup/import" with a valid token.
  const v1::HistoryOffer* held_import(std::string_view user_id) const {
    auto it = held_imports_.find(user_id);
    return it == held_imports_.end() ? nullptr : &it->second;
  }
  std::uint64_t import_calls(const std::string& method) const {
    auto it = import_calls_.find(method);
    return it == import_calls_.end() ? 0 : it->second;
  }
  const BackupAccount* backup_account(std::string_view user_id) const {
    auto it = backups_.find(user_id);
    return it == backups_.end() ? nullptr : &it->second;
  }
  const BackupHandoff* handoff(std::string_view id) const {
    auto it = handoffs_.find(id);
    return it == handoffs_.end() ? nullptr : &it->second;
  }
  // How many calls of a method and path under "/v1/backup" ("GET /info") arrived.
  std::uint64_t backup_calls(const std::string& call) const {
    auto it = backup_calls_.find(call);
    return it == backup_calls_.end() ? 0 : it->second;
  }
  const std::map<std::string, std::uint64_t, std::less<>>& backup_calls_all() const {
    return backup_calls_;
  }
  // The last upload session's creation request, and the offsets its chunks were sent at.
  const std::optional<v1::BackupUploadStart>& last_backup_start() const {
    return last_backup_start_;
  }
  const std::vector<std::uint64_t>& backup_chunk_offsets() const { return backup_chunk_offsets_; }
  // The upload sessions open now, of every account.
  std::size_t open_backup_uploads() const { return backup_uploads_.size(); }
  // The "Authorization" value of the last call under "/v1/backup" (empty without one).
  const std::optional<std::string>& last_backup_authorization() const {
    return last_backup_authorization_;
  }
  // Bots and provisioners, by user id and by provisioner id.
  const std::map<std::string, ServiceBot, std::less<>>& bots() const { return bots_; }
  const std::map<std::string, ServiceProvisioner, std::less<>>& provisioners() const {
    return provisioners_;
  }
  // Called after every handled frame, call or hook, so waits can re-check.
  void set_on_change(std::function<void()> f) { on_change_ = std::move(f); }

  // --- kept state (hub_state.cpp) ---
  // What a restarted local service must still answer for. Sessions, codes, challenges,
  // pending links and the tests' rules and counters are not kept.
  state::LocalState save_state() const;
  // Takes a saved state in place of this hub's; on a record that does not hold together,
  // says why and changes nothing.
  std::expected<void, std::string> load_state(const state::LocalState& saved);

  // The signed JSON document for a payload: {"payload": ..., "signature": ...}.
  std::string sign_document(std::string_view payload) const;
  std::string signing_key_base64() const;

 private:
  struct Link {
    std::shared_ptr<Peer> peer;
    std::optional<Address> address;  // set by a hello with a device token
    bool greeted = false;
  };
  struct Challenge {
    std::uint32_t difficulty_bits = 0;
    std::int64_t expires_at_ms = 0;
  };
  struct Code {
    std::string code;
    std::int64_t expires_at_ms = 0;
    std::int64_t resend_at_ms = 0;
  };

  // Frames.
  void answer(Link& link, std::uint64_t link_id, int body, v1::ServerFrame frame);
  void error(Link& link, std::uint64_t link_id, int body, std::uint64_t request_id,
             v1::Error::Code code, std::string message);
  void on_hello(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame);
  void on_send(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame);
  void on_keys_upload(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame);
  void on_route_key_upload(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame);
  void on_keys_query(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame);
  void on_keys_claim(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame);
  v1::KeysCount keys_count(const DeviceState& device) const;
  // v2 groups (hub_groups.cpp): true when the frame was a group request.
  bool on_group_frame(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame);
  void on_group_control(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame);
  void on_group_post(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame);
  void on_group_log_fetch(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame);
  void on_group_counters(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame);
  void on_group_keys_upload(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame);
  void on_group_keys_fetch(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame);
  void on_group_join(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame);
  // Tells every device of the users, but `except`, the group's new head.
  void announce_head(const std::string& group_id, const std::set<std::string>& users,
                     const Address* except);

  // Inboxes.
  std::uint64_t enqueue(const Address& to, v1::InboxEvent event);
  void push_live(const Address& to, v1::InboxEvent event);
  void device_list_changed(const std::string& user_id);
  Link* live_link(const Address& device);
  void ack(DeviceState& device, std::uint64_t seq);

  // Account calls.
  HttpAnswer on_challenge();
  HttpAnswer on_code(std::string_view body);
  HttpAnswer on_register(std::string_view body);
  std::optional<HttpAnswer> check_pow(const v1::PowSolution& pow);
  std::optional<HttpAnswer> check_pin(Account& account, const v1::Register& req);
  // The request names a live device of the account with its current token.
  static bool returning_device(const Account& account, const v1::Register& req);

  // Sealed invite cards of groups (hub_invites.cpp).
  struct StoredInvite {
    std::string owner;  // the user id that posted the card
    std::string blob;
  };
  // The archive upload and download of the backup service (hub_backup.cpp), for the account
  // of a checked token.
  // The user id of the signed-in, unrevoked device whose "Authorization" value ("Bearer " and
  // its token) this is; null for any other.
  const std::string* bearer_user(std::string_view authorization);
  HttpAnswer backup_upload(const BlobRequest& req, const std::string& user,
                           std::string_view suffix);
  HttpAnswer backup_blob(const BlobRequest& req, const std::string& user, std::string_view suffix);
  // The account's key wraps at "/wrap" (hub_backup_wraps.cpp): PUT one, GET all, DELETE one.
  HttpAnswer backup_wraps(const BlobRequest& req, const std::string& user);
  std::optional<HttpAnswer> http_invites(bool post, std::string_view target, std::string_view body,
                                         std::string_view authorization);
  std::map<std::string, StoredInvite, std::less<>> invites_;  // by invite id
  std::deque<std::string> next_invite_ids_;

  // Device linking and revocation (hub_linking.cpp).
  std::optional<HttpAnswer> http_linking(std::string_view target, std::string_view body,
                                         std::string_view authorization);
  HttpAnswer on_recovery_start(std::string_view body);
  HttpAnswer on_recovery_check(std::string_view body);
  // The calls of a signed-in device, named by its bearer token.
  HttpAnswer on_security_call(std::string_view target, std::string_view body,
                              std::string_view authorization);
  // Finding accounts by phone number (hub_contacts.cpp).
  HttpAnswer on_contacts_lookup(std::string_view body, std::string_view authorization);
  // Reading or changing whether the account's number is hidden from discovery.
  HttpAnswer on_discovery(std::string_view body, std::string_view authorization);
  // The account's bots and bot provisioners (hub_bots.cpp); nothing for other targets.
  std::optional<HttpAnswer> http_bots(bool post, std::string_view target, std::string_view body,
                                      std::string_view authorization);
  v1::BotInfo bot_info(const std::string& user_id, const ServiceBot& bot) const;
  v1::BotList bot_list(std::string_view owner) const;
  v1::ProvisionerList provisioner_list(std::string_view owner) const;
  // Removes a bot; its devices are revoked, its account stays.
  void drop_bot(const std::string& user_id);
  std::map<std::string, ServiceBot, std::less<>> bots_;
  std::map<std::string, ServiceProvisioner, std::less<>> provisioners_;
  std::deque<BotRefusal> bot_refusals_;
  std::uint64_t bot_order_ = 0;
  // Public handles of accounts: set, check, look up, read one's own (hub_handles.cpp).
  HttpAnswer on_handles(std::string_view target, std::string_view body,
                        std::string_view authorization);
  // Block lists, reports and account deletion (hub_safety.cpp); nothing for other targets.
  std::optional<HttpAnswer> http_safety(bool post, std::string_view target, std::string_view body,
                                        std::string_view authorization);
  v1::AccountSecurity security_of(const Account& account);
  void notice(Account& account, v1::AccountNotice::Kind kind, std::string_view device_name,
              std::int64_t ready_at_ms = 0);
  std::string new_recovery(Recovery recovery);
  void log_line(const std::string& line) const {
    if (options_.log) options_.log(line);
  }
  Account& account_for_phone(std::string_view phone, bool& existing);
  DeviceState& new_device(Account& account, std::string_view name);

  void touch() {
    if (on_change_) on_change_();
  }
  // Ends a live session; the device no longer counts as connected.
  void close_link(Link& link, std::uint16_t code, std::string reason);
  DeviceState* find_device(const Address& device);
  Account* find_account(std::string_view user_id);

  boost::asio::io_context& io_;
  Options options_;
  std::int64_t clock_shift_ms_ = 0;
  std::function<void()> on_change_;
  std::uint64_t next_link_ = 1;
  std::map<std::uint64_t, Link> links_;
  std::map<Address, std::uint64_t> live_;  // device -> its newest greeted link
  std::map<std::string, Account, std::less<>> accounts_;
  std::map<std::string, std::string, std::less<>> phones_;   // phone -> user id
  std::map<std::string, Address, std::less<>> tokens_;       // device token -> device
  std::set<std::string, std::less<>> hidden_users_;         // numbers hidden from discovery
  std::map<std::string, std::string, std::less<>> handles_;  // folded handle -> user id
  std::map<std::string, std::string, std::less<>> handle_of_;  // user id -> handle as set
  std::map<std::string, Challenge, std::less<>> challenges_;  // by challenge bytes
  std::map<std::string, Code, std::less<>> codes_;            // by phone
  std::map<std::string, Recovery, std::less<>> recoveries_;   // by recovery id
  std::map<std::string, PendingLink, std::less<>> pending_links_;  // by link id
  std::uint64_t link_polls_ = 0;
  std::vector<std::size_t> lookup_batches_;
  // Per account: the day (of the service's clock) and the distinct numbers it looked up then.
  struct LookupDay {
    std::int64_t day = 0;
    std::set<std::string, std::less<>> numbers;
  };
  std::map<std::string, LookupDay, std::less<>> lookup_days_;
  std::size_t lookup_quota_ = 2000;
  std::vector<AnswerRule> rules_;
  std::vector<std::weak_ptr<boost::asio::steady_timer>> timers_;
  std::map<std::string, std::string, std::less<>> documents_;  // path -> payload JSON
  // path -> body as served
  std::map<std::string, std::string, std::less<>> raw_documents_;
  std::uint32_t turn_error_code_ = 0;
  std::string base_url_;
  std::unique_ptr<crypto::Ed25519KeyPair> signer_;
  // Pushed routes: whether they are offered, and the key their certificates vouch for.
  bool routes_offered_ = true;
  std::unique_ptr<crypto::Ed25519KeyPair> route_node_key_;
  unsigned health_status_ = 200;
  std::string health_load_;
  std::vector<std::string> net_reports_;
  // Attachment storage.
  std::map<std::string, Blob, std::less<>> blobs_;  // by attachment id
  std::deque<BlobFault> blob_faults_;
  std::int64_t blob_max_chunk_ = kDefaultMaxChunk;
  std::uint32_t blank_finalize_digests_ = 0;
  std::uint64_t patched_bytes_ = 0;
  bool refuse_bad_download_tokens_ = false;
  // v2 groups, by their 16-byte id.
  std::map<std::string, ServiceGroup, std::less<>> groups_;
  // Safety calls.
  std::map<std::string, v1::BlockList, std::less<>> block_lists_;  // by user id
  std::vector<FiledReport> reports_;
  std::set<std::string> deleted_users_;
  std::map<std::string, HttpAnswer, std::less<>> safety_answers_;  // by target
  std::map<std::string, v1::HistoryOffer, std::less<>> held_imports_;  // by user id
  std::deque<HttpAnswer> import_refusals_;
  std::map<std::string, std::uint64_t, std::less<>> import_calls_;  // by method
  std::map<std::string, std::uint64_t, std::less<>> safety_calls_;  // by user and target
  // Backups, by user id; hand-offs, by id.
  std::map<std::string, BackupAccount, std::less<>> backups_;
  std::map<std::string, BackupHandoff, std::less<>> handoffs_;
  std::map<std::string, BackupUpload, std::less<>> backup_uploads_;  // by upload id
  ModelRelayStats model_relay_;
  PstnDesk pstn_;
  ReleasePackages release_packages_;
  AiInventoryLog ai_inventory_;
  std::deque<HttpAnswer> backup_answers_;
  std::deque<std::uint64_t> backup_cuts_;
  std::optional<std::uint32_t> backup_lost_chunk_;
  std::int64_t backup_max_chunk_ = kDefaultMaxChunk;
  std::optional<v1::BackupUploadStart> last_backup_start_;
  std::vector<std::uint64_t> backup_chunk_offsets_;
  std::map<std::string, std::uint64_t, std::less<>> backup_calls_;  // by method and path
  std::optional<std::string> last_backup_authorization_;
};

}  // namespace orlind::testsvc
