#pragma once

// The age gate: whether the app must treat the person as a minor, ask for an
// age verification first, or stay open, from the age signal a store can
// give. Only the Android store build asks for one; everywhere else the gate
// is open and the platform is never asked. The address book: this build has
// no access to one, so its state is always "unavailable" with no entries.

#include <QObject>
#include <QString>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/platform_facts.h"
#include "shell/state/provider.h"

namespace orlind::app {

class SharedPreferences;

enum class AgeGate { open, verify, minor };
QString ageGateName(AgeGate gate);

// What the platform answered; status "error" when there was no usable answer.
struct AgeSignalsAnswer {
  QString status;
  std::optional<int> ageLower;
  std::optional<int> ageUpper;
  bool operator==(const AgeSignalsAnswer&) const = default;
  static AgeSignalsAnswer error() { return {QStringLiteral("error"), {}, {}}; }
};

AgeGate decideAgeGate(const AgeSignalsAnswer& answer, bool previousMinor);

// The answer of the host channel "orlind/age_signals", method "check":
// a map with "status" (text) and the optional numbers "ageLower" and
// "ageUpper". No map, no status or a member of the wrong type is "error".
AgeSignalsAnswer ageSignalsFromChannel(const std::optional<QVariant>& answer);

class AgeSignalsSource {
 public:
  virtual ~AgeSignalsSource() = default;
  // Answers once, later, on the UI thread, while `context` lives.
  virtual void check(QObject* context, std::function<void(AgeSignalsAnswer)> done) = 0;
};

// Over the host channel. `invoke` calls "check" and answers the result, or
// none on a platform error; without one (no host handler, as on this
// build) every check answers "error". No answer within `limit` is "error".
class PlatformAgeSignals final : public AgeSignalsSource {
 public:
  using Invoke =
      std::function<void(QObject* context, std::function<void(std::optional<QVariant>)>)>;
  explicit PlatformAgeSignals(Invoke invoke = {},
                              std::chrono::milliseconds limit = std::chrono::seconds(20));
  void check(QObject* context, std::function<void(AgeSignalsAnswer)> done) override;

 private:
  Invoke _invoke;
  std::chrono::milliseconds _limit;
};

class AgeGateNotifier : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString state READ stateName NOTIFY stateChanged)
 public:
  AgeGateNotifier(std::shared_ptr<SharedPreferences> prefs,
                  std::shared_ptr<AgeSignalsSource> source,
                  AppDistribution distribution = kAppDistribution, bool android = kIsAndroid,
                  QObject* parent = nullptr);
  AgeGate state() const { return _state; }
  QString stateName() const { return ageGateName(_state); }
  bool busy() const { return _busy; }
  // Asks the platform again (store builds on Android only; one check at a time).
  Q_INVOKABLE void recheck();

 signals:
  void stateChanged();

 private:
  bool asks() const;
  std::shared_ptr<SharedPreferences> _prefs;
  std::shared_ptr<AgeSignalsSource> _source;
  AppDistribution _distribution;
  bool _android;
  AgeGate _state = AgeGate::open;
  bool _busy = false;
};

enum class AddressBookAccess { unknown, granted, denied, unavailable };

struct AddressBookEntry {
  QString name;
  QStringList phones;
};

struct AddressBookState {
  AddressBookAccess access = AddressBookAccess::unavailable;
  std::vector<AddressBookEntry> entries;
  bool loading = false;
  bool asked = false;
};

// The system address book; this build has none.
class AddressBook {
 public:
  virtual ~AddressBook() = default;
};

class AddressBookNotifier : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool available READ available CONSTANT)
 public:
  // `book` is null on this build.
  explicit AddressBookNotifier(std::shared_ptr<AddressBook> book = nullptr,
                               QObject* parent = nullptr);
  const AddressBookState& state() const { return _state; }
  bool available() const { return _state.access != AddressBookAccess::unavailable; }
  // The one request for access the screens make after their first frame;
  // with no address book there is nothing to ask. `done` runs afterwards.
  void askOnce(std::function<void()> done = {});

 private:
  std::shared_ptr<AddressBook> _book;
  AddressBookState _state;
};

extern const Provider<AgeGateNotifier> ageGateProvider;
extern const Provider<AddressBookNotifier> addressBookStateProvider;

}  // namespace orlind::app
