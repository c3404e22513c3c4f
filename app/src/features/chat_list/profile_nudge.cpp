/*
 * Decides whether the card stands from two facts: the stored dismissal and whether the last
 * successful profile read found a name. attach() loads the first and ties refresh() to the route,
 * the session and saves; refresh() supplies the second. Both pass through set(), which signals
 * only when the visible result flips.
 */
#include "features/chat_list/profile_nudge.h"

#include <QUrl>

#include "data/messaging/session_ports.h"
#include "data/profiles/profile_providers.h"
#include "data/router.h"
#include "features/chat_list/chat_list_wiring.h"
#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"

namespace orlind::app {

ProfileNudgeState::ProfileNudgeState(QObject* parent) : QObject(parent) {}

void ProfileNudgeState::componentComplete() {
  if (auto ports = wiredPorts(this, profileNudgePorts)) attach(*ports, itemPreferences(this));
}

void ProfileNudgeState::attach(Ports ports, std::shared_ptr<SharedPreferences> prefs) {
  _s.emplace(ports);
  Ports& s = *_s;
  _prefs = std::move(prefs);
  set(_prefs && _prefs->getBool(kDismissedKey).value_or(false), _named);
  connect(&s.router, &AppRouter::locationChanged, this, [this] {
    // Only the path counts: "/chats?x=1" reads the profile again, "/chats/42" does not.
    if (QUrl(_s->router.location()).path() == QLatin1String("/chats")) refresh();
  });
  connect(&s.session, &MessagingSession::changed, this, &ProfileNudgeState::refresh);
  if (s.saves) connect(s.saves, &OwnProfileSaves::saved, this, &ProfileNudgeState::refresh);
  refresh();
}

void ProfileNudgeState::refresh() {
  if (!_s || _dismissed) return;
  const quint64 run = _run.next();
  _s->profile->myProfile(guarded<std::optional<Profile>>(
      this, [this, run](MessagingResult<std::optional<Profile>> mine) {
        // When reads overlap, only the latest one may change the card.
        if (!_run.isCurrent(run)) return;
        // A failed read says nothing about the name: the card stays as it was.
        if (!mine) return;
        // No profile, no name and a name of blanks all count as unnamed.
        const bool named = *mine && !(*mine)->name.value_or(QString()).trimmed().isEmpty();
        set(_dismissed, named);
      }));
}

void ProfileNudgeState::dismiss() {
  // Without preferences the card closes only for the life of this object.
  if (_prefs) _prefs->setBool(kDismissedKey, true);
  set(true, _named);
}

void ProfileNudgeState::open() {
  if (_s) _s->router.go(QStringLiteral("/settings/profile"));
}

void ProfileNudgeState::set(bool dismissed, std::optional<bool> named) {
  // Going from unread to named changes _named but not shown(), so no signal is sent.
  const bool was = shown();
  _dismissed = dismissed;
  _named = named;
  if (shown() != was) emit shownChanged();
}

}  // namespace orlind::app
