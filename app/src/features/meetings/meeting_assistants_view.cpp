#include "features/meetings/meeting_assistants_view.h"

#include <QSet>

#include "data/meetings/meeting_summary.h"
#include "data/meetings/secretary_session.h"
#include "data/messaging/chat_state.h"
#include "features/groups/group_providers.h"
#include "features/meetings/assistant_call.h"
#include "features/meetings/expert_roles.h"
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
    if (weak.lock()) f(std::forward<decltype(args)>(args)...);
  };
}

}  // namespace

QString meetingErrorText(const L10n& l10n, const QString& error) {
  if (error == QLatin1String("too_many")) return l10n.meetingExpertsMax();
  if (error == QLatin1String("no_bot")) return l10n.meetingNeedsBot();
  return l10n.meetingExpertFailed(error);
}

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

MeetingAssistantsView::MeetingAssistantsView(MeetingAssistantsViewParts parts, QObject* parent)
    : QObject(parent), _p(std::move(parts)) {
  bind();
}

void MeetingAssistantsView::bind() {
  MeetingAssistants* now = _p.controller ? _p.controller() : nullptr;
  if (now == _c && _sub) return;
  QObject::disconnect(_sub);
  _c = now;
  if (_c) {
    _sub = connect(_c, &MeetingAssistants::changed, this, &MeetingAssistantsView::changed);
    // A controller that goes is replaced by the scope's next one.
    connect(_c, &QObject::destroyed, this, [this] {
      QMetaObject::invokeMethod(
          this, [this] { bind(); }, Qt::QueuedConnection);
    });
  }
  emit changed();
}

MeetingAssistants* MeetingAssistantsView::c() const {
  return _c.data();
}

void MeetingAssistantsView::setScreenLocale(const QString& locale) {
  if (locale.isEmpty() || locale == _locale) return;
  _locale = locale;
  emit changed();
}

std::shared_ptr<const L10n> MeetingAssistantsView::l10n() const {
  return lookupL10nOrEnglish(L10nLocale::fromTag(_locale));
}

QString MeetingAssistantsView::language() const {
  return L10nLocale::canonicalLanguage(L10nLocale::fromTag(_locale).languageCode());
}

// ---- the strip ----

bool MeetingAssistantsView::secretaryChip() const {
  return c() && (c()->organizer() || c()->asked());
}

bool MeetingAssistantsView::assistantsChip() const {
  return c() && (!c()->asked() || c()->organizer());
}

bool MeetingAssistantsView::consentShown() const {
  return c() && c()->asked() && !c()->askAnswered() && !c()->organizer();
}

QString MeetingAssistantsView::organizerName() const {
  if (!c()) return {};
  const std::optional<QString> organizer = c()->organizerId();
  const std::optional<QString> chat = c()->call() ? c()->call()->chatId() : std::nullopt;
  if (!organizer || organizer->isEmpty() || !chat || chat->isEmpty() || !_p.nameOf) return {};
  return _p.nameOf(*chat, *organizer);
}

QString MeetingAssistantsView::consentText() const {
  return consentShown() ? l10n()->meetingConsentBanner(organizerName()) : QString();
}

bool MeetingAssistantsView::noTranscriber() const {
  return c() && c()->noOwnTranscript();
}

bool MeetingAssistantsView::errorShown() const {
  return c() && c()->shownError().has_value();
}

QString MeetingAssistantsView::errorText() const {
  return errorShown() ? meetingErrorText(*l10n(), *c()->shownError()) : QString();
}

bool MeetingAssistantsView::answerShown() const {
  return c() && c()->shownAnswer().has_value();
}

QString MeetingAssistantsView::answerTitle() const {
  if (!answerShown()) return {};
  const ExpertAnswer& a = *c()->shownAnswer();
  return (a.emoji + QLatin1Char(' ') + a.name).trimmed();
}

QString MeetingAssistantsView::answerText() const {
  return answerShown() ? c()->shownAnswer()->text : QString();
}

