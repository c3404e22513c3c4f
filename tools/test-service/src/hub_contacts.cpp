// Finding accounts by phone number for a signed-in device.
#include <set>

#include "directory.pb.h"
#include "hub.h"
#include "hub_answers.h"

namespace orlind::testsvc {
namespace {

constexpr std::size_t kMaxLookupNumbers = 500;

}  // namespace

HttpAnswer Hub::on_contacts_lookup(std::string_view body, std::string_view authorization) {
  constexpr std::string_view kBearer = "Bearer ";
  const auto rejected = error_answer(401, v1::Error::Unauthorized, "device token rejected");
  if (!authorization.starts_with(kBearer)) return rejected;
  auto token = tokens_.find(authorization.substr(kBearer.size()));
  if (token == tokens_.end()) return rejected;
  const DeviceState* device = find_device(token->second);
  if (device == nullptr || device->revoked || find_account(token->second.user_id) == nullptr) {
    return rejected;
  }
  v1::LookupContactsRequest req;
  if (!req.ParseFromArray(body.data(), static_cast<int>(body.size()))) return malformed();
  if (static_cast<std::size_t>(req.phones_size()) > kMaxLookupNumbers) {
    return error_answer(400, v1::Error::BadRequest, "too many numbers");
  }
  lookup_batches_.push_back(static_cast<std::size_t>(req.phones_size()));
  // Each registered number once, in the order asked; empty ones name nobody.
  v1::LookupContactsResponse out;
  std::set<std::string_view> answered;
  for (const std::string& phone : req.phones()) {
    if (phone.empty() || !answered.insert(phone).second) continue;
    auto user = phones_.find(phone);
    if (user == phones_.end()) continue;
    auto* match = out.add_matches();
    match->set_phone(phone);
    match->set_user_id(user->second);
  }
  return ok_answer(out);
}

HttpAnswer Hub::on_discovery(std::string_view body, std::string_view authorization) {
  constexpr std::string_view kBearer = "Bearer ";
  const auto rejected = error_answer(401, v1::Error::Unauthorized, "device token rejected");
  if (!authorization.starts_with(kBearer)) return rejected;
  auto token = tokens_.find(authorization.substr(kBearer.size()));
  if (token == tokens_.end()) return rejected;
  const DeviceState* device = find_device(token->second);
  if (device == nullptr || device->revoked || find_account(token->second.user_id) == nullptr)
    return rejected;
  v1::DiscoverySettingsRequest req;
  if (!req.ParseFromArray(body.data(), static_cast<int>(body.size()))) return malformed();
  const std::string& user = token->second.user_id;
  if (req.update()) {
    if (req.hidden())
      hidden_users_.insert(user);
    else
      hidden_users_.erase(user);
  }
  v1::DiscoverySettings out;
  out.set_hidden(hidden_users_.contains(user));
  return ok_answer(out);
}

}  // namespace orlind::testsvc
