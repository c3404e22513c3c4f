/*
 * Finds slash commands in message texts, stores them per chat, and selects those that fit a draft.
 * learn() passes texts through botCommandsIn() and writes the merged list as JSON; of() reads it
 * back and checks each entry again, so a damaged preference cannot bring in other text. The
 * functions for suggestions, chips and labels work on the lists they are given and touch no
 * storage.
 */
#include "features/chats/bots/bot_commands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include "shell/shared_preferences.h"

namespace orlind::app {
namespace {

// \s is any Unicode blank; the word characters after a command are Latin ones.
constexpr auto kOptions = QRegularExpression::UseUnicodePropertiesOption;

// Group 2 is the command without the blank or comma before it. The lookahead refuses paths and
// longer words whole: "/voice, /text" gives two commands, while "/voice/x", "/voice.txt" and
// "/voiceX" give none.
const QRegularExpression& commandToken() {
  static const QRegularExpression re(QStringLiteral("(^|[\\s,])(/[a-z][a-z0-9_]{1,31})(?![A-Za-z0-9_/.])"),
                                     kOptions);
  return re;
}

// A dash counts with blanks on both sides, a colon before a blank or at the end of the line.
const QRegularExpression& descriptionSeparator() {
  static const QRegularExpression re(QStringLiteral("\\s[\u2014\u2013-]\\s|:\\s|:$"), kOptions);
  return re;
}

// Trailing blanks stay, unlike with trimmed(): in a draft the blank after "/voice " is what ends
// the suggestions.
QString dropLeadingBlanks(const QString& s) {
  qsizetype i = 0;
  while (i < s.size() && s.at(i).isSpace()) ++i;
  return s.mid(i);
}

QString storeKey(const QString& chatId) { return QString::fromLatin1(BotCommandStore::kKeyPrefix) + chatId; }

}  // namespace

bool isBotCommand(const QString& command) {
  static const QRegularExpression whole(QStringLiteral("^/[a-z][a-z0-9_]{1,31}$"));
  return whole.match(command).hasMatch();
}

QStringList botCommandsIn(const QString& text) {
  QStringList out;
  for (const QString& raw : text.split(u'\n')) {
    const QString line = dropLeadingBlanks(raw);
    // A command mentioned in the middle of a sentence is not a declaration, so the line must begin
    // with one.
    if (!line.startsWith(u'/')) continue;
    const QRegularExpressionMatch sep = descriptionSeparator().match(line);
    // Cutting at the first separator keeps commands in the description out: "/voice, /text - see
    // /menu" declares the first two.
    const QString head = sep.hasMatch() ? line.left(sep.capturedStart()) : line;
    auto it = commandToken().globalMatch(head);
    while (it.hasNext()) {
      const QString command = it.next().captured(2);
      if (!out.contains(command)) out << command;
    }
  }
  return out;
}

std::optional<QStringList> botCommandSuggestions(const QStringList& stored, const QString& text,
                                                 bool developer) {
  QStringList commands;
  for (const QString& c : stored) {
    if (c != u"/help" && c != u"/start") commands << c;
  }
  // A chat that knows just "/help" and "/start" has no bar, in developer mode either.
  if (commands.isEmpty()) return std::nullopt;
  const QString typed = dropLeadingBlanks(text);
  if (typed.isEmpty()) return developer ? std::optional(commands) : std::nullopt;
  if (!typed.startsWith(u'/')) return std::nullopt;
  for (const QChar c : typed) {
    if (c.isSpace()) return std::nullopt;
  }
  // The first letter typed on a Russian layout stands for its Latin twin.
  static const QHash<QString, QString> aliases{{QStringLiteral("/\u0432"), QStringLiteral("/v")},
                                               {QStringLiteral("/\u0433"), QStringLiteral("/v")},
                                               {QStringLiteral("/\u0442"), QStringLiteral("/t")},
                                               {QStringLiteral("/\u043e"), QStringLiteral("/b")},
                                               {QStringLiteral("/\u043c"), QStringLiteral("/m")}};
  QString prefix = typed.toLower();
  // The whole draft is looked up, so an alias applies to a slash and a single letter; anything
  // longer stays as typed. Lower-casing first lets a capital letter find its alias too.
  prefix = aliases.value(prefix, prefix);
  QStringList matches;
  for (const QString& c : commands) {
    if (c.startsWith(prefix)) matches << c;
  }
  if (matches.isEmpty()) return std::nullopt;
  // For "/t", stored "/text" and "/transcript" come out as "/transcript", "/text". For "/tr" the
  // stored order stands. removeOne is false when the command is not among the matches, so none is
  // invented.
  if (prefix == u"/t" && matches.removeOne(QStringLiteral("/transcript")))
    matches.prepend(QStringLiteral("/transcript"));
  return matches;
}

QStringList botCommandChips(const QStringList& offered) {
  QStringList out;
  for (const QString& c : offered) {
    if (c != u"/projects" && c != u"/start" && c != u"/help") out << c;
  }
  return out;
}

QString botCommandLabelKey(const QString& command) {
  static const QHash<QString, QString> keys{
      {"/voice", "botCmdVoice"},   {"/text", "botCmdText"},       {"/both", "botCmdBoth"},
      {"/transcript", "botCmdTranscript"}, {"/menu", "botCmdMenu"}, {"/mode", "botCmdMode"},
      {"/status", "botCmdStatus"}, {"/new", "botCmdNew"},         {"/project", "botCmdProject"},
      {"/projects", "botCmdProject"}, {"/help", "botCmdHelp"}};
  return keys.value(command);
}

BotCommandStore::BotCommandStore(std::shared_ptr<SharedPreferences> prefs) : _prefs(std::move(prefs)) {}

QStringList BotCommandStore::of(const QString& chatId) const {
  QStringList out;
  if (!_prefs) return out;
  // A missing entry or malformed JSON ends up as an empty array, so the chat starts with no
  // commands.
  const QJsonArray list =
      QJsonDocument::fromJson(_prefs->getString(storeKey(chatId)).value_or(QString()).toUtf8()).array();
  for (const QJsonValue& v : list) {
    // A value that is not a string becomes an empty one, which isBotCommand rejects.
    const QString c = v.toString();
    if (!isBotCommand(c) || out.contains(c)) continue;
    out << c;
    if (out.size() == kMaxPerChat) break;
  }
  return out;
}

bool BotCommandStore::learn(const QString& chatId, const QStringList& texts) {
  if (!_prefs) return false;
  // Starting from of() means that the next write also drops invalid and repeated entries from the
  // stored array.
  QStringList list = of(chatId);
  bool grew = false;
  for (const QString& text : texts) {
    if (!text.contains(u'/')) continue;
    for (const QString& c : botCommandsIn(text)) {
      if (list.contains(c)) continue;
      grew = true;
      // Past the 40th a command is new but never kept.
      if (list.size() < kMaxPerChat) list << c;
    }
  }
  // Texts that repeat known commands cause no write, and false tells the caller that the offer
  // need not be refreshed.
  if (!grew) return false;
  _prefs->setString(storeKey(chatId),
                    QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact)));
  return true;
}

}  // namespace orlind::app
