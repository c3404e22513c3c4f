// Pushed routes on the service side: a device registers its route key, signed with its
// identity key; a test hook seals a route record for that key, vouched for by a
// certificate the service's document-signing key signs.
#include "crypto/ed25519.h"
#include "hub.h"
#include "net/routes/route_blob.h"

namespace orlind::testsvc {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put(Bytes& b, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

net::routes::ByteView view(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

void Hub::on_route_key_upload(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame) {
  const int body = v1::ClientFrame::kRouteKeyUpload;
  const std::uint64_t rid = frame.request_id();
  DeviceState* d = find_device(*link.address);
  if (d == nullptr) return;
  ++d->route_key_uploads;
  if (!routes_offered_) {
    error(link, link_id, body, rid, v1::Error::BadRequest, "pushed routes are not offered");
    return;
  }
  const auto& upload = frame.route_key_upload();
  const bool signed_ok = d->keys && upload.route_key().size() == 32 &&
                         crypto::ed25519_verify(view(d->keys->ed25519()),
                                                net::routes::route_key_signing_text(
                                                    link.address->user_id, link.address->device_id,
                                                    view(upload.route_key())),
                                                view(upload.signature()))
                             .has_value();
  if (!signed_ok) {
    error(link, link_id, body, rid, v1::Error::Blocked, "route key signature does not verify");
    return;
  }
  d->route_key = upload.route_key();
  v1::ServerFrame out;
  out.set_request_id(rid);
  out.mutable_route_key_saved();
  answer(link, link_id, body, std::move(out));
}

bool Hub::push_route(const Address& device, const RoutePush& push) {
  DeviceState* d = find_device(device);
  if (d == nullptr || d->route_key.size() != 32) return false;
  const auto now_s = static_cast<std::uint32_t>(now_ms() / 1000);
  Bytes cert = {1};
  put(cert, push.cert_id, 4);
  put(cert, now_s - 60, 4);
  put(cert, now_s + 30 * 86400, 4);
  cert.push_back(push.max_nodes);
  put(cert, 24 * 30, 2);
  const auto& node_pub = route_node_key_->public_key();
  cert.insert(cert.end(), node_pub.begin(), node_pub.end());
  const auto cert_sig = signer_->sign(net::routes::cert_signing_text(cert));
  cert.insert(cert.end(), cert_sig.begin(), cert_sig.end());

  Bytes record = {1, push.kind};
  put(record, push.seq, 8);
  put(record, now_s - 1, 4);
  put(record, now_s + push.lifetime_s, 4);
  record.insert(record.end(), cert.begin(), cert.end());
  record.push_back(static_cast<std::uint8_t>(push.nodes.size()));
  for (const auto& n : push.nodes) {
    record.push_back(static_cast<std::uint8_t>(n.size()));
    record.insert(record.end(), n.begin(), n.end());
  }
  const auto sig =
      route_node_key_->sign(net::routes::record_signing_text(view(d->route_key), record));
  if (push.tamper) record[10] ^= 1;
  const auto blob = net::routes::seal_route(record, sig, view(d->route_key));
  if (blob.size() != net::routes::kBlobSize) return false;
  d->route_blob.assign(blob.begin(), blob.end());
  d->route_seq = push.seq;
  touch();
  return true;
}

}  // namespace orlind::testsvc
