/*
 * Turns a call's CallSummary into three outputs: a text to read, a set of log fields and a history
 * record. They read the summary without changing it and share wholeSeconds, so the length agrees
 * between them, apart from the limits set for the record. The log takes counts, times, codes and
 * flags, while the caller's number, name and purpose go to the text and the record, and the
 * transcript to the text alone.
 */
#include "secretary_call/call_summary.h"

#include <QStringList>
#include <QVariantList>
#include <cmath>

#include "secretary_call/persona_lang.h"
#include "l10n_catalogue.h"

namespace orlind::app::secretary {

namespace {

qint64 wholeSeconds(const CallSummary& s) {
  // Integer division drops the rest: 59999 gives 59.
  return s.duration.count() / 1000;
}

bool tagged(const CallSummary& s, const char* tag) {
  return s.tags.contains(QLatin1String(tag));
}

// The two namespaces have enums of the same name; mapping by case rather than by cast lets their
// orders differ.
orlind::app::CallVerdict historyVerdict(CallVerdict v) {
  switch (v) {
    case CallVerdict::spam:
      return orlind::app::CallVerdict::Spam;
    case CallVerdict::normal:
      return orlind::app::CallVerdict::Normal;
    case CallVerdict::important:
      return orlind::app::CallVerdict::Important;
    case CallVerdict::urgent:
      return orlind::app::CallVerdict::Urgent;
  }
  return orlind::app::CallVerdict::Normal;
}

orlind::app::CallCategory historyCategory(CallCategory c) {
  switch (c) {
    case CallCategory::unknown:
      return orlind::app::CallCategory::Unknown;
    case CallCategory::sales:
      return orlind::app::CallCategory::Sales;
    case CallCategory::scam:
      return orlind::app::CallCategory::Scam;
    case CallCategory::business:
      return orlind::app::CallCategory::Business;
    case CallCategory::personal:
      return orlind::app::CallCategory::Personal;
    case CallCategory::urgent:
      return orlind::app::CallCategory::Urgent;
  }
  return orlind::app::CallCategory::Unknown;
}

}  // namespace

// A missing number and an empty one both show as hidden.
QString fmtFrom(const std::optional<QString>& number, const L10n& l10n) {
  return number && !number->isEmpty() ? *number : l10n.secretaryLiveHidden();
}

QString verdictLabel(CallVerdict verdict, const L10n& l) {
  switch (verdict) {
    case CallVerdict::urgent:
      return l.secretaryVerdictUrgent();
    case CallVerdict::important:
      return l.secretaryVerdictImportant();
    case CallVerdict::normal:
      return l.secretaryVerdictNormal();
    case CallVerdict::spam:
      return l.secretaryVerdictSpam();
  }
  return l.secretaryVerdictNormal();
}

// Gives a function instead of a string, so the sentence is built with whichever L10n is passed
// later. Its number is captured by value, so it does not need the summary to live on. None means
// that the caller was heard or the call was taken over, and that it did not end in silence.
std::optional<SummaryText> callerHeard(const CallSummary& s) {
  if (tagged(s, "taken_over") || s.heardTurns > 0) {
    if (s.reason == CallEndReason::silence) {
      return SummaryText([](const L10n& l) { return l.secretarySummaryEndedSilence(); });
    }
    return std::nullopt;
  }
  // Less than one second of voice counts as silence. From there the time is rounded, not cut: 1499
  // gives 1 and 1500 gives 2.
  if (s.voiceMs > 999) {
    const QString spoke = QString::number(std::llround(double(s.voiceMs) / 1000.0));
    return SummaryText([spoke](const L10n& l) { return l.secretarySummaryNotUnderstood(spoke); });
  }
  const QString onLine = QString::number(wholeSeconds(s));
  return SummaryText([onLine](const L10n& l) { return l.secretarySummaryCallerSilent(onLine); });
}

QString formatCallSummary(const CallSummary& s, const L10n& l) {
  QStringList out;
  const QString title = l.secretarySummaryTitle(fmtFrom(s.from, l));
  out << (s.verdict == CallVerdict::urgent ? QStringLiteral("❗ ") + title : title);
  if (s.who) out << l.secretarySummaryWho(*s.who);
  if (s.unverifiedName) out << l.secretarySummaryUnverifiedContact(*s.unverifiedName);
  if (tagged(s, "contact_warning")) out << l.secretarySummaryContactWarning();
  if (s.why) out << l.secretarySummaryWhy(*s.why);
  out << l.secretarySummaryVerdict(verdictLabel(s.verdict, l));
  if (tagged(s, "urgent_claim")) out << l.secretarySummaryClaimsUrgent();
  if (s.verdict != CallVerdict::spam) {
    out << (s.decision == CallDecision::putThrough ? l.secretaryDecisionPutThrough()
                                                   : l.secretaryDecisionMessage());
  }
  out << l.secretarySummaryDuration(QString::number(wholeSeconds(s)));
  if (const auto heard = callerHeard(s)) out << (*heard)(l);
  if (tagged(s, "taken_over")) out << l.secretarySummaryTakenOver();
  if (s.lang != s.startLang) out << l.secretarySummaryLanguage(secretaryLanguageName(s.lang));
  // At most one of these two lines appears; the missing greeting voice hides the missing
  // recogniser.
  if (tagged(s, "no_greeting_voice")) {
    out << l.secretarySummaryNoGreetingVoiceDesktop();
  } else if (!s.heard) {
    out << l.secretarySummaryNoRecognizerDesktop();
  }
  if (!s.lines.empty()) {
    // The empty string becomes a blank line once the parts are joined.
    out << QString() << l.secretarySummaryTranscript();
    for (const TranscriptLine& line : s.lines) {
      out << (line.secretary ? l.secretaryTitle() : l.secretaryLiveCaller()) +
                 QStringLiteral(": ") + line.text;
    }
  }
  QStringList pauses;
  for (const TurnTiming& t : s.timings) {
    // Turns without audioAt have no pause to measure. An end at 2000 and audio at 3400 give 1400
    // ms, shown as 1.4.
    if (t.audioAt) pauses << QString::number(double(*t.audioAt - t.endAt) / 1000.0, 'f', 1);
  }
  if (!pauses.isEmpty()) {
    out << QString() << l.secretarySummaryPauses(pauses.join(QStringLiteral(" · ")));
  }
  QString text = out.join(QLatin1Char('\n'));
  // Cuts white space at the end alone, which the last transcript line may bring; trimmed() would
  // cut the front as well.
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1).isSpace()) --end;
  text.truncate(end);
  return text;
}

