#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

#include "shell/property_watch.h"
#include "shell/record_list.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/message_models.h"

namespace orlind::app {

class AccountNotifier;
class AppRouter;
class SettingsNotifier;

// The route of a one-to-one chat: the id and the query values encoded as URI
// components, so an id or a name from outside cannot add route parameters.
QString chatRoute(const QString& userId, const QList<std::pair<QString, QString>>& query = {});
// The chat route of a contact, carrying its phone and name for the header until the chat loads.
QString contactRoute(const Contact& contact);
// The contacts a new chat can start with: those with a phone number or with a
// one-to-one chat already; at most `limit`, in the order given.
std::vector<Contact> pickableContacts(const std::vector<Contact>& contacts,
                                      const std::vector<QString>& chatIds, int limit);

// A contact as a line of a list: roles userId, name ("" when none), phone.
struct ContactLine {
  QString userId;
  QString name;
  QString phone;
};
ContactLine contactLine(const Contact& contact);
std::vector<RecordRole<ContactLine>> contactLineRoles();

// The new chat screen: a chat by phone number or by username, the contacts on
// the service, and the invite of a number that has no account. Lookups go
// through the messaging repository; a reply after the screen went away is dropped.
class NewChatController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY argsChanged)
  Q_PROPERTY(QString phoneText READ phoneText WRITE setPhoneText NOTIFY phoneTextChanged)
  Q_PROPERTY(QString handleText READ handleText WRITE setHandleText NOTIFY handleTextChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  // Catalogue keys, "" when none.
  Q_PROPERTY(QString phoneError READ phoneError NOTIFY phoneErrorChanged)
  Q_PROPERTY(QString handleError READ handleError NOTIFY handleErrorChanged)
  // "@handle" of a not-found error.
  Q_PROPERTY(QString handleErrorArg READ handleErrorArg NOTIFY handleErrorArgChanged)
  // The E.164 number the last lookup found no account for; "" when none.
  Q_PROPERTY(QString notOnService READ notOnService NOTIFY notOnServiceChanged)
  // Contact lines (userId, name, phone).
  Q_PROPERTY(orlind::app::RecordListModel* contacts READ contacts CONSTANT)
  Q_PROPERTY(QString inviteLink READ inviteLink CONSTANT)
  // The own number in display form; "" without one.
  Q_PROPERTY(QString ownPhoneShown READ ownPhoneShown NOTIFY ownPhoneShownChanged)

 public:
  static constexpr int kContacts = 30;
  static constexpr int kSimpleContacts = 5;

  explicit NewChatController(QObject* parent = nullptr);
  // The person's number and contacts, the chats they have, the mode, and the routes on.
  struct Ports {
    AccountNotifier& account;
    ChatListNotifier& chats;
    SessionPort<PeoplePort>& people;
    AppRouter& router;
    SettingsNotifier& settings;
  };
  NewChatController(Ports ports, const QVariantMap& args = {}, QObject* parent = nullptr);
  ~NewChatController() override;

  void classBegin() override {}
  void componentComplete() override;

  QVariantMap args() const { return _args; }
  void setArgs(const QVariantMap& args);
  QString phoneText() const { return _phone; }
  // Keeps only digits, "+", blanks and "-().": other characters are dropped.
  void setPhoneText(const QString& text);
  QString handleText() const { return _handle; }
  // Keeps only "@", A-Z, a-z, digits and "_".
  void setHandleText(const QString& text);
  bool busy() const { return _busy; }
  QString phoneError() const { return _phoneError; }
  QString handleError() const { return _handleError; }
  QString handleErrorArg() const { return _handleErrorArg; }
  QString notOnService() const { return _notOnService; }
  RecordList<ContactLine>* contacts() { return &_contactLines; }
  QString inviteLink() const;
  QString ownPhoneShown() const;

  Q_INVOKABLE void openPhone();
  Q_INVOKABLE void openHandle();
  Q_INVOKABLE void openContact(const QString& userId);
  Q_INVOKABLE void go(const QString& location);
  // Hands the invite text over: on this computer, to the clipboard.
  Q_INVOKABLE void shareInvite(const QString& text);
  Q_INVOKABLE void loadContacts();

 signals:
  void argsChanged();
  void phoneTextChanged();
  void handleTextChanged();
  void busyChanged();
  void phoneErrorChanged();
  void handleErrorChanged();
  void handleErrorArgChanged();
  void notOnServiceChanged();
  void ownPhoneShownChanged();
  void inviteShared(const QString& text);

 private:
  void start();
  QString ownPhone() const;
  void showContacts();

  std::optional<Ports> _s;
  QVariantMap _args;
  QString _phone;
  QString _handle;
  bool _busy = false;
  QString _phoneError;
  QString _handleError;
  QString _handleErrorArg;
  QString _notOnService;
  std::vector<Contact> _contacts;
  bool _started = false;
  RecordList<ContactLine> _contactLines{contactLineRoles(), this};
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
