// Send: checks every envelope, compares the addressed devices with each
// recipient's current devices, then fans the envelopes out to the inboxes.
#include <set>

#include "hub.h"

namespace orlind::testsvc {
namespace {

constexpr std::size_t kMaxCiphertextBytes = 256 * 1024;
constexpr std::size_t kEnvelopeIdBytes = 16;

}  // namespace

void Hub::on_send(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame) {
  const int body = v1::ClientFrame::kSend;
  const std::uint64_t rid = frame.request_id();
  const v1::Send& send = frame.send();
  const Address& self = *link.address;
  if (send.envelopes_size() == 0) {
    error(link, link_id, body, rid, v1::Error::BadRequest, "no envelopes");
    return;
  }
  if (send.envelopes_size() > options_.max_envelopes_per_send) {
    error(link, link_id, body, rid, v1::Error::TooLarge, "too many envelopes");
    return;
  }
  std::map<std::string, std::set<std::uint32_t>> named;  // recipient user -> devices
  for (const v1::Envelope& e : send.envelopes()) {
    if (e.envelope_id().size() != kEnvelopeIdBytes || !e.has_recipient() ||
        e.recipient().user_id().empty()) {
      error(link, link_id, body, rid, v1::Error::BadRequest, "envelope without id or recipient");
      return;
    }
    // The service vouches for the sender: it must be the greeted device.
    if (!e.has_sender() || e.sender().user_id() != self.user_id ||
        e.sender().device_id() != self.device_id) {
      error(link, link_id, body, rid, v1::Error::BadRequest, "sender is not this device");
      return;
    }
    if (e.ciphertext().size() > kMaxCiphertextBytes) {
      error(link, link_id, body, rid, v1::Error::TooLarge, "envelope too large");
      return;
    }
    named[e.recipient().user_id()].insert(e.recipient().device_id());
  }

  v1::Error stale;
  for (const auto& [user_id, devices] : named) {
    std::set<std::uint32_t> current;
    if (const Account* a = find_account(user_id)) {
      for (const auto& [id, d] : a->devices) {
        const bool sender_itself = user_id == self.user_id && id == self.device_id;
        if (!d.revoked && d.keys && !sender_itself) current.insert(id);
      }
    }
    for (std::uint32_t id : current) {
      if (devices.contains(id)) continue;
      v1::DeviceAddress* m = stale.add_missing_devices();
      m->set_user_id(user_id);
      m->set_device_id(id);
    }
    for (std::uint32_t id : devices) {
      if (current.contains(id)) continue;
      v1::DeviceAddress* u = stale.add_unknown_devices();
      u->set_user_id(user_id);
      u->set_device_id(id);
    }
  }
  if (stale.missing_devices_size() > 0 || stale.unknown_devices_size() > 0) {
    v1::ServerFrame out;
    out.set_request_id(rid);
    stale.set_code(v1::Error::StaleDevices);
    stale.set_message("stale devices");
    *out.mutable_error() = std::move(stale);
    answer(link, link_id, body, std::move(out));
    return;
  }

  v1::ServerFrame out;
  out.set_request_id(rid);
  v1::Accepted* accepted = out.mutable_accepted();
  const std::int64_t now = now_ms();
  for (const v1::Envelope& e : send.envelopes()) {
    const Address to{e.recipient().user_id(), e.recipient().device_id()};
    accepted->add_envelope_ids(e.envelope_id());
    v1::InboxEvent event;
    event.set_server_time_ms(now);
    *event.mutable_envelope() = e;
    if (send.ephemeral()) {
      push_live(to, std::move(event));
      continue;
    }
    // A resent outbox item carries the same id: deliver it once.
    DeviceState* device = find_device(to);
    if (device == nullptr || !device->accepted_envelopes.insert(e.envelope_id()).second) continue;
    enqueue(to, std::move(event));
  }
  for (const auto& [user_id, devices] : named) {
    if (user_id == self.user_id) continue;
    if (Account* a = find_account(user_id)) a->watchers.insert(self.user_id);
    if (Account* mine = find_account(self.user_id)) mine->watchers.insert(user_id);
  }
  accepted->set_server_time_ms(now);
  answer(link, link_id, body, std::move(out));
}

}  // namespace orlind::testsvc
