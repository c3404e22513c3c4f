#pragma once

// The profile page of a one-to-one contact or bot: what the page shows is
// derived from the chat list's entry on every change, its actions go through
// the messaging repository and then refresh the list. Renaming (also the
// conversation screen's) sets the person's own name for the contact; a name
// of blanks removes it. The search request tells the conversation screen to
// open its search once it shows that chat again.

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <optional>

#include "core/state/provider.h"

namespace orlind::app {

class ChatServices;
struct ChatSummary;

QString contactProfileLocation(const QString& chatId);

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

 public:
  explicit ContactProfileController(QObject* parent = nullptr);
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

  Q_INVOKABLE void back();
  Q_INVOKABLE void copyPhone();
  Q_INVOKABLE void resetName();
  // The rename dialog's answer: "" resets, any other text (trimmed) is the new name.
  Q_INVOKABLE void rename(const QString& name);
  Q_INVOKABLE void toggleMute();
  Q_INVOKABLE void search();
  Q_INVOKABLE void call(bool video);
  Q_INVOKABLE void openSafetyNumber();

 signals:
  void changed();
  // A snack bar's catalogue key.
  void snack(const QString& key);

 private:
  const ChatSummary* entry() const;
  void setName(std::optional<QString> name);
  QPointer<ChatServices> _s;
  QVariantMap _args;
  bool _started = false;
};

void registerProfileScreenTypes();

}  // namespace orlind::app
