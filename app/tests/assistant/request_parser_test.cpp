#include "secretary/assistant/request_parser.h"

#include <gtest/gtest.h>

#include "assistant/assistant_print.h"

namespace orlind::app {

// Failure messages name the intent and its fields.
void PrintTo(const SecretaryIntent& intent, std::ostream* out) {
  *out << secretaryIntentName(intent).toStdString();
  if (const auto* r = std::get_if<RemoveRuleIntent>(&intent)) {
    *out << "(" << r->topic.value_or(u"<none>"_qs).toStdString() << ")";
  } else if (const auto* a = std::get_if<AddRuleIntent>(&intent)) {
    *out << "(" << topicRuleKindName(a->kind).toStdString() << ", "
         << a->topic.value_or(u"<none>"_qs).toStdString() << ", "
         << a->phrase.value_or(u"<none>"_qs).toStdString() << ")";
  } else if (const auto* s = std::get_if<StatsIntent>(&intent)) {
    *out << "(" << static_cast<int>(s->period) << ")";
  }
}

namespace {

AddRuleIntent add(TopicRuleKind k, std::optional<QString> topic = std::nullopt,
                  std::optional<QString> phrase = std::nullopt) {
  return AddRuleIntent{k, std::move(topic), std::move(phrase)};
}

TEST(ParseSecretaryMessageTest, EnglishRequests) {
  const struct {
    QString message;
    SecretaryIntent intent;
  } cases[] = {
      {u"Don't treat calls about loans as spam"_qs,
       add(TopicRuleKind::NotSpam, u"loans"_qs, u"about loans"_qs)},
      {u"Don’t  treat calls about LOANS as spam"_qs,
       add(TopicRuleKind::NotSpam, u"loans"_qs, u"about loans"_qs)},
      {u"Calls about drones are important"_qs,
       add(TopicRuleKind::Important, u"drones"_qs, u"about drones"_qs)},
      // Not important sets no rule; "calls" then makes it a question about today's calls.
      {u"Calls about drones are not important"_qs, StatsIntent{CallPeriod::Today}},
      {u"Loans - spam"_qs, add(TopicRuleKind::Spam, u"loans"_qs)},
      {u"Loans: spam"_qs, add(TopicRuleKind::Spam, u"loans"_qs)},
      {u"Mark calls from Acme as spam"_qs, add(TopicRuleKind::Spam, u"acme"_qs, u"from acme"_qs)},
      {u"Calls about loans are no longer spam"_qs,
       add(TopicRuleKind::NotSpam, u"loans"_qs, u"about loans"_qs)},
      // A rule without words the parser can cut: the chat asks the model for the topic.
      {u"Stop marking insurance calls as spam"_qs, add(TopicRuleKind::NotSpam)},
      {u"Spam is important?"_qs, StatsIntent{CallPeriod::Today}},
      {u"Remove the rule about loans"_qs, RemoveRuleIntent{u"loans"_qs}},
      {u"Delete"_qs, RemoveRuleIntent{std::nullopt}},
      {u"Delete my rules"_qs, RemoveRuleIntent{u"rules"_qs}},
      {u"Forget the drones rule"_qs, RemoveRuleIntent{u"drones rule"_qs}},
      {u"My spam rules"_qs, ListRulesIntent{}},
      {u"Which rules do I have?"_qs, ListRulesIntent{}},
      {u"Any important calls?"_qs, StatsIntent{CallPeriod::Today}},
      {u"Calls this week"_qs, StatsIntent{CallPeriod::Week}},
      {u"Report for yesterday"_qs, StatsIntent{CallPeriod::Yesterday}},
      {u"What's new this month"_qs, StatsIntent{CallPeriod::Month}},
      {u"Who called?"_qs, StatsIntent{CallPeriod::Today}},
      {u"Anything today?"_qs, StatsIntent{CallPeriod::Today}},
      {u"Report"_qs, ModelIntent{}},
      {u"Any news?"_qs, ModelIntent{}},
      {u"How tall is Mont Blanc"_qs, ModelIntent{}},
      {u"Write me a poem"_qs, BeyondScopeIntent{}},
      {u"Python"_qs, BeyondScopeIntent{}},
      {u"fix my SQL"_qs, BeyondScopeIntent{}},
      {u"Pythonic"_qs, ModelIntent{}},  // the code words stand alone
      {u"What can you do"_qs, HelpIntent{}},
      {u"help"_qs, HelpIntent{}},
      {u""_qs, HelpIntent{}},
      {u" \t\n "_qs, HelpIntent{}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseSecretaryMessage(c.message), c.intent) << c.message;
}

TEST(ParseSecretaryMessageTest, RussianAndUkrainianRequests) {
  const struct {
    QString message;
    SecretaryIntent intent;
  } cases[] = {
      {u"Не считай звонки про кредиты спамом"_qs,
       add(TopicRuleKind::NotSpam, u"кредиты"_qs, u"про кредиты"_qs)},
      {u"Звонки о доставке важные"_qs,
       add(TopicRuleKind::Important, u"доставке"_qs, u"о доставке"_qs)},
      {u"Звонки насчёт ремонта — спам"_qs,
       add(TopicRuleKind::Spam, u"ремонта"_qs, u"насчет ремонта"_qs)},
      {u"Удали правило про кредиты"_qs, RemoveRuleIntent{u"кредиты"_qs}},
      {u"Мои правила"_qs, ListRulesIntent{}},
      {u"Какие у меня правила?"_qs, ListRulesIntent{}},
      {u"Кто звонил сегодня?"_qs, StatsIntent{CallPeriod::Today}},
      {u"Что было вчера"_qs, StatsIntent{CallPeriod::Yesterday}},
      {u"Звонки за неделю"_qs, StatsIntent{CallPeriod::Week}},
      {u"Отчёт за месяц"_qs, StatsIntent{CallPeriod::Month}},
      {u"Напиши стих про осень"_qs, BeyondScopeIntent{}},
      {u"Что ты умеешь?"_qs, HelpIntent{}},
      {u"Какая погода завтра?"_qs, ModelIntent{}},
      {u"Не вважай дзвінки щодо кредитів спамом"_qs,
       add(TopicRuleKind::NotSpam, u"кредитів"_qs, u"щодо кредитів"_qs)},
      {u"Дзвінки про дрони важливі"_qs,
       add(TopicRuleKind::Important, u"дрони"_qs, u"про дрони"_qs)},
      {u"Видали правило про дрони"_qs, RemoveRuleIntent{u"дрони"_qs}},
      {u"Мої теми"_qs, ListRulesIntent{}},
      {u"Хто дзвонив вчора?"_qs, StatsIntent{CallPeriod::Yesterday}},
      {u"Звіт за 7 днів"_qs, StatsIntent{CallPeriod::Week}},
      {u"Що ти вмієш"_qs, HelpIntent{}},
      {u"Створи програму для обліку"_qs, BeyondScopeIntent{}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseSecretaryMessage(c.message), c.intent) << c.message;
}

// A remove verb asks for a removal only as a whole word, not negated, and not inside the
// wording of a new rule, unless it opens the message.
TEST(ParseSecretaryMessageTest, OnlyAWholeYesConfirms) {
  for (const QString& yes : {u"yes"_qs, u"Yes!"_qs, u"yes, delete it"_qs, u"Please, yes"_qs,
                             u"Да"_qs, u"так"_qs, u"ja"_qs, u"oui."_qs, u"是的"_qs, u"हाँ"_qs})
    EXPECT_TRUE(ownerSaysYes(yes)) << yes;
  for (const QString& other :
       {u"no"_qs, u"yes but not now"_qs, u"nope"_qs, u"My rules"_qs, u"да нет"_qs, u""_qs})
    EXPECT_FALSE(ownerSaysYes(other)) << other;
}

TEST(ParseSecretaryMessageTest, RemovalNeedsAnUnnegatedWholeVerb) {
  const struct {
    QString message;
    SecretaryIntent intent;
  } cases[] = {
      {u"Explain clearly what a loan is"_qs, ModelIntent{}},
      {u"The dropdown of my topics"_qs, ListRulesIntent{}},
      {u"Cancellation fees for loans"_qs, ModelIntent{}},
      {u"Don't forget: calls about drones are important"_qs,
       add(TopicRuleKind::Important, u"drones"_qs, u"about drones"_qs)},
      {u"Do not delete the rule about loans"_qs, ModelIntent{}},
      // "clear?" after a rule checks it was heard: the rule is set, no question asked.
      {u"Calls about drones are important, clear?"_qs,
       add(TopicRuleKind::Important, u"drones"_qs, u"about drones"_qs)},
      {u"Звонки про кредиты — спам, понятно?"_qs,
       add(TopicRuleKind::Spam, u"кредиты"_qs, u"про кредиты"_qs)},
      {u"Who called today, ok?"_qs, StatsIntent{CallPeriod::Today}},
      // An everyday sentence with a remove verb is no request to remove a rule.
      {u"Please drop me a note about loans"_qs, ModelIntent{}},
      {u"Cancel the loans newsletter"_qs, ModelIntent{}},
      {u"Forget about the meeting tomorrow"_qs, ModelIntent{}},
      {u"Отмени встречу про кредиты"_qs, ModelIntent{}},
      {u"Delete the spam rule about loans"_qs, RemoveRuleIntent{u"loans"_qs}},
      {u"Calls about drones are important, clear"_qs,
       add(TopicRuleKind::Important, u"drones"_qs, u"about drones"_qs)},
      {u"Mark calls about loans as spam and forget the rest"_qs,
       add(TopicRuleKind::Spam, u"loans"_qs, u"about loans"_qs)},
      {u"Forget that loans are important"_qs, RemoveRuleIntent{u"that loans"_qs}},
      {u"Please delete the rule about loans"_qs, RemoveRuleIntent{u"loans"_qs}},
      {u"Remove the rule about loans"_qs, RemoveRuleIntent{u"loans"_qs}},
      {u"Не забудь: звонки про кредиты важные"_qs,
       add(TopicRuleKind::Important, u"кредиты"_qs, u"про кредиты"_qs)},
      {u"Удалите правило про кредиты"_qs, RemoveRuleIntent{u"кредиты"_qs}},
      {u"Клиент удалился из чата, что делать?"_qs, ModelIntent{}},
      {u"Не забудь: дзвінки про дрони важливі"_qs,
       add(TopicRuleKind::Important, u"дрони"_qs, u"про дрони"_qs)},
      {u"Видаліть правило про дрони"_qs, RemoveRuleIntent{u"дрони"_qs}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseSecretaryMessage(c.message), c.intent) << c.message;
}

TEST(ParseSecretaryMessageTest, LongMessagesAreBeyondScopeWhateverTheySay) {
  const QString rule = u"Calls about drones are important "_qs;
  QString longText;
  while (longText.size() <= 280) longText += rule;
  EXPECT_EQ(parseSecretaryMessage(longText), SecretaryIntent{BeyondScopeIntent{}});
  // Blanks do not count: the limit is on the normalised text.
  const QString padded = u"help"_qs + QString(400, u' ') + u"me"_qs;
  EXPECT_EQ(parseSecretaryMessage(padded), SecretaryIntent{HelpIntent{}});
}

TEST(ExtractTopicSpanTest, CutsTopicAndWording) {
  const struct {
    QString text;
    bool removing;
    std::optional<TopicSpan> span;
  } cases[] = {
      {u"Don't treat calls about loans as spam"_qs, false,
       TopicSpan{u"about loans"_qs, u"loans"_qs}},
      {u"“Loans” - spam"_qs, false, TopicSpan{std::nullopt, u"loans"_qs}},
      {u"Treat calls about «car loans, mortgages» as spam"_qs, false,
       TopicSpan{u"about car loans"_qs, u"car loans"_qs}},
      {u"Treat calls about one two three four five six seven as spam"_qs, false,
       TopicSpan{u"about one two three four five six"_qs, u"one two three four"_qs}},
      {u"Calls about the new drones are important"_qs, false,
       TopicSpan{u"about the new drones"_qs, u"new drones"_qs}},
      // Only the word spam is no topic.
      {u"Calls about spam are important"_qs, false, std::nullopt},
      {u"Mark this as spam"_qs, false, std::nullopt},
      {u"Remove drones"_qs, true, TopicSpan{std::nullopt, u"drones"_qs}},
      {u"Remove drones"_qs, false, std::nullopt},
      {u"Убери звонки про ремонт, пожалуйста"_qs, true, TopicSpan{u"про ремонт"_qs, u"ремонт"_qs}},
  };
  for (const auto& c : cases) {
    const auto got = extractTopicSpan(c.text, c.removing);
    ASSERT_EQ(got.has_value(), c.span.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->topic, c.span->topic) << c.text;
    EXPECT_EQ(got->phrase, c.span->phrase) << c.text;
  }
  EXPECT_EQ(extractTopic(u"Delete"_qs), std::nullopt);
  EXPECT_EQ(extractTopic(u"Delete the rule about loans"_qs), u"loans"_qs);
}

TEST(PeriodOfTest, YesterdayBeforeWeekBeforeMonthElseToday) {
  const struct {
    QString text;
    CallPeriod period;
  } cases[] = {
      {u"yesterday and this week"_qs, CallPeriod::Yesterday},
      {u"this week and this month"_qs, CallPeriod::Week},
      {u"за 30 днів"_qs, CallPeriod::Month},
      {u"за семь дней"_qs, CallPeriod::Week},
      {u"ВЧЕРА"_qs, CallPeriod::Yesterday},
      {u"today"_qs, CallPeriod::Today},
      {u"anything"_qs, CallPeriod::Today},
  };
  for (const auto& c : cases) EXPECT_EQ(periodOf(c.text), c.period) << c.text;
}

TEST(NormalizeRequestTest, FoldsCaseYoApostrophesAndBlanks) {
  EXPECT_EQ(normalizeRequest(u"  Don’t\t\tЁЛКА \n ok "_qs), u"don't елка ok"_qs);
}

}  // namespace
}  // namespace orlind::app
