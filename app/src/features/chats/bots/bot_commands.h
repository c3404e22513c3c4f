#pragma once

// A bot's slash commands as the conversation learns and offers them. Bots
// declare nothing: the commands come from their own help texts, lines that
// begin with a command, a separator and a description ("/voice - voice
// replies"). They are kept per chat in the preferences under "bot_commands."
// and the chat id, as a JSON array of texts in the order first seen, at most
// 40, and offered as chips above the composer while the person types one.
//
// A command is "/" then a lower-case Latin letter and 1 to 31 more of a-z, 0-9
// and "_"; whatever a message holds, nothing else is ever stored or shown.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace orlind::app {

class SharedPreferences;

// The commands `text` declares, without repeats, in order of appearance.
QStringList botCommandsIn(const QString& text);
// `command` is one whole command as defined above.
bool isBotCommand(const QString& command);

// The commands to offer for the stored ones, the composer's text and the
// developer mode; none when no bar shows. "/help" and "/start" are never
// offered; an empty composer offers all only in developer mode; "/" and a
// prefix offer those that start with it; anything else offers none.
std::optional<QStringList> botCommandSuggestions(const QStringList& stored, const QString& text,
                                                 bool developer);
// Those of the offered commands that get a chip: not "/projects", "/start" or "/help".
QStringList botCommandChips(const QStringList& offered);
// The catalogue key of a command's friendly label; empty for a command without one.
QString botCommandLabelKey(const QString& command);

class BotCommandStore {
 public:
  static constexpr int kMaxPerChat = 40;
  static constexpr auto kKeyPrefix = "bot_commands.";

  explicit BotCommandStore(std::shared_ptr<SharedPreferences> prefs);

  // The stored commands of a chat; entries that are not commands are left out.
  QStringList of(const QString& chatId) const;
  // Appends the new commands of the texts that contain "/"; true when any was
  // new (the entry was written, still at most 40 long).
  bool learn(const QString& chatId, const QStringList& texts);

 private:
  std::shared_ptr<SharedPreferences> _prefs;
};

}  // namespace orlind::app
