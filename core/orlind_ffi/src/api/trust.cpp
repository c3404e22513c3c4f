// A peer's trust: its state, the safety number to compare and the verification recorded
// after comparing.
#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "messenger/facade/peer_safety.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::ffi::fn {
namespace {

constexpr std::size_t kGroupDigits = 5;

// Without a default label, compilers can warn when a state is added and not handled here. A value
// that matches no case falls through to unverified, so an unknown state never shows as verified.
VerifiedState state_of(messenger::devices::VerifiedState s) {
  switch (s) {
    case messenger::devices::VerifiedState::verified:
      return VerifiedState::verified;
    case messenger::devices::VerifiedState::broken:
      return VerifiedState::broken;
    case messenger::devices::VerifiedState::unverified:
      break;
  }
  return VerifiedState::unverified;
}

// The refusal of the calls that work on the engine directly. Messenger_peer_trust goes through the
// handle and does not need it.
MessengerError no_engine() {
  return convert::error(messenger::MessengerError::invalid("verification is not available"));
}

}  // namespace

std::expected<VerifiedState, MessengerError> body(Messenger_peer_trust& call) {
  auto state = messenger::peer_trust(call.self->handle(), call.a1);
  ORLIND_TRY_MAP(convert::error, std::move(state));
  return state_of(*state);
}

std::expected<SafetyNumber, MessengerError> body(Messenger_safety_number& call) {
  if (!call.self->core) return std::unexpected(no_engine());
  // Failed fetches are not reported: the number is then the one of the stored lists, and
  // `fresh` says so. The own list is fetched only after the peer's.
  const bool fresh = call.a2 && messenger::fetch_both_lists(*call.self->core, call.a1);
  // Must come after the fetch above, so that the number is built from the lists just brought in.
  auto view = messenger::safety_view(*call.self->core, call.a1);
  ORLIND_TRY_MAP(convert::error, std::move(view));
  SafetyNumber out{};
  const std::string& digits = view->number.number;
  // Cuts the digits into groups of five, with a shorter last group if they do not divide evenly:
  // 60 digits give 12 groups, and 12 digits give groups of 5, 5 and 2.
  for (std::size_t at = 0; at < digits.size(); at += kGroupDigits)
    out.digits.push_back(util::to_valid_utf8(std::string_view(digits).substr(at, kGroupDigits)));
  out.fingerprint.assign(view->number.digest.begin(), view->number.digest.end());
  out.own_devices = static_cast<std::uint32_t>(view->number.own_key_count);
  out.peer_devices = static_cast<std::uint32_t>(view->number.peer_keys.size());
  out.state = state_of(view->state);
  out.fresh = fresh;
  // With no peer keys there is nothing to compare. That is a successful answer with available
  // false, not an error.
  out.available = out.peer_devices != 0;
  return out;
}

std::expected<bool, MessengerError> body(Messenger_mark_peer_verified& call) {
  if (!call.self->core) return std::unexpected(no_engine());
  auto marked = messenger::mark_peer_verified(*call.self->core, call.a1, call.a2);
  ORLIND_TRY_MAP(convert::error, std::move(marked));
  // False is a regular answer here; failures have already returned as errors.
  return *marked;
}

std::expected<Unit, MessengerError> body(Messenger_clear_peer_verified& call) {
  if (!call.self->core) return std::unexpected(no_engine());
  return api::unit_answer(messenger::clear_peer_verified(*call.self->core, call.a1));
}

}  // namespace orlind::ffi::fn
