#pragma once
// The loopback stand-in for the messaging service, started in-process by
// tests. One instance owns one I/O thread, one TLS port and one plain port on
// 127.0.0.1 (both ephemeral), a test CA made at start and a document-signing
// key. Every hook runs on the I/O thread and waits for it with a bound.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts.pb.h"
#include "envelopes.pb.h"
#include "hub.h"
#include "options.h"
#include "service_error.h"

namespace orlind::testsvc {

// How long a hook waits for the I/O thread.
inline constexpr std::chrono::seconds kHookWait{10};

class TestService {
 public:
  static std::expected<std::unique_ptr<TestService>, ServiceError> start(Options options = {});
  ~TestService();
  TestService(const TestService&) = delete;
  TestService& operator=(const TestService&) = delete;

  // Drops every connection and ends the I/O thread; also done by the destructor.
  void stop();

  std::uint16_t tls_port() const { return tls_port_; }
  std::uint16_t plain_port() const { return plain_port_; }
  // "https://127.0.0.1:<port>" and "http://127.0.0.1:<port>": the base URLs.
  std::string https_url() const;
  std::string http_url() const;
  // The session URLs, "wss://127.0.0.1:<port>/v1/ws" and "ws://...".
  std::string wss_url() const;
  std::string ws_url() const;

  // The test CA, the extra trust anchor a client needs for the TLS port.
  const std::string& ca_pem() const { return ca_pem_; }
  const std::vector<std::uint8_t>& ca_der() const { return ca_der_; }
  // The document-signing public key in standard base64: the client's setting.
  const std::string& signing_key_base64() const { return signing_key_; }
  // A signed document {"payload","signature"} for any payload text.
  std::string sign_document(std::string_view payload) const;

  // --- hooks ---
  // A new device on the account of `phone` (made when new).
  std::expected<v1::DeviceCredentials, ServiceError> add_device(std::string phone,
                                                                std::string name = "test device");
  // Revokes the device: its session is closed as revoked and its keys leave the directory.
  std::expected<void, ServiceError> remove_device(Address device);
  // Puts an envelope, as given, into the device's inbox; the result is its seq.
  std::expected<std::uint64_t, ServiceError> inject_envelope(Address device, v1::Envelope envelope);
  // Any inbox event; its seq is assigned by the service.
  std::expected<std::uint64_t, ServiceError> inject_event(Address device, v1::InboxEvent event);
  // Sends bytes as one binary message on the device's live session.
  std::expected<void, ServiceError> send_raw(Address device, std::string bytes);
  // The next `times` answers to requests with this client body field number
  // (e.g. v1::ClientFrame::kSend) are dropped or sent late; for one device or any.
  std::expected<void, ServiceError> drop_answers(int body, std::uint32_t times = 1,
                                                 std::optional<Address> device = std::nullopt);
  std::expected<void, ServiceError> delay_answers(int body, std::chrono::milliseconds delay,
                                                  std::uint32_t times = 1,
                                                  std::optional<Address> device = std::nullopt);
  std::expected<void, ServiceError> clear_answer_rules();
  // Stops reading from and writing to the device's session, or resumes it.
  std::expected<void, ServiceError> stall(Address device, bool stalled = true);
  // Closes the device's session with a WebSocket close code.
  std::expected<void, ServiceError> close_connection(Address device, std::uint16_t code = 1000);
  // Moves the service's clock (server times, challenge and code expiry).
  std::expected<void, ServiceError> shift_clock(std::chrono::milliseconds by);
  // Distinct numbers one account may look up per day (2000 unless set).
  std::expected<void, ServiceError> set_lookup_quota(std::size_t numbers);
  // Sets the registration-lock key (32 bytes) of the account of `phone`; empty removes it.
  std::expected<void, ServiceError> set_pin_key(std::string phone, std::string key);
  // Grants the pending sign-in approvals of the account of `phone`; how many were granted.
  std::expected<std::size_t, ServiceError> approve_logins(std::string phone);
  // Serves `payload_json`, signed, at `path` (e.g. "/v1/servers", "/download/latest.json").
  std::expected<void, ServiceError> set_document(std::string path, std::string payload_json);
  // Serves `body` at `path` as given, signed or not.
  std::expected<void, ServiceError> set_raw_document(std::string path, std::string body);
  // Relay credentials: their lifetime, and an error code answered instead (0: none).
  std::expected<void, ServiceError> set_turn_answer(std::uint32_t ttl_s,
                                                    std::uint32_t error_code = 0);
  // Attachment storage: refusals or stalled chunks of the next requests, the chunk ceiling
  // announced to new uploads, and one stored byte of a blob flipped (not_found for no such
  // blob or byte).
  std::expected<void, ServiceError> add_blob_fault(BlobFault fault);
  std::expected<void, ServiceError> set_max_chunk(std::int64_t bytes);
  // The next `times` finalize answers carry no digest (Hub::blank_finalize_digest).
  std::expected<void, ServiceError> blank_finalize_digest(std::uint32_t times);
  // The bytes all chunk requests carried so far (Hub::patched_bytes).
  std::expected<std::uint64_t, ServiceError> patched_bytes();
  // Downloads with a wrong token answered 401 instead of 404 (Hub::refuse_bad_download_tokens).
  std::expected<void, ServiceError> refuse_bad_download_tokens(bool on = true);
  std::expected<void, ServiceError> corrupt_blob(std::string id, std::uint64_t at);
  // The answer the next call of a safety path gives (Hub::queue_safety_answer).
  std::expected<void, ServiceError> queue_safety_answer(std::string target, HttpAnswer answer);
  // The id the next posted invite card is kept and answered under (Hub::name_next_invite).
  std::expected<void, ServiceError> name_next_invite(std::string id);
  // The next `times` bot and provisioner calls are answered with `refusal` instead.
  std::expected<void, ServiceError> refuse_bot_calls(BotRefusal refusal, std::uint32_t times = 1);
  // The history offer held for the account at "/v1/backup/import", and answers given instead
  // by the next `times` calls of that path (Hub::hold_import, Hub::refuse_import_calls).
  std::expected<void, ServiceError> hold_import(std::string user_id, v1::HistoryOffer offer);
  std::expected<void, ServiceError> refuse_import_calls(HttpAnswer answer, std::uint32_t times = 1);
  // The service turned hostile: an archive and offer of its own making (Hub::forge_import).
  std::expected<v1::HistoryOffer, ServiceError> forge_import(std::string user_id,
                                                             std::string archive);
  // The backup service's records and answers given instead by the next `times` calls under
  // "/v1/backup" (Hub::add_backup_generation, Hub::set_backup_key, Hub::queue_backup_answers).
  std::expected<void, ServiceError> add_backup_generation(std::string user_id,
                                                          v1::BackupGeneration generation);
  std::expected<void, ServiceError> set_backup_key(std::string user_id, v1::BackupKey key);
  std::expected<void, ServiceError> queue_backup_answers(HttpAnswer answer,
                                                         std::uint32_t times = 1);
  // The chunk size new upload sessions ask for (Hub::set_backup_max_chunk).
  std::expected<void, ServiceError> set_backup_max_chunk(std::int64_t bytes);
  // The next `times` archive chunks keep only their first `keep` bytes (Hub::cut_backup_chunks).
  std::expected<void, ServiceError> cut_backup_chunks(std::uint64_t keep, std::uint32_t times = 1);
  // One archive chunk, after `after` more, is answered as stored and lost (Hub::lose_backup_chunk).
  std::expected<void, ServiceError> lose_backup_chunk(std::uint32_t after);

