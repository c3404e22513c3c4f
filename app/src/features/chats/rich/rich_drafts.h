#pragma once

// The sheets that write a poll or a checklist and pick a contact to share:
// their fields and readiness, apart from any screen.

#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <vector>

#include "data/messaging/message_models.h"

namespace orlind::app {

class ChatServices;

inline constexpr int kPollMaxOptions = 10;
inline constexpr int kChecklistMaxItems = 30;

// Each text trimmed, in order, without those left empty.
QStringList filledTexts(const QStringList& texts);

// The poll sheet: a question and a growing list of options (two at first, at
// most ten, never removed).
class PollDraft : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString question READ question WRITE setQuestion NOTIFY changed)
  Q_PROPERTY(QStringList options READ options NOTIFY changed)
  Q_PROPERTY(bool canAdd READ canAdd NOTIFY changed)
  Q_PROPERTY(bool ready READ ready NOTIFY changed)
  Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY changed)
 public:
  using QObject::QObject;
  QString question() const { return _question; }
  void setQuestion(const QString& q);
  QStringList options() const { return _options; }
  Q_INVOKABLE void setOption(int index, const QString& text);
  Q_INVOKABLE void addOption();
  bool canAdd() const { return _options.size() < kPollMaxOptions; }
  // A trimmed question and at least two filled options.
  bool ready() const;
  bool busy() const { return _busy; }
  void setBusy(bool busy);
  // The poll to send: trimmed question, filled options, open, no votes.
  ChatPoll poll() const;
 signals:
  void changed();

 private:
  QString _question;
  QStringList _options{QString(), QString()};
  bool _busy = false;
};

// The checklist sheet: an optional title and a growing list of items (two at
// first, at most thirty).
class ChecklistDraft : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
  Q_PROPERTY(QStringList items READ items NOTIFY changed)
  Q_PROPERTY(bool canAdd READ canAdd NOTIFY changed)
  Q_PROPERTY(bool ready READ ready NOTIFY changed)
  Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY changed)
 public:
  using QObject::QObject;
  QString title() const { return _title; }
  void setTitle(const QString& t);
  QStringList items() const { return _items; }
  Q_INVOKABLE void setItem(int index, const QString& text);
  Q_INVOKABLE void addItem();
  bool canAdd() const { return _items.size() < kChecklistMaxItems; }
  // At least one filled item; the title plays no part.
  bool ready() const { return !filledTexts(_items).isEmpty(); }
  bool busy() const { return _busy; }
  void setBusy(bool busy);
  ChatChecklist checklist() const;
 signals:
  void changed();

 private:
  QString _title;
  QStringList _items{QString(), QString()};
  bool _busy = false;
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
  ContactShareList(ChatServices& services, QObject* parent = nullptr);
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
  ChatServices* _s = nullptr;
  QString _search;
  std::vector<Contact> _contacts;
};

}  // namespace orlind::app
