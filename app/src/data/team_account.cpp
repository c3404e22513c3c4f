/*
 * Recognises the team's chat by user id, strips the name from one-to-one chats that imitate it,
 * and writes the technical log. Names are compared as skeletons, on both sides, so that spelling
 * tricks with similar letters, digits or punctuation do not matter. The log passes three filters:
 * a list of admitted event kinds, a list of member names left out, and pattern scrubbing of the
 * remaining values. The notifier keeps the cleaned id in step with the stored one.
 */
#include "data/team_account.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"

namespace orlind::app {

namespace {

// The Cyrillic spellings need their own entries because lookAlike() maps by shape, not sound:
// "орлинд" becomes "opлиhд", which would never match "orlind".
const QStringList& brandWords() {
  static const QStringList words = {nameSkeleton(QStringLiteral("orlind")), nameSkeleton(QStringLiteral("орлинд")),
                                    nameSkeleton(QStringLiteral("орлынд"))};
  return words;
}

// Many entries are stems, so that inflected forms match as well: "команд" is found in "команда".
// They are matched as substrings of a skeleton and so must be skeletons themselves.
const QStringList& teamWords() {
  static const QStringList words = [] {
    QStringList out;
    for (const char* w : {"team", "команд", "support", "поддержк", "підтримк", "official", "официальн", "офіційн",
                          "admin", "админ", "адмін", "staff", "служб", "help", "помощ", "допомог", "moderat",
                          "модерат", "security", "безопасн", "безпек", "verified", "service", "сервис", "сервіс"})
      out << nameSkeleton(QString::fromUtf8(w));
    return out;
  }();
  return words;
}

// Expects a lower-case character, since the table has no capitals. A character without an entry
// comes back unchanged.
char16_t lookAlike(char16_t u) {
  static const std::pair<char16_t, char16_t> map[] = {
      {u'а', u'a'}, {u'в', u'b'}, {u'е', u'e'}, {u'ё', u'e'}, {u'к', u'k'}, {u'м', u'm'}, {u'н', u'h'},
      {u'о', u'o'}, {u'р', u'p'}, {u'с', u'c'}, {u'т', u't'}, {u'у', u'y'}, {u'х', u'x'}, {u'і', u'i'},
      {u'ї', u'i'}, {u'ј', u'j'}, {u'ѕ', u's'}, {u'ԁ', u'd'}, {u'α', u'a'}, {u'ε', u'e'}, {u'η', u'n'},
      {u'ι', u'i'}, {u'κ', u'k'}, {u'ο', u'o'}, {u'ρ', u'p'}, {u'τ', u't'}, {u'υ', u'u'}, {u'χ', u'x'},
      {u'ν', u'v'}, {u'0', u'o'}, {u'1', u'l'}, {u'3', u'e'}, {u'4', u'a'}, {u'5', u's'}, {u'7', u't'},
      {u'@', u'a'}, {u'$', u's'},
  };
  for (const auto& [from, to] : map)
    if (u == from) return to;
  return u;
}

// An event of a kind not listed here is left out of the log, so a new kind has to be added before
// it can appear.
const QStringList& keptKinds() {
  static const QStringList kinds = {"ws_up",     "ws_down",   "net",       "call_start", "call_sample", "call_restart",
                                    "call_state", "call_end", "call_ring", "call_user",  "perm",        "voice_refused"};
  return kinds;
}

// Members dropped whole, because a name or a short text has no pattern that scrubTechText() could
// recognise. The comparison is exact and case-sensitive.
const QStringList& neverWritten() {
  static const QStringList members = {"h", "i", "phone", "peer", "user", "name",
                                      "text", "ip", "addr", "email", "token", "key"};
  return members;
}

QString eventTime(const QVariant& at) {
  bool integral = false;
  qint64 ms = 0;
  switch (at.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      ms = at.toLongLong(&integral);
      break;
    case QMetaType::Double: {
      const double d = at.toDouble();
      // A number may arrive as a double. Only whole values below 9e15 count, a range in which a
      // double still holds every integer exactly.
      integral = std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9e15;
      ms = static_cast<qint64>(d);
      break;
    }
    default:
      break;
  }
  if (!integral) return QStringLiteral("--:--:--");
  const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
  // The month is written without a leading zero and the day with one: 0 ms gives "1-01 00:00:00Z".
  return QString::number(t.date().month()) + t.toString(QStringLiteral("-dd HH:mm:ss")) + u'Z';
}

}  // namespace

std::optional<QString> cleanTeamUserId(const QString& text) {
  static const QRegularExpression id(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
  const QString t = text.trimmed();
  if (!id.match(t).hasMatch()) return std::nullopt;
  return t;
}

std::optional<QString> resolveTeamUserId(const std::optional<QString>& stored) {
  return cleanTeamUserId(stored.value_or(QString()));
}

bool isTeamChatId(const QString& chatId, const std::optional<QString>& teamUserId) {
  return teamUserId && *teamUserId == chatId;
}

QString nameSkeleton(const QString& text) {
  const QString lower = text.toLower();
  QString out;
  // Mapping comes before the letter test, so digits and signs that stand for letters survive while
  // other ones vanish: "Orl-ind 5upport" becomes "orlindsupport".
  for (const QChar c : lower) {
    const QChar mapped(lookAlike(c.unicode()));
    // A surrogate half is no letter of its own: characters beyond the basic plane vanish.
    if (mapped.isLetter() && !mapped.isSurrogate()) out += mapped;
  }
  return out;
}

bool isReservedTeamName(const std::optional<QString>& name) {
  if (!name) return false;
  const QString skeleton = nameSkeleton(*name);
  if (skeleton.isEmpty()) return false;
  const auto contains = [&](const QStringList& words) {
    return std::any_of(words.begin(), words.end(), [&](const QString& w) { return skeleton.contains(w); });
  };
  if (!contains(brandWords())) return false;
  // This is equality with a whole list entry, unlike the substring search above. "Orlind" alone is
  // reserved here and "Orlind Support" by the team word below, while "Orlinda" passes because it
  // holds the brand word but no team word.
  if (brandWords().contains(skeleton)) return true;
  return contains(teamWords());
}

std::vector<ChatSummary> applyTeamRules(const std::vector<ChatSummary>& chats, const QString& teamChatName,
                                        const std::optional<QString>& teamUserId) {
  std::vector<ChatSummary> out;
  out.reserve(chats.size());
  for (const ChatSummary& c : chats) {
    // The id alone decides which chat is the team's, before any name is looked at, so a name can
    // never earn the mark. Groups keep their names, and the input order is preserved.
    if (!isTeamChatId(c.id, teamUserId)) {
      if (!c.group && isReservedTeamName(c.name)) {
        ChatSummary copy = c;
        copy.name.reset();
        copy.teamGuarded = false;
        out.push_back(std::move(copy));
      } else {
        out.push_back(c);
      }
      continue;
    }
    if (!c.lastAt) continue;
    ChatSummary copy = c;
    copy.name = teamChatName;
    copy.teamGuarded = true;
    out.push_back(std::move(copy));
  }
  return out;
}

QString scrubTechText(const QString& text) {
  using O = QRegularExpression::PatternOption;
  static const QRegularExpression control(QStringLiteral("[\\x00-\\x1f\\x7f]+"));
  static const QRegularExpression scrubbers[] = {
      QRegularExpression(QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}")),
      QRegularExpression(QStringLiteral("\\b[a-z][a-z0-9+.-]*://\\S+"), O::CaseInsensitiveOption),
      QRegularExpression(QStringLiteral("\\b(?:\\d{1,3}\\.){3}\\d{1,3}(?::\\d+)?\\b")),
      QRegularExpression(QStringLiteral("\\b(?:[0-9a-f]{0,4}:){2,7}[0-9a-f]{0,4}\\b"), O::CaseInsensitiveOption),
      QRegularExpression(QStringLiteral("\\+?\\d[\\d\\s().-]{6,}\\d")),
      QRegularExpression(QStringLiteral("[A-Za-z0-9+/=_-]{24,}")),
  };
  QString out = text;
  out.replace(control, QStringLiteral(" "));
  for (const QRegularExpression& re : scrubbers) out.replace(re, QStringLiteral("…"));
  return out.trimmed();
}

QString buildTeamTechLog(const TeamTechInfo& info) {
  QStringList lines;
  lines << QStringLiteral("Technical log (attached by the user)");
  lines << QStringLiteral("App: ") + scrubTechText(info.appVersion);
  QString system = QStringLiteral("System: ") + scrubTechText(info.platform) + u' ' +
                   scrubTechText(info.systemVersion.value_or(QString()));
  while (system.endsWith(u' ')) system.chop(1);
  lines << system;
  if (info.deviceModel && !info.deviceModel->trimmed().isEmpty())
    lines << QStringLiteral("Device: ") + scrubTechText(*info.deviceModel);

  // Holds pointers into info.events, which stays unchanged for the whole call.
  std::vector<const TeamTechEvent*> kept;
  for (const TeamTechEvent& e : info.events) {
    const auto kind = std::find_if(e.begin(), e.end(), [](const auto& m) { return m.first == QLatin1String("kind"); });
    if (kind != e.end() && kind->second.typeId() == QMetaType::QString &&
        keptKinds().contains(kind->second.toString()))
      kept.push_back(&e);
  }
  // Trimming follows the filtering, so events of other kinds do not use up the 40 places. The
  // oldest come first: of 45 kept events the first 5 are erased.
  if (kept.size() > 40) kept.erase(kept.begin(), kept.end() - 40);
  if (!kept.empty()) lines << QStringLiteral("Connection, newest last:");
  for (const TeamTechEvent* e : kept) {
    QVariant at;
    QString kind;
    QStringList items;
    for (const auto& [name, value] : *e) {
      if (name == QLatin1String("at")) {
        at = value;
        continue;
      }
      if (name == QLatin1String("kind")) {
        kind = value.toString();
        continue;
      }
      if (neverWritten().contains(name) || !value.isValid() || value.isNull()) continue;
      items << name + u'=' + scrubTechText(value.toString());
    }
    QString line = eventTime(at) + u' ' + kind;
    if (!items.isEmpty()) line += u' ' + items.join(u' ');
    lines << line;
  }
  return lines.join(u'\n');
}

// _value is read through _prefs because the parameter has already been moved from. This relies on
// _prefs being declared before _value in the class.
TeamUserIdNotifier::TeamUserIdNotifier(std::shared_ptr<SharedPreferences> prefs, QObject* parent)
    : QObject(parent), _prefs(std::move(prefs)), _value(resolveTeamUserId(_prefs->getString(kTeamUserIdPref))) {}

void TeamUserIdNotifier::rememberManifestTeamUserId(const std::optional<QString>& id) {
  if (!id || _prefs->getString(kTeamUserIdPref) == id) return;
  _prefs->setString(kTeamUserIdPref, *id);
  // The raw text is stored, but the cleaned id decides whether to signal. Going from "abc" to "
  // abc " rewrites the preference without a signal, and an unusable id turns the value into none.
  const auto now = resolveTeamUserId(*id);
  if (now == _value) return;
  _value = now;
  emit valueChanged();
}

const Provider<TeamUserIdNotifier> teamUserIdProvider{"teamUserIdProvider", [](ProviderScope& s) {
  return std::make_unique<TeamUserIdNotifier>(preferencesOf(s));
}};

}  // namespace orlind::app
