// Opening and closing a messenger: the core does the work; these bodies carry the
// interface's configuration in and the handle or the converted error out.

#include "api/messenger_open.h"

#include "api/bodies.h"
#include "api/convert.h"
#include "messenger/facade/free_state.h"
#include "messenger/facade/profiles.h"
#include "messenger/facade/workers.h"
#include "util/expected.h"

namespace orlind::ffi {

namespace {

messenger::MessengerConfig core_config(MessengerConfig& c) {
  messenger::MessengerConfig out;
  out.data_dir = std::filesystem::path(std::move(c.data_dir));
  out.server_url = std::move(c.server_url);
  out.fallback_urls = std::move(c.fallback_urls);
  out.user_id = std::move(c.user_id);
  out.device_id = c.device_id;
  out.device_token = std::move(c.device_token);
  out.store_key = crypto::SecretBytes(crypto::ByteView(c.store_key.data(), c.store_key.size()));
  crypto::wipe(c.store_key);
  out.phone = std::move(c.phone);
  out.server_list_key = std::move(c.signing_key);
  out.app_version = std::move(c.app_version);
  return out;
}

}  // namespace

namespace api {

std::expected<NewHandle<objects::Messenger>, MessengerError> open_messenger(
    MessengerConfig& config, messenger::OpenOptions options) {
  // Messengers opened here read the interface's server list and take what its link
  // sessions left.
  if (!options.servers) options.servers = messenger::facade::free_dial_state().shared_servers();
  if (!options.linked) options.linked = &messenger::facade::linked_accounts();
  auto opened = messenger::Messenger::open(core_config(config), std::move(options));
  ORLIND_TRY_MAP(convert::error, std::move(opened));
  auto photos = messenger::facade::new_photo_state();
  auto started = messenger::facade::refresh_blocks_in_background(**opened);
  if (started) started = messenger::facade::spawn_photo_refresher(**opened, photos);
  if (!started) {
    (*opened)->close();
    return std::unexpected(convert::error(std::move(started.error())));
  }
  auto shared = (*opened)->shared();
  auto handle = std::make_shared<objects::Messenger>(std::move(shared), std::move(*opened));
  handle->photos = std::move(photos);
  return NewHandle<objects::Messenger>{std::move(handle)};
}

}  // namespace api

namespace fn {

std::expected<NewHandle<objects::Messenger>, MessengerError> body(Messenger_open& call) {
  return api::open_messenger(call.a0, {});
}

// The handle stays valid; calls on it then meet a stopped engine.
std::expected<Unit, NoError> body(Messenger_close& call) {
  if (call.self->core) call.self->core->close();
  messenger::facade::stop_photo_deletes(*call.self->photos);
  return Unit{};
}

}  // namespace fn
}  // namespace orlind::ffi
