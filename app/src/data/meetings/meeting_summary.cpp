/*
 * Turns a MeetingSummary into plain text whose fixed words all come from labels, so that
 * renderSummary itself needs no catalogue. meetingL10n chooses a catalogue by language, and the
 * two label functions read their texts from the one they are given.
 */
#include "data/meetings/meeting_summary.h"

#include "l10n_catalogue.h"

namespace orlind::app {

SummaryLabels SummaryLabels::of(const L10n& l) {
  return {.heading = l.meetingSummaryHeading(),
          .topics = l.meetingTopics(),
          .decisions = l.meetingDecisions(),
          .nextSteps = l.meetingNextSteps(),
          .openQuestions = l.meetingOpenQuestions(),
          .noDue = l.meetingNoDue(),
          .nothing = l.meetingNothing(),
          .madeBy = l.meetingMadeBy()};
}

TranscriptLabels transcriptLabelsOf(const L10n& l) {
  // Passed in place of real names, so the catalogue's sentences come back with "{names}" still in
  // them, to be filled in later.
  const QString slot = QStringLiteral("{names}");
  return {.heading = l.meetingTranscriptHeading(),
          .participants = l.meetingParticipants(),
          .organizer = l.meetingOrganizer(),
          .declined = l.meetingDeclined(slot),
          .incomplete = l.meetingIncomplete(slot)};
}

QString renderSummary(const MeetingSummary& s, const SummaryLabels& labels) {
  QString out = QStringLiteral("📝 ") + labels.heading;
  if (!s.title.isEmpty()) out += QStringLiteral(": ") + s.title;
  out += QLatin1Char('\n');
  // The text so far ends with a line break, so the leading one here makes a blank line before each
  // label. An empty list leaves out its label too.
  auto section = [&out](const QString& label, const QStringList& items) {
    if (items.isEmpty()) return;
    out += QLatin1Char('\n') + label + QLatin1Char('\n');
    for (const QString& item : items) out += QStringLiteral("• ") + item + QLatin1Char('\n');
  };
  QStringList actions;
  for (const ActionItem& a : s.actions) {
    QStringList parts;
    if (!a.who.isEmpty()) parts << a.who;
    // With who "A", what "send plan" and no due, the item reads "A — send plan — " and the noDue
    // label; without who it starts at the task.
    parts << a.what << (a.due.isEmpty() ? labels.noDue : a.due);
    actions << parts.join(QStringLiteral(" — "));
  }
  section(labels.topics, s.topics);
  section(labels.decisions, s.decisions);
  section(labels.nextSteps, actions);
  section(labels.openQuestions, s.openQuestions);
  if (s.isEmpty()) out += QLatin1Char('\n') + labels.nothing + QLatin1Char('\n');
  out += QLatin1Char('\n') + labels.madeBy;
  return out;
}

std::shared_ptr<const L10n> meetingL10n(const QString& language,
                                        std::shared_ptr<const L10n> screen) {
  if (supportedLanguageCodes().contains(language, Qt::CaseSensitive)) {
    if (auto found = lookupL10n(L10nLocale(language))) return *found;
  }
  // Reached both for a code that is not in the list exactly, case included, and for a listed one
  // whose lookup finds nothing.
  return screen;
}

}  // namespace orlind::app
