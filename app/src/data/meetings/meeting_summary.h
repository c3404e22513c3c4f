#pragma once

// The published texts of a meeting: the rendered summary with its labels, the labels of
// the transcript file, and the catalogue they are written in (the summary's own language
// when the app has it, else the screen's).

#include <QString>
#include <memory>

#include "data/meetings/meeting_messages.h"
#include "data/meetings/transcript.h"

namespace orlind::app {

class L10n;

struct SummaryLabels {
  QString heading;
  QString topics;
  QString decisions;
  QString nextSteps;
  QString openQuestions;
  QString noDue;
  QString nothing;
  QString madeBy;

  static SummaryLabels of(const L10n& l10n);
};

// The transcript file's labels; "declined" and "incomplete" keep the slot "{names}".
TranscriptLabels transcriptLabelsOf(const L10n& l10n);

// "📝 heading[: title]", then the sections that have items ("• item" lines; an action as
// who — what — due), the nothing line for an empty summary, and the made-by line.
QString renderSummary(const MeetingSummary& summary, const SummaryLabels& labels);

// The catalogue of `language` when it is exactly one of the app's language codes, else
// `screen`.
std::shared_ptr<const L10n> meetingL10n(const QString& language,
                                        std::shared_ptr<const L10n> screen);

}  // namespace orlind::app
