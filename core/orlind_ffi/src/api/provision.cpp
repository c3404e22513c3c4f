// What a newly linked device takes over from its provision, the profile hint of a restore,
// and the discovery setting of the own phone number.
#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "messenger/facade/profiles.h"
#include "util/expected.h"

namespace orlind::ffi::fn {
namespace {

// Reads and writes the setting through one facade call: nullopt asks for the current value, a bool
// sets it. The answer is the value the facade returns, not an echo of the argument.
std::expected<bool, MessengerError> discovery(objects::Messenger& m, std::optional<bool> hidden) {
  auto answer = messenger::facade::discovery(m.handle(), hidden);
  ORLIND_TRY_MAP(convert::error, std::move(answer));
  return *answer;
}

}  // namespace

std::expected<Unit, MessengerError> body(Messenger_import_provision& call) {
  // The peers are copied field by field in their given order, and the call's own record stays
  // unchanged. An empty list is passed on as an empty list.
  std::vector<messenger::facade::ProvisionPeer> peers;
  peers.reserve(call.a1.peers.size());
  for (const ProvisionPeer& p : call.a1.peers)
    peers.push_back({.user_id = p.user_id, .name = p.name, .phone = p.phone});
  return api::unit_answer(
      messenger::facade::import_provision(call.self->handle(), call.a1.user_id, peers));
}

std::expected<std::optional<Profile>, MessengerError> body(Messenger_restore_profile_hint& call) {
  auto hint = messenger::facade::restore_profile_hint(call.self->handle());
  ORLIND_TRY_MAP(convert::error, std::move(hint));
  // No hint is a successful empty answer, not an error.
  if (!*hint) return std::optional<Profile>();
  Profile out{.name = std::move((*hint)->name), .avatar = std::nullopt};
  const std::string& jpeg = (*hint)->avatar_jpeg;
  // As with the own profile, an empty picture string leaves the avatar absent.
  if (!jpeg.empty()) out.avatar = wire::Bytes(jpeg.begin(), jpeg.end());
  return out;
}

std::expected<bool, MessengerError> body(Messenger_phone_hidden& call) {
  return discovery(*call.self, std::nullopt);
}

std::expected<bool, MessengerError> body(Messenger_set_phone_hidden& call) {
  return discovery(*call.self, call.a1);
}

}  // namespace orlind::ffi::fn
