// The synchronous functions of an open messenger: flags and texts read from its
// shared state without waiting for the engine, and the park switch, which only
// queues a command. They run on the app's interface thread and stay short.

#include <string>

#include "api/bodies.h"
#include "api/messenger_handle.h"
#include "messenger/facade/backup.h"
#include "messenger/facade/messenger.h"
#include "messenger/facade/profiles.h"
#include "messenger/facade/session.h"

namespace orlind::ffi {

objects::Messenger::Messenger(std::shared_ptr<messenger::Shared> s,
                              std::unique_ptr<messenger::Messenger> c)
    : shared(std::move(s)), core(std::move(c)) {
  photos = messenger::facade::new_photo_state();
  restore_run = messenger::facade::new_restore_run();
}

objects::Messenger::Messenger(std::unique_ptr<messenger::Messenger> e)
    : shared(e->shared()), engineless(std::move(e)) {
  photos = messenger::facade::new_photo_state();
  restore_run = messenger::facade::new_restore_run();
}

// Dropping the last reference closes the messenger (its destructor stops the
// engine and joins the workers).
objects::Messenger::~Messenger() = default;

namespace fn {

std::expected<bool, NoError> body(Messenger_group_v2_enabled&) {
  return true;
}

std::expected<bool, NoError> body(Messenger_groups_v2_available& call) {
  return messenger::facade::groups_v2_available(call.self->handle());
}

std::expected<bool, NoError> body(Messenger_is_connected& call) {
  return call.self->handle().connected();
}

std::expected<bool, NoError> body(Messenger_is_logged_out& call) {
  return messenger::facade::logged_out(call.self->handle());
}

std::expected<std::string, NoError> body(Messenger_media_path& call) {
  return messenger::facade::media_path(call.self->handle());
}

// A pushed route is named by its id, never by its address.
std::expected<std::string, NoError> body(Messenger_server_url& call) {
  return messenger::facade::server_url(call.self->handle());
}

// The messenger's own clock, which its engine and its stored times share.
std::expected<std::int64_t, NoError> body(Messenger_server_now_ms& call) {
  return messenger::facade::now_ms(call.self->handle());
}

// How far this computer's clock is from the service's when past what the clock corrects; 0
// when it is not.
std::expected<std::int64_t, NoError> body(Messenger_machine_clock_off_ms& call) {
  return messenger::facade::machine_clock_off_ms(call.self->handle());
}

std::expected<Unit, NoError> body(Messenger_set_parked& call) {
  if (call.self->core) call.self->core->post(messenger::commands::SetParked{.parked = call.parked});
  return Unit{};
}

// The class of the upload rate the transfer workers measured: 0 (nothing measured) to 4,
// the same order as `LinkSpeed`.
std::expected<LinkSpeed, NoError> body(Messenger_upload_speed& call) {
  return static_cast<LinkSpeed>(messenger::facade::upload_class(call.self->handle()));
}

}  // namespace fn
}  // namespace orlind::ffi
