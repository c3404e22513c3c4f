/*
 * Decides by fixed regular expressions which intent type an owner's message stands for.
 * parseSecretaryMessage normalises the text, collects yes/no findings about its words and then
 * walks a chain of returns, so the first test that fits wins; ModelIntent is what remains. The
 * patterns sit in one shared object and are written in lower case, so they have to be matched
 * against normalised text. Topic words are cut out by extractTopicSpan, which normalises its input
 * itself and can therefore be given raw text.
 */
#include "secretary/assistant/request_parser.h"

#include <QRegularExpression>
#include <QStringList>

#include "shell/startup_log.h"

namespace orlind::app {

namespace {

// Not preceded by a letter or digit. Patterns have no end guard unless they say so, so
// an alternative also matches the start of a longer word ("важн" every form of it).
const QString kGuard = uR"((?<![\p{L}\p{N}]))"_qs;
// Refuses a match that runs on into a longer word: "не" followed by this is not found in
// "нежелательные".
const QString kEnd = uR"((?![\p{L}\p{N}]))"_qs;

// A pattern that does not compile is logged, not thrown. The expression returned then matches
// nothing, so the tests that rest on it fail quietly while the rest of the parser goes on.
QRegularExpression re(const QString& pattern) {
  QRegularExpression r(pattern, QRegularExpression::UseUnicodePropertiesOption);
  if (!r.isValid()) startupLog(u"secretary: bad request pattern ("_qs + r.errorString() + u')');
  r.optimize();
  return r;
}

// The tail stands outside the group, so it applies to whichever alternative matched; kEnd as the
// tail turns a list of stems into a list of whole words.
QRegularExpression words(const QString& alternatives, const QString& tail = {}) {
  return re(kGuard + u"(?:"_qs + alternatives + u")"_qs + tail);
}

// Members are initialised in the order of declaration, so removeVerbs has to stay above the
// expressions built from it.
struct Patterns {
  // Anchored at the start, so "show my rules" counts as a question without a question mark, while
  // "loans, who cares" does not.
  QRegularExpression question =
      re(u"^"_qs + kGuard +
         uR"((?:how|what|which|who|any|were|was|is there|are there|show|tell|)"
         uR"(сколько|какие|какой|какая|кто|что|когда|были ли|был ли|есть ли|покажи|скажи|расскажи|)"
         uR"(скільки|які|який|яка|хто|що|коли|чи|розкажи|покажи|скажи))"_qs);
  QRegularExpression spamWord = words(u"spam|junk|спам|спамом|спаму|нежелательн|небажан"_qs);
  QRegularExpression importantWord =
      words(u"important|priority|важн|важлив|приоритет|пріоритет"_qs);
  // Whole words only: "clearly", "dropdown" or "cancellation" ask for nothing.
  QString removeVerbs =
      u"remove|delete|forget|drop|cancel|clear|"
      u"удали|удалите|удалить|убери|уберите|убрать|забудь|забудьте|забыть|отмени|отмените|"
      u"отменить|сотри|сотрите|"
      u"видали|видаліть|видалити|прибери|приберіть|прибрати|забути|скасуй|скасуйте|"
      u"скасувати"_qs;
  QRegularExpression removeVerb = words(removeVerbs, kEnd);
  // "Don't forget: ..." reminds, it removes nothing.
  QRegularExpression negatedRemove =
      words(u"don't|dont|do not|never|не надо|не нужно|не треба|не|ні"_qs,
            uR"(\s+(?:)"_qs + removeVerbs + u")"_qs + kEnd);
  // A remove verb that opens the message (maybe after "please") asks for a removal
  // even when a rule's wording follows ("forget that loans are important").
  QRegularExpression leadingRemove =
      re(uR"(^(?:(?:please|пожалуйста|будь ласка),?\s+)?(?:)"_qs + removeVerbs + u")"_qs + kEnd);
  // "..., clear?" or "..., ok?" after a statement checks it was heard; it asks nothing.
  QRegularExpression heardTag =
      re(uR"([,;:—–\-]?\s*(?:clear|ok|okay|got it|understood|understand|right|)"
         uR"(понятно|ясно|хорошо|ладно|понял|поняла|договорились|)"
         uR"(зрозуміло|ясно|добре|гаразд|зрозумів|зрозуміла|домовились)\s*\?+$)"_qs);
  QRegularExpression rulesWord =
      words(u"rules?|my topics|topic list|правил|мои темы|список тем|мої теми"_qs);
  // The blank required after a marker makes even the one-letter ones whole words. It is part of
  // the match, so the text after the match begins with the topic.
  QRegularExpression topicMarker = words(
      u"about|regarding|concerning|on the topic of|from|"
      u"про|об|насчет|по поводу|на тему|относительно|из|от|о|"
      u"щодо|стосовно|з приводу|відносно|від|з"_qs,
      uR"(\s+)"_qs);
  QRegularExpression callWord = words(
      u"call|calls|called|caller|rang|ring|spam|urgent|missed|statistic|stats|who called|"
      u"what happened|звон|звоно|звони|срочн|пропущ|статистик|сводк|кто звонил|что было|"
      u"дзвін|дзвон|дзвони|термінов|пропущен|статистик|зведен|хто дзвонив|що було"_qs);
  QRegularExpression treatVerb = words(
      u"treat|mark|consider|count|flag|make|keep|put|"
      u"счита|помеча|пометь|отмеча|отметь|относи|отнеси|признава|"
      u"вважа|познача|познач|відноси|віднеси|відзнач"_qs);
  // Links a topic to a verdict either by a dash or colon or by a word such as "is": "loans: spam"
  // and "loans are not important" both fit.
  QRegularExpression isForm = re(
      uR"((?:[—–\-:]|)"_qs + kGuard +
      uR"((?:is|are|это|будут|будет|є|це|будуть|буде))\s*(?:(?:not|не)\s+)?(?:spam|important|спам|важн|важлив))"_qs);
  // The end guard matters here: without it "не" would be found inside "нежелательные", itself a
  // spam word, and a spam rule would turn into NotSpam.
  QRegularExpression negation = words(
      u"don't|dont|do not|never|not|isn't|aren't|no longer|stop|quit|no more|"
      u"не|нет|больше не|перестань|хватит|не надо|не нужно|"
      u"ні|більше не|припини|досить|не треба|не потрібно"_qs,
      kEnd);
  QRegularExpression helpWord = words(
      u"what can you do|help|что ты умеешь|что умеешь|помощь|помоги|как тобой пользоваться|"
      u"що ти вмієш|що вмієш|допомога|допоможи|як тобою користуватися"_qs);
  QRegularExpression writeVerb = words(
      u"write|compose|generate|create|draft|build|make me|code|"
      u"напиши|напишите|сочини|составь|создай|сгенерируй|придумай|"
      u"напишіть|склади|створи|згенеруй|вигадай"_qs);
  QRegularExpression beyond = words(
      u"essay|poem|story|novel|screenplay|article|blog post|code|coding|python|javascript|java|"
      u"kotlin|swift|sql|html|program|script|function|app for|website|business plan|thesis|"
      u"homework|"
      u"эссе|сочинени|реферат|курсов|диплом|стих|рассказ|стать|программ|скрипт|функци|сайт|"
      u"бизнес-план|домашн|"
      u"есе|твір|вірш|оповідан|статт|програм|функці|бізнес-план|домашн"_qs);
  QRegularExpression code = words(u"code|python|javascript|sql|html"_qs, kEnd);
  QRegularExpression today = words(u"today|this day|сегодня|за день|сьогодні"_qs);
  QRegularExpression yesterday = words(u"yesterday|вчера|вчора"_qs);
  QRegularExpression week =
      words(u"week|недел|7 дней|семь дней|неділ|тижд|тиждень|7 днів|сім днів"_qs);
  QRegularExpression month = words(u"month|месяц|30 дней|місяц|30 днів"_qs);
  // Too general to mean calls by themselves; they count only beside a named period.
  QRegularExpression weakCallWord = words(
      u"important|report|what.s new|важн|отчет|что нового|новости|важлив|звіт|що нового|новини"_qs);
  // Leading words of a topic: a treating or removing verb (maybe negated), "rule",
  // "calls", a topic marker, an article.
  QRegularExpression leading =
      re(uR"(^(?:(?:(?:don.?t|do not|never|не|ні)\s+)?)"
         uR"((?:treat|mark|consider|flag|remove|delete|forget|drop|)"
         uR"(счита\p{L}*|помеча\p{L}*|отмеча\p{L}*|вважа\p{L}*|познача\p{L}*|удали\p{L}*|)"
         uR"(убери|забудь|видали\p{L}*|прибери)\s+)?)"
         uR"((?:(?:rule|topic|all|правило|тему|все|всі)\s+)?)"
         uR"((?:(?:call|calls|phone calls|звонки|звонок|звонков|дзвінки|дзвінок|дзвінків)\s+)?)"
         uR"((?:(?:about|regarding|on|from|про|об|о|насчет|из|от|щодо|від|з)\s+)?)"
         uR"((?:(?:the|a|an|my|our|your)\s+)?)"_qs);
  // Where the topic words end.
  QRegularExpression tailCut =
      re(uR"(\s+(?:as|is|are|too|also|anymore|any more|from now on|please|)"
         uR"(как|это|будут|тоже|больше|впредь|отныне|пожалуйста|)"
         uR"(як|це|є|будуть|теж|більше|надалі|будь ласка))"_qs +
         kEnd +
         uR"(|\s*[—–:,.!?;]|\s+-\s+|\s+(?:(?:not|не)\s+)?(?:spam|important|спам|важн|важлив))"_qs);
  QRegularExpression blanks = re(uR"(\s+)"_qs);
};

// Compiled once, at the first call.
const Patterns& patterns() {
  static const Patterns p;
  return p;
}

bool has(const QRegularExpression& r, const QString& s) {
  return r.match(s).hasMatch();
}

// The count applies to the words cleanTopic leaves. The list can be empty, which the caller has to
// check.
QStringList firstWords(const QString& text, int count) {
  QStringList w = cleanTopic(text).split(u' ', Qt::SkipEmptyParts);
  if (w.size() > count) w = w.mid(0, count);
  return w;
}

}  // namespace

// Lower-casing comes first so that a capital "Ё" is folded as well. A second run changes nothing,
// so text that is already normalised may be passed in again.
QString normalizeRequest(const QString& text) {
  QString s = text.toLower();
  s.replace(u'ё', u'е').replace(u'’', u'\'');
  s.replace(patterns().blanks, QStringLiteral(" "));
  return s.trimmed();
}

QString secretaryIntentName(const SecretaryIntent& intent) {
  // The names follow the order of the SecretaryIntent variant, since index() picks them. A type
  // added there needs its name at the same position here.
  static const char* const names[] = {"HelpIntent",      "BeyondScopeIntent", "ModelIntent",
                                      "ListRulesIntent", "RemoveRuleIntent",  "AddRuleIntent",
                                      "StatsIntent"};
  return QString::fromLatin1(names[intent.index()]);
}

// The order of the tests decides, not the order in the text: "this week and yesterday" gives
// Yesterday. Today is the default and needs no test.
CallPeriod periodOf(const QString& text) {
  const Patterns& p = patterns();
  const QString n = normalizeRequest(text);
  if (has(p.yesterday, n)) return CallPeriod::Yesterday;
  if (has(p.week, n)) return CallPeriod::Week;
  if (has(p.month, n)) return CallPeriod::Month;
  return CallPeriod::Today;
}

// Finds where the topic starts, cuts where it ends, then strips the words that introduce it.
// "Treat calls about car loans as spam" leaves "car loans as spam" after the marker and "car
// loans" after the cut. The result is empty when no form fits or no topic word is left.
std::optional<TopicSpan> extractTopicSpan(const QString& text, bool removing) {
  const Patterns& p = patterns();
  QString s = normalizeRequest(text);
  // The apostrophe goes too, so "don't" becomes "don t" here, which the leading pattern allows for
  // with "don.?t".
  for (QChar quote : {u'"', u'«', u'»', u'“', u'”', u'„', u'\''}) s.replace(quote, u' ');
  s = s.replace(p.blanks, QStringLiteral(" ")).trimmed();

  QString rest;
  std::optional<QString> marker;
  // A marker points straight at the topic and is tried first. The "loans are spam" form takes what
  // stands before the link and needs something there. A remove verb comes last and counts only
  // with removing set: "forget loans" then gives "loans", otherwise nothing.
  if (const auto m = p.topicMarker.match(s); m.hasMatch()) {
    rest = s.mid(m.capturedEnd());
    marker = m.captured().trimmed();
  } else if (const auto is = p.isForm.match(s); is.hasMatch() && is.capturedStart() != 0) {
    rest = s.left(is.capturedStart());
  } else if (const auto r = p.removeVerb.match(s); removing && r.hasMatch()) {
    rest = s.mid(r.capturedEnd());
  } else {
    return std::nullopt;
  }

  // The cutting words need white space before them, so the added blank lets one at the very start
  // match: "about spam" leaves " spam", which is cut to nothing.
  QString t = u' ' + rest;
  if (const auto cut = p.tailCut.match(t); cut.hasMatch()) t = t.left(cut.capturedStart());
  t = t.trimmed();

  QString stripped = t;
  // Each part of this pattern needs a blank after it, so the last word is never stripped: "the
  // calls" gives "calls", not an empty topic.
  if (const auto lead = p.leading.match(stripped); lead.hasMatch()) {
    stripped.remove(lead.capturedStart(), lead.capturedLength());
  }
  const QStringList topicWords = firstWords(stripped.trimmed(), 4);
  if (topicWords.isEmpty()) return std::nullopt;
  // The cut stops at "spam" but not at "junk", so "about junk" arrives here as one word, which is
  // a verdict and no topic.
  if (topicWords.size() == 1 && has(p.spamWord, topicWords.front())) return std::nullopt;

  TopicSpan span;
  span.topic = topicWords.join(u' ');
  // Taken from t, before the leading words were stripped, so an article dropped from the topic can
  // stay in the owner's wording.
  const QStringList phraseWords = firstWords(t, 6);
  if (marker && !phraseWords.isEmpty()) span.phrase = *marker + u' ' + phraseWords.join(u' ');
  return span;
}

// Passes removing, so that the words after a bare remove verb count as a topic.
std::optional<QString> extractTopic(const QString& text) {
  if (auto span = extractTopicSpan(text, true)) return span->topic;
  return std::nullopt;
}

bool ownerSaysYes(const QString& text) {
  // Anchored at both ends: "yes, delete it!" passes, "yes, but later" does not.
  static const QRegularExpression yes =
      re(uR"(^(?:(?:please|пожалуйста|будь ласка),?\s*)?)"
         uR"((?:yes|yeah|yep|sure|ok|okay|yes,? delete it|yes,? please|delete it|remove it|)"
         uR"(да|ага|конечно|да,? удали|удали|удаляй|так|звісно|так,? видали|видали|видаляй|)"
         uR"(ja|oui|sí|si|sim|tak|ano|evet|نعم|是|是的|好|好的|对|हाँ|हां|जी हाँ|जी हां))"
         uR"([\s.!。！]*$)"_qs);
  return has(yes, normalizeRequest(text));
}

SecretaryIntent parseSecretaryMessage(const QString& text) {
  const Patterns& p = patterns();
  const QString n = normalizeRequest(text);
  if (n.isEmpty()) return HelpIntent{};
  // The size is that of the normalised text in UTF-16 units: 280 goes through, 281 does not.
  if (n.size() > 280) return BeyondScopeIntent{};

  // With its tag cut off, "loans are spam, clear?" is a plain statement. Left in, the question
  // mark would bar the adding of a rule and "clear" would count as a remove verb.
  QString asked = n;
  asked.remove(p.heardTag);
  const bool question = asked.endsWith(u'?') || has(p.question, asked);
  const bool spam = has(p.spamWord, n);
  const bool important = has(p.importantWord, n);
  const bool rulesWord = has(p.rulesWord, n);
  const bool marker = has(p.topicMarker, n);
  const bool callWord = has(p.callWord, n);

  const bool treat = has(p.treatVerb, n);
  // Marks a message worded as a rule. A remove verb further inside it then belongs to the topic,
  // as in "mark calls about delete requests as spam".
  const bool addForm = (spam || important) && (treat || has(p.isForm, n));
  // The remove verbs a negation governs are taken out, so that neither they remove
  // nor their negation turns a rule around.
  QString unNegated = asked;
  unNegated.remove(p.negatedRemove);
  const bool removing =
      has(p.removeVerb, unNegated) && (!addForm || has(p.leadingRemove, unNegated));
  // Only a request aimed at a rule removes one: an everyday sentence with a remove verb
  // ("drop me a note about loans", "cancel the loans newsletter") is no such request. A
  // bare verb names no rule and shows the rules.
  const std::optional<QString> topic = removing ? extractTopic(text) : std::nullopt;
  // The topic may be empty here: "remove spam" names a verdict only.
  if (removing && (spam || important || rulesWord)) return RemoveRuleIntent{topic};
  if (removing && !topic && !callWord && !marker) return RemoveRuleIntent{std::nullopt};
  if (rulesWord && (question || (!marker && !treat))) return ListRulesIntent{};

  if ((spam || important) && !question && (treat || has(p.isForm, n) || marker)) {
    const auto span = extractTopicSpan(text);
    // Tested without the negated remove verbs: "don't forget: loans are spam" stays a Spam rule,
    // while its "don't" would otherwise make it NotSpam.
    const bool negated = has(p.negation, unNegated);
    const TopicRuleKind kind =
        spam ? (negated ? TopicRuleKind::NotSpam : TopicRuleKind::Spam) : TopicRuleKind::Important;
    // "Not important" sets no rule of its own; the message may still ask for something.
    if (!(kind == TopicRuleKind::Important && negated)) {
      // "Mark it as spam" has no topic to extract, so the intent can carry a kind with neither
      // topic nor phrase.
      AddRuleIntent add{kind, std::nullopt, std::nullopt};
      if (span) {
        add.topic = span->topic;
        add.phrase = span->phrase;
      }
      return add;
    }
  }

  if (has(p.helpWord, n)) return HelpIntent{};
  // A writing verb alone is not enough: "write a report about today's calls" matches nothing in
  // beyond and ends as statistics for Today.
  if (has(p.writeVerb, n) && has(p.beyond, n)) return BeyondScopeIntent{};
  if (has(p.code, n)) return BeyondScopeIntent{};
  const bool periodNamed =
      has(p.today, n) || has(p.yesterday, n) || has(p.week, n) || has(p.month, n);
  // A call word is enough by itself. "Report yesterday" gives statistics for Yesterday, but
  // "report" alone falls through to ModelIntent.
  if (callWord || (has(p.weakCallWord, n) && periodNamed) || (periodNamed && question)) {
    return StatsIntent{periodOf(n)};
  }
  return ModelIntent{};
}

}  // namespace orlind::app
