/*
 * Passes the account's own-device operations on to the functions that carry them out. Approving a
 * link works through the messenger's port and history, while a change or a decision is sent to the
 * engine as a command through a small posting callback.
 */
#include "messenger/facade/devices.h"

#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/features/link_approval.h"
#include "messenger/pipelines/devices/own_changes.h"
#include "messenger/pipelines/devices/own_requests.h"

namespace orlind::messenger::facade {
namespace {

// The callback refers to the messenger and must not outlive it. It returns the result of `post`,
// so the request functions see the outcome of posting.
own_devices::PostCommand poster(Messenger& m) {
  return [&m](Command command) { return m.post(std::move(command)); };
}

}  // namespace

std::expected<std::uint32_t, MessengerError> approve_link(Messenger& m, std::string_view link_code,
                                                          std::string_view device_name,
                                                          bool with_history) {
  return own_devices::approve_link(MessengerParts::port(m), MessengerParts::history(m), link_code,
                                   device_name, with_history);
}

std::optional<v1::OwnDevices> request_change(Messenger& m, own_devices::Change change) {
  return own_devices::request_change(poster(m), std::move(change));
}

std::expected<bool, MessengerError> request_decision(Messenger& m, std::uint32_t device_id,
                                                     bool accept) {
  return own_devices::request_decision(poster(m), device_id, accept);
}

}  // namespace orlind::messenger::facade
