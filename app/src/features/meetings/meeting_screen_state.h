#pragma once

// What the meeting assistants' screens show, composed in one place from the controller's
// state and the screen's catalogue: the strip's chips, cards and notes, the panel's rows and
// the summary card, every text finished in the screen's language. The screens only read it.

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>

namespace orlind::app {

class L10n;
class MeetingAssistants;
enum class AssistantRefusal;
struct MeetingError;

struct MeetingScreenState {
  // The strip.
  bool secretaryChip = false;
  bool assistantsChip = false;
  bool consentShown = false;
  QString organizerName;  // the consent card's organizer; empty without an organizer or chat
  QString consentText;
  bool noTranscriber = false;
  bool errorShown = false;
  QString errorText;
  bool answerShown = false;
  QString answerTitle;
  QString answerText;
  QStringList answerSources;  // one line per source: its title, " — " and its url
  // The panel.
  bool organizer = false;
  bool locked = true;
  bool full = false;
  bool secretaryRunning = false;
  bool secretaryEnabled = false;
  QString lockedText;  // why experts cannot be added; empty while they can
  QString expertsHint;
  // The seats in seat order, each {role, emoji, name, subtitle, joined, thinking, badge,
  // tappable}; the table's roles without a seat, in table order, each {id, emoji, name}.
  QVariantList seats;
  QVariantList roles;
  // The summary card.
  bool summaryShown = false;
  QString summaryState = QStringLiteral("none");
  QString summaryTitle;
  QString summaryText;
};

// The note's text for an error the controller shows: the two refusals by their own texts,
// anything else as the expert's failure with its reason.
QString meetingErrorText(const L10n& l10n, const MeetingError& error);
QString meetingRefusalText(const L10n& l10n, AssistantRefusal refusal);

// The screens' state for `controller` (none: no controller) in the screen's catalogue and
// language code; `memberName` gives a user's display name among the members of a chat.
MeetingScreenState meetingScreenState(
    const MeetingAssistants* controller, const std::shared_ptr<const L10n>& l10n,
    const QString& language,
    const std::function<QString(const QString& chat, const QString& user)>& memberName);

}  // namespace orlind::app
