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
#include <optional>

#include "core/state/provider.h"

namespace orlind::app {

class ChatServices;
class L10n;
class PeerTrustGate;
struct PeerPhotoOptions;
class PeerTrustValue;
class UserProfileValue;
struct ChatSummary;

QString contactProfileLocation(const QString& chatId);

// A bot's presence: "online" within 300 s of its last-seen time (unless
// `offline`), "offline" when none is known, else "last seen <short time>".
QString botStatusText(const L10n& l10n, const std::optional<QDateTime>& seen, const QDateTime& now,
                      bool offline = false);

// A chat id or nothing; taken (and cleared) by the conversation screen of that chat.
class ChatSearchRequest : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  const std::optional<QString>& value() const { return _value; }
  void set(std::optional<QString> chatId) { _value = std::move(chatId); }
  // True once, when the request names `chatId`.
  Q_INVOKABLE bool take(const QString& chatId);

 private:
  std::optional<QString> _value;
};

extern const Provider<ChatSearchRequest> chatSearchRequestProvider;

class ContactProfileController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY changed)
  Q_PROPERTY(QString chatId READ chatId NOTIFY changed)
  Q_PROPERTY(QString name READ name NOTIFY changed)
  // The stored number ("" for none) and its shown form.
  Q_PROPERTY(QString phone READ phone NOTIFY changed)
  Q_PROPERTY(QString phoneShown READ phoneShown NOTIFY changed)
  Q_PROPERTY(bool bot READ bot NOTIFY changed)
  Q_PROPERTY(bool muted READ muted NOTIFY changed)
  Q_PROPERTY(bool hasOwnName READ hasOwnName NOTIFY changed)
  // What renaming starts with: the own name, else the shown one.
  Q_PROPERTY(QString renameCurrent READ renameCurrent NOTIFY changed)
  Q_PROPERTY(int timer READ timer NOTIFY changed)
  Q_PROPERTY(bool blockScreenshots READ blockScreenshots NOTIFY changed)
  Q_PROPERTY(bool simple READ simple NOTIFY changed)
  // The quick actions in their order: {key, text, icon}.
  Q_PROPERTY(QVariantList actions READ actions NOTIFY changed)
  // The info card shows at least one row.
  Q_PROPERTY(bool hasInfo READ hasInfo NOTIFY changed)
  // The photo header's: the shown avatar (a data URL, "" for none), the
  // profile's photos and, for a bot, whether it counts as online.
  Q_PROPERTY(QString avatar READ avatar NOTIFY changed)
  Q_PROPERTY(QVariantList photos READ photos NOTIFY changed)
  Q_PROPERTY(bool online READ online NOTIFY changed)
  // The profile's about text, trimmed.
  Q_PROPERTY(QString about READ about NOTIFY changed)
  // Under a bot's name: "Your bot · <presence>".
  Q_PROPERTY(QString botLine READ botLine NOTIFY changed)
  // The picture of the person's own choosing may be set (or changed) / removed.
  Q_PROPERTY(bool canSetPhoto READ canSetPhoto NOTIFY changed)
  Q_PROPERTY(bool canRemovePhoto READ canRemovePhoto NOTIFY changed)
  // "unverified", "verified" or "broken" (nothing read yet counts as unverified).
  Q_PROPERTY(QString safetyState READ safetyState NOTIFY changed)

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
  QVariantList actions() const;
  bool hasInfo() const;
  QString avatar() const;
  QVariantList photos() const;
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
  void changed();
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
  QPointer<ChatServices> _s;
  UserProfileValue* _profile = nullptr;
  PeerTrustValue* _trust = nullptr;
  PeerTrustGate* _gate = nullptr;
  QVariantMap _args;
  bool _started = false;
};

}  // namespace orlind::app
