#include "secretary_call/topic_rules.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "assistant/assistant_print.h"
#include "shell/shared_preferences.h"
#include "harness/test_profile.h"

namespace orlind::app {

void PrintTo(const TopicRule& r, std::ostream* out) {
  *out << "{" << r.t.toStdString() << ", " << topicRuleKindName(r.k).toStdString() << ", "
       << r.s.value_or(u"<none>"_qs).toStdString() << "}";
}

namespace {

TEST(CleanTopicTest, KeepsWordCharactersAndFoldsSeparators) {
  const struct {
    QString in, out;
  } cases[] = {
      {u"  Loans, credit!!  "_qs, u"Loans credit"_qs},
      {u"C++ & C#"_qs, u"C++ & C#"_qs},
      {u"don't\t\n  e-mail."_qs, u"don't e-mail."_qs},
      {u"кредиты?! (ипотека)"_qs, u"кредиты ипотека"_qs},
      {u"!!!"_qs, u""_qs},
      {QString(50, u'a'), QString(40, u'a')},
      // The cut counts code points, so a pair of surrogates is never split; a blank
      // left at the cut is trimmed.
      {QString(39, u'a') + u" 𝔘𝔘"_qs, QString(39, u'a')},
      {QString(38, u'a') + u" 𝔘𝔘"_qs, QString(38, u'a') + u" 𝔘"_qs},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanTopic(c.in), c.out) << c.in;
}

TEST(TopicMatchesTest, WordsWithEndingsCaseAndAcronyms) {
  const struct {
    QString topic, text;
    bool match;
  } cases[] = {
      {u"loans"_qs, u"I am calling about a loan"_qs, true},
      {u"loans"_qs, u"LOANS and more"_qs, true},
      {u"loans"_qs, u"Loans"_qs, true},
      {u"loans"_qs, u"a loaner car"_qs, false},
      {u"drones"_qs, u"new drones"_qs, true},
      {u"drones"_qs, u"a drone"_qs, false},  // the Latin e is no ending
      {u"insurance"_qs, u"insurances"_qs, true},
      {u"insurance"_qs, u"insurance-related offer"_qs, true},
      {u"insurance"_qs, u"insurancecompany"_qs, true},  // long words take any rest
      {u"VAT"_qs, u"about VAT refunds"_qs, true},
      {u"VAT"_qs, u"about vat refunds"_qs, false},
      {u"vat"_qs, u"about VAT refunds"_qs, true},
      {u"vat"_qs, u"vats"_qs, false},  // short words match whole tokens only
      {u"кредит"_qs, u"насчёт кредиты"_qs, true},
      {u"кредит"_qs, u"много кредитов"_qs, true},
      {u"кредит"_qs, u"с кредитами"_qs, true},
      {u"кредит"_qs, u"кредитор"_qs, false},
      {u"елка"_qs, u"про ёлки"_qs, true},
      {u"new drones"_qs, u"drones, brand new"_qs, true},
      {u"new drones"_qs, u"brand new cars"_qs, false},
      {u"e-mail"_qs, u"e-mail marketing"_qs, false},  // tokens hold no hyphen
      {u"!!"_qs, u"anything"_qs, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(topicMatches(c.topic, c.text), c.match) << c.topic << " in " << c.text;
  }
}

TEST(TopicRulesCodecTest, RoundTripsAndSkipsBadElements) {
  const std::vector<TopicRule> rules{
      {u"loans"_qs, TopicRuleKind::NotSpam, u"about loans"_qs},
      {u"C++ jobs"_qs, TopicRuleKind::Spam, u"about \"C++\" jobs"_qs},
      {u"дроны"_qs, TopicRuleKind::Important, std::nullopt}};
  const QString text = encodeTopicRules(rules);
  EXPECT_TRUE(text.startsWith(u"[{\"t\":\"loans\",\"k\":\"notSpam\",\"s\":\"about loans\"}"_qs))
      << text;
  const auto back = decodeTopicRules(text);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back, rules);
  EXPECT_EQ(back[0].s, u"about loans"_qs);
  EXPECT_EQ(back[1].s, u"about \"C++\" jobs"_qs);
  EXPECT_FALSE(back[2].s.has_value());

  for (const char* bad : {"", "not json", "{\"t\":\"x\",\"k\":\"spam\"}", "42", "[1,2", "null"}) {
    EXPECT_TRUE(decodeTopicRules(QString::fromUtf8(bad)).empty()) << bad;
  }
  EXPECT_TRUE(decodeTopicRules(std::nullopt).empty());
  const auto mixed = decodeTopicRules(QString::fromUtf8(
      R"([1, "x", {"t":5,"k":"spam"}, {"t":"a","k":"Spam"}, {"t":"!!","k":"spam"}, {"k":"spam"},)"
      R"( {"t":"  loans, ","k":"important","s":"   "}, {"t":"debts","k":"spam","s":" about debts "},)"
      R"( {"t":"x","k":"spam","s":7}])"));
  ASSERT_EQ(mixed.size(), 3u);
  EXPECT_EQ(mixed[0].t, u"loans"_qs);
  EXPECT_FALSE(mixed[0].s.has_value());
  EXPECT_EQ(mixed[1].s, u"about debts"_qs);
  EXPECT_FALSE(mixed[2].s.has_value());
}

class TopicRulesNotifierTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs = orlind::testing::openTestPreferences(dir);
};

TEST_F(TopicRulesNotifierTest, PutReplacesByTopicKeyAndKeepsThirty) {
  SecretaryTopicRulesNotifier n(prefs);
  EXPECT_FALSE(n.put(u" ?! "_qs, TopicRuleKind::Spam, std::nullopt));
  for (int i = 0; i < kTopicRulesMax; ++i) {
    ASSERT_TRUE(n.put(u"topic "_qs + QString::number(i), TopicRuleKind::Spam, std::nullopt));
  }
  EXPECT_FALSE(n.put(u"one more"_qs, TopicRuleKind::Spam, std::nullopt));
  // Same topic in other case and separators: replaced, moved to the end, even when full.
  EXPECT_TRUE(n.put(u"TOPIC,  3!"_qs, TopicRuleKind::Important, u"about topic 3"_qs));
  ASSERT_EQ(n.rules().size(), 30u);
  EXPECT_EQ(n.rules().back().t, u"TOPIC 3"_qs);
  EXPECT_EQ(n.rules().back().k, TopicRuleKind::Important);
  EXPECT_EQ(n.rules()[3].t, u"topic 4"_qs);

  // The stored list is what a new notifier reads.
  SecretaryTopicRulesNotifier again(prefs);
  EXPECT_EQ(again.rules(), n.rules());
  EXPECT_EQ(again.rules().back().s, u"about topic 3"_qs);
}

TEST_F(TopicRulesNotifierTest, RemoveByKeyThenByWordsAndClear) {
  SecretaryTopicRulesNotifier n(prefs);
  n.put(u"car loans"_qs, TopicRuleKind::NotSpam, std::nullopt);
  n.put(u"drones"_qs, TopicRuleKind::Important, std::nullopt);
  n.put(u"кредиты"_qs, TopicRuleKind::Spam, std::nullopt);

  EXPECT_FALSE(n.remove(u"boats"_qs).has_value());
  EXPECT_EQ(n.rules().size(), 3u);
  const auto byKey = n.remove(u"DRONES"_qs);
  ASSERT_TRUE(byKey.has_value());
  EXPECT_EQ(byKey->t, u"drones"_qs);
  // "loans" lies inside the rule's words; the rule's words lie inside "кредитов".
  EXPECT_EQ(n.remove(u"loans"_qs)->t, u"car loans"_qs);
  EXPECT_EQ(n.remove(u"кредитов"_qs)->t, u"кредиты"_qs);
  EXPECT_TRUE(n.rules().empty());
  EXPECT_EQ(SecretaryTopicRulesNotifier(prefs).rules().size(), 0u);

  n.put(u"x y"_qs, TopicRuleKind::Spam, std::nullopt);
  n.clear();
  EXPECT_TRUE(n.rules().empty());
  EXPECT_FALSE(prefs->contains(topicRulesPreferenceKey()));
}

TEST_F(TopicRulesNotifierTest, CorruptStoredListLoadsAsEmpty) {
  prefs->setString(topicRulesPreferenceKey(), u"[{\"t\":"_qs);
  SecretaryTopicRulesNotifier n(prefs);
  EXPECT_TRUE(n.rules().empty());
  EXPECT_TRUE(n.put(u"loans"_qs, TopicRuleKind::Spam, std::nullopt));
  EXPECT_EQ(SecretaryTopicRulesNotifier(prefs).rules().size(), 1u);
}

}  // namespace
}  // namespace orlind::app
