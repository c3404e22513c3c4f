/*
 * Sorts a caller's words into a category and keeps the running verdict on the call. The work is
 * driven by classifyTurn: it classifies the caller's words so far, softens the result for known
 * callers, applies the owner's topic rules and merges the outcome into category, urgent, who and
 * tags. The verdict and decision are worked out from those fields on demand, so they follow the
 * latest turn. Two reason strings set in classify are compared again in classifyTurn and must stay
 * the same in both.
 */
#include "secretary_call/call_state.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include "secretary_call/persona_signals.h"

namespace orlind::app::secretary {

namespace {

Classification row(CallCategory category, double confidence, const char* reason) {
  return {category, confidence, QString::fromLatin1(reason)};
}

}  // namespace

QString callCategoryName(CallCategory category) {
  switch (category) {
    case CallCategory::unknown:
      break;
    case CallCategory::sales:
      return u"sales"_qs;
    case CallCategory::scam:
      return u"scam"_qs;
    case CallCategory::business:
      return u"business"_qs;
    case CallCategory::personal:
      return u"personal"_qs;
    case CallCategory::urgent:
      return u"urgent"_qs;
  }
  return u"unknown"_qs;
}

CallVerdict verdictOf(CallCategory category, bool urgent) {
  // Scam is tested before urgency: an urgent scam is spam, while an urgent sales call is urgent.
  if (category == CallCategory::scam) return CallVerdict::spam;
  if (urgent) return CallVerdict::urgent;
  switch (category) {
    case CallCategory::sales:
    case CallCategory::scam:
      return CallVerdict::spam;
    case CallCategory::urgent:
      return CallVerdict::urgent;
    case CallCategory::business:
    case CallCategory::personal:
      return CallVerdict::important;
    case CallCategory::unknown:
      break;
  }
  return CallVerdict::normal;
}

// The first matching row wins, so the order of the tests is the policy. Text whose signals are
// just business and sales gives business; text with no signal gives unknown at 0.3.
Classification classify(const QString& text, const QString& lang) {
  using C = CallCategory;
  const Signals s(text, lang);
  if (s.money || s.threat) return row(C::scam, 0.85, "money_or_codes");
  if ((s.bankCall || s.govMoney) && !s.familySelf && !s.family)
    return row(C::scam, 0.8, s.bankCall ? "bank_call" : "gov_money");
  if (s.urgent) return row(C::urgent, 0.8, "urgent");
  // This strict lending test stands above the family row, and the plain one stands below it. Text
  // with just lending and family therefore gives personal, while lending by itself gives sales.
  if (s.lending && s.offer && s.aimed && !s.firstPerson && !s.familySelf)
    return row(C::sales, 0.8, "lending");
  if (s.pitch && !s.familySelf) return row(C::sales, 0.8, "pitch");
  if (s.family) return row(C::personal, 0.7, "family");
  if (s.lending) return row(C::sales, 0.8, "lending");
  // An aimed finance offer outranks authority and business; an unaimed one is looked at after
  // both.
  if (s.financeOffer && s.aimed) return row(C::sales, 0.8, "lending");
  if (s.authority) return row(C::scam, 0.7, "authority_claim");
  if (s.business) return row(C::business, 0.7, "business");
  if (s.financeOffer) return row(C::sales, 0.8, "lending");
  if (s.sales) return row(C::sales, 0.75, "sales");
  if (s.automated && !s.pressLine) return row(C::business, 0.6, "automated");
  return row(C::unknown, 0.3, "unclear");
}

bool contactNumberChanged(const QString& text) {
  // Built once and reused. The patterns are joined as alternatives, so one match is enough, as
  // with "lost my phone". The Unicode option makes word boundaries and character classes cover
  // Cyrillic letters, not just ASCII.
  static const QRegularExpression re(
      QStringList{
          uR"((у меня|это мой|мой|запиши|запишите|сохрани|сохраните)\s+(теперь\s+)?нов\S*\s+(номер|телефон))"_qs,
          uR"((сменил|сменила|поменял|поменяла|поменялся|сменился)\S*\s+(мой\s+)?(номер|телефон))"_qs,
          uR"((номер|телефон)\s+(у меня\s+)?(сменил|поменял|изменил))"_qs,
          uR"((звоню|набираю)\s+с\s+(чужого|другого|нового|подругиного|друг\S*)\s+(номера|телефона))"_qs,
          uR"((потерял|потеряла|разбил|разбила|утопил|утопила|сломал|сломала)\S*\s+(свой\s+|мой\s+)?(телефон|мобильн))"_qs,
          uR"((у мене|це мій|мій|запиши|запишіть|збережи|збережіть)\s+(тепер\s+)?нов\S*\s+(номер|телефон))"_qs,
          uR"((змінив|змінила|поміняв|поміняла|змінився)\S*\s+(мій\s+)?(номер|телефон))"_qs,
          uR"((дзвоню|телефоную)\s+з\s+(чужого|іншого|нового|друг\S*)\s+(номера|телефону))"_qs,
          uR"((загубив|загубила|розбив|розбила|втопив|втопила|зламав|зламала)\S*\s+(свій\s+|мій\s+)?(телефон|мобільн))"_qs,
          uR"(\b(my|this is my|i have a|i got a|i've got a|save my)\s+new\s+(phone\s+)?(number|phone))"_qs,
          uR"(\bchanged\s+my\s+(phone\s+)?number)"_qs,
          uR"(\bcalling\s+(you\s+)?from\s+(a\s+)?(friend's|different|another|new|someone else's)\s+(phone|number))"_qs,
          uR"(\b(lost|broke|dropped|broken)\s+my\s+phone)"_qs}
          .join(u'|'),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  return re.match(text.toLower()).hasMatch();
}

// Important rules come first, then NotSpam, then Spam. A NotSpam match returns even when it
// changes nothing, so it shields the call from a Spam rule matching the same text: unknown stays
// unknown. A scam category is returned before any rule is tried.
std::pair<CallCategory, std::optional<QString>> applyTopicRules(CallCategory category,
                                                                const QString& text,
                                                                const std::vector<TopicRule>& rules,
                                                                bool callerIsContact) {
  using C = CallCategory;
  if (rules.empty() || text.trimmed().isEmpty() || category == C::scam)
    return {category, std::nullopt};
  const auto applies = [&](TopicRuleKind kind) {
    for (const TopicRule& r : rules)
      if (r.k == kind && topicMatches(r.t, text)) return true;
    return false;
  };
  if (applies(TopicRuleKind::Important))
    return {category == C::urgent ? C::urgent : C::business, u"topic_important"_qs};
  if (applies(TopicRuleKind::NotSpam)) {
    if (category == C::sales && !hasPaymentCue(text)) return {C::unknown, u"topic_not_spam"_qs};
    return {category, std::nullopt};
  }
  if (!callerIsContact && (category == C::unknown || category == C::business) &&
      applies(TopicRuleKind::Spam))
    return {C::sales, u"topic_spam"_qs};
  return {category, std::nullopt};
}

QString newBoundary() {
  static const char16_t digits[] = u"0123456789abcdef";
  QString out;
  // The index runs from 0 to 15, so the terminating null of digits is never picked.
  for (int i = 0; i < 8; ++i) out += QChar(digits[QRandomGenerator::system()->bounded(16)]);
  return out;
}

CallState::CallState(OwnerGender gender, const QString& lang, const std::optional<QString>& note,
                     const std::optional<QString>& reference)
    : lang(lang), startLang(lang), gender(gender), reference(reference) {
  if (note) {
    const QString cleaned = cleanOwnerText(*note);
    // A note that is empty after cleaning is left unset. The explicit this is needed because the
    // parameter has the member's name.
    if (!cleaned.isEmpty()) this->note = cleaned;
  }
}

CallDecision CallState::decision() const {
  const CallVerdict v = verdict();
  return v == CallVerdict::urgent || v == CallVerdict::important ? CallDecision::putThrough
                                                                 : CallDecision::message;
}

QString CallState::callerText() const {
  QStringList parts;
  for (const TranscriptLine& line : lines)
    if (!line.secretary) parts << line.text;
  return parts.join(u' ');
}

double CallState::classifyTurn(const QString& turn) {
  if (tags.contains(u"robocall"_qs)) return 0.0;
  const Signals s(turn, lang);
  if (!who) who = s.name;
  // The turn answers "who am I speaking with?": a short answer is the name.
  if (!who && stage == CallStage::whoWhy) who = nameAnswer(turn);
  const QString said = callerText();
  // A turn that is already the last line is part of said; this stops classify from getting it
  // twice.
  const bool counted = !lines.empty() && !lines.back().secretary && lines.back().text == turn;
  const Classification c = classify(counted ? said : said + u' ' + turn, lang);
  const bool known = knownCaller();
  if (known) {
    if (c.category == CallCategory::scam &&
        (c.reason == u"money_or_codes" || c.reason == u"gov_money"))
      tags.add(u"contact_warning"_qs);
    if (contactNumberChanged(turn)) tags.add(u"contact_warning"_qs);
  }
  // For a known caller, sales and scam become personal; a strong suspicion is kept as the
  // contact_warning tag instead.
  const CallCategory candidate =
      known && (c.category == CallCategory::sales || c.category == CallCategory::scam)
          ? CallCategory::personal
          : c.category;
  const auto [ruled, tag] = applyTopicRules(candidate, said + u' ' + turn, topicRules, known);
  if (tag) {
    tags.add(*tag);
    // Needed because the merge below ignores unknown: when a NotSpam rule turns sales into
    // unknown, this line clears the earlier sales category.
    if (category == CallCategory::sales && ruled != CallCategory::sales) category = ruled;
  }
  // Scam sticks once set, and an unclear result keeps the earlier category, so business followed
  // by unknown remains business.
  if (category != CallCategory::scam && ruled != CallCategory::unknown) category = ruled;
  if (s.urgent && !s.pressLine && !s.automated) tags.add(u"person_urgent"_qs);
  // While a press menu is undecided and no person has sounded urgent, business and urgent are held
  // back as unknown, so that the category itself does not put the call through.
  if (tags.contains(u"press_menu"_qs) && !tags.contains(u"press_decided"_qs) &&
      !tags.contains(u"person_urgent"_qs) &&
      (category == CallCategory::business || category == CallCategory::urgent)) {
    category = CallCategory::unknown;
    urgent = false;
  }
  if (s.urgent) urgent = true;
  // This is the confidence of the raw classification, before the known-caller and topic changes.
  return c.confidence;
}

}  // namespace orlind::app::secretary
