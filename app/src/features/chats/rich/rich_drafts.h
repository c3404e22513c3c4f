#pragma once

// The sheets that write a poll or a checklist and pick a contact to share:
// their fields and readiness, apart from any screen.

#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

#include "data/messaging/message_models.h"

namespace orlind::app {

class ChatListNotifier;
class PeoplePort;
template <class Port>
class SessionPort;

inline constexpr int kPollMaxOptions = 10;
inline constexpr int kChecklistMaxItems = 30;

// Each text trimmed, in order, without those left empty.
QStringList filledTexts(const QStringList& texts);

// A sheet's growing list of fields: two at first, at most `max`, never removed;
// and whether a send is under way.
class FieldsDraft : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QStringList fields READ fields NOTIFY changed)
  Q_PROPERTY(bool canAdd READ canAdd NOTIFY changed)
  Q_PROPERTY(bool ready READ ready NOTIFY changed)
  Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY changed)
 public:
  FieldsDraft(int max, QObject* parent) : QObject(parent), _max(max) {}
  QStringList fields() const { return _fields; }
  Q_INVOKABLE void setField(int index, const QString& text);
  Q_INVOKABLE void addField();
  bool canAdd() const { return _fields.size() < _max; }
  virtual bool ready() const { return false; }
  bool busy() const { return _busy; }
  void setBusy(bool busy);
 signals:
  void changed();

 protected:
  QStringList _fields{QString(), QString()};

 private:
  int _max;
  bool _busy = false;
};

// The poll sheet: a question and up to ten options.
class PollDraft : public orlind::app::FieldsDraft {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString question READ question WRITE setQuestion NOTIFY changed)
 public:
  explicit PollDraft(QObject* parent = nullptr) : FieldsDraft(kPollMaxOptions, parent) {}
  QString question() const { return _question; }
  void setQuestion(const QString& q);
  // A trimmed question and at least two filled options.
  bool ready() const override;
  // The poll to send: trimmed question, filled options, open, no votes.
  ChatPoll poll() const;

 private:
  QString _question;
};

// The checklist sheet: an optional title and up to thirty items.
class ChecklistDraft : public orlind::app::FieldsDraft {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
 public:
  explicit ChecklistDraft(QObject* parent = nullptr) : FieldsDraft(kChecklistMaxItems, parent) {}
  QString title() const { return _title; }
  void setTitle(const QString& t);
  // At least one filled item; the title plays no part.
  bool ready() const override { return !filledTexts(_fields).isEmpty(); }
  ChatChecklist checklist() const;

 private:
  QString _title;
};

// The contacts a search text lists, in their order: all for an empty query;
// else those whose name holds the trimmed, lower-cased query, or whose phone's
// digits hold the query's digits when it has at least three.
std::vector<Contact> contactShareMatches(const std::vector<Contact>& contacts, const QString& search);
// The card a picked contact is shared as: named by its name, else by the shown
// phone; the phone as stored.
SharedContact sharedContactOf(const Contact& contact, const QString& shownPhone);

// The contact picker's list: the pickable contacts of the account, filtered
// by `search`. Rows {userId, name, phone}.
class ContactShareList : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
  Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
 public:
  explicit ContactShareList(QObject* parent = nullptr);
  // The contacts offered, and the chats that tell which of them are people on the service.
  struct Ports {
    SessionPort<PeoplePort>& people;
    ChatListNotifier& chats;
  };
  ContactShareList(Ports ports, QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;
  QString search() const { return _search; }
  void setSearch(const QString& s);
  QVariantList rows() const;
  // The pickable contacts (tests and the app's load).
  void setContacts(std::vector<Contact> contacts);
  Q_INVOKABLE void reload();
 signals:
  void searchChanged();
  void rowsChanged();

 private:
  std::optional<Ports> _s;
  QString _search;
  std::vector<Contact> _contacts;
};

}  // namespace orlind::app
