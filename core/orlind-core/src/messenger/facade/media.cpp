/*
 * Passes media calls on to the media features with the parts of the messenger each one needs.
 * Calls that go through MessengerParts::port bring the closed test along as a callback; downloads,
 * view-once opening and voice text are given bare parts, so they test closed() here first. The two
 * policy calls make no such test here.
 */
#include "messenger/facade/media.h"

#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/features/media/calls.h"
#include "messenger/features/media/cancel.h"
#include "messenger/features/media/privacy.h"
#include "messenger/features/media/view_once.h"
#include "messenger/features/media/voice_text.h"

namespace orlind::messenger::facade {

media::MediaPolicy media_policy(Messenger& m) {
  return media::media_policy(MessengerParts::media(m));
}

std::expected<void, MessengerError> set_media_policy(Messenger& m,
                                                     const media::MediaPolicy& policy) {
  return media::set_media_policy(*MessengerParts::shared(m), MessengerParts::media(m), policy);
}

std::expected<void, MessengerError> download_attachment(Messenger& m, std::string_view message_id,
                                                        std::optional<std::uint8_t> quality) {
  if (m.closed()) return std::unexpected(MessengerError::closed());
  std::optional<store::MediaQuality> asked;
  // Presence decides, not the value: a quality of 0 is still a request for the stored quality
  // numbered 0, while no quality leaves asked empty.
  if (quality) asked = static_cast<store::MediaQuality>(*quality);
  return media::download_attachment(*MessengerParts::shared(m), MessengerParts::media(m),
                                    message_id, asked);
}

std::expected<media::OpenedViewOnce, MessengerError> open_view_once(Messenger& m,
                                                                    std::string_view message_id) {
  if (m.closed()) return std::unexpected(MessengerError::closed());
  // The callback holds the messenger by reference, so it must not be called once the messenger is
  // gone.
  return media::open_view_once(*MessengerParts::shared(m), MessengerParts::expiry(m), message_id,
                               [&m] { m.wake(); });
}

std::expected<void, MessengerError> cancel_transfer(Messenger& m, std::string_view message_id) {
  // The port refers to the messenger's own state and its callbacks point back at the messenger, so
  // it is made afresh for this call and must not outlive it.
  return media::cancel_transfer(MessengerParts::port(m), message_id);
}

std::expected<void, MessengerError> close_view_once(Messenger& m, std::string_view message_id) {
  return media::close_view_once(MessengerParts::port(m), message_id);
}

std::expected<MessageView, MessengerError> report_screen_capture(Messenger& m,
                                                                 std::string_view chat_id) {
  return media::report_screen_capture(MessengerParts::port(m), chat_id);
}

std::expected<void, MessengerError> set_voice_text(Messenger& m, std::string_view message_id,
                                                   std::string_view text, bool cut) {
  if (m.closed()) return std::unexpected(MessengerError::closed());
  // The handle from db() is a temporary of this expression, so it lasts until the call has
  // returned.
  return media::set_voice_text(*MessengerParts::shared(m)->db(), message_id, text, cut);
}

std::expected<std::optional<media::VoiceText>, MessengerError> voice_text(
    Messenger& m, std::string_view message_id) {
  if (m.closed()) return std::unexpected(MessengerError::closed());
  return media::voice_text(*MessengerParts::shared(m)->db(), message_id);
}

}  // namespace orlind::messenger::facade
