// A voice note's heard words, kept with the note in the store.

#include "api/bodies.h"
#include "api/messenger_port.h"
#include "messenger/facade/media.h"
#include "util/expected.h"

namespace orlind::ffi::fn {

std::expected<Unit, MessengerError> body(Messenger_set_voice_text& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  return api::unit_answer(
      messenger::facade::set_voice_text(call.self->handle(), call.a1, call.a2, call.a3));
}

std::expected<std::optional<VoiceText>, MessengerError> body(Messenger_voice_text& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  auto kept = messenger::facade::voice_text(call.self->handle(), call.a1);
  // A failed read leaves here as a converted error, so `*kept` below is the optional itself and no
  // longer the outcome around it.
  ORLIND_TRY_MAP(convert::error, std::move(kept));
  // A note without kept words is a success carrying an empty optional, which the app can tell
  // apart from a `VoiceText` whose text is empty.
  if (!*kept) return std::optional<VoiceText>();
  VoiceText out;
  out.text = std::move((*kept)->text);
  out.cut = (*kept)->cut;
  return std::optional<VoiceText>(std::move(out));
}

}  // namespace orlind::ffi::fn