QStringList MeetingAssistantsView::answerSources() const {
  QStringList out;
  if (!answerShown()) return out;
  for (const ExpertSource& s : c()->shownAnswer()->sources)
    out << s.title + QStringLiteral(" — ") + s.url;
  return out;
}

// ---- the panel ----

bool MeetingAssistantsView::organizer() const {
  return c() && c()->organizer();
}

bool MeetingAssistantsView::locked() const {
  return !c() || (!c()->organizer() && !c()->canAddAssistants());
}

bool MeetingAssistantsView::full() const {
  return c() && c()->experts().size() >= static_cast<size_t>(MeetingAssistants::kMaxExperts);
}

bool MeetingAssistantsView::secretaryRunning() const {
  return c() && (c()->organizer() || c()->asked());
}

bool MeetingAssistantsView::secretaryEnabled() const {
  return !secretaryRunning() && !locked();
}

QString MeetingAssistantsView::lockedText() const {
  return l10n()->meetingNeedsBot();
}

QString MeetingAssistantsView::expertsHint() const {
  return full() ? l10n()->meetingExpertsMax() : l10n()->meetingExpertsHint();
}

QVariantList MeetingAssistantsView::seats() const {
  QVariantList out;
  if (!c()) return out;
  const auto l = l10n();
  const QString code = language();
  const bool organizing = c()->organizer();
  for (const ExpertSeat& s : c()->experts()) {
    QString name = s.names.value(code);
    if (name.isEmpty()) name = s.names.value(QStringLiteral("en"));
    if (name.isEmpty()) name = s.role;
    const QString badge = !s.joined    ? l->meetingExpertJoining()
                          : s.thinking ? l->meetingExpertThinking()
                                       : QString();
    out << QVariantMap{
        {"role", s.role},     {"emoji", s.emoji},
        {"name", name},       {"subtitle", badge.isEmpty() ? l->meetingGiveFloor() : badge},
        {"joined", s.joined}, {"thinking", s.thinking},
        {"badge", badge},     {"tappable", organizing && s.joined}};
  }
  return out;
}

QVariantList MeetingAssistantsView::roles() const {
  QVariantList out;
  QSet<QString> seated;
  if (c())
    for (const ExpertSeat& s : c()->experts()) seated.insert(s.role);
  const QString code = language();
  for (const ExpertRole& r : expertRoles()) {
    if (seated.contains(r.id)) continue;
    out << QVariantMap{{"id", r.id}, {"emoji", r.emoji}, {"name", r.label(code)}};
  }
  return out;
}

// ---- the summary ----

bool MeetingAssistantsView::summaryShown() const {
  return c() && c()->summaryState() != SummaryState::none;
}

QString MeetingAssistantsView::summaryState() const {
  return c() ? c()->summaryStateName() : QStringLiteral("none");
}

QString MeetingAssistantsView::summaryTitle() const {
  if (!summaryShown()) return {};
  const auto l = l10n();
  switch (c()->summaryState()) {
    case SummaryState::waiting:
      return l->meetingSummaryWaiting();
    case SummaryState::sent:
      return l->meetingSummarySent();
    default:
      return l->meetingSummaryReady();
  }
}

QString MeetingAssistantsView::summaryText() const {
  if (!summaryShown() || c()->summaryState() == SummaryState::sent) return {};
  const auto& secretary = c()->summarySecretary();
  if (!secretary || !secretary->summary()) return {};
  const MeetingSummary& summary = *secretary->summary();
  const auto labels = meetingL10n(summary.language, l10n());
  return renderSummary(summary, SummaryLabels::of(*labels));
}

// ---- operations ----

void MeetingAssistantsView::ask(const QString& action, const QString& role, const QString& name,
                                const QString& about) {
  if (!c()) return;
  auto reply = whileAlive(_alive, [this, action](MessagingResult<MeetingAssistants::Refusal> r) {
    // A failure to send is no refusal: the panel's text is cleared; the controller shows
    // the error itself where it keeps one.
    const bool started = r && !*r;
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
