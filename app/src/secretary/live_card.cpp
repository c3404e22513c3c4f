/*
 * Turns the notifier's snapshot of the running call into plain values that QML can bind to.
 * Nothing is cached: each getter looks at the current snapshot, and the one changed signal makes
 * the bindings read again. Between calls the getters give empty or false. The two actions go back
 * to the notifier, behind the same checks that the card reads.
 */
#include "secretary/live_card.h"

#include <QVariantMap>

#include "secretary/call_controller.h"
#include "secretary/call_providers.h"

namespace orlind::app::secretary {

// Greeting and speaking share a label. There is no default case, so a compiler that warns about
// switches can point out a phase added later.
QString secretaryPhaseLabelKey(SecretaryPhase phase) {
  switch (phase) {
    case SecretaryPhase::connecting:
      return QStringLiteral("secretaryPhaseConnecting");
    case SecretaryPhase::greeting:
    case SecretaryPhase::speaking:
      return QStringLiteral("secretaryPhaseSpeaking");
    case SecretaryPhase::listening:
      return QStringLiteral("secretaryPhaseListening");
    case SecretaryPhase::thinking:
      return QStringLiteral("secretaryPhaseThinking");
    case SecretaryPhase::owner:
      return QStringLiteral("secretaryPhaseOwner");
    case SecretaryPhase::ended:
      return QStringLiteral("secretaryPhaseEnded");
  }
  // Reached only by a value outside the listed phases.
  return QStringLiteral("secretaryPhaseConnecting");
}

SecretaryLiveModel::SecretaryLiveModel(SecretaryCallNotifier* calls, QObject* parent)
    : QObject(parent), _calls(calls) {
  // A null notifier is allowed: nothing is connected, and the model stays inactive.
  if (calls) connect(calls, &SecretaryCallNotifier::stateChanged, this, &SecretaryLiveModel::changed);
}

namespace {
// The QPointer turns null when the notifier is destroyed. The result points into the notifier's
// own state, so use it at once and do not keep it past a state change.
const SecretaryLive* liveOf(const QPointer<SecretaryCallNotifier>& calls) {
  if (!calls || !calls->state()) return nullptr;
  return &*calls->state();
}
}  // namespace

bool SecretaryLiveModel::active() const { return liveOf(_calls) != nullptr; }

QString SecretaryLiveModel::from() const {
  const SecretaryLive* l = liveOf(_calls);
  // A hidden number and no call both give an empty text; active tells them apart.
  return l && l->from ? *l->from : QString();
}

QString SecretaryLiveModel::phase() const {
  const SecretaryLive* l = liveOf(_calls);
  return l ? secretaryPhaseName(l->phase) : QString();
}

QString SecretaryLiveModel::phaseLabelKey() const {
  const SecretaryLive* l = liveOf(_calls);
  return l ? secretaryPhaseLabelKey(l->phase) : QString();
}

QString SecretaryLiveModel::who() const {
  const SecretaryLive* l = liveOf(_calls);
  if (!l) return {};
  // A name that is set wins even when it is empty; the unverified one is used only when none is
  // set.
  if (l->who) return *l->who;
  return l->unverifiedName.value_or(QString());
}

QVariantList SecretaryLiveModel::lines() const {
  QVariantList out;
  const SecretaryLive* l = liveOf(_calls);
  if (!l) return out;
  const size_t n = l->lines.size();
  // Compared before subtracting, as the size is unsigned and would wrap: 9 lines start at index 3,
  // 4 lines start at 0.
  for (size_t i = n > kShownLines ? n - kShownLines : 0; i < n; ++i) {
    out << QVariantMap{{QStringLiteral("secretary"), l->lines[i].secretary},
                       {QStringLiteral("text"), l->lines[i].text}};
  }
  return out;
}

QString SecretaryLiveModel::partial() const {
  const SecretaryLive* l = liveOf(_calls);
  return l ? l->partial : QString();
}

bool SecretaryLiveModel::urgent() const {
  const SecretaryLive* l = liveOf(_calls);
  return l && l->verdict == CallVerdict::urgent;
}

// Once the owner has the call there is nothing left to take over, though canHangUp still holds in
// that phase.
bool SecretaryLiveModel::canTakeOver() const {
  const SecretaryLive* l = liveOf(_calls);
  return l && l->phase != SecretaryPhase::owner && l->phase != SecretaryPhase::ended;
}

bool SecretaryLiveModel::canHangUp() const {
  const SecretaryLive* l = liveOf(_calls);
  return l && l->phase != SecretaryPhase::ended;
}

void SecretaryLiveModel::takeOver() {
  // Checked again because the call may have moved on since the button was drawn. A true answer
  // also means that the notifier still exists.
  if (canTakeOver()) _calls->takeOver();
}

void SecretaryLiveModel::hangUp() {
  if (canHangUp()) _calls->hangUp();
}

const Provider<SecretaryLiveModel> secretaryLiveProvider{
    "secretaryLiveProvider", [](ProviderScope& s) {
      return std::make_unique<SecretaryLiveModel>(&s.read(secretaryCallProvider));
    }};

}  // namespace orlind::app::secretary
