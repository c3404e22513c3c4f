#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <optional>
#include <vector>

#include "shell/record_list.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/message_models.h"
#include "features/chat_list/new_chat_controller.h"

namespace orlind::app {

class AccountNotifier;
class AppRouter;

// A contact passes `filter` (already trimmed) by its name in any case, or by
// the digits of its number holding the filter's digits as one run.
bool contactMatches(const Contact& contact, const QString& filter);
// The filter read as a phone number: more than 6 digits and nothing but
// digits, "+", blanks and "-().", converted in the region of the own number;
// none when it does not convert or is the own number.
std::optional<QString> typedPhone(const QString& filter, const QString& ownPhone);

// The contacts screen: the contacts the messenger knows, filtered by name or
// number, and writing to a typed number.
class ContactsController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
  // The contacts passing the filter: roles userId, name, phone.
  Q_PROPERTY(orlind::app::RecordListModel* contacts READ contacts CONSTANT)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  // The typed number in E.164 form; "" when the filter is none.
  Q_PROPERTY(QString typedPhone READ typed NOTIFY typedPhoneChanged)

 public:
  explicit ContactsController(QObject* parent = nullptr);
  // The person's number, their contacts, and the routes to a contact's chat.
  struct Ports {
    AccountNotifier& account;
    SessionPort<PeoplePort>& people;
    AppRouter& router;
  };
  explicit ContactsController(Ports ports, QObject* parent = nullptr);
  ~ContactsController() override;

  void classBegin() override {}
  void componentComplete() override;

  QString filter() const { return _filter; }
  void setFilter(const QString& text);
  RecordList<ContactLine>* contacts() { return &_lines; }
  bool loading() const { return _loading; }
  QString typed() const;

  Q_INVOKABLE void load();
  Q_INVOKABLE void openContact(const QString& userId);
  Q_INVOKABLE void writeToTyped();
  Q_INVOKABLE void go(const QString& location);

 signals:
  void filterChanged();
  void typedPhoneChanged();
  void loadingChanged();

 private:
  QString ownPhone() const;
  void showLines();

  std::optional<Ports> _s;
  QString _filter;
  std::vector<Contact> _contacts;
  bool _loading = false;
  bool _started = false;
  RecordList<ContactLine> _lines{contactLineRoles(), this};
};

}  // namespace orlind::app
