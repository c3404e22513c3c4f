#pragma once

// The profile page of a one-to-one contact or bot: what the page shows is
// derived from the chat list's entry on every change, its actions go through
// the messaging repository and then refresh the list. Renaming (also the
// conversation screen's) sets the person's own name for the contact; a name
// of blanks removes it. The search request tells the conversation screen to
// open its search once it shows that chat again. The contact's profile fills
// in what the entry lacks (name, number, about, photos); calls ask first while
// the peer's security code changed.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

#include "shell/property_watch.h"
#include "shell/record_list.h"
#include "shell/state/provider.h"

namespace orlind::app {

class AppRouter;
class ChatListNotifier;
class ChatListPort;
class PeerPhotos;
class PeerTrustFamily;
class ProfilePort;
class ProfileRepositoryHolder;
class SettingsNotifier;
class SimulationClock;
class UserProfiles;
template <class Port>
class SessionPort;
class L10n;
class PeerTrustGate;
struct PeerPhotoOptions;
class PeerTrustValue;
class UserProfileValue;
struct ChatSummary;

// What the contact's page reads and changes: the chat and its flags, the contact's
// name, the mode, the routes on; the profile, trust and photo holders where the app
// has them, and the scope its trust questions ask in.
struct ContactProfilePorts {
  ChatListNotifier& chats;
  SessionPort<ChatListPort>& chatList;
  SessionPort<ProfilePort>& profile;
  SettingsNotifier& settings;
  AppRouter& router;
  std::shared_ptr<SimulationClock> clock;
  UserProfiles* profiles = nullptr;
  PeerTrustFamily* trust = nullptr;
  ProfileRepositoryHolder* profileStore = nullptr;
  std::function<PeerPhotos*()> photos;
  ProviderScope* scope = nullptr;
};

QString contactProfileLocation(const QString& chatId);

// A bot's presence: "online" within 300 s of its last-seen time (unless
// `offline`), "offline" when none is known, else "last seen <short time>".
QString botStatusText(const L10n& l10n, const std::optional<QDateTime>& seen, const QDateTime& now,
                      bool offline = false);

// A chat id or nothing; taken (and cleared) by the conversation screen of that chat.
class ChatSearchRequest : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
 public:
  using QObject::QObject;
  const std::optional<QString>& value() const { return _value; }
  // A chat page made later takes the request once it knows its chat; one already made
  // hears `requested`.
  void set(std::optional<QString> chatId) {
    _value = std::move(chatId);
    if (_value) emit requested();
  }
  // True once, when the request names `chatId`.
  Q_INVOKABLE bool take(const QString& chatId);

 signals:
  void requested();

 private:
  std::optional<QString> _value;
};

extern const Provider<ChatSearchRequest> chatSearchRequestProvider;

// A quick action of the contact page: its control's key, its text and icon.
struct ContactAction {
  QString key;
  QString text;
  QString icon;
};

