#include "account/link_session.h"

#include <condition_variable>
#include <thread>

#include "account/accounts_client.h"
#include "account/device_crypto.h"
#include "account/link_provision.h"
#include "accounts.pb.h"
#include "directory.pb.h"
#include "util/expected.h"

namespace orlind::account::linking {

namespace {

using accounts::AccountsClient;
using accounts::ApiError;

// What the polling thread hands back: the credentials and sealed provision, or the failure.
struct Approval {
  v1::DeviceCredentials credentials;
  crypto::SecretBytes provision;
};

struct Channel {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<std::expected<Approval, LinkError>> result;
  bool ended = false;

  void send(std::expected<Approval, LinkError> r) {
    std::lock_guard lock(mutex);
    if (!result) result = std::move(r);
  }
};

LinkError cancelled() { return LinkError::of(LinkError::Kind::Cancelled); }

void revoke(const std::string& base_url, const v1::DeviceCredentials& credentials,
            net::DialState& state) {
  (void)AccountsClient::create(base_url, &state)
      .revoke_device(credentials.device_token(), credentials.device_id());
}

// Sleeps up to `pause`, waking early when the wait is cancelled.
void pause_unless_cancelled(std::chrono::milliseconds pause, const std::atomic<bool>& cancel,
                            std::chrono::milliseconds slice) {
  const auto until = std::chrono::steady_clock::now() + pause;
  while (!cancel.load() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::min(slice, pause));
  }
}

void poll(const std::string& base_url, const std::array<std::uint8_t, 16>& link_id,
          const crypto::SecretBytes& secret, const std::shared_ptr<std::atomic<bool>>& cancel,
          Channel& channel, WaitTimings timings, net::DialState& state) {
  AccountsClient client = AccountsClient::create(base_url, &state);
  v1::LinkWaitRequest request;
  request.set_link_id(std::string(link_id.begin(), link_id.end()));
  request.set_link_secret(std::string(secret.as_text()));
  int failures = 0;
  for (;;) {
    if (cancel->load()) return channel.send(std::unexpected(cancelled()));
    auto answer = client.request<v1::LinkResult>(
        "/devices/link/wait", false, [&](const v1::PowSolution*) { return request.SerializeAsString(); });
    if (!answer) {
      const ApiError& e = answer.error();
      if (e.kind == ApiError::Kind::Network) {
        if (++failures >= 3) return channel.send(std::unexpected(LinkError::from(e)));
        pause_unless_cancelled(timings.retry_pause, *cancel, timings.slice);
        continue;
      }
      if (e.kind == ApiError::Kind::Server && e.code == v1::Error::NotFound) {
        return channel.send(std::unexpected(LinkError::of(LinkError::Kind::Expired)));
      }
      return channel.send(std::unexpected(LinkError::from(e)));
    }
    if (!answer->approved()) {
      failures = 0;
      continue;
    }
    if (!answer->has_credentials()) {
      return channel.send(
          std::unexpected(LinkError::from(ApiError::bad_response("approved without credentials"))));
    }
    // An approval that comes after the person gave up must not leave a device behind.
    if (cancel->load()) revoke(base_url, answer->credentials(), state);
    Approval approval{answer->credentials(), crypto::SecretBytes(crypto::bytes_of(answer->provision()))};
    crypto::wipe(*answer->mutable_provision());
    return channel.send(std::move(approval));
  }
}

}  // namespace

LinkSession::LinkSession(std::string base_url, std::array<std::uint8_t, 16> link_id,
                         crypto::SecretBytes link_secret, std::int64_t expires_at_ms,
                         net::DialState& state, LinkedAccounts& linked)
    : state_(&state),
      linked_(&linked),
      base_url_(std::move(base_url)),
      link_id_(link_id),
      link_secret_(std::move(link_secret)),
      expires_at_ms_(expires_at_ms),
      ephemeral_(crypto::X25519KeyPair::generate()) {}