  // Pushed routes: whether route keys are taken, a route sealed for the device's
  // registered key (not_found without one), and the health check's answer.
  std::expected<void, ServiceError> set_routes_offered(bool offered);
  std::expected<void, ServiceError> push_route(Address device, RoutePush push);
  std::expected<void, ServiceError> set_health(unsigned status, std::string load = {});

  // Changes the phone link's staged calls and the secretary duty's answers on the I/O
  // thread (pstn_caller.h).
  std::expected<void, ServiceError> change_pstn(std::function<void(PstnDesk&)> change);

  // --- observation ---
  std::expected<std::int64_t, ServiceError> now_ms();
  std::expected<bool, ServiceError> connected(Address device);
  // The code last sent to `phone` by "/accounts/code", until it is used.
  std::expected<std::optional<std::string>, ServiceError> verification_code(std::string phone);
  // Runs `read` on the I/O thread with the hub's state, for checks of any kind.
  std::expected<void, ServiceError> inspect(std::function<void(const Hub&)> read);
  // Changes the release packages and their faults on the I/O thread (release_packages.h).
  std::expected<void, ServiceError> change_packages(std::function<void(ReleasePackages&)> change);
  // Waits, at most `limit`, until `pred` holds for the hub's state; re-checked
  // after every change. False when the limit passed.
  bool wait_until(std::function<bool(const Hub&)> pred, std::chrono::milliseconds limit);

 private:
  struct Impl;
  // Writes the local mode's state file now; a failure is also logged.
  static std::expected<void, ServiceError> save_now(Impl& i);
  explicit TestService(std::unique_ptr<Impl> impl);
  std::expected<void, ServiceError> run(std::function<void(Hub&)> fn);

  std::unique_ptr<Impl> impl_;
  std::uint16_t tls_port_ = 0;
  std::uint16_t plain_port_ = 0;
  std::string ca_pem_;
  std::vector<std::uint8_t> ca_der_;
  std::string signing_key_;
};

}  // namespace orlind::testsvc
