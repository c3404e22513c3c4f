#include "features/chats/bots/bot_command_offer.h"

#include <QVariantMap>

#include "shell/preference_flags.h"
#include "shell/preferences_provider.h"
#include "shell/settings.h"
#include "features/chats/bots/bot_commands.h"
#include "features/chats/chat_page_controller.h"
#include "features/chats/voice_record.h"

namespace orlind::app {

BotCommandOffer::BotCommandOffer(ChatPageController& page) : QObject(&page), _page(page) {}

BotCommandOffer::~BotCommandOffer() = default;

BotCommandStore* BotCommandOffer::store() {
  if (!_store && _page._s && _page._s->scope) {
    if (auto prefs = preferencesIfSet(*_page._s->scope)) _store = std::make_unique<BotCommandStore>(prefs);
  }
  return _store.get();
}

bool BotCommandOffer::developer() const { return _developer && _developer->value(); }

void BotCommandOffer::attached() {
  if (_attached || !_page._s) return;
  _attached = true;
  if (_page._s->scope && preferencesIfSet(*_page._s->scope))
    _developer = &_page._s->scope->read(developerModeProvider);
  if (_developer) connect(_developer, &PendingFlagNotifier::valueChanged, this, &BotCommandOffer::refresh);
  connect(&_page._s->settings, &SettingsNotifier::simpleModeChanged, this, &BotCommandOffer::refresh);
  ChatComposer* composer = _page.composer();
  connect(composer, &ChatComposer::draftTextChanged, this, &BotCommandOffer::refresh);
  connect(composer, &ChatComposer::editingChanged, this, &BotCommandOffer::refresh);
  if (auto* voice = composer->voice())
    connect(voice, &VoiceComposer::recordingChanged, this, &BotCommandOffer::refresh);
  connect(_page.header(), &ChatHeader::botChanged, this, &BotCommandOffer::refresh);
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
  const bool recording = _page._s && composer->voice() && composer->voice()->recording();
  if (_page.header()->bot() && !composer->isEditing() && !recording && store())
    offered = botCommandSuggestions(store()->of(_page.chatId()), composer->draftText(), developer());
  const bool large = _page._s && (_page._s->settings.simpleMode() || developer());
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
  composer->setDraftText(command);
  composer->send();
}

}  // namespace orlind::app
