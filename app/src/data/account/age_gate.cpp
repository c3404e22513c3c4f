/*
 * Turns the platform's answer about the user's age into a gate of open, verify or minor, and
 * remembers across starts whether it was minor. A check runs from the notifier through the source
 * to the channel; the raw answer is parsed strictly, weighed with the stored decision, then stored
 * and published. Malformed, late or unavailable answers become one error answer, which repeats the
 * stored decision. Where the notifier has no reason to ask, it reads no preference and starts no
 * check.
 */
#include "data/account/age_gate.h"

#include <QPointer>
#include <QTimer>
#include <cmath>

#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "data/account/secure_storage.h"

namespace orlind::app {
namespace {
const QString kMinorKey = QStringLiteral("age_gate_minor");

bool below18(const std::optional<int>& age) {
  return age && *age < 18;
}

// A JSON-like number from the channel, truncated; none when it is not one.
std::optional<std::optional<int>> numberMember(const QVariantMap& map, const QString& name) {
  const auto it = map.find(name);
  // There are two levels of none: an absent or null member is a valid answer without a number
  // (inner none), while the outer none marks a value that cannot be used.
  if (it == map.end() || !it->isValid() || it->isNull()) return std::optional<int>();
  bool ok = false;
  switch (it->typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: {
      const double v = it->toDouble(&ok);
      // The bound keeps the cast to int in range. 17.9 becomes 17 and still counts as below 18.
      if (!ok || !std::isfinite(v) || std::abs(v) > 1e6) return std::nullopt;
      return std::optional<int>(int(std::trunc(v)));
    }
    default:
      return std::nullopt;
  }
}
}  // namespace

QString ageGateName(AgeGate gate) {
  switch (gate) {
    case AgeGate::open:
      return QStringLiteral("open");
    case AgeGate::verify:
      return QStringLiteral("verify");
    case AgeGate::minor:
      return QStringLiteral("minor");
  }
  return QStringLiteral("open");
}

// With status shared, 16 to 20 is minor by its lower bound, and 18 with no upper bound is open;
// with an upper bound alone, 17 is minor and 18 is open.
AgeGate decideAgeGate(const AgeSignalsAnswer& a, bool previousMinor) {
  if (a.status == "shared") {
    // The lower bound decides when present.
    if (a.ageLower) return *a.ageLower < 18 ? AgeGate::minor : AgeGate::open;
    return below18(a.ageUpper) ? AgeGate::minor : AgeGate::open;
  }
  if (a.status == "verification_required") return AgeGate::verify;
  if (a.status == "not_shared") return AgeGate::open;
  // Any other status, error included, repeats the last stored decision.
  return previousMinor ? AgeGate::minor : AgeGate::open;
}

AgeSignalsAnswer ageSignalsFromChannel(const std::optional<QVariant>& answer) {
  if (!answer || answer->typeId() != QMetaType::QVariantMap) return AgeSignalsAnswer::error();
  const QVariantMap map = answer->toMap();
  const auto status = map.find(QStringLiteral("status"));
  if (status == map.end() || status->typeId() != QMetaType::QString)
    return AgeSignalsAnswer::error();
  const auto lower = numberMember(map, QStringLiteral("ageLower"));
  const auto upper = numberMember(map, QStringLiteral("ageUpper"));
  // A bound of the wrong type spoils the whole answer; treated as absent, a shared answer with the
  // text "16" as its only bound would come out open.
  if (!lower || !upper) return AgeSignalsAnswer::error();
  return {status->toString(), *lower, *upper};
}

PlatformAgeSignals::PlatformAgeSignals(Invoke invoke, std::chrono::milliseconds limit)
    : _invoke(std::move(invoke)), _limit(limit) {}

void PlatformAgeSignals::check(QObject* context, std::function<void(AgeSignalsAnswer)> done) {
  if (!_invoke) {
    return later(context, [done] { done(AgeSignalsAnswer::error()); });
  }
  // The first of the answer and the time limit wins.
  auto answered = std::make_shared<bool>(false);
  // exchange hands back the old flag, so whichever callback comes second sees true and stops. The
  // flag is shared because both callbacks can outlive this call, and it is a plain bool, so both
  // must run on one thread.
  QTimer::singleShot(_limit, context, [answered, done] {
    if (std::exchange(*answered, true)) return;
    done(AgeSignalsAnswer::error());
  });
  _invoke(context, [answered, done](std::optional<QVariant> answer) {
    if (std::exchange(*answered, true)) return;
    done(ageSignalsFromChannel(answer));
  });
}

AgeGateNotifier::AgeGateNotifier(std::shared_ptr<SharedPreferences> prefs,
                                 std::shared_ptr<AgeSignalsSource> source,
                                 AppDistribution distribution, bool android, QObject* parent)
    : QObject(parent),
      _prefs(std::move(prefs)),
      _source(std::move(source)),
      _distribution(distribution),
      _android(android) {
  if (!asks()) return;
  // Only minor is remembered: a verify decision was stored as false and starts as open until the
  // first check answers.
  _state = _prefs->getBool(kMinorKey) == true ? AgeGate::minor : AgeGate::open;
  later(this, [this] { recheck(); });
}

bool AgeGateNotifier::asks() const {
  return _distribution == AppDistribution::play && _android && _source;
}

void AgeGateNotifier::recheck() {
  // A call during a running check is dropped, not queued.
  if (!asks() || _busy) return;
  _busy = true;
  _source->check(this, [this](const AgeSignalsAnswer& answer) {
    const bool previousMinor = _prefs->getBool(kMinorKey).value_or(false);
    const AgeGate decision = decideAgeGate(answer, previousMinor);
    // An answer without a usable status leaves the stored decision alone.
    if (answer.status != "error") _prefs->setBool(kMinorKey, decision == AgeGate::minor);
    // Cleared before the signal, so a slot may call recheck again.
    _busy = false;
    if (decision == _state) return;
    _state = decision;
    emit stateChanged();
  });
}

AddressBookNotifier::AddressBookNotifier(std::shared_ptr<AddressBook> book, QObject* parent)
    : QObject(parent), _book(std::move(book)) {}

// `done` still comes later, not inside the call, and may be empty.
void AddressBookNotifier::askOnce(std::function<void()> done) {
  // No address book on this build: nothing to ask.
  later(this, [done] {
    if (done) done();
  });
}

const Provider<AgeGateNotifier> ageGateProvider{"ageGateProvider", [](ProviderScope& s) {
                                                  return std::make_unique<AgeGateNotifier>(
                                                      preferencesOf(s),
                                                      std::make_shared<PlatformAgeSignals>());
                                                }};

const Provider<AddressBookNotifier> addressBookStateProvider{
    "addressBookStateProvider",
    [](ProviderScope&) { return std::make_unique<AddressBookNotifier>(); }};

}  // namespace orlind::app
