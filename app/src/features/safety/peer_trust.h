#pragma once

// Trust in a one-to-one chat's peer, app-wide: the last state read per chat,
// the chats whose broken trust the repository was told to accept, the peer
// trust of each chat (recomputed on its events), and the questions a screen
// asks before a send, a call or a forward reaches a peer whose security code
// changed. Everything runs on the UI thread; asynchronous steps answer through
// callbacks and skip their dialogs and navigation once the asking screen is
// gone (`TrustDialogs::mounted`).
//
// A trust read waits at most `kTrustReadLimitMs` on the messaging clock; a
// late answer is dropped and the last known state decides (none: not broken,
// the core still refuses what it must not deliver).

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

#include "shell/property_watch.h"
#include "shell/state/provider.h"
#include "data/devices/devices_api.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/message_models.h"
#include "data/messaging/session_ports.h"

namespace orlind::app {

class L10nBase;
class AppRouter;
class DevicesApiHolder;

inline constexpr int kTrustReadLimitMs = 2000;

// The answers of the trust dialogs, in this order.
enum class BrokenChoice { send, compare, cancel };

QString verifiedStateName(VerifiedState s);  // "unverified", "verified", "broken"
// The name of an error's type in diagnostics ("VerificationBrokenException",
// "TimeoutException"...).
QString messagingErrorTypeName(const MessagingError& e);

// "Send anyway" given inside one open conversation; memory only, never stored.
class BrokenSendConsent {
 public:
  void accept(const QString& chatId);
  bool has(const QString& chatId) const { return _chats.contains(chatId); }
  void forget(const QString& chatId) { _chats.removeAll(chatId); }
  const QStringList& chats() const { return _chats; }

 private:
  QStringList _chats;  // in the order given
};

// lastKnownTrustProvider: chat id -> the last state read; only grows and changes value.
class LastKnownTrust : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  std::optional<VerifiedState> get(const QString& chatId) const;
  void set(const QString& chatId, VerifiedState s);

 private:
  QHash<QString, VerifiedState> _states;
};

// brokenAcceptedProvider: chats whose broken trust the repository accepts now.
class BrokenAccepted : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  bool contains(const QString& chatId) const { return _chats.contains(chatId); }
  void insert(const QString& chatId) { _chats.insert(chatId); }
  // Whether it was there.
  bool remove(const QString& chatId) { return _chats.remove(chatId); }

 private:
  QSet<QString> _chats;
};

// peerTrustProvider: the peer trust of every chat asked for. The first ask of a
// chat starts its read; a PeerVerificationBroken, PeerDeviceAdded or ChatChanged
// event of the chat, or `refresh`, reads it again (the value stays while it does).
// A read that yields nothing counts as unverified.
class PeerTrustFamily : public SessionWatcher {
  Q_OBJECT
 public:
  PeerTrustFamily(MessagingSession& session, SessionPort<TrustPort>& trust,
                  LastKnownTrust& lastKnown, std::shared_ptr<SimulationClock> clock,
                  QObject* parent = nullptr);

  const AsyncValue<VerifiedState>& state(const QString& chatId);
  void refresh(const QString& chatId);
  bool watched(const QString& chatId) const { return _entries.contains(chatId); }

 signals:
  void changed(const QString& chatId);

 protected:
  void build() override;
  void onEvent(const MessagingEvent& e) override;

 private:
  struct Entry {
    AsyncValue<VerifiedState> state;
    quint64 load = 0;
  };
  void load(const QString& chatId);
  SessionPort<TrustPort>& _trust;
  LastKnownTrust& _lastKnown;
  std::shared_ptr<SimulationClock> _clock;
  QHash<QString, Entry> _entries;
  quint64 _loads = 0;
};