class ContactProfileController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY argsChanged)
  Q_PROPERTY(QString chatId READ chatId NOTIFY chatIdChanged)
  Q_PROPERTY(QString name READ name NOTIFY nameChanged)
  // The stored number ("" for none) and its shown form.
  Q_PROPERTY(QString phone READ phone NOTIFY phoneChanged)
  Q_PROPERTY(QString phoneShown READ phoneShown NOTIFY phoneShownChanged)
  Q_PROPERTY(bool bot READ bot NOTIFY botChanged)
  Q_PROPERTY(bool muted READ muted NOTIFY mutedChanged)
  Q_PROPERTY(bool hasOwnName READ hasOwnName NOTIFY hasOwnNameChanged)
  // What renaming starts with: the own name, else the shown one.
  Q_PROPERTY(QString renameCurrent READ renameCurrent NOTIFY renameCurrentChanged)
  Q_PROPERTY(int timer READ timer NOTIFY timerChanged)
  Q_PROPERTY(bool blockScreenshots READ blockScreenshots NOTIFY blockScreenshotsChanged)
  Q_PROPERTY(bool simple READ simple NOTIFY simpleChanged)
  // The quick actions in their order: roles key, text, icon.
  Q_PROPERTY(orlind::app::RecordListModel* actions READ actions CONSTANT)
  // The info card shows at least one row.
  Q_PROPERTY(bool hasInfo READ hasInfo NOTIFY hasInfoChanged)
  // The photo header's: the shown avatar (a data URL, "" for none), the
  // profile's photos and, for a bot, whether it counts as online.
  Q_PROPERTY(QString avatar READ avatar NOTIFY avatarChanged)
  Q_PROPERTY(orlind::app::RecordListModel* photos READ photos NOTIFY photosChanged)
  Q_PROPERTY(bool online READ online NOTIFY onlineChanged)
  // The profile's about text, trimmed.
  Q_PROPERTY(QString about READ about NOTIFY aboutChanged)
  // Under a bot's name: "Your bot · <presence>".
  Q_PROPERTY(QString botLine READ botLine NOTIFY botLineChanged)
  // The picture of the person's own choosing may be set (or changed) / removed.
  Q_PROPERTY(bool canSetPhoto READ canSetPhoto NOTIFY canSetPhotoChanged)
  Q_PROPERTY(bool canRemovePhoto READ canRemovePhoto NOTIFY canRemovePhotoChanged)
  // "unverified", "verified" or "broken" (nothing read yet counts as unverified).
  Q_PROPERTY(QString safetyState READ safetyState NOTIFY safetyStateChanged)

 public:
  explicit ContactProfileController(QObject* parent = nullptr);
  ~ContactProfileController() override;
  void classBegin() override {}
  void componentComplete() override;

  QVariantMap args() const { return _args; }
  void setArgs(const QVariantMap& args);
  QString chatId() const { return _args.value("chatId").toString(); }
  QString name() const;
  QString phone() const;
  QString phoneShown() const;
  bool bot() const;
  bool muted() const;
  bool hasOwnName() const;
  QString renameCurrent() const;
  int timer() const;
  bool blockScreenshots() const;
  bool simple() const;
  RecordList<ContactAction>* actions() { return &_actions; }
  bool hasInfo() const;
  QString avatar() const;
  RecordListModel* photos() const;
  bool online() const;
  QString about() const;
  QString botLine() const;
  bool canSetPhoto() const;
  bool canRemovePhoto() const;
  QString safetyState() const;

  Q_INVOKABLE void back();
  Q_INVOKABLE void copyPhone();
  Q_INVOKABLE void resetName();
  // The rename dialog's answer: "" resets, any other text (trimmed) is the new name.
  Q_INVOKABLE void rename(const QString& name);
  Q_INVOKABLE void toggleMute();
  Q_INVOKABLE void search();
  // Asks first while the peer's code changed (trustAsked), then callConfirmed.
  Q_INVOKABLE void call(bool video);
  // The answer to trustAsked: "send", "compare", "cancel" or "dismiss".
  Q_INVOKABLE void answerTrust(const QString& choice);
  Q_INVOKABLE void openSafetyNumber();
  Q_INVOKABLE void setPhoto();
  Q_INVOKABLE void removePhoto();

 signals:
  void argsChanged();
  void chatIdChanged();
  void nameChanged();
  void phoneChanged();
  void phoneShownChanged();
  void botChanged();
  void mutedChanged();
  void hasOwnNameChanged();
  void renameCurrentChanged();
  void timerChanged();
  void blockScreenshotsChanged();
  void simpleChanged();
  void hasInfoChanged();
  void avatarChanged();
  void photosChanged();
  void onlineChanged();
  void aboutChanged();
  void botLineChanged();
  void canSetPhotoChanged();
  void canRemovePhotoChanged();
  void safetyStateChanged();
  // A snack bar's catalogue key.
  void snack(const QString& key);
  // The view shows the broken-trust question; kind "call".
  void trustAsked(const QString& kind, const QString& name);
  // The call may be placed.
  void callConfirmed(bool video);

 private:
  const ChatSummary* entry() const;
  std::optional<QByteArray> shownAvatar() const;
  PeerPhotoOptions photoOffer() const;
  PeerTrustGate& trustGate();
  void setName(std::optional<QString> name);
  void photoDone(bool stored, const QString& snackKey);
  // Shows the actions as they are now and signals what else changed.
  void update();
  std::optional<ContactProfilePorts> _s;
  UserProfileValue* _profile = nullptr;
  PeerTrustValue* _trust = nullptr;
  PeerTrustGate* _gate = nullptr;
  QVariantMap _args;
  bool _started = false;
  RecordList<ContactAction> _actions{{{"key", &ContactAction::key},
                                      {"text", &ContactAction::text},
                                      {"icon", &ContactAction::icon}},
                                     this};
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
