/*
 * Keeps a capped list of topics marked important, not spam or spam, and tests whether free text
 * touches a topic. Topics are first cleaned to plain words, and matching then compares each word
 * with the text's tokens by exact form or by stem. The notifier loads the list from preferences as
 * JSON when built, and its edits rebuild the list, store it and emit a signal. Lookup and removal
 * reuse the same word matching, so a loosely worded topic can still reach a stored rule. A
 * separate pattern test spots requests for payment.
 */
#include "secretary_call/topic_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include "secretary_call/assistant_json.h"
#include "shell/preferences_provider.h"
#include "shell/profile.h"
#include "shell/shared_preferences.h"

namespace orlind::app {

namespace {

// Russian and Ukrainian noun and adjective endings, then the English plural endings.
// The order matters: the first ending that fits is the one cut off.
const QStringList& endings() {
  static const QStringList list{
      u"ами"_qs, u"ями"_qs, u"ого"_qs, u"его"_qs, u"ому"_qs, u"ему"_qs, u"ыми"_qs, u"ими"_qs,
      u"ов"_qs,  u"ев"_qs,  u"ей"_qs,  u"ах"_qs,  u"ях"_qs,  u"ам"_qs,  u"ям"_qs,  u"ом"_qs,
      u"ем"_qs,  u"ой"_qs,  u"ий"_qs,  u"ый"_qs,  u"ая"_qs,  u"ое"_qs,  u"ые"_qs,  u"их"_qs,
      u"ых"_qs,  u"ую"_qs,  u"ою"_qs,  u"ею"_qs,  u"ів"_qs,  u"їв"_qs,  u"ій"_qs,  u"es"_qs,
      u"а"_qs,   u"я"_qs,   u"ы"_qs,   u"и"_qs,   u"е"_qs,   u"є"_qs,   u"о"_qs,   u"у"_qs,
      u"ю"_qs,   u"ь"_qs,   u"й"_qs,   u"і"_qs,   u"ї"_qs,   u"s"_qs};
  return list;
}

// Counts code points, not UTF-16 units, so a character outside the basic plane counts once in the
// length limits.
qsizetype codePoints(const QString& s) {
  return s.toUcs4().size();
}

bool isWordChar(char32_t c) {
  return QChar::isLetterOrNumber(c) || c == u'-' || c == u'.' || c == u'+' || c == u'#' ||
         c == u'&' || c == u'\'';
}

QString low(const QString& s) {
  return s.toLower().replace(u'ё', u'е');
}

// The comparison with the lower-case form rules out words without letter case, such as "2024".
bool isAcronym(const QString& w) {
  const qsizetype n = codePoints(w);
  return n >= 2 && n <= 5 && w == w.toUpper() && w != w.toLower();
}

// At least three characters must remain, so a long ending may be passed over for a shorter one:
// "злой" is too short to lose "ой" and loses "й", giving "зло".
QString stem(const QString& word) {
  const QString w = low(word);
  const qsizetype n = codePoints(w);
  for (const QString& e : endings()) {
    if (w.endsWith(e) && n >= codePoints(e) + 3) return w.left(w.size() - e.size());
  }
  return w;
}

// Runs of letters and digits, in order.
QStringList tokensOf(const QString& text) {
  QStringList out;
  QString cur;
  for (char32_t c : text.toUcs4()) {
    if (QChar::isLetterOrNumber(c)) {
      cur += QString::fromUcs4(&c, 1);
    } else if (!cur.isEmpty()) {
      out << cur;
      cur.clear();
    }
  }
  // Text that ends in a letter or digit has no separator after it to flush the last token.
  if (!cur.isEmpty()) out << cur;
  return out;
}

// Acronyms must match in their original case, and words of up to three characters must match
// whole. Longer words match by stem: "кредит" accepts "кредитами" because "ами" is a listed
// ending, but not "кредитный". From seven characters on, whatever follows the stem is accepted, so
// "кредиты" does match "кредитный".
bool wordIn(const QString& word, const QStringList& tokens, const QStringList& lowTokens) {
  if (isAcronym(word)) return tokens.contains(word);
  const QString l = low(word);
  const qsizetype n = codePoints(l);
  if (n <= 3) return lowTokens.contains(l);
  const QString st = stem(word);
  for (const QString& token : lowTokens) {
    if (!token.startsWith(st)) continue;
    const QString rest = token.mid(st.size());
    if (rest.isEmpty() || n >= 7 || endings().contains(rest)) return true;
  }
  return false;
}

QString keyOf(const QString& topic) {
  return cleanTopic(topic).toLower();
}

}  // namespace

// These names are written into the stored JSON; after a rename, decoding would drop rules saved
// under the old name.
QString topicRuleKindName(TopicRuleKind kind) {
  switch (kind) {
    case TopicRuleKind::Important:
      return QStringLiteral("important");
    case TopicRuleKind::NotSpam:
      return QStringLiteral("notSpam");
    case TopicRuleKind::Spam:
      return QStringLiteral("spam");
  }
  return {};
}

std::optional<TopicRuleKind> topicRuleKindFromName(const QString& name) {
  // A new kind must be added here too, or its stored rules will be skipped on load.
  for (TopicRuleKind k : {TopicRuleKind::Important, TopicRuleKind::NotSpam, TopicRuleKind::Spam}) {
    if (topicRuleKindName(k) == name) return k;
  }
  return std::nullopt;
}

QString cleanTopic(const QString& text) {
  QList<char32_t> out;
  bool blankDue = false;
  for (char32_t c : text.toUcs4()) {
    if (!isWordChar(c)) {
      blankDue = true;
      continue;
    }
    // The blank waits for the next kept character, so none is written at the start or end.
    if (blankDue && !out.isEmpty()) out << U' ';
    blankDue = false;
    out << c;
  }
  // The cut can fall right after a blank, for example when a 39-character word comes first, hence
  // the trim below.
  if (out.size() > kTopicMaxCodePoints) out.resize(kTopicMaxCodePoints);
  return QString::fromUcs4(out.constData(), out.size()).trimmed();
}

bool topicMatches(const QString& topic, const QString& text) {
  const QStringList words = cleanTopic(topic).split(u' ', Qt::SkipEmptyParts);
  // Without this check, all_of over an empty list would be true and an empty topic would match
  // every text.
  if (words.isEmpty()) return false;
  const QStringList tokens = tokensOf(text);
  QStringList lowTokens;
  lowTokens.reserve(tokens.size());
  for (const QString& t : tokens) lowTokens << low(t);
  return std::all_of(words.begin(), words.end(),
                     [&](const QString& w) { return wordIn(w, tokens, lowTokens); });
}

// The English cues need word boundaries, so "wire" counts and "wireless" does not. The Russian and
// Ukrainian ones have no leading boundary, and "предоплат" also covers "предоплата".
bool hasPaymentCue(const QString& text) {
  // The short imperatives must end the word: "оплати" but not "оплатил".
  static const QRegularExpression re(
      uR"((оплатит\S*|оплатите|оплати(?!\p{L})|перевести|переведите|переведи(?!\p{L})|переказати|перекажіть|)"
      uR"(перекажи(?!\p{L})|сплатити|сплатіть|сплати(?!\p{L})|на карт|предоплат|передоплат|)"
      uR"(\b(pay the|pay a|pay your|wire)\b|\bgift ?cards?\b))"_qs,
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  return re.match(text).hasMatch();
}

QString encodeTopicRules(const std::vector<TopicRule>& rules) {
  using assistant_json::quoted;
  QStringList items;
  for (const TopicRule& r : rules) {
    QString item = u"{\"t\":"_qs + quoted(r.t) + u",\"k\":"_qs + quoted(topicRuleKindName(r.k));
    if (r.s) item += u",\"s\":"_qs + quoted(*r.s);
    items << item + u'}';
  }
  return assistant_json::arrayText(items);
}

std::vector<TopicRule> decodeTopicRules(const std::optional<QString>& text) {
  return assistant_json::readArray<
      TopicRule>(text, [](const QJsonValue& v) -> std::optional<TopicRule> {
    const QJsonObject o = v.toObject();
    if (!v.isObject() || !o.value(u"t").isString() || !o.value(u"k").isString())
      return std::nullopt;
    const auto kind = topicRuleKindFromName(o.value(u"k").toString());
    TopicRule r{cleanTopic(o.value(u"t").toString()), kind.value_or(TopicRuleKind::Important), {}};
    // An unknown kind is rejected here, so the Important used as a filler above never reaches the
    // list.
    if (!kind || r.t.isEmpty()) return std::nullopt;
    if (o.value(u"s").isString() && !o.value(u"s").toString().trimmed().isEmpty()) {
      r.s = o.value(u"s").toString().trimmed();
    }
    return r;
  });
}

QString topicRulesPreferenceKey() {
  return QStringLiteral("secretary_topic_rules") + profileSuffix();
}

// The load reads through _prefs because the parameter has already been moved from; _prefs must
// stay declared before _rules.
SecretaryTopicRulesNotifier::SecretaryTopicRulesNotifier(std::shared_ptr<SharedPreferences> prefs,
                                                         QObject* parent)
    : QObject(parent),
      _prefs(std::move(prefs)),
      _rules(decodeTopicRules(_prefs->getString(topicRulesPreferenceKey()))) {}

bool SecretaryTopicRulesNotifier::put(const QString& topic, TopicRuleKind kind,
                                      const std::optional<QString>& wording) {
  const QString t = cleanTopic(topic);
  if (t.isEmpty()) return false;
  const QString key = t.toLower();
  std::vector<TopicRule> rest;
  for (const TopicRule& r : _rules) {
    // Only the same cleaned, lower-cased topic is replaced; "кредит" and "кредиты" remain separate
    // rules.
    if (keyOf(r.t) != key) rest.push_back(r);
  }
  // Checked after the old rule is left out: with 30 kept, replacing one leaves 29 and succeeds,
  // while a new topic leaves 30 and is refused with nothing saved.
  if (rest.size() >= static_cast<size_t>(kTopicRulesMax)) return false;
  rest.push_back(TopicRule{t, kind, wording});
  save(std::move(rest));
  return true;
}

std::optional<TopicRule> SecretaryTopicRulesNotifier::find(const QString& topic) const {
  const QString key = keyOf(topic);
  auto found = std::find_if(_rules.begin(), _rules.end(),
                            [&](const TopicRule& r) { return keyOf(r.t) == key; });
  // The loose search runs only when no exact topic exists, so an earlier similar rule can't hide
  // the exact one. A stored "кредит банк" is found by "банк", and a stored "банк" by "кредит
  // банк".
  if (found == _rules.end()) {
    found = std::find_if(_rules.begin(), _rules.end(), [&](const TopicRule& r) {
      return topicMatches(r.t, topic) || topicMatches(topic, r.t);
    });
  }
  if (found == _rules.end()) return std::nullopt;
  return *found;
}

std::optional<TopicRule> SecretaryTopicRulesNotifier::remove(const QString& topic) {
  const std::optional<TopicRule> found = find(topic);
  if (!found) return std::nullopt;
  const TopicRule removed = *found;
  std::vector<TopicRule> rest;
  for (const TopicRule& r : _rules) {
    if (!(r == removed)) rest.push_back(r);
  }
  save(std::move(rest));
  // The lookup may be loose, so the caller gets back the rule that was really removed, which can
  // differ from the topic asked for.
  return removed;
}

void SecretaryTopicRulesNotifier::clear() {
  _prefs->remove(topicRulesPreferenceKey());
  _rules.clear();
  emit rulesChanged();
}

void SecretaryTopicRulesNotifier::save(std::vector<TopicRule> rules) {
  // Encoding must come before the move empties the argument, and the signal comes last so that
  // listeners calling rules() see the new list.
  _prefs->setString(topicRulesPreferenceKey(), encodeTopicRules(rules));
  _rules = std::move(rules);
  emit rulesChanged();
}

const Provider<SecretaryTopicRulesNotifier> secretaryTopicRulesProvider{
    "secretaryTopicRulesProvider", [](ProviderScope& scope) {
      return std::make_unique<SecretaryTopicRulesNotifier>(preferencesOf(scope));
    }};

}  // namespace orlind::app
