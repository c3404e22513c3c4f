// The key directory: upload, count, query and claim. Signatures are the
// clients' to check; the service checks shapes and ownership.
#include <algorithm>
#include <set>

#include "hub.h"

namespace orlind::testsvc {
namespace {

constexpr std::size_t kMaxOneTimeKeys = 1000;
constexpr int kMaxClaimDevices = 32;

bool key_shape_ok(const v1::OneTimeKey& key, bool fallback) {
  return !key.key_id().empty() && key.curve25519().size() == 32 && key.signature().size() == 64 &&
         key.fallback() == fallback;
}

bool same_identity(const v1::DeviceKeys& a, const v1::DeviceKeys& b) {
  return a.curve25519() == b.curve25519() && a.ed25519() == b.ed25519() &&
         a.signature() == b.signature() && a.mls_signature_key() == b.mls_signature_key();
}

}  // namespace

v1::KeysCount Hub::keys_count(const DeviceState& device) const {
  v1::KeysCount count;
  count.set_one_time_keys(static_cast<std::uint32_t>(device.one_time_keys.size()));
  count.set_has_fallback_key(device.fallback_key.has_value());
  return count;
}

void Hub::on_keys_upload(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame) {
  const int body = v1::ClientFrame::kKeysUpload;
  const std::uint64_t rid = frame.request_id();
  const v1::KeysUpload& up = frame.keys_upload();
  const Address& self = *link.address;
  DeviceState* device = find_device(self);
  Account* account = find_account(self.user_id);
  if (device == nullptr || account == nullptr) return;

  const v1::DeviceKeys& keys = up.device_keys();
  if (!up.has_device_keys() || keys.user_id() != self.user_id ||
      keys.device_id() != self.device_id || keys.curve25519().size() != 32 ||
      keys.ed25519().size() != 32 || keys.signature().size() != 64) {
    error(link, link_id, body, rid, v1::Error::BadRequest, "device keys do not fit this device");
    return;
  }
  for (const v1::OneTimeKey& k : up.one_time_keys()) {
    if (!key_shape_ok(k, false)) {
      error(link, link_id, body, rid, v1::Error::BadRequest, "malformed one-time key");
      return;
    }
  }
  if (up.has_fallback_key() && !key_shape_ok(up.fallback_key(), true)) {
    error(link, link_id, body, rid, v1::Error::BadRequest, "malformed fallback key");
    return;
  }
  const v1::AccountGroupKey& agk = up.account_group_key();
  if (up.has_account_group_key() &&
      (agk.user_id() != self.user_id || agk.x25519().size() != 32 ||
       agk.signer_ed25519().size() != 32 || agk.signature().size() != 64)) {
    error(link, link_id, body, rid, v1::Error::BadRequest, "malformed account group key");
    return;
  }
  std::set<std::string> ids;
  for (const v1::OneTimeKey& k : device->one_time_keys) ids.insert(k.key_id());
  std::size_t fresh = 0;
  for (const v1::OneTimeKey& k : up.one_time_keys()) fresh += ids.contains(k.key_id()) ? 0 : 1;
  if (device->one_time_keys.size() + fresh > kMaxOneTimeKeys) {
    error(link, link_id, body, rid, v1::Error::TooLarge, "too many one-time keys");
    return;
  }

  const bool changed = !device->keys || !same_identity(*device->keys, keys);
  device->keys = keys;
  for (const v1::OneTimeKey& k : up.one_time_keys()) {
    if (ids.insert(k.key_id()).second) device->one_time_keys.push_back(k);
  }
  if (up.has_fallback_key()) device->fallback_key = up.fallback_key();
  if (up.has_account_group_key() &&
      (!account->account_group_key || agk.serial() >= account->account_group_key->serial()))
    account->account_group_key = agk;
  if (device->one_time_keys.size() >= options_.keys_low_threshold) device->keys_low_sent = false;

  v1::ServerFrame out;
  out.set_request_id(rid);
  *out.mutable_keys_count() = keys_count(*device);
  answer(link, link_id, body, std::move(out));
  if (changed) device_list_changed(self.user_id);
}

void Hub::on_keys_query(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame) {
  const std::uint64_t rid = frame.request_id();
  const std::string& user_id = frame.keys_query().user_id();
  if (options_.refuse_keys_queries) {
    error(link, link_id, v1::ClientFrame::kKeysQuery, rid, v1::Error::BadRequest,
          "keys queries are not served");
    return;
  }
  v1::ServerFrame out;
  out.set_request_id(rid);
  v1::KeysQueried* q = out.mutable_keys_queried();
  q->set_user_id(user_id);
  // An unknown user has no devices; the client tries again later.
  if (Account* a = find_account(user_id)) {
    if (user_id != link.address->user_id) a->watchers.insert(link.address->user_id);
    for (const auto& [id, d] : a->devices) {
      if (!d.revoked && d.keys) *q->add_devices() = *d.keys;
    }
    if (a->account_group_key) *q->mutable_account_group_key() = *a->account_group_key;
  }
  answer(link, link_id, v1::ClientFrame::kKeysQuery, std::move(out));
}

void Hub::on_keys_claim(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame) {
  const int body = v1::ClientFrame::kKeysClaim;
  const std::uint64_t rid = frame.request_id();
  const v1::KeysClaim& claim = frame.keys_claim();
  const Address self = *link.address;
  if (claim.device_ids_size() > kMaxClaimDevices) {
    error(link, link_id, body, rid, v1::Error::BadRequest, "too many devices");
    return;
  }
  v1::ServerFrame out;
  out.set_request_id(rid);
  v1::KeysClaimed* claimed = out.mutable_keys_claimed();
  std::vector<Address> low;
  if (Account* a = find_account(claim.user_id())) {
    if (a->user_id != self.user_id) a->watchers.insert(self.user_id);
    std::set<std::uint32_t> wanted(claim.device_ids().begin(), claim.device_ids().end());
    for (auto& [id, d] : a->devices) {
      if (d.revoked || !d.keys || (!wanted.empty() && !wanted.contains(id))) continue;
      if (a->user_id == self.user_id && id == self.device_id) continue;
      v1::DeviceBundle* bundle = claimed->add_devices();
      *bundle->mutable_device_keys() = *d.keys;
      // One one-time key per claim; the fallback key is handed out without being used up.
      if (!d.one_time_keys.empty()) {
        *bundle->mutable_one_time_key() = std::move(d.one_time_keys.front());
        d.one_time_keys.pop_front();
        if (d.one_time_keys.size() < options_.keys_low_threshold && !d.keys_low_sent) {
          d.keys_low_sent = true;
          low.push_back(Address{a->user_id, id});
        }
      } else if (d.fallback_key) {
        *bundle->mutable_one_time_key() = *d.fallback_key;
      }
    }
  }
  answer(link, link_id, body, std::move(out));
  for (const Address& to : low) {
    const DeviceState* d = find_device(to);
    v1::InboxEvent event;
    event.mutable_keys_low()->set_one_time_keys(static_cast<std::uint32_t>(d->one_time_keys.size()));
    enqueue(to, std::move(event));
  }
}

}  // namespace orlind::testsvc
