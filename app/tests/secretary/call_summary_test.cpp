// The texts made of a finished call: the owner's summary, the call-end event and the
// history record, as tables of summaries.
#include "secretary_call/call_summary.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "secretary_call/call_history.h"
#include "shell/shared_preferences.h"
#include "harness/test_profile.h"
#include "l10n_catalogue.h"

namespace orlind::app::secretary {
namespace {

using namespace std::chrono_literals;

// The shared pointer keeps the catalogue alive through the full expression, so callers may pass
// *en() straight into a call, but should not keep a reference to it afterwards.
std::shared_ptr<const L10n> en() {
  return lookupL10nOrEnglish(L10nLocale(QStringLiteral("en")));
}

// Starting point that each case alters. The 4900 ms show that durations are cut down to whole
// seconds (4 s, not 5), and equal startLang and lang keep the language line out until a case
// changes lang.
CallSummary base() {
  CallSummary s;
  s.from = QStringLiteral("+15551234567");
  s.startLang = s.lang = QStringLiteral("en");
  s.duration = 4900ms;
  s.reason = CallEndReason::callerHungUp;
  return s;
}

// The pause before a reply is audioAt minus endAt. Without audioAt the turn has no pause to
// report, and the summaries leave it out.
TurnTiming timing(qint64 endAt, std::optional<qint64> audioAt) {
  TurnTiming t;
  t.endAt = endAt;
  t.audioAt = audioAt;
  return t;
}

// Every row compares the whole text, so line order, blank lines and the absence of a trailing
// newline are part of what is checked.
TEST(CallSummaryTest, SummaryTexts) {
  struct Case {
    const char* name;
    std::function<void(CallSummary&)> set;
    QString want;
  };
  const QString noVoice = QStringLiteral(
      "This computer has no voice for the greeting, so the secretary ended the call at once (it "
      "never talks without the notice).");
  const std::vector<Case> cases = {
      {"the greeting had no voice",
       [](CallSummary& s) { s.tags << QStringLiteral("no_greeting_voice"); },
       QStringLiteral("Secretary · call from +15551234567\nVerdict: ordinary\nA message was taken\n"
                      "Duration: 4 s\nThe caller said nothing (4 s on the line).\n") +
           noVoice},
      {"a whole call the owner took",
       [](CallSummary& s) {
         // This is the one row with an urgent verdict, and the one whose expected title starts
         // with the exclamation mark.
         s.verdict = CallVerdict::urgent;
         s.decision = CallDecision::putThrough;
         s.who = QStringLiteral("Anna");
         // The name differs from who on purpose: the "Who" line shows what the caller gave, and
         // the warning about the unconfirmed number shows the contact's name.
         s.unverifiedName = QStringLiteral("Anna P");
         s.why = QStringLiteral("the roof leaks");
         // Each of these tags adds its own sentence: the request for money or a code, the claim of
         // urgency, and the owner taking the call.
         s.tags << QStringLiteral("contact_warning") << QStringLiteral("urgent_claim")
                << QStringLiteral("taken_over");
         s.heardTurns = 2;
         s.heard = true;
         s.reason = CallEndReason::user;
         s.duration = 63900ms;
         // It now differs from startLang, which brings in the language line, with the language
         // named in its own words.
         s.lang = QStringLiteral("de");
         s.lines = {{true, QStringLiteral("Hello")}, {false, QStringLiteral("Hi, it is Anna")}};
         // The first pause is 2234 - 1000 = 1234 ms, shown as 1.2; the second turn has no audio
         // and is skipped; the third is 2000 ms, shown as 2.0.
         s.timings = {timing(1000, 2234), timing(5000, std::nullopt), timing(9000, 11000)};
       },
       QStringLiteral(
           "❗ Secretary · call from +15551234567\nWho: Anna\nThe number matches your contact Anna "
           "P, but the carrier did not confirm it, so the contact's name and your note were not "
           "told to the caller.\nThey asked for money or a code. If in doubt, call back on the "
           "number you know.\nWhy: the roof leaks\nVerdict: urgent\nThe caller said it was "
           "urgent\nWorth calling back\nDuration: 63 s\nYou took the call.\nCall language: "
           "Deutsch\n\nConversation:\nSecretary: Hello\nCaller: Hi, it is Anna\n\nPauses before "
           "replies: 1.2 · 2.0")},
      {"spam from a hidden number that spoke unheard",
       [](CallSummary& s) {
         // An empty number reads the same as an absent one, which the next row covers with
         // reset().
         s.from = QString();
         // For spam the line about a message being taken is left out, although the decision was
         // not changed from its default.
         s.verdict = CallVerdict::spam;
         // Speech time is not cut down the way the duration is: 2500 ms become 3 s, while the
         // call's 4900 ms stay 4 s.
         s.voiceMs = 2500;
       },
       QStringLiteral("Secretary · call from a hidden number\nVerdict: spam or sales\nDuration: 4 "
                      "s\nThe caller spoke (3 s) but nothing was recognised: another "
                      "language?\nThis computer could not recognise the caller.")},
      {"heard, then a long silence, in a language not in the table",
       [](CallSummary& s) {
         s.from.reset();
         s.verdict = CallVerdict::important;
         s.heardTurns = 1;
         s.heard = true;
         s.reason = CallEndReason::silence;
         // A code without a known language name is shown as it stands.
         s.lang = QStringLiteral("xx");
         // The blank text is trimmed away, so the line ends right after "Caller:" with no trailing
         // space.
         s.lines = {{false, QStringLiteral("  ")}};
       },
       QStringLiteral("Secretary · call from a hidden number\nVerdict: important\nA message was "
                      "taken\nDuration: 4 s\nEnded after a long silence.\nCall language: "
                      "xx\n\nConversation:\nCaller:")},
  };
  for (const Case& c : cases) {
    // A fresh copy per row keeps one case's tags and lines from leaking into the next.
    CallSummary s = base();
    c.set(s);
    EXPECT_EQ(formatCallSummary(s, *en()), c.want) << c.name;
  }
}

TEST(CallSummaryTest, WhatWasHeardAndTheVerdicts) {
  struct Case {
    QStringList tags;
    int heardTurns;
    qint64 voiceMs;
    CallEndReason reason;
    std::optional<QString> want;
  };
  // Speech counts from 1000 ms: at 999 the caller "said nothing", at 1000 they spoke unrecognised.
  // One heard turn or more makes that note unnecessary, and so does a takeover, even with 5000 ms
  // of voice; a takeover that ends in silence still reports the silence.
  const std::vector<Case> cases = {
      {{QStringLiteral("taken_over")},
       0,
       5000,
       CallEndReason::silence,
       QStringLiteral("Ended after a long silence.")},
      {{QStringLiteral("taken_over")}, 0, 5000, CallEndReason::user, std::nullopt},
      {{}, 3, 0, CallEndReason::goodbye, std::nullopt},
      {{},
       0,
       999,
       CallEndReason::silence,
       QStringLiteral("The caller said nothing (4 s on the line).")},
      {{},
       0,
       1000,
       CallEndReason::silence,
       QStringLiteral("The caller spoke (1 s) but nothing was recognised: another language?")},
  };
  for (const Case& c : cases) {
    CallSummary s = base();
    s.tags = c.tags;
    s.heardTurns = c.heardTurns;
    s.voiceMs = c.voiceMs;
    s.reason = c.reason;
    // The result is an optional function that takes a catalogue, so the reason is chosen first and
    // put into words later. It is called here only when present, which lets the table compare
    // plain texts.
    const auto heard = callerHeard(s);
    EXPECT_EQ(heard ? std::optional((*heard)(*en())) : std::nullopt, c.want) << c.voiceMs;
  }
  const std::pair<CallVerdict, QString> labels[] = {
      {CallVerdict::urgent, QStringLiteral("urgent")},
      {CallVerdict::important, QStringLiteral("important")},
      {CallVerdict::normal, QStringLiteral("ordinary")},
      {CallVerdict::spam, QStringLiteral("spam or sales")},
  };
  for (const auto& [v, want] : labels) EXPECT_EQ(verdictLabel(v, *en()), want);
  EXPECT_EQ(fmtFrom(std::nullopt, *en()), QStringLiteral("a hidden number"));
  EXPECT_EQ(fmtFrom(QString(), *en()), QStringLiteral("a hidden number"));
  // The summary is written in the catalogue it is given.
  const auto ru = lookupL10nOrEnglish(L10nLocale(QStringLiteral("ru")));
  // The expected title is built from the Russian catalogue itself, so rewording the translation
  // does not break this check.
  EXPECT_TRUE(formatCallSummary(base(), *ru).startsWith(ru->secretarySummaryTitle("+15551234567")));
}

// Keeps the fields in their original order, which the comparisons below rely on because the event
// line is written in that order.
QStringList keysOf(const ConnLogFields& f) {
  QStringList keys;
  for (const auto& [k, v] : f) keys << k;
  return keys;
}

TEST(CallSummaryTest, CallEndEvent) {
  CallSummary s = base();
  // A plain call carries just the basic fields: flags that do not apply are left out instead of
  // being written as false.
  EXPECT_EQ(keysOf(callEndLog(s)), (QStringList{"phase", "by", "reason", "s", "turns", "pause_ms",
                                                "voice_ms", "heard", "unheard", "lang"}));

  s.endedBy = CallEndedBy::user;
  s.reason = CallEndReason::timeLimit;
  // Cut down to 180 s, one millisecond short of 181.
  s.duration = 180999ms;
  s.voiceMs = 4321;
  s.heardTurns = 3;
  s.unheardTurns = 1;
  s.lang = QStringLiteral("ru");
  // The known_caller tag appears under the shorter key "known", and urgent_claim gets no field at
  // all. The language flag comes from lang differing from startLang, not from a tag.
  s.tags = {"known_caller", "contact_unverified", "contact_warning", "taken_over", "urgent_claim"};
  // Three timings give three turns but two pauses, 950 - 100 = 850 and 3400 - 3000 = 400, since
  // the middle one has no audio.
  s.timings = {timing(100, 950), timing(2000, std::nullopt), timing(3000, 3400)};
  const ConnLogFields f = callEndLog(s);
  EXPECT_EQ(keysOf(f), (QStringList{"phase", "by", "reason", "s", "turns", "pause_ms", "voice_ms",
                                    "heard", "unheard", "lang", "lang_switched", "known",
                                    "contact_unverified", "contact_warning", "taken_over"}));
  // The order was checked above, so a map is enough for looking up the values by key.
  QVariantMap m;
  for (const auto& [k, v] : f) m.insert(k, v);
  EXPECT_EQ(m["phase"].toString(), "end");
  EXPECT_EQ(m["by"].toString(), "user");
  EXPECT_EQ(m["reason"].toString(), "timeLimit");
  EXPECT_EQ(m["s"].toLongLong(), 180);
  EXPECT_EQ(m["turns"].toLongLong(), 3);
  EXPECT_EQ(m["pause_ms"].toList(), (QVariantList{qint64(850), qint64(400)}));
  EXPECT_EQ(m["voice_ms"].toLongLong(), 4321);
  EXPECT_EQ(m["heard"].toInt(), 3);
  EXPECT_EQ(m["unheard"].toInt(), 1);
  EXPECT_EQ(m["lang"].toString(), "ru");
  for (const char* flag :
       {"lang_switched", "known", "contact_unverified", "contact_warning", "taken_over"}) {
    EXPECT_EQ(m[flag], QVariant(true)) << flag;
  }
  // The event as the connection log writes it: a list is not one of its plain values, so
  // the pauses go in as the list's JSON text.
  EXPECT_EQ(
      ConnectionLogger::eventLine(7, "secretary_call",
                                  ConnectionLogger::cleanFields(callEndLog(base())))
          .toStdString(),
      R"({"at":7,"kind":"secretary_call","phase":"end","by":"caller","reason":"callerHungUp","s":4,"turns":0,"pause_ms":"[]","voice_ms":0,"heard":0,"unheard":0,"lang":"en"})");
}

TEST(CallSummaryTest, HistoryRecordOfACall) {
  CallSummary s = base();
  s.who = QStringLiteral("Anna");
  s.why = QStringLiteral("the roof");
  s.verdict = CallVerdict::urgent;
  s.category = CallCategory::personal;
  s.decision = CallDecision::putThrough;
  // One millisecond short of a minute, so the record must say 59.
  s.duration = 59999ms;
  // A fixed moment lets the record be compared as exact JSON text.
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
  const SecretaryCallRecord r = callRecordOf(s, now);
  EXPECT_EQ(
      r.toJson(),
      R"({"at":1800000000000,"from":"+15551234567","name":"Anna","why":"the roof","v":"urgent","c":"personal","d":"putThrough","s":59})");

  // Kept in the preferences and read back by a new notifier.
  QTemporaryDir dir;
  // The directory is declared first and so is destroyed last, after the preferences opened in it.
  auto prefs = orlind::testing::openTestPreferences(dir);
  SecretaryClock clock([now] { return now; });
  {
    // This notifier is gone before the second one is created, so what the second returns must have
    // come through the preferences and not from the first one's memory.
    SecretaryCallHistoryNotifier history(prefs, clock);
    history.add(r);
    CallSummary hidden = base();
    hidden.from.reset();
    hidden.verdict = CallVerdict::spam;
    hidden.category = CallCategory::scam;
    // Added second and five seconds later, so the checks below also show that records come back
    // oldest first.
    history.add(callRecordOf(hidden, now.addSecs(5)));
  }
  SecretaryCallHistoryNotifier again(prefs, clock);
  // An assertion that stops the test, because the lines below index both records.
  ASSERT_EQ(again.records().size(), 2u);
  EXPECT_EQ(again.records()[0].toJson(), r.toJson());
  EXPECT_FALSE(again.records()[1].from.has_value());
  // Records use a separate enum in the outer namespace with capitalised values. The full
  // qualification is needed because a bare CallVerdict here means the secretary's own type.
  EXPECT_EQ(again.records()[1].verdict, orlind::app::CallVerdict::Spam);
  EXPECT_EQ(again.records()[1].category, orlind::app::CallCategory::Scam);
  EXPECT_EQ(again.records()[1].seconds, 4);
}

}  // namespace
}  // namespace orlind::app::secretary
