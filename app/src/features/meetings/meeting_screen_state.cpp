/*
 * Builds the snapshot the meeting assistants' screens read, in one pass and without keeping state
 * between calls. meetingScreenState() first fills in what holds with no controller, then has three
 * helpers add the strip, the panel and the summary card, each reading the controller and writing
 * its own fields of the same struct. The helpers append to lists and leave unset fields at their
 * defaults, so they count on a fresh struct with the role list emptied beforehand. Errors and
 * refusals become text through two small functions that can also be called on their own.
 */
#include "features/meetings/meeting_screen_state.h"

#include <QSet>

#include "data/meetings/meeting_summary.h"
#include "data/meetings/secretary_session.h"
#include "features/meetings/assistant_call.h"
#include "features/meetings/expert_roles.h"
#include "features/meetings/meeting_assistants.h"
#include "l10n_catalogue.h"

namespace orlind::app {

// Has no default label, so a new kind of error that gets no case here is worded as an expert's
// failure with its reason.
QString meetingErrorText(const L10n& l10n, const MeetingError& error) {
  switch (error.kind) {
    case MeetingError::Kind::tooMany:
      return l10n.meetingExpertsMax();
    case MeetingError::Kind::noBot:
      return l10n.meetingNeedsBot();
    case MeetingError::Kind::failure:
      break;
  }
  return l10n.meetingExpertFailed(error.reason);
}

// Being outside the call and lacking a bot share one text. A refusal with no case here gives an
// empty string.
QString meetingRefusalText(const L10n& l10n, AssistantRefusal refusal) {
  switch (refusal) {
    case AssistantRefusal::notInCall:
    case AssistantRefusal::noBot:
      return l10n.meetingNeedsBot();
    case AssistantRefusal::tooMany:
      return l10n.meetingExpertsMax();
    case AssistantRefusal::otherOrganizer:
      return l10n.meetingOtherOrganizer();
  }
  return {};
}

namespace {

void composeStrip(MeetingScreenState& out, const MeetingAssistants& c, const L10n& l10n,
                  const std::function<QString(const QString&, const QString&)>& memberName) {
  // At least one of the two chips is on. The organizer gets both, a member who was asked gets the
  // secretary chip alone, and with neither an organizer nor a request the assistants chip stands
  // alone.
  out.secretaryChip = c.organizer() || c.asked();
  out.assistantsChip = !c.asked() || c.organizer();
  out.consentShown = c.asked() && !c.askAnswered() && !c.organizer();
  const std::optional<QString> organizer = c.organizerId();
  const std::optional<QString> chat = c.call() ? c.call()->chatId() : std::nullopt;
  // The name needs both ids and a lookup function; without one of them it stays empty. It is
  // settled before the consent text below, which puts it into its sentence.
  if (organizer && !organizer->isEmpty() && chat && !chat->isEmpty() && memberName)
    out.organizerName = memberName(*chat, *organizer);
  // What agreeing really does: whether this device writes anything down, and whether the
  // organizer has a bot of their own that makes a summary.
  if (out.consentShown) {
    // The order of the tests matters: a device that cannot write its own speech gets that text
    // whether or not a summary will follow, and the pending request is read just for the other two
    // texts.
    out.consentText = !c.writesOwnSpeech() ? l10n.meetingConsentCannotWrite(out.organizerName)
                      : c.pendingAsk()->summarised()
                          ? l10n.meetingConsentBanner(out.organizerName)
                          : l10n.meetingConsentNoSummary(out.organizerName);
  }
  out.noTranscriber = c.noOwnTranscript();
  out.errorShown = c.shownNote().has_value();
  if (out.errorShown) out.errorText = meetingErrorText(l10n, *c.shownNote());
  out.answerShown = c.shownAnswer().has_value();
  if (out.answerShown) {
    const ExpertAnswer& a = *c.shownAnswer();
    // Trimming drops the joining space when the expert has no emoji or no name.
    out.answerTitle = (a.emoji + QLatin1Char(' ') + a.name).trimmed();
    out.answerText = a.text;
    for (const ExpertSource& s : a.sources)
      out.answerSources << s.title + QStringLiteral(" — ") + s.url;
  }
}

void composePanel(MeetingScreenState& out, const MeetingAssistants& c, const L10n& l10n,
                  const QString& language) {
  out.organizer = c.organizer();
  // Experts work only through a bot chat: an organizer whose secretary runs without one is
  // offered none.
  out.locked = !c.canAddAssistants();
  const std::vector<ExpertSeat> seats = c.experts();
  // Reaching the maximum already counts as full, so no further seat is offered at exactly
  // kMaxExperts seats.
  out.full = seats.size() >= static_cast<size_t>(MeetingAssistants::kMaxExperts);
  out.secretaryRunning = c.organizer() || c.asked();
  out.secretaryEnabled = !out.secretaryRunning && (c.organizer() || c.canStartSecretary());
  // Why experts cannot be added: another organizer's meeting, or no bot chat to run them.
  if (out.locked)
    out.lockedText =
        c.asked() && !c.organizer() ? l10n.meetingOtherOrganizer() : l10n.meetingNeedsBot();
  // Being locked outranks being full: a member in another organizer's meeting reads why experts
  // are closed to them even when the seats are also taken.
  out.expertsHint = out.locked ? out.lockedText
                    : out.full ? l10n.meetingExpertsMax()
                               : l10n.meetingExpertsHintDesktop();
  QSet<QString> seated;
  for (const ExpertSeat& s : seats) {
    seated.insert(s.role);
    // The name falls back from the screen's language to English and then to the role's id, so a
    // seat has a label even when its names lack both languages.
    QString name = s.names.value(language);
    if (name.isEmpty()) name = s.names.value(QStringLiteral("en"));
    if (name.isEmpty()) name = s.role;
    // Joining is tested before thinking, so a seat that has not joined shows as joining whatever
    // its other flag says. An empty badge means the expert is ready, and the subtitle then offers
    // the floor.
    const QString badge = !s.joined    ? l10n.meetingExpertJoining()
                          : s.thinking ? l10n.meetingExpertThinking()
                                       : QString();
    // A seat reacts to a tap for the organizer once the expert has joined. Thinking does not
    // switch that off: such a seat keeps its thinking badge and stays tappable.
    out.seats << QVariantMap{
        {"role", s.role},     {"emoji", s.emoji},
        {"name", name},       {"subtitle", badge.isEmpty() ? l10n.meetingGiveFloor() : badge},
        {"joined", s.joined}, {"thinking", s.thinking},
        {"badge", badge},     {"tappable", out.organizer && s.joined}};
  }
  // Walks the role table rather than the seats, which keeps the table's order. With roles A, B, C
  // and a seat for B, the list offers A and C.
  for (const ExpertRole& r : expertRoles()) {
    if (seated.contains(r.id)) continue;
    out.roles << QVariantMap{{"id", r.id}, {"emoji", r.emoji}, {"name", r.label(language)}};
  }
}

void composeSummary(MeetingScreenState& out, const MeetingAssistants& c,
                    const std::shared_ptr<const L10n>& screen) {
  const L10n& l10n = *screen;
  out.summaryState = c.summaryStateName();
  // The state's name is set even when the card is hidden; title and text then keep their empty
  // defaults.
  out.summaryShown = c.summaryState() != SummaryState::none;
  if (!out.summaryShown) return;
  const auto& secretary = c.summarySecretary();
  // Without a bot no summary comes: the card offers the transcript itself.
  const bool summarised = !secretary || secretary->summarised();
  // This branch returns before the summary is looked at, so a transcript card has a title and no
  // text. Once sent, the title gains " · " and the sent status.
  if (!summarised) {
    out.summaryTitle = l10n.meetingTranscriptHeading();
    if (c.summaryState() == SummaryState::sent)
      out.summaryTitle += QStringLiteral(" · ") + l10n.statusSent();
    return;
  }
  switch (c.summaryState()) {
    case SummaryState::waiting:
      out.summaryTitle = l10n.meetingSummaryWaiting();
      break;
    case SummaryState::sent:
      out.summaryTitle = l10n.meetingSummarySent();
      break;
    // SummaryState::none has already returned above, so this covers the states other than waiting
    // and sent.
    default:
      out.summaryTitle = l10n.meetingSummaryReady();
      break;
  }
  // A sent summary shows its title alone, and so does a card whose summary has not arrived yet.
  if (c.summaryState() == SummaryState::sent || !secretary || !secretary->summary()) return;
  // The summary in its own language when the app has it; the card's texts follow the screen.
  const MeetingSummary& summary = *secretary->summary();
  // Held in a local so that the catalogue stays alive while the labels taken from it are used for
  // rendering.
  const std::shared_ptr<const L10n> labels = meetingL10n(summary.language, screen);
  out.summaryText = renderSummary(summary, SummaryLabels::of(*labels));
}

}  // namespace

MeetingScreenState meetingScreenState(
    const MeetingAssistants* controller, const std::shared_ptr<const L10n>& screen,
    const QString& language,
    const std::function<QString(const QString& chat, const QString& user)>& memberName) {
  // The catalogue is dereferenced before the controller is looked at, so it must be set even when
  // there is no controller.
  const L10n& l10n = *screen;
  MeetingScreenState out;
  out.lockedText = l10n.meetingNeedsBot();
  out.expertsHint = out.lockedText;
  for (const ExpertRole& r : expertRoles())
    out.roles << QVariantMap{{"id", r.id}, {"emoji", r.emoji}, {"name", r.label(language)}};
  if (!controller) return out;
  // The full role list was for the case without a controller. composePanel() appends the roles
  // without a seat, so each of those would be listed twice if the list were not emptied here.
  out.roles.clear();
  composeStrip(out, *controller, l10n, memberName);
  composePanel(out, *controller, l10n, language);
  composeSummary(out, *controller, screen);
  return out;
}

}  // namespace orlind::app
