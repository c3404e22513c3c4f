// The backup from the call interface: the status and a backup run, the restore of a
// generation (also one of an older key) and its progress, the reset, the escrowed key, and
// the root key's checks.
#include "messenger/facade/backup.h"

#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "util/expected.h"

namespace orlind::ffi::fn {
namespace {

namespace facade = messenger::facade;

// Two fields cross names here: the answer's due comes from due_now, while the answer's due_now
// comes from due_debounced. With due_now true and due_debounced false, the caller sees due true
// and due_now false, so pairing the fields by name would swap their meaning.
BackupStatus record_of(const messenger::backup::Status& s) {
  return BackupStatus{.last_upload_ms = s.last_upload_ms,
                      .generation = s.generation,
                      .size = s.size,
                      .dirty_since_ms = s.dirty_since_ms,
                      .last_error = s.error,
                      .due = s.due_now,
                      .due_now = s.due_debounced};
}

BackupRestoreOutcome record_of(const messenger::backup::RestoreOutcome& o) {
  return BackupRestoreOutcome{.restored = o.restored,
                              .generation = o.generation,
                              .has_profile = o.profile_named,
                              .chats = o.chats,
                              .messages = o.messages,
                              .orphan = o.orphan};
}

wire::Bytes bytes_of(const crypto::SecretBytes& s) {
  return wire::Bytes(s.begin(), s.end());
}

// The return type follows from what the converter yields, so one template serves records, a plain
// bool and an optional key. The converter runs only on success.
template <class T, class F>
auto answer(std::expected<T, messenger::MessengerError> got, F convert)
    -> std::expected<decltype(convert(*got)), MessengerError> {
  // The parameter convert does not hide the namespace: a name before :: is looked up among
  // namespaces and types only. This line must leave on an error, because the next one dereferences
  // got.
  ORLIND_TRY_MAP(convert::error, std::move(got));
  return convert(*got);
}

}  // namespace

std::expected<BackupStatus, MessengerError> body(backup_backup_status& call) {
  return answer(facade::backup_status(call.self->handle()),
                [](const auto& s) { return record_of(s); });
}

std::expected<BackupStatus, MessengerError> body(backup_backup_upload& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  auto got = facade::backup_upload(call.self->handle(), call.a1);
  // The wipe waits until the facade call has used the argument, and comes before got is looked at,
  // so a failed upload wipes it as well.
  crypto::wipe(call.a1);
  return answer(std::move(got), [](const auto& s) { return record_of(s); });
}

std::expected<BackupRestoreOutcome, MessengerError> body(backup_backup_restore& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  // The run object passed here is the one the late restore also uses and the progress call reads,
  // so all three must keep naming the same restore_run.
  auto got = facade::backup_restore(call.self->handle(), *call.self->restore_run, call.a1);
  crypto::wipe(call.a1);
  return answer(std::move(got), [](const auto& o) { return record_of(o); });
}

std::expected<BackupRestoreOutcome, MessengerError> body(backup_e2e_backup_late_restore& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  auto got = facade::backup_late_restore(call.self->handle(), *call.self->restore_run, call.a1);
  crypto::wipe(call.a1);
  return answer(std::move(got), [](const auto& o) { return record_of(o); });
}

std::expected<double, NoError> body(backup_backup_restore_progress& call) {
  // Progress reads the run object alone and never asks for the messenger's handle, so it has no
  // error to report.
  return facade::backup_restore_progress(*call.self->restore_run);
}

std::expected<Unit, MessengerError> body(backup_backup_reset& call) {
  return api::unit_answer(facade::backup_reset(call.self->handle()));
}

std::expected<bool, MessengerError> body(backup_backup_escrow_key& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  auto got = facade::backup_escrow_key(call.self->handle(), call.a1);
  crypto::wipe(call.a1);
  // The value needs no conversion, but answer still needs a converter, hence the identity lambda.
  return answer(std::move(got), [](bool b) { return b; });
}

std::expected<std::optional<wire::Bytes>, MessengerError> body(backup_backup_escrowed_key& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  return answer(facade::backup_escrowed_key(call.self->handle()), [](const auto& key) {
    // A missing key is a success holding an empty optional, not an error. Both branches must have
    // the same type, so the empty one is spelled out in full.
    return key ? std::optional(bytes_of(*key)) : std::optional<wire::Bytes>();
  });
}

std::expected<bool, NoError> body(backup_backup_key_matches& call) {
  return facade::backup_key_matches(call.a0, call.a1);
}

std::expected<wire::Bytes, NoError> body(backup_backup_new_key& call) {
  return bytes_of(facade::backup_new_key(call.a0));
}

}  // namespace orlind::ffi::fn
