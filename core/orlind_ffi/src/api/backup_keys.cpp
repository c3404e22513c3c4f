// Custody of the backup root key: the key state, shares, vault flags, rotation, escrow,
// passkey and recovery wraps, and the hand-off of the key between two devices.

#include "messenger/facade/backup_keys.h"

#include "api/backup_handoff_handle.h"
#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"

namespace orlind::ffi::fn {
namespace {

namespace facade = messenger::facade;

// Moves the error out of r, so r must hold an error and its error must not be read afterwards. The
// result carries no value type and therefore converts to the return type of every body here that
// fails with MessengerError, whatever that body answers on success.
template <class T>
std::unexpected<MessengerError> failed(std::expected<T, messenger::MessengerError>& r) {
  return std::unexpected(convert::error(std::move(r.error())));
}

// backup.cpp has a helper of the same name; both sit in unnamed namespaces, so the two definitions
// do not clash at link time.
wire::Bytes bytes_of(const crypto::SecretBytes& s) {
  return wire::Bytes(s.begin(), s.end());
}

// Takes the result by value so that the key ids can be moved out of it instead of copied. The
// local state and the remote state both pass through here, so a new field needs mapping only once.
std::expected<BackupKeyState, MessengerError> state_answer(
    std::expected<facade::BackupKeyState, messenger::MessengerError> r) {
  if (!r) return failed(r);
  return BackupKeyState{.key_id = std::move(r->key_id),
                        .cloud = r->cloud,
                        .icloud = r->icloud,
                        .holder_count = r->holders,
                        .passkey_wrap = r->passkey,
                        .recovery_wrap = r->recovery,
                        .safe = r->safe,
                        .uploaded = r->uploaded,
                        .escrow_deleted = r->escrow_deleted,
                        .orphan_key_id = std::move(r->orphan_key_id),
                        .orphan_until_ms = r->orphan_until_ms,
                        .current_key_id = std::move(r->current_key_id)};
}

// Folds two layers into three outcomes: an error, a success without a key, and a success with the
// key's bytes. Callers must tell the first two apart, since an empty optional means the call
// itself worked.
std::expected<std::optional<wire::Bytes>, MessengerError> key_answer(
    std::expected<std::optional<crypto::SecretBytes>, messenger::MessengerError> r) {
  if (!r) return failed(r);
  // Here r is the expected, *r the optional and **r the secret. Without this test an empty
  // optional would be dereferenced below.
  if (!*r) return std::optional<wire::Bytes>{};
  return std::optional<wire::Bytes>(bytes_of(**r));
}

// Puts the shared hand-off into a new handle object. There are two layers of shared ownership: one
// for the handle object, one for the hand-off inside it, which lets a step hold the inner one by
// itself.
std::expected<NewHandle<objects::BackupHandoff>, MessengerError> handoff_answer(
    std::expected<std::shared_ptr<facade::HandoffGive>, messenger::MessengerError> r) {
  if (!r) return failed(r);
  return NewHandle<objects::BackupHandoff>{
      std::make_shared<objects::BackupHandoff>(objects::BackupHandoff{std::move(*r)})};
}

}  // namespace

std::expected<BackupKeyState, MessengerError> body(backup_e2e_backup_key_state& call) {
  return state_answer(facade::backup_key_state(call.self->handle()));
}

std::expected<BackupKeyState, MessengerError> body(backup_e2e_backup_remote_state& call) {
  return state_answer(facade::backup_remote_state(call.self->handle()));
}

std::expected<std::vector<wire::Bytes>, MessengerError> body(backup_e2e_backup_held_keys& call) {
  auto keys = facade::backup_held_keys(call.self->handle());
  if (!keys) return failed(keys);
  std::vector<wire::Bytes> out;
  // The facade's order is kept, and an empty list answers as a success with an empty vector.
  for (const auto& k : *keys) out.push_back(bytes_of(k));
  return out;
}

std::expected<Unit, MessengerError> body(backup_e2e_backup_set_vault_flags& call) {
  return api::unit_answer(facade::backup_set_vault_flags(call.self->handle(), call.a1, call.a2));
}

std::expected<Unit, MessengerError> body(backup_e2e_backup_share_key& call) {
  return api::unit_answer(facade::backup_share_key(call.self->handle(), call.a1));
}

std::expected<wire::Bytes, MessengerError> body(backup_e2e_backup_rotate& call) {
  auto fresh = facade::backup_rotate(call.self->handle(), call.a1);
  if (!fresh) return failed(fresh);
  return bytes_of(*fresh);
}

std::expected<std::optional<wire::Bytes>, MessengerError> body(
    backup_e2e_backup_escrow_key_id& call) {
  auto id = facade::backup_escrow_key_id(call.self->handle());
  if (!id) return failed(id);
  // Moves the whole optional out, so an absent id stays an empty optional rather than becoming an
  // error.
  return std::move(*id);
}

std::expected<Unit, MessengerError> body(backup_e2e_backup_escrow_delete& call) {
  return api::unit_answer(facade::backup_escrow_delete(call.self->handle()));
}

std::expected<Unit, MessengerError> body(backup_e2e_backup_wrap_passkey& call) {
  return api::unit_answer(
      facade::backup_wrap_passkey(call.self->handle(), call.a1, call.a2, call.a3));
}

std::expected<std::optional<wire::Bytes>, MessengerError> body(
    backup_e2e_backup_unwrap_passkey& call) {
  return key_answer(facade::backup_unwrap_passkey(call.self->handle(), call.a1, call.a2));
}

std::expected<wire::Bytes, MessengerError> body(backup_e2e_backup_recovery_key_create& call) {
  auto text = facade::backup_recovery_key_create(call.self->handle(), call.a1);
  if (!text) return failed(text);
  // The recovery text arrives as secret bytes, like a key, and is answered as bytes rather than as
  // a string.
  return bytes_of(*text);
}

std::expected<std::optional<wire::Bytes>, MessengerError> body(
    backup_e2e_backup_unwrap_recovery& call) {
  return key_answer(facade::backup_unwrap_recovery(call.self->handle(), call.a1));
}

std::expected<Unit, MessengerError> body(backup_e2e_backup_wrap_delete& call) {
  return api::unit_answer(facade::backup_wrap_delete(call.self->handle(), call.a1));
}

std::expected<NewHandle<objects::BackupHandoff>, MessengerError> body(
    backup_e2e_backup_handoff_give& call) {
  return handoff_answer(facade::backup_handoff_give(call.self->handle(), call.a1));
}

std::expected<NewHandle<objects::BackupHandoff>, MessengerError> body(
    backup_e2e_backup_handoff_start& call) {
  // Unlike the give call above, this one starts from its two arguments without a messenger. Both
  // end in the same handle type, so the QR text, step and cancel calls work on either.
  return handoff_answer(facade::backup_handoff_start(call.a0, call.a1));
}

std::expected<std::optional<wire::Bytes>, MessengerError> body(
    backup_e2e_backup_handoff_take& call) {
  // The taking side gets no handle: one call answers with the key, or with an empty optional when
  // the facade returns none.
  return key_answer(facade::backup_handoff_take(call.self->handle(), call.a1));
}

// The QR text never changes once made: it is answered at once, never behind a running step.
// A handle without a hand-off answers as a cancelled one.
std::expected<std::string, NoError> body(BackupHandoff_qr_text& call) {
  return call.self->give ? facade::handoff_qr_text(*call.self->give) : std::string();
}

std::expected<bool, MessengerError> body(BackupHandoff_step& call) {
  // The hand-off stays alive for this step even if the app lets go of the handle meanwhile.
  const auto give = call.self->give;
  // A handle without a hand-off gives a step the closed error, the same one the calls in
  // backup.cpp return for a closed messenger. The test must precede the dereference in the next
  // line.
  if (!give) return std::unexpected(api::closed_error());
  auto r = facade::handoff_step(*give, call.a1);
  if (!r) return failed(r);
  return *r;
}

std::expected<Unit, MessengerError> body(BackupHandoff_cancel& call) {
  // Copies the shared pointer, as the step does, so the hand-off outlives this call even if the
  // handle's own reference goes away.
  const auto give = call.self->give;
  // With no hand-off there is nothing to cancel, so this counts as success, whereas a step on the
  // same handle fails.
  if (!give) return Unit{};
  return api::unit_answer(facade::handoff_cancel(*give));
}

}  // namespace orlind::ffi::fn
