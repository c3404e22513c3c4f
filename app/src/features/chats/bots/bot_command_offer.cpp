/*
 * Keeps a chat page's command bar in step with the draft, the modes and the learnt commands.
 * attached() connects the signals, and each of them ends in refresh(), which works out the whole
 * offer anew instead of patching it. learn() feeds the store and refreshes when something was new.
 * chips() and send() rely on the offer that the last refresh() left.
 */
#include "features/chats/bots/bot_command_offer.h"

#include <QVariantMap>

#include "features/chats/bots/bot_commands.h"
#include "features/chats/chat_composer.h"
#include "features/chats/chat_header.h"
#include "features/chats/voice_record.h"
#include "shell/preference_flags.h"
#include "shell/settings.h"

namespace orlind::app {

BotCommandOffer::BotCommandOffer(ChatPageSite& page, Ports ports, QObject* parent)
    : QObject(parent), _page(page), _p(std::move(ports)) {}

BotCommandOffer::~BotCommandOffer() = default;

BotCommandStore* BotCommandOffer::store() {
  // Created on first use, once the page is wired and the preferences are there. Until then the
  // result is null and the next call tries again, so callers must test it.
  if (!_store && _page.wired() && _p.preferences) {
    if (auto prefs = _p.preferences()) _store = std::make_unique<BotCommandStore>(prefs);
  }
  return _store.get();
}

bool BotCommandOffer::developer() const {
  return _developer && _developer->value();
}

void BotCommandOffer::attached() {
  // A call before the page is wired does nothing and may be repeated. After the first success the
  // flag prevents doubled connections.
  if (_attached || !_page.wired()) return;
  _attached = true;
  if (_p.developerMode) _developer = _p.developerMode();
  if (_developer)
    connect(_developer, &PendingFlagNotifier::valueChanged, this, &BotCommandOffer::refresh);
  connect(_p.settings, &SettingsNotifier::simpleModeChanged, this, &BotCommandOffer::refresh);
  ChatComposer* composer = _page.composer();
  connect(composer, &ChatComposer::draftTextChanged, this, &BotCommandOffer::refresh);
  connect(composer, &ChatComposer::editingChanged, this, &BotCommandOffer::refresh);
  if (auto* voice = composer->voice())
    connect(voice, &VoiceComposer::recordingChanged, this, &BotCommandOffer::refresh);
  connect(_page.header(), &ChatHeader::botChanged, this, &BotCommandOffer::refresh);
  // The signals report changes from here on; the present state has to be worked out once by hand.
  refresh();
}

void BotCommandOffer::learn(const std::vector<ChatMessage>& messages) {
  QStringList texts;
  for (const ChatMessage& m : messages) {
    if (!m.outgoing && !m.deleted && m.text.contains(u'/')) texts << m.text;
  }
  if (texts.isEmpty() || !store()) return;
  if (store()->learn(_page.chatId(), texts)) refresh();
}

void BotCommandOffer::refresh() {
  std::optional<QStringList> offered;
  ChatComposer* composer = _page.composer();
  const bool recording = _page.wired() && composer->voice() && composer->voice()->recording();
  // store() is tested last, so a refresh outside a bot chat does not create it. A failed condition
  // leaves `offered` without a value, which hides the bar.
  if (_page.header()->bot() && !composer->isEditing() && !recording && store())
    offered =
        botCommandSuggestions(store()->of(_page.chatId()), composer->draftText(), developer());
  const bool large = _page.wired() && (_p.settings->simpleMode() || developer());
  // Typing on from "/v" to "/vo" with the same matches stops here, and the chips are not rebuilt.
  if (offered == _offered && large == _large) return;
  _offered = std::move(offered);
  _large = large;
  emit changed();
}

QVariantList BotCommandOffer::chips() const {
  QVariantList out;
  if (!_offered) return out;
  for (const QString& c : botCommandChips(*_offered))
    out << QVariantMap{{"command", c}, {"labelKey", botCommandLabelKey(c)}};
  return out;
}

void BotCommandOffer::send(const QString& command) {
  // Only a chip's command goes out this way, never text that only looks like one.
  if (!_offered || !_offered->contains(command)) return;
  ChatComposer* composer = _page.composer();
  // This can set off refresh() through draftTextChanged and replace _offered, so the check against
  // the offer has to come first.
  composer->setDraftText(command);
  composer->send();
}

}  // namespace orlind::app