// ownDeviceTrustProvider (auto-dispose): own device number -> its trust state;
// any failure reads as an empty map. Reads again on OwnDevicesChanged and PeerDeviceAdded.
class OwnDeviceTrustNotifier : public QObject {
  Q_OBJECT
 public:
  OwnDeviceTrustNotifier(DevicesApiHolder& devices, MessagingSession& session,
                         QObject* parent = nullptr);
  const AsyncValue<QHash<qint64, OwnDeviceState>>& state() const { return _state; }
  void reload();
 signals:
  void changed();

 private:
  DevicesApiHolder& _devices;
  AsyncValue<QHash<qint64, OwnDeviceState>> _state;
  quint64 _load = 0;
};

// ownDeviceNamesProvider (auto-dispose): own device number -> its trimmed name;
// devices with blank names are left out, any failure reads as an empty map.
class OwnDeviceNamesNotifier : public QObject {
  Q_OBJECT
 public:
  explicit OwnDeviceNamesNotifier(DevicesApiHolder& devices, QObject* parent = nullptr);
  const AsyncValue<QHash<qint64, QString>>& state() const { return _state; }
  void reload();
 signals:
  void changed();

 private:
  DevicesApiHolder& _devices;
  AsyncValue<QHash<qint64, QString>> _state;
  quint64 _load = 0;
};

extern const Provider<LastKnownTrust> lastKnownTrustProvider;
extern const Provider<BrokenAccepted> brokenAcceptedProvider;
extern const Provider<PeerTrustFamily> peerTrustProvider;
extern const Provider<OwnDeviceTrustNotifier> ownDeviceTrustProvider;
extern const Provider<OwnDeviceNamesNotifier> ownDeviceNamesProvider;

// The asking screen's side of the trust questions: whether it is still shown,
// the dialog it puts up (the view answers through `answer`) and where it goes.
class TrustDialogs : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool asking READ asking NOTIFY askingChanged)
 public:
  // The wording of a question: a send, a call, or the messages waiting for the peer.
  enum class Question { send, call, pending };
  // Dismissed: none.
  using Answer = std::function<void(std::optional<BrokenChoice>)>;

  explicit TrustDialogs(AppRouter* router, QObject* parent = nullptr);
  ~TrustDialogs() override;

  bool mounted() const { return _mounted; }
  void setMounted(bool mounted) { _mounted = mounted; }
  bool asking() const { return static_cast<bool>(_answer); }
  // A second question while one is shown is answered as dismissed at once.
  void ask(Question q, const QString& name, Answer answer);
  void go(const QString& location);
  // The catalogue for names; none outside a localised view (tests).
  void setCatalogue(const L10nBase* catalogue) { _catalogue = catalogue; }
  const L10nBase* catalogue() const;

  // "send", "compare", "cancel"; anything else (a tap outside) dismisses.
  Q_INVOKABLE void answer(const QString& choice);

 signals:
  // kind: "send", "call" or "pending".
  void asked(const QString& kind, const QString& name);
  void askingChanged();

 private:
  QPointer<AppRouter> _router;
  bool _mounted = true;
  Answer _answer;
  const L10nBase* _catalogue = nullptr;
};

// ---- the operations ----------------------------------------------------------------

// Reads the peer's trust with the 2-second limit; stores a result as last known.
void readPeerTrust(TrustPort& repo, LastKnownTrust& lastKnown,
                   std::shared_ptr<SimulationClock> clock, const QString& chatId,
                   std::function<void(std::optional<VerifiedState>)> done);
// false at once for groups and the saved chat; else whether the read (or the last known state) is
// broken.
void peerBrokenNow(ProviderScope& ref, const QString& chatId, std::function<void(bool)> done);

struct ConfirmOptions {
  bool call = false;
  std::shared_ptr<BrokenSendConsent> consent;
  std::optional<QString> name;
};
// Whether the send or call may go on.
void confirmSendToBrokenPeer(TrustDialogs* context, ProviderScope& ref, const QString& chatId,
                             std::function<void(bool)> done, ConfirmOptions options = {});

