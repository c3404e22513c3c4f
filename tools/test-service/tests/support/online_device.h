#pragma once
// Devices that talk to the service over a bare session for the end-to-end tests: one
// registered, greeted and with its keys published, and the device layer's requests carried
// over such a session.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/device_crypto.h"
#include "account/diagnostics.h"
#include "account/envelope.h"
#include "messenger/pipelines/devices/device_sync.h"
#include "support/frames.h"

namespace orlind::testsvc::testing {

// A device that is online: its account on this side, its session with the service.
struct Device {
  v1::DeviceCredentials creds;
  account::DeviceCrypto crypto;
  std::unique_ptr<RawClient> client;
  std::optional<crypto::olm::Session> inbound;

  Address address() const { return {creds.user_id(), creds.device_id()}; }

  // Everything that arrived, opened; acknowledged as it goes.
  std::vector<v1::Content> receive(const account::DeviceIdentity& sender) {
    std::vector<v1::Content> got;
    for (const auto& event : client->events_until_pong()) {
      if (!event.has_envelope()) continue;
      const v1::Envelope& e = event.envelope();
      const auto self = account::diagnostics::identity(crypto);
      const std::string self_ed(reinterpret_cast<const char*>(self.ed25519->bytes.data()), 32);
      const std::string sender_ed(reinterpret_cast<const char*>(sender.ed25519->bytes.data()), 32);
      if (!inbound) {
        auto in = crypto.olm_account().create_inbound_session(sender.curve25519,
                                                              crypto::bytes_of(e.ciphertext()));
        if (!in) continue;
        auto c = account::envelope::open(e, in->plaintext.view(),
                                         {sender.user_id, sender.device_id, sender_ed},
                                         {self.user_id, self.device_id, self_ed});
        inbound = std::move(in->session);
        if (c) got.push_back(std::move(*c));
      } else if (auto c = account::envelope::open(*inbound, e, self, sender)) {
        got.push_back(std::move(*c));
      }
      client->send(ack_frame(event.seq()));
    }
    return got;
  }
};

// A new device of the account of `phone`, greeted, with its device keys and five one-time
// keys published; none when any step fails.
inline std::unique_ptr<Device> online(TestService& svc, const std::string& phone,
                                      const std::string& name) {
  auto creds = svc.add_device(phone, name);
  if (!creds) return nullptr;
  auto d = std::make_unique<Device>(
      Device{*creds, account::DeviceCrypto::create(creds->user_id(), creds->device_id()), nullptr, {}});
  d->client = greet(svc, d->creds);
  if (!d->client) return nullptr;
  v1::ClientFrame up;
  *up.mutable_keys_upload()->mutable_device_keys() = d->crypto.device_keys();
  for (auto& k : d->crypto.one_time_keys_for_upload(5)) *up.mutable_keys_upload()->add_one_time_keys() = k;
  d->crypto.mark_keys_as_published();
  auto count = d->client->call(up);
  if (!count || !count->has_keys_count()) return nullptr;
  return d;
}

// The device layer's requests over the same raw session.
class SessionKeys final : public messenger::devices::KeyService {
 public:
  explicit SessionKeys(RawClient*& client) : client_(client) {}
  std::expected<v1::ServerFrame, messenger::EngineError> request(v1::ClientFrame body) override {
    body.set_request_id(0);
    auto answer = client_->call(std::move(body));
    if (!answer) return std::unexpected(messenger::EngineError(net::TransportError::closed()));
    return *answer;
  }

 private:
  RawClient*& client_;
};

}  // namespace orlind::testsvc::testing