// The turns field counts all timings, but pause_ms lists those with audioAt. With five timings,
// two of them without it, turns is 5 and the list has 3 entries, so its positions are not turn
// numbers.
ConnLogFields callEndLog(const CallSummary& s) {
  QVariantList pauseMs;
  for (const TurnTiming& t : s.timings) {
    if (t.audioAt) pauseMs << QVariant::fromValue<qint64>(*t.audioAt - t.endAt);
  }
  ConnLogFields f{
      {QStringLiteral("phase"), QStringLiteral("end")},
      {QStringLiteral("by"), callEndedByName(s.endedBy)},
      {QStringLiteral("reason"), callEndReasonName(s.reason)},
      {QStringLiteral("s"), QVariant::fromValue<qint64>(wholeSeconds(s))},
      {QStringLiteral("turns"), QVariant::fromValue<qint64>(qint64(s.timings.size()))},
      {QStringLiteral("pause_ms"), pauseMs},
      {QStringLiteral("voice_ms"), QVariant::fromValue<qint64>(s.voiceMs)},
      {QStringLiteral("heard"), s.heardTurns},
      {QStringLiteral("unheard"), s.unheardTurns},
      {QStringLiteral("lang"), s.lang},
  };
  if (s.lang != s.startLang) f.append({QStringLiteral("lang_switched"), true});
  // Log key first, tag second; they differ for known. A key is added just when its tag is set, so
  // an absent key means no.
  const std::pair<const char*, const char*> flags[] = {
      {"known", "known_caller"},
      {"contact_unverified", "contact_unverified"},
      {"contact_warning", "contact_warning"},
      {"taken_over", "taken_over"},
  };
  for (const auto& [key, tag] : flags) {
    if (tagged(s, tag)) f.append({QString::fromLatin1(key), true});
  }
  return f;
}

SecretaryCallRecord callRecordOf(const CallSummary& s, const QDateTime& now) {
  SecretaryCallRecord r;
  r.at = now;
  r.from = s.from;
  r.name = s.who;
  r.why = s.why;
  r.verdict = historyVerdict(s.verdict);
  r.category = historyCategory(s.category);
  r.decision = s.decision == CallDecision::putThrough ? orlind::app::CallDecision::PutThrough
                                                      : orlind::app::CallDecision::Message;
  const qint64 seconds = wholeSeconds(s);
  // Limits the length to what an int holds: -5 becomes 0 and a value above INT_MAX becomes
  // INT_MAX, where a plain conversion would give a different number.
  r.seconds = seconds < 0 ? 0 : seconds > INT_MAX ? INT_MAX : int(seconds);
  return r;
}

}  // namespace orlind::app::secretary
