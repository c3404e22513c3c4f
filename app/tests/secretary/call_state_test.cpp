/*
 * Checks how a phone call is sorted from the caller's words, mostly through tables of phrases with
 * the expected result. Single phrases go through free functions that return a value, while whole
 * calls run on a CallState that keeps its category, tags and caller name from one turn to the
 * next. Because that state accumulates, the order of turns in those tests matters, and tags or
 * names are set on it before the turn they should influence. Phrases are in English, Russian and
 * Ukrainian, and each table row prints its text on failure.
 */
#include "secretary_call/call_state.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include "assistant/assistant_print.h"

namespace orlind::app::secretary {

// GoogleTest finds this by argument-dependent lookup, so it stays in the enum's own namespace and
// outside the unnamed one below. Without it a failed comparison would not show the category's
// name.
void PrintTo(CallCategory c, std::ostream* out) {
  *out << callCategoryName(c).toStdString();
}

namespace {

using C = CallCategory;

// The flag passed to verdictOf lifts sales from spam to urgent but leaves scam at spam. Personal
// is important without it.
TEST(CallStateTest, VerdictsAndDecisions) {
  EXPECT_EQ(verdictOf(C::scam, true), CallVerdict::spam);
  EXPECT_EQ(verdictOf(C::sales, true), CallVerdict::urgent);
  EXPECT_EQ(verdictOf(C::sales, false), CallVerdict::spam);
  EXPECT_EQ(verdictOf(C::unknown, false), CallVerdict::normal);
  EXPECT_EQ(verdictOf(C::personal, false), CallVerdict::important);
  EXPECT_EQ(verdictOf(C::urgent, false), CallVerdict::urgent);

  CallState s(OwnerGender::female, u"en"_qs, u"  \n "_qs, std::nullopt);
  // The input holds only spaces and a newline, so the optional must be empty rather than hold an
  // empty string.
  EXPECT_EQ(s.note, std::nullopt);  // a note that cleans to nothing is none
  EXPECT_EQ(s.decision(), CallDecision::message);
  s.category = C::scam;
  EXPECT_EQ(s.decision(), CallDecision::message);
  s.category = C::business;
  EXPECT_EQ(s.decision(), CallDecision::putThrough);
  // Angle brackets in a note come out as the look-alike marks ‹ and ›, with the rest of the text
  // unchanged.
  EXPECT_EQ(CallState(OwnerGender::male, u"en"_qs, u"Back <at> 5"_qs, std::nullopt).note,
            u"Back ‹at› 5"_qs);
}

TEST(CallStateTest, ClassifiesCallerWords) {
  // Several rows hold words that pull two ways, so they fix which one wins: "my company" does not
  // turn the loan offer into business, and the Russian son who mentions a bank stays personal at
  // 0.7 instead of becoming a scam.
  const struct {
    QString text, lang;
    C category;
    double confidence;
    QString reason;
  } cases[] = {
      {u"My mom is in the hospital"_qs, u"en"_qs, C::urgent, 0.8, u"urgent"_qs},
      {u"it's your mother"_qs, u"en"_qs, C::personal, 0.7, u"family"_qs},
      {u"We are calling from your bank's security department"_qs, u"en"_qs, C::scam, 0.8,
       u"bank_call"_qs},
      {u"your account will be suspended"_qs, u"en"_qs, C::scam, 0.85, u"money_or_codes"_qs},
      {u"We have a pre-approved loan offer for you"_qs, u"en"_qs, C::sales, 0.8, u"lending"_qs},
      {u"my company has a pre-approved loan offer for you"_qs, u"en"_qs, C::sales, 0.8,
       u"lending"_qs},
      {u"you have been approved for a government grant"_qs, u"en"_qs, C::scam, 0.8,
       u"gov_money"_qs},
      {u"I am calling about the invoice for the project"_qs, u"en"_qs, C::business, 0.7,
       u"business"_qs},
      {u"This is officer Brown, police officer"_qs, u"en"_qs, C::scam, 0.7, u"authority_claim"_qs},
      {u"Your call is important to us"_qs, u"en"_qs, C::business, 0.6, u"automated"_qs},
      {u"Мама, это твой сын, из банка звонили"_qs, u"ru"_qs, C::personal, 0.7, u"family"_qs},
      {u"hello there"_qs, u"en"_qs, C::unknown, 0.3, u"unclear"_qs},
  };
  for (const auto& c : cases) {
    const Classification got = classify(c.text, c.lang);
    EXPECT_EQ(got.category, c.category) << c.text;
    EXPECT_DOUBLE_EQ(got.confidence, c.confidence) << c.text;
    EXPECT_EQ(got.reason, c.reason) << c.text;
  }
}

// A caller turn as the engine hands it over: appended as a caller line first.
void turn(CallState& s, const QString& text) {
  // False marks the line as the caller's; true would make it the secretary's.
  s.lines.push_back({false, text});
  s.classifyTurn(text);
}

TEST(CallStateTest, TurnsMoveTheCategoryOneWay) {
  CallState s(OwnerGender::neutral, u"en"_qs, std::nullopt, std::nullopt);
  // An introduction fills in the name but says nothing about the purpose, so the category stays
  // unknown.
  turn(s, u"Hi, this is Anna Petrova"_qs);
  EXPECT_EQ(s.who, u"Anna Petrova"_qs);
  EXPECT_EQ(s.category, C::unknown);
  turn(s, u"about the contract"_qs);
  EXPECT_EQ(s.category, C::business);
  turn(s, u"hmm"_qs);
  EXPECT_EQ(s.category, C::business);  // an unclear turn never erases it
  turn(s, u"please buy a gift card and read me the code"_qs);
  EXPECT_EQ(s.category, C::scam);
  // On its own the hospital phrase classifies as urgent. After a scam turn it only sets the urgent
  // flag and a tag, and the verdict stays spam, in line with verdictOf(scam, true).
  turn(s, u"sorry, my mom is in the hospital"_qs);
  EXPECT_EQ(s.category, C::scam);  // scam is never left
  EXPECT_TRUE(s.urgent);
  EXPECT_TRUE(s.tags.contains(u"person_urgent"_qs));
  EXPECT_EQ(s.verdict(), CallVerdict::spam);
}

TEST(CallStateTest, KnownContactsAndMenus) {
  CallState s(OwnerGender::neutral, u"en"_qs, std::nullopt, std::nullopt);
  s.contactName = u"Bob"_qs;
  // The same offer counts as sales from a stranger. With contactName set the call becomes
  // personal, and a sales pitch alone raises no warning.
  turn(s, u"I have a pre-approved loan offer for you"_qs);
  EXPECT_EQ(s.category, C::personal);
  EXPECT_FALSE(s.tags.contains(u"contact_warning"_qs));
  turn(s, u"can you send me the money"_qs);
  EXPECT_EQ(s.category, C::personal);
  EXPECT_TRUE(s.tags.contains(u"contact_warning"_qs));

  CallState changed(OwnerGender::neutral, u"en"_qs, std::nullopt, std::nullopt);
  // Here only unverifiedName is set, and the claim of a new number is enough for the warning
  // without any request for money.
  changed.unverifiedName = u"Bob"_qs;
  turn(changed, u"I lost my phone, this is my new number"_qs);
  EXPECT_TRUE(changed.tags.contains(u"contact_warning"_qs));

  // A phone menu's account words do not make the call important before it is settled.
  CallState menu(OwnerGender::neutral, u"en"_qs, std::nullopt, std::nullopt);
  menu.tags.add(u"press_menu"_qs);
  turn(menu, u"for our office hours, press 1"_qs);
  EXPECT_EQ(menu.category, C::unknown);
  // Tags stay on the state, so press_menu is still present in the next turn; adding press_decided
  // is what lets the office words count as business.
  menu.tags.add(u"press_decided"_qs);
  turn(menu, u"about the office meeting"_qs);
  EXPECT_EQ(menu.category, C::business);

  CallState robo(OwnerGender::neutral, u"en"_qs, std::nullopt, std::nullopt);
  // With this tag, a sentence that would otherwise give a name and an urgent claim leaves both
  // unset.
  robo.tags.add(u"robocall"_qs);
  turn(robo, u"this is Anna, it is urgent"_qs);
  EXPECT_EQ(robo.who, std::nullopt);
  EXPECT_FALSE(robo.urgent);
}

TEST(CallStateTest, TopicRulesAndPaymentCues) {
  const std::vector<TopicRule> rules{{u"solar"_qs, TopicRuleKind::NotSpam, std::nullopt},
                                     {u"contract"_qs, TopicRuleKind::Important, std::nullopt},
                                     {u"timeshare"_qs, TopicRuleKind::Spam, std::nullopt}};
  // A NotSpam match turns sales into unknown, but not when the text also asks for payment. An
  // Important match raises unknown to business, keeps urgent as it is while still adding the tag,
  // and does not touch scam. A Spam match turns unknown into sales, except for a contact or a call
  // already personal.
  const struct {
    C category;
    QString text;
    bool contact;
    C expected;
    std::optional<QString> tag;
  } cases[] = {
      {C::sales, u"solar panels for your roof"_qs, false, C::unknown, u"topic_not_spam"_qs},
      {C::sales, u"solar panels, just pay the deposit"_qs, false, C::sales, std::nullopt},
      {C::unknown, u"about the contract"_qs, false, C::business, u"topic_important"_qs},
      {C::urgent, u"the contract, urgently"_qs, false, C::urgent, u"topic_important"_qs},
      {C::scam, u"the contract"_qs, false, C::scam, std::nullopt},
      {C::unknown, u"a timeshare in Spain"_qs, false, C::sales, u"topic_spam"_qs},
      {C::unknown, u"a timeshare in Spain"_qs, true, C::unknown, std::nullopt},
      {C::personal, u"a timeshare in Spain"_qs, false, C::personal, std::nullopt},
      {C::unknown, u"   "_qs, false, C::unknown, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto [category, tag] = applyTopicRules(c.category, c.text, rules, c.contact);
    EXPECT_EQ(category, c.expected) << c.text;
    EXPECT_EQ(tag, c.tag) << c.text;
  }
  EXPECT_TRUE(hasPaymentCue(u"Оплати сегодня"_qs));
  // The command "оплати" is also the start of the past tense "оплатил", so matching the stem alone
  // would wrongly report a finished payment as a request.
  EXPECT_FALSE(hasPaymentCue(u"он оплатил счёт"_qs));
  EXPECT_TRUE(hasPaymentCue(u"переведите на карту"_qs));
  EXPECT_TRUE(hasPaymentCue(u"buy two giftcards"_qs));
  EXPECT_FALSE(hasPaymentCue(u"I paid the bill"_qs));

  EXPECT_TRUE(contactNumberChanged(u"my new phone is great"_qs));
  // The wording decides: "my new phone" announces a change, while needing "a new phone" does not.
  EXPECT_FALSE(contactNumberChanged(u"I need a new phone"_qs));
  EXPECT_TRUE(contactNumberChanged(u"Я ПОМЕНЯЛ НОМЕР"_qs));
  EXPECT_TRUE(contactNumberChanged(u"дзвоню з іншого телефону"_qs));
}

TEST(CallStateTest, BoundariesAreFreshHex) {
  static const QRegularExpression hex(u"^[0-9a-f]{8}$"_qs);
  QSet<QString> seen;
  for (int i = 0; i < 200; ++i) {
    const QString b = newBoundary();
    EXPECT_TRUE(hex.match(b).hasMatch()) << b;
    seen.insert(b);
  }
  // Eight hex digits give about 4.3 billion values, so a repeat among 200 draws is very unlikely.
  // The bound still tolerates up to four, while a constant or short-cycled generator fails.
  EXPECT_GT(seen.size(), 195);
}

}  // namespace
}  // namespace orlind::app::secretary