std::expected<std::shared_ptr<LinkSession>, LinkError> LinkSession::start(
    std::string_view server_url, const std::vector<std::string>& fallbacks, net::DialState& state,
    LinkedAccounts& linked) {
  AccountsClient client = AccountsClient::with_fallbacks(server_url, fallbacks, &state);
  auto ticket = client.request<v1::LinkTicket>("/devices/link/start", false,
                                              [](const v1::PowSolution*) { return std::string(); });
  ORLIND_TRY_MAP(LinkError::from, ticket);
  if (ticket->link_id().size() != 16 || ticket->link_secret().empty()) {
    return std::unexpected(LinkError::from(ApiError::bad_response("malformed link ticket")));
  }
  std::array<std::uint8_t, 16> id;
  std::copy(ticket->link_id().begin(), ticket->link_id().end(), id.begin());
  auto session = std::make_shared<LinkSession>(
      client.current_url(), id, crypto::SecretBytes(crypto::bytes_of(ticket->link_secret())),
      ticket->expires_at_ms(), state, linked);
  crypto::wipe(*ticket->mutable_link_secret());
  const DeviceCrypto device = DeviceCrypto::create("", 0);
  session->pickle_ = device.to_pickle();
  // The approving device binds this key on the own-device list, and the tamper watch
  // compares it with the key the service lists for the new device: the signing key.
  std::array<std::uint8_t, 32> ik;
  std::copy(device.ed25519_key().bytes.begin(), device.ed25519_key().bytes.end(), ik.begin());
  session->qr_ = linking::qr_text(id, session->ephemeral_.public_key(), ik);
  return session;
}

std::expected<Linked, LinkError> LinkSession::wait(WaitTimings timings) {
  if (cancelled_->load()) return std::unexpected(cancelled());
  auto channel = std::make_shared<Channel>();
  auto thread =
      util::spawn("orlind-link-wait", [base = base_url_, id = link_id_, secret = link_secret_,
                                       cancel = cancelled_, channel, timings, state = state_] {
        poll(base, id, secret, cancel, *channel, timings, *state);
        std::lock_guard lock(channel->mutex);
        channel->ended = true;
        channel->ready.notify_all();
      });
  if (!thread) {
    return std::unexpected(LinkError::from(ApiError::network("cannot start the link thread")));
  }
  std::optional<std::expected<Approval, LinkError>> got;
  {
    std::unique_lock lock(channel->mutex);
    for (;;) {
      if (channel->ready.wait_for(lock, timings.slice, [&] { return channel->result.has_value(); })) {
        got = std::move(channel->result);
        break;
      }
      if (cancelled_->load() || channel->ended) break;
    }
  }
  if (!got) {
    // The thread sees the flag on its own; it is joined when the session goes.
    std::lock_guard lock(threads_mutex_);
    threads_.push_back(std::move(*thread));
    return std::unexpected(cancelled());
  }
  (void)thread->join();
  if (!*got) return std::unexpected(std::move(got->error()));
  Approval& approval = **got;

  auto provision = open_provision(approval.provision.view(), ephemeral_, link_id_);
  if (provision && provision->user_id() != approval.credentials.user_id()) {
    provision = std::unexpected(LinkError::of(LinkError::Kind::InvalidProvision));
  }
  if (!provision) {
    revoke(base_url_, approval.credentials, *state_);
    return std::unexpected(LinkError::of(LinkError::Kind::InvalidProvision));
  }
  LinkedAccount account;
  account.pickle = pickle_;
  if (provision->has_own_devices()) account.own_devices = provision->own_devices();
  account.backup_key = crypto::SecretBytes(crypto::bytes_of(provision->backup_key()));
  crypto::wipe(*provision->mutable_backup_key());
  if (provision->has_history()) {
    std::string offer = provision->history().SerializeAsString();
    account.history = crypto::SecretBytes::from_text(offer);
    crypto::wipe(offer);
  }
  linked_->keep(approval.credentials.device_token(), std::move(account));
  return Linked{approval.credentials.user_id(), approval.credentials.device_id(),
                approval.credentials.device_token(), std::move(*provision)};
}

}  // namespace orlind::account::linking
