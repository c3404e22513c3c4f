// Incoming one-to-one call signals become callSignal events; the call layer above decides
// what they mean. Group-call bodies and unusable signals are dropped.
#include "messenger/inbound/arms.h"
#include "proto/call_rules.h"

namespace orlind::messenger::inbound {

ArmResult call_signal(store::Store& /*db*/, DispatchEnv& /*env*/, DispatchContext& ctx) {
  proto::ReadOneToOne read;
  read.from_own_account = !ctx.from_peer;
  read.sender_user_id = ctx.sender_user;
  read.own_user_id = ctx.own_user;
  auto signal = proto::read_one_to_one_signal(ctx.content.call_signal(), read);
  if (!signal) return {};
  // The event carries the call's peer in the signal: the sender, or the peer that another
  // own device called.
  signal->signal.set_peer_user_id(signal->peer_user_id);
  const std::string bytes = signal->signal.SerializeAsString();
  ctx.events.push_back(events::CallSignal{CallSignalIn{
      ctx.sender_user, ctx.sender_device, std::vector<std::uint8_t>(bytes.begin(), bytes.end())}});
  return {};
}

}  // namespace orlind::messenger::inbound
