/*
 * Reads and small writes on a messenger handle go through MessengerParts to the shared state, the
 * holders or the media part behind it. The getters read those directly and post no command. The
 * two push token setters keep the token first and post PushTokenChanged afterwards, so the token
 * is in place by the time the engine handles the command.
 */
#include "messenger/facade/session.h"

#include "messenger/base/folders.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/features/push_tokens.h"
#include "net/routes/registry.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::messenger::facade {

std::expected<std::unique_ptr<Messenger>, MessengerError> without_engine(
    MessengerConfig config, store::Store store, const OpenOptions& options) {
  auto record =
      MessengerParts::make_record(std::move(config), std::move(store),
                                  {options.timings, options.clock, options.bot, options.servers});
  // A record that cannot be made ends here with its error, before any handle exists.
  ORLIND_TRY(record);
  return MessengerParts::without_engine(std::move(*record));
}

bool groups_v2_available(Messenger& m) {
  return MessengerParts::holders(m).groups_v2_available.load();
}

bool logged_out(Messenger& m) {
  return MessengerParts::shared(m)->logged_out.load();
}

bool is_bot(Messenger& m) {
  return MessengerParts::shared(m)->bot();
}

std::string media_path(Messenger& m) {
  // A POSIX path may hold arbitrary bytes, so its text is made valid before it leaves.
  return util::to_valid_utf8(messenger::media_path(MessengerParts::shared(m)->config()).string());
}

std::string server_url(Messenger& m) {
  const auto& shared = MessengerParts::shared(m);
  auto url = shared->server_url();
  // The lookup goes by the address in use; when it has no pushed id, the address itself is the
  // answer.
  if (auto id = shared->dial_state().registry().pushed_id(url)) return *id;
  return url;
}

std::int64_t now_ms(Messenger& m) {
  return MessengerParts::shared(m)->now_ms();
}

std::int64_t machine_clock_off_ms(Messenger& m) {
  return MessengerParts::shared(m)->server_clock().machine_off_ms();
}

std::expected<void, MessengerError> set_push_token(Messenger& m,
                                                   const std::optional<std::string>& token) {
  // A token that could not be kept returns here, so the engine is not woken for it.
  if (auto kept = keep_push_token(*MessengerParts::shared(m), MessengerParts::holders(m).tokens,
                                  push_token_form(token));
      !kept)
    return kept;
  (void)m.post(commands::PushTokenChanged{});
  // The post's result is dropped: success means the token was kept, not that the engine took the
  // command.
  return {};
}

std::expected<void, MessengerError> set_voip_push_token(Messenger& m,
                                                        const std::optional<std::string>& token) {
  // Unlike the push token's form, this one can fail, and then neither the store nor the engine is
  // touched.
  auto form = voip_token_form(token);
  ORLIND_TRY(std::move(form));
  if (auto kept =
          keep_voip_token(*MessengerParts::shared(m), MessengerParts::holders(m).tokens, *form);
      !kept)
    return kept;
  (void)m.post(commands::PushTokenChanged{});
  return {};
}

std::uint8_t upload_class(Messenger& m) {
  // The cast makes the enum's numeric values part of this interface, so renumbering them changes
  // what callers see.
  return static_cast<std::uint8_t>(MessengerParts::media(m).upload_class());
}

}  // namespace orlind::messenger::facade
