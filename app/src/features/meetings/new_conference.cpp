/*
 * Runs the page that turns a choice of people into a group call now or a scheduled meeting. call()
 * opens the time page, whose answer comes back through answered() and goes on to start() or
 * schedule(). Both get their group from withChat(), which keeps the new chat's id in _chatId so
 * that another try with the same people uses the same group. Both set the busy flag before asking
 * for the chat and clear it through finish(), and the chosen assistants are handed over before the
 * call or the card goes out.
 */
#include "features/meetings/new_conference.h"

#include <QUrl>

#include "calls/call_services.h"
#include "calls/group/group_call_services.h"
#include "shell/state/scope_of.h"
#include "data/messaging/chat_state.h"
#include "data/router.h"
#include "shell/settings.h"
#include "shell/simulation_clock.h"
#include "features/meetings/landing_notice.h"
#include "features/meetings/meeting_assistants.h"
#include "features/meetings/meeting_assistants_providers.h"
#include "features/meetings/meeting_reminders.h"
#include "features/meetings/meeting_schedule.h"
#include "features/meetings/meeting_text.h"
#include "features/meetings/upcoming_meetings.h"
#include "l10n/l10n_scope.h"
#include "l10n_catalogue.h"

namespace orlind::app {

// Takes each label up to its first space: "Anna Berg" and "Tom Lind" give "Anna, Tom". An empty
// label is replaced by the unknown-number text, which is shortened the same way. The joined name
// is cut at kNameMax.
QString conferenceGroupName(const QStringList& labels, const QString& unknownNumber) {
  QStringList words;
  for (const QString& label : labels) {
    const QString shown = label.isEmpty() ? unknownNumber : label;
    words << shown.section(u' ', 0, 0);
  }
  return words.join(QStringLiteral(", ")).left(NewConferenceController::kNameMax);
}

// A scheduled conference's group goes by its topic: the people alone would name every
// conference of the same people alike.
QString conferenceGroupTitle(const QString& topic) {
  // Runs of whitespace and line breaks collapse to single spaces before the cut, so they do not
  // use up the limit. Counting user-perceived characters keeps the cut from splitting an emoji.
  return firstCharacters(topic.simplified(), NewConferenceController::kNameMax);
}

NewConferenceController::~NewConferenceController() {
  if (_backHandler && _s) _s->chat.router.removeBackHandler(*_backHandler);
}

void NewConferenceController::started() {
  if (ProviderScope* scope = _s ? _s->chat.scope : nullptr)
    connect(&scope->read(meetingBotChatProvider), &MeetingBotChat::changed, this, [this] { update(); });
  // A new choice of people starts afresh: a new group chat, no old failure.
  connect(this, &MemberPickerController::selectedChanged, this, [this] {
    // A signal that leaves the choice as it was must not drop the chat already made, or the next
    // try would create a second group.
    if (_selected == _lastSelected) return;
    _lastSelected = _selected;
    _chatId.reset();
    _error.clear();
    update();
  });
  // The system back closes the time page first.
  _backHandler = _s->chat.router.addBackHandler([p = QPointer<NewConferenceController>(this)] {
    // Returns true just when there was a time page to close. The weak pointer covers a handler
    // called after the controller is gone.
    if (!p || !p->_when) return false;
    p->closeWhen();
    return true;
  });
}

// Only a chat with one of the account's own bots can run the experts and write a summary.
bool NewConferenceController::assistantsAvailable() const {
  ProviderScope* scope = _s ? _s->chat.scope : nullptr;
  return scope && scope->read(meetingBotChatProvider).chatId().has_value();
}

// Uses the catalogue of the scope found for this object; outside such a scope it falls back to one
// shared English catalogue, looked up once.
std::shared_ptr<const L10n> NewConferenceController::l10n() const {
  if (const L10nScope* scope = L10nScope::find(this)) {
    return std::static_pointer_cast<const L10n>(scope->catalogue());
  }
  static const auto english = lookupL10nOrEnglish(L10nLocale(QStringLiteral("en")));
  return english;
}

QVariantList NewConferenceController::assistantChips() const {
  const QString language = l10n()->localeName();
  QVariantList out;
  // The secretary shows as selected when an expert is chosen, even if _secretary itself is false,
  // because experts bring the secretary along. toggleAssistant() and chosenLine() apply the same
  // rule.
  out << QVariantMap{{"id", "secretary"},
                     {"emoji", QStringLiteral("📝")},
                     {"label", l10n()->secretaryTitle()},
                     {"selected", _secretary || !_experts.isEmpty()}};
  // The secretary runs on this computer; experts only through the person's own bot.
  if (!assistantsAvailable()) return out;
  for (const ExpertRole& r : expertRoles()) {
    out << QVariantMap{
        {"id", r.id}, {"emoji", r.emoji}, {"label", r.label(language)}, {"selected", _experts.contains(r.id)}};
  }
  return out;
}

QString NewConferenceController::chosenLine() const {
  // The secretary's title leads the line even when experts alone were chosen; the experts follow
  // in the order they were picked.
  if (!_secretary && _experts.isEmpty()) return {};
  const QString language = l10n()->localeName();
  QStringList parts{l10n()->secretaryTitle()};
  for (const QString& id : _experts) parts << expertLabel(id, language);
  return parts.join(QStringLiteral(" · "));
}

QString NewConferenceController::groupName() const {
  QStringList labels;
  // The cast lets this const getter reach pickerChips().
  for (const PickerChip& chip : const_cast<NewConferenceController*>(this)->pickerChips()->rows()) {
    labels << chip.label;
  }
  return conferenceGroupName(labels, l10n()->unknownNumber());
}

MeetingAssistants* NewConferenceController::assistants() const {
  ProviderScope* scope = _s ? _s->chat.scope : nullptr;
  return scope ? &scope->read(meetingAssistantsProvider) : nullptr;
}

void NewConferenceController::toggleAssistant(const QString& id) {
  if (_busy) return;
  if (id == u"secretary") {
    // Flips what the chip shows, not the bare flag. With _secretary false and one expert chosen
    // the chip is on, so a tap turns it off and clears the expert too.
    const bool on = !(_secretary || !_experts.isEmpty());
    _secretary = on;
    if (!on) _experts.clear();
  } else if (_experts.contains(id)) {
    // Removal is tested before the limit, so an expert can still be taken out when the choice is
    // full.
    _experts.removeAll(id);
  } else if (expertsFull()) {
    emit snack(QStringLiteral("meetingExpertsMax"));
    return;
  } else {
    _experts << id;
  }
  update();
}

void NewConferenceController::call(bool video) {
  // An open time page blocks a second one, so a repeated tap does not replace a page still waiting
  // for its answer.
  if (!canGo() || _when) return;
  const QString name = groupName();
  // A clock set on the controller wins, then the scope's meeting clock, then the system time. The
  // meeting clock is held weakly, and the system time takes over if it goes away while the page is
  // open.
  ConferenceWhenController::Now clock = now;
  if (!clock) {
    ProviderScope* scope = _s ? _s->chat.scope : nullptr;
    if (scope) {
      clock = [c = QPointer<MeetingClock>(&scope->read(meetingClockProvider))] {
        return c ? c->now() : QDateTime::currentDateTime();
      };
    } else {
      clock = [] { return QDateTime::currentDateTime(); };
    }
  }
  // The topic starts empty: the people's names in it would name the conference's group.
  _when = new ConferenceWhenController(
      video, QString(), name, clock, l10n(),
      [p = QPointer<NewConferenceController>(this), video](ConferenceWhen when) {
        if (p) p->answered(std::move(when), video);
      },
      this);
  emit whenPageChanged();
}

void NewConferenceController::closeWhen() {
  if (!_when) return;
  // The answer arrives in a callback run by the time page's controller, and answered() closes the
  // page from inside it. Deleting at once would destroy the object while its own callback is
  // running. The pointer is cleared before the signal, so listeners already find the page closed.
  _when->deleteLater();
  _when = nullptr;
  emit whenPageChanged();
}

void NewConferenceController::back() {
  if (_busy) return;
  go(QStringLiteral("/calls"));
}

// An answer with neither "now" nor a card just closes the page.
void NewConferenceController::answered(ConferenceWhen when, bool video) {
  closeWhen();
  if (when.now) return start(video);
  if (when.card) schedule(*when.card, video);
}

void NewConferenceController::withChat(std::function<void(const QString&)> then, std::function<void()> fail,
                                       const std::optional<QString>& name) {
  // With a chat at hand the continuation runs at once, before this returns, and the name goes
  // unused: a group made by an earlier try keeps the name it has. Otherwise the continuation waits
  // for the group to be created, and a failure leaves _chatId unset so that the next try creates
  // one.
  if (_chatId) return then(*_chatId);
  _s->groups->createGroup(
      name.value_or(groupName()), _selected, std::nullopt,
      guarded<QString>(this, [this, then = std::move(then), fail = std::move(fail)](MessagingResult<QString> r) {
        if (!r) return fail();
        _chatId = *r;
        then(*r);
      }));
}

// Ends a run either way: an empty key means success, anything else names the text of the failure.
void NewConferenceController::finish(const QString& error) {
  _error = error;
  setBusy(false);
}

bool NewConferenceController::anotherCallRuns() const {
  ProviderScope* scope = _s ? _s->chat.scope : nullptr;
  if (!scope) return false;
  // A one-to-one call counts as running as soon as it has a state.
  if (scope->read(calls::callServicesProvider).controller().state().has_value()) return true;
  const calls::GroupCallController& group =
      scope->read(calls::groupCallServicesProvider).controller();
  // This page's own group ringing is answered by the start, not refused.
  const bool ownRinging = group.phase() == calls::GroupCallController::Phase::ringing && _chatId &&
                          group.chatId() == *_chatId;
  // Take a first try that made a group, in which a call now rings: the chat ids match and start()
  // goes ahead. Ringing in another chat, or a phase other than idle and ringing, refuses it.
  return group.phase() != calls::GroupCallController::Phase::idle && !ownRinging;
}

void NewConferenceController::start(bool video) {
  if (!_s || _busy) return;
  // Refused before the group is made: its members would see a group whose call never came.
  if (anotherCallRuns()) {
    _error = QStringLiteral("callBusyNow");
    emit errorChanged();
    return;
  }
  _error.clear();
  setBusy(true);
  withChat(
      [this, video](const QString& chatId) {
        _s->chat.chats.refresh();
        MeetingAssistants* planner = assistants();
        ProviderScope* scope = _s->chat.scope;
        // The group exists but no call can start without the scope. A plan is emptied, so that
        // none is left over for a later call.
        if (!scope || !planner) {
          if (planner) planner->planFor({}, false, {});
          return finish(QStringLiteral("callsTabFailed"));
        }
        // Set before startInChat(), so the plan is in place when the call begins.
        planner->planFor(chatId, _secretary, _experts);
        // This page goes as the chat opens: why the call did not start is said over the chat.
        LandingNotice* landing = &scope->read(landingNoticeProvider);
        scope->read(calls::groupCallServicesProvider)
            .startInChat(chatId, video, [landing = QPointer<LandingNotice>(landing)](const QString& key) {
              if (landing) landing->show(key);
            });
        finish({});
        // The id is encoded to stay one path segment: "a/b" would become "a%2Fb" instead of adding
        // a level to the route.
        go("/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(chatId)));
      },
      [this] {
        if (MeetingAssistants* planner = assistants()) planner->planFor({}, false, {});
        finish(QStringLiteral("callsTabFailed"));
      });
}

// Does not ask anotherCallRuns(), since scheduling starts no call and can be done during one.
void NewConferenceController::schedule(const MeetingCard& card, bool video) {
  if (!_s || _busy) return;
  _error.clear();
  setBusy(true);
  auto failed = [this] { finish(QStringLiteral("callsTabScheduleFailed")); };
  // The card is captured by value. The reference points into the argument of answered(), which is
  // gone by the time a new group's creation answers.
  withChat(
      [this, card, video, failed](const QString& chatId) {
        // The conference's own call takes its assistants from here when it starts.
        if (ProviderScope* scope = _s->chat.scope) {
          // Experts alone save the secretary as on, as the chips show it.
          scope->read(conferenceAssistantsProvider)
              .save(chatId, ConferenceAssistantsPlan{_secretary || !_experts.isEmpty(), _experts, video});
        }
        _s->meetings->sendMeeting(
            chatId, card, meetingFallbackText(*l10n(), card),
            guarded<ChatMessage>(this, [this, failed](MessagingResult<ChatMessage> r) {
              // A failed send keeps _chatId, so trying again sends the card to the group already
              // made.
              if (!r) return failed();
              // Once the card is sent the group belongs to that conference. Forgetting it gives
              // the next conference of the same people a group, and a topic name, of its own.
              _chatId.reset();
              _s->chat.chats.refresh();
              finish({});
              if (ProviderScope* scope = _s->chat.scope) {
                scope->read(landingNoticeProvider).show(QStringLiteral("callsTabScheduled"));
              }
              go(QStringLiteral("/calls"));
            }));
      },
      failed, conferenceGroupTitle(card.topic()));
}

}  // namespace orlind::app
