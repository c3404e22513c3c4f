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
  // The daily quota counts distinct numbers; one asked again the same day is free. A request
  // that would go past it is refused whole, so nothing of it counts.
  constexpr std::int64_t kDayMs = 86'400'000;
  const std::int64_t now = now_ms();
  const std::int64_t day = now / kDayMs - (now % kDayMs < 0 ? 1 : 0);
  LookupDay& today = lookup_days_[token->second.user_id];
  if (today.day != day) today = LookupDay{.day = day, .numbers = {}};
  std::set<std::string_view> fresh;
  for (const std::string& phone : req.phones()) {
    if (!phone.empty() && !today.numbers.contains(phone)) fresh.insert(phone);
  }
  if (today.numbers.size() + fresh.size() > lookup_quota_) {
    return error_answer(429, v1::Error::RateLimited, "daily lookup quota reached");
  }
  for (std::string_view phone : fresh) today.numbers.emplace(phone);
  lookup_batches_.push_back(static_cast<std::size_t>(req.phones_size()));
  // Each registered number once, in the order asked; empty ones name nobody.
  v1::LookupContactsResponse out;
  std::set<std::string_view> answered;
  for (const std::string& phone : req.phones()) {
    if (phone.empty() || !answered.insert(phone).second) continue;
    auto user = phones_.find(phone);
    // An account that hid its number from discovery is not found by it.
    if (user == phones_.end() || hidden_users_.contains(user->second)) continue;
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