// Runs `send`; a refusal for broken trust asks and, on "Send anyway", runs it once more.
// None: the person did not agree, or the screen is gone.
using SendOperation = std::function<void(Reply<ChatMessage>)>;
using RefusableDone = std::function<void(std::optional<MessagingResult<ChatMessage>>)>;
void sendRefusable(TrustDialogs* context, ProviderScope& ref, const QString& chatId,
                   SendOperation send, std::shared_ptr<BrokenSendConsent> consent,
                   RefusableDone done, std::optional<QString> name = std::nullopt);
// After the core refused: marks the chat broken and asks; whether to try once more.
void askAfterRefusal(TrustDialogs* context, ProviderScope& ref, const QString& chatId,
                     std::function<void(bool)> done, bool call = false,
                     std::optional<QString> name = std::nullopt);
// Tells the repository to accept the change; never fails (a failure is logged).
void acceptBrokenFor(ProviderScope& ref, const QString& chatId, std::function<void()> done = {});
// The question about the own messages still waiting for a broken peer.
void askAboutPending(TrustDialogs* context, ProviderScope& ref, const QString& chatId,
                     const QStringList& waitingIds, std::shared_ptr<BrokenSendConsent> consent,
                     const QString& name, std::function<void()> done = {});
// The forward targets to send to, in order; none when the forward is abandoned.
void confirmBrokenTargets(TrustDialogs* context, ProviderScope& ref, const QStringList& targets,
                          std::function<void(std::optional<QStringList>)> done);
// Withdraws an acceptance given for the chat (a conversation screen closed).
void releaseBroken(TrustPort& repo, BrokenAccepted& accepted, const QString& chatId);

// The name the dialogs show: the chat list's title, else its formatted phone, else "Unknown
// number".
QString peerNameOf(ProviderScope& ref, const L10nBase* catalogue, const QString& chatId);
// "/chats/<id>/profile/safety", with "?from=chat" when `fromChat`.
QString safetyNumberLocation(const QString& chatId, bool fromChat = false);

// ---- for QML ("Orlind.Safety") ------------------------------------------------------

// The scope the safety types made by QML read their holders from.
class SafetyServices : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
 public:
  explicit SafetyServices(ProviderScope& scope, QObject* parent = nullptr)
      : QObject(parent), scope(scope) {}
  ProviderScope& scope;
  static SafetyServices* of(QObject* object);
  Q_INVOKABLE QString safetyLocation(const QString& chatId, bool fromChat) const {
    return safetyNumberLocation(chatId, fromChat);
  }
};
extern const Provider<SafetyServices> safetyServicesProvider;

// `PeerTrustValue { chatId: ... }`: the peer trust of one chat. state is
// "unverified", "verified", "broken", or "" while nothing was read yet.
class PeerTrustValue : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
  Q_PROPERTY(QString state READ state NOTIFY stateChanged)
  Q_PROPERTY(bool broken READ broken NOTIFY brokenChanged)
  Q_PROPERTY(bool verified READ verified NOTIFY verifiedChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
 public:
  explicit PeerTrustValue(QObject* parent = nullptr);
  PeerTrustValue(PeerTrustFamily& family, const QString& chatId, QObject* parent = nullptr);

  void classBegin() override {}
  void componentComplete() override;

  QString chatId() const { return _chatId; }
  void setChatId(const QString& id);
  QString state() const;
  bool broken() const { return _value && *_value == VerifiedState::Broken; }
  bool verified() const { return _value && *_value == VerifiedState::Verified; }
  bool loading() const { return _loading; }
  Q_INVOKABLE void refresh();

 signals:
  void chatIdChanged();
  void changed();
  void stateChanged();
  void brokenChanged();
  void verifiedChanged();
  void loadingChanged();

 private:
  void attach(PeerTrustFamily& family);
  void follow();
  QPointer<PeerTrustFamily> _family;
  QString _chatId;
  std::optional<VerifiedState> _value;
  bool _loading = false;
  PropertyWatch _watch{this};
};

// Makes the safety holders QML reaches through AppState; after the scope is exposed.
void makeSafetyHolders(ProviderScope& scope);

}  // namespace orlind::app
