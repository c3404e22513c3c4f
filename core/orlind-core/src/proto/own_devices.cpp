#include "proto/own_devices.h"

#include "proto/text.h"

namespace orlind::proto {

std::expected<void, ProtoError> check_own_devices(const v1::OwnDevices& list) {
  auto bad = [](const char* why) {
    return std::unexpected(ProtoError{ProtoErrorKind::Malformed, why});
  };
  if (list.format() != 1) return bad("own device list: unknown format");
  if (static_cast<std::size_t>(list.devices_size()) > kMaxOwnDevices) {
    return bad("own device list: too many devices");
  }
  for (const auto& d : list.devices()) {
    if (d.ed25519().size() != 32) return bad("own device list: bad device key");
    if (d.name().size() > kMaxOwnDeviceNameBytes) return bad("own device list: name too long");
  }
  if (static_cast<std::size_t>(list.revoked_size()) > kMaxRevokedKeys) {
    return bad("own device list: too many revoked keys");
  }
  for (const auto& k : list.revoked()) {
    if (k.size() != 32) return bad("own device list: bad revoked key");
  }
  if (list.signer_ed25519().size() != 32) return bad("own device list: bad signer key");
  return {};
}

v1::LinkApproveRequest build_link_approve(std::string_view link_id, std::string_view name,
                                          std::string_view sealed_provision) {
  v1::LinkApproveRequest r;
  r.set_link_id(std::string(link_id));
  r.set_name(std::string(text::trim(name)));
  r.set_provision(std::string(sealed_provision));
  return r;
}

}  // namespace orlind::proto
