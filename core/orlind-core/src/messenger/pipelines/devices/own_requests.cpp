/*
 * Lets a caller outside the engine thread ask for a change or decision: the sending end of a reply
 * channel travels in the posted command while the caller blocks on the receiving end. The engine
 * thread itself must not call these, as it would wait for its own answer.
 */
#include "messenger/pipelines/devices/own_requests.h"

#include "messenger/pipelines/devices/own_engine.h"
#include "util/reply.h"

namespace orlind::messenger::own_devices {

std::optional<v1::OwnDevices> request_change(const PostCommand& post, Change change) {
  auto [tx, rx] = util::reply_channel<v1::OwnDevices>();
  std::shared_ptr<const v1::OwnDevice> add;
  if (change.add) add = std::make_shared<const v1::OwnDevice>(std::move(*change.add));
  if (!post || !post(commands::OwnDevicesChange{std::move(add), std::move(change.remove),
                                                change.dry, std::move(tx)}))
    return std::nullopt;
  auto answer = rx.wait_for(kOwnDeviceWait);
  // Running out of time does not withdraw the command; the engine may still store the change
  // afterwards.
  if (!answer) return std::nullopt;
  return std::move(*answer);
}

std::expected<bool, MessengerError> request_decision(const PostCommand& post,
                                                     std::uint32_t device_id, bool accept) {
  auto [tx, rx] = util::reply_channel<bool>();
  if (!post || !post(commands::OwnDeviceDecide{device_id, accept, std::move(tx)}))
    return std::unexpected(MessengerError::closed());
  auto answer = rx.wait_for(kOwnDeviceWait);
  if (!answer) return std::unexpected(MessengerError::closed());
  return *answer;
}

}  // namespace orlind::messenger::own_devices
