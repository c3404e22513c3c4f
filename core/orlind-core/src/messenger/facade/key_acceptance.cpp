/*
 * Checks the peer, copies its known key pairs out of the store and hands them to the device
 * layer's list of acceptances, or drops the peer from that list.
 */
#include "messenger/facade/key_acceptance.h"

#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/pipelines/devices/engine_layer.h"
#include "messenger/pipelines/devices/trust.h"
#include "util/expected.h"

namespace orlind::messenger {

std::expected<void, MessengerError> accept_broken(Messenger& messenger, const std::string& peer,
                                                  bool accept) {
  Shared& shared = *messenger.shared();
  if (peer.empty() || peer == shared.config().user_id || peer.starts_with("g:"))
    return std::unexpected(MessengerError::invalid("peer_user_id"));
  const auto& layer = MessengerParts::device_layer(messenger);
  if (!layer) return std::unexpected(MessengerError::invalid("key acceptance is not available"));
  if (!accept) {
    // Withdrawing needs no keys from the store and gives the engine nothing new to send, so it
    // returns without a wake.
    layer->accepted.forget(peer);
    return {};
  }
  std::vector<devices::KeyPair> keys;
  {
    auto db = shared.db();
    auto known = devices::known_keys(*db, peer);
    ORLIND_TRY_MAP(MessengerError::from, known);
    keys = std::move(*known);
  }
  // Taken only after the store lock is released: the two are never held together.
  layer->accepted.accept(peer, std::move(keys));
  // Comes after the acceptance is in place, so the woken engine finds it.
  messenger.wake();
  return {};
}

}  // namespace orlind::messenger
