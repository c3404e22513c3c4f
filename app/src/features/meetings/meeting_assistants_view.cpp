/*
 * Composes one state value for the meeting screens from the present controller and the screen's
 * language, and passes their taps back to the controller. A change of the controller, its call or
 * the locale composes the whole state again and emits a single signal. Operations go straight to
 * the controller and do nothing while there is none; requests that can be refused also answer by a
 * signal of their own.
 */
#include "features/meetings/meeting_assistants_view.h"

#include "data/groups/group_providers.h"
#include "data/messaging/chat_state.h"
#include "features/meetings/assistant_call.h"
#include "features/meetings/meeting_assistants.h"
#include "features/meetings/meeting_assistants_providers.h"
#include "l10n/l10n_locale.h"
#include "l10n_catalogue.h"

namespace orlind::app {

namespace {

// Runs `f` only while the view that made it is alive.
template <class F>
auto whileAlive(const std::shared_ptr<bool>& token, F f) {
  return [weak = std::weak_ptr<bool>(token), f = std::move(f)](auto&&... args) mutable {
    // The token only tells whether the view still exists; it does not keep it alive while `f`
    // runs, so replies have to arrive on the view's own thread.
    if (weak.lock()) f(std::forward<decltype(args)>(args)...);
  };
}

}  // namespace

MeetingAssistantsView::MeetingAssistantsView(MeetingAssistantsViewParts parts, QObject* parent)
    : QObject(parent), _p(std::move(parts)) {
  bind();
}

void MeetingAssistantsView::bind() {
  MeetingAssistants* now = _p.controller ? _p.controller() : nullptr;
  // The connection is tested too: after a controller is destroyed with no successor, `now` and
  // `_c` are both null and equal, yet the state must still be composed without a controller.
  if (now == _c && _sub) return;
  QObject::disconnect(_sub);
  QObject::disconnect(_callSub);
  _c = now;
  if (_c) {
    _sub = connect(_c, &MeetingAssistants::changed, this, &MeetingAssistantsView::refresh);
    // The call's chat names the organizer; its phase says whether assistants can be added.
    if (_c->call())
      _callSub =
          connect(_c->call(), &AssistantCall::changed, this, &MeetingAssistantsView::refresh);
    // A controller that goes is replaced by the scope's next one.
    connect(_c, &QObject::destroyed, this, [this] {
      // Queued, because `destroyed` is emitted from inside the old controller's destructor, which
      // has finished by the next turn. With `this` as context the call is dropped if the view goes
      // first.
      QMetaObject::invokeMethod(
          this, [this] { bind(); }, Qt::QueuedConnection);
    });
  }
  refresh();
}

void MeetingAssistantsView::refresh() {
  _state = meetingScreenState(c(), l10n(), language(), _p.nameOf);
  emit changed();
}

MeetingAssistants* MeetingAssistantsView::c() const {
  return _c.data();
}

void MeetingAssistantsView::setScreenLocale(const QString& locale) {
  if (locale.isEmpty() || locale == _locale) return;
  _locale = locale;
  refresh();
}

std::shared_ptr<const L10n> MeetingAssistantsView::l10n() const {
  return lookupL10nOrEnglish(L10nLocale::fromTag(_locale));
}

QString MeetingAssistantsView::language() const {
  return L10nLocale::canonicalLanguage(L10nLocale::fromTag(_locale).languageCode());
}

// ---- operations ----

void MeetingAssistantsView::ask(const QString& action, const QString& role, const QString& name,
                                const QString& about) {
  if (!c()) return;
  auto reply = whileAlive(_alive, [this, action](MessagingResult<MeetingAssistants::Refusal> r) {
    // A failure to send is no refusal: the panel's text is cleared; the controller shows
    // the error itself where it keeps one.
    const bool started = r && !*r;
    // A failed send gives false and no text, a refusal false and its text, an empty refusal true
    // and no text. The language is the screen's when the reply arrives.
    const QString text = r && *r ? meetingRefusalText(*l10n(), **r) : QString();
    emit answered(action, started, text);
  });
  if (action == QLatin1String("secretary"))
    c()->startSecretary(std::move(reply));
  else
    c()->addExpert(role, name, about, std::move(reply));
}

void MeetingAssistantsView::startSecretary() {
  ask(QStringLiteral("secretary"), {}, {}, {});
}

void MeetingAssistantsView::addExpert(const QString& role) {
  if (!role.isEmpty()) ask(QStringLiteral("expert"), role, {}, {});
}

bool MeetingAssistantsView::addCustomExpert(const QString& name, const QString& about) {
  const QString n = name.trimmed(), a = about.trimmed();
  if (n.isEmpty() || a.isEmpty()) return false;
  ask(QStringLiteral("custom"), {}, n, a);
  // True says only that both texts were filled in; whether the expert was taken comes through
  // `answered`.
  return true;
}

void MeetingAssistantsView::answerConsent(bool agree) {
  if (c()) c()->answerConsent(agree);
}

void MeetingAssistantsView::giveFloor(const QString& role) {
  if (c()) c()->giveFloor(role);
}

void MeetingAssistantsView::dismissExpert(const QString& role) {
  if (c()) c()->dismissExpert(role);
}

void MeetingAssistantsView::clearError() {
  if (c()) c()->clearError();
}

void MeetingAssistantsView::closeAnswer() {
  if (c()) c()->closeAnswer();
}

void MeetingAssistantsView::dismissSummary() {
  if (c()) c()->dismissSummary();
}

void MeetingAssistantsView::publishSummary() {
  if (c()) c()->publishSummaryIn(language());
}

const Provider<MeetingAssistantsView> meetingAssistantsViewProvider{
    "meetingAssistantsViewProvider", [](ProviderScope& s) {
      // The controller is read from the scope at each bind, which is how a rebuilt one is found.
      // The scope and both notifiers must outlive the view.
      GroupInfoNotifier& groups = s.read(groupInfoProvider);
      ChatListNotifier& chats = s.read(chatListProvider);
      return std::make_unique<MeetingAssistantsView>(MeetingAssistantsViewParts{
          .controller = [&s] { return &s.read(meetingAssistantsProvider); },
          .nameOf =
              [&groups, &chats](const QString& chat, const QString& user) {
                const auto& info = groups.state(chat);
                const auto& list = chats.state().value;
                return meetingNameOf(info.value, list ? &*list : nullptr, user);
              },
      });
    }};

}  // namespace orlind::app
