#pragma once

// The people the person talks to most, for the big tiles above the chat list
// in simple mode. Closeness is how often each one-to-one chat was opened on
// this device, kept in the preference "close_people_opens" as a JSON object of
// at most 50 chat ids, highest count first.

#include <QHash>
#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <vector>

#include "shell/record_list.h"
#include "data/messaging/message_models.h"

namespace orlind::app {

class AccountNotifier;
class ChatListNotifier;
class SharedPreferences;

inline constexpr const char* kClosePeoplePreference = "close_people_opens";
inline constexpr int kClosePeopleKept = 50;
inline constexpr int kClosePeopleShown = 5;

// The stored counts; anything unreadable (not an object, a value that is no
// number) reads as no counts at all. Values are cut to whole numbers.
QHash<QString, int> chatOpenCounts(const SharedPreferences& prefs);
// Counts one opening of a chat and stores the 50 highest counts.
void countChatOpen(SharedPreferences& prefs, const QString& chatId);
// At most five chats: no groups, bots or archived chats; pinned first, then
// the most opened, then the most recently active.
std::vector<ChatSummary> closePeople(const std::vector<ChatSummary>& chats,
                                     const QHash<QString, int>& counts);
// How many tiles stand in a row of that width.
int closePeoplePerRow(double width);

// One tile of the strip.
struct ClosePersonTile {
  QString chatId;
  QString name;
  QString phone;
  int unread = 0;
  QString badge;
  bool muted = false;
  bool pinned = false;
};

// The strip's tiles for QML: roles chatId, name, phone, unread, badge, muted, pinned.
class ClosePeopleModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(orlind::app::RecordListModel* people READ people CONSTANT)
  // Calls need the calls service and the person's block list; neither is part
  // of this build yet, so tiles offer no call.
  Q_PROPERTY(bool canCall READ canCall CONSTANT)
  // A strip that is not shown follows nothing; it reads the tiles when it is shown again.
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
 public:
  explicit ClosePeopleModel(QObject* parent = nullptr);
  // The chats the tiles come from, and the own account left out of them.
  struct Ports {
    ChatListNotifier& chats;
    AccountNotifier& account;
  };
  ClosePeopleModel(Ports ports, std::shared_ptr<SharedPreferences> prefs,
                   QObject* parent = nullptr);

  void classBegin() override {}
  void componentComplete() override;

  RecordList<ClosePersonTile>* people() { return &_people; }
  bool canCall() const { return false; }
  bool active() const { return _active; }
  void setActive(bool active);
  Q_INVOKABLE int perRow(double width) const { return closePeoplePerRow(width); }
  // Reads the counts and the list again.
  Q_INVOKABLE void reload();

 signals:
  void activeChanged();

 private:
  void attach(Ports ports, std::shared_ptr<SharedPreferences> prefs);
  // After a change of the chat list: the tiles are read again only when the change can
  // touch them (a change of one chat that cannot reach the strip leaves it as it is).
  void followList();
  bool mayChangeTiles(const QString& chatId) const;
  QString storedCounts() const;
  std::optional<Ports> _s;
  std::shared_ptr<SharedPreferences> _prefs;
  bool _active = true;
  bool _stale = false;  // a change came while not active
  QString _countsText;  // the stored counts the tiles were chosen by
  QHash<QString, int> _counts;
  RecordList<ClosePersonTile> _people{{{"chatId", &ClosePersonTile::chatId},
                                       {"name", &ClosePersonTile::name},
                                       {"phone", &ClosePersonTile::phone},
                                       {"unread", &ClosePersonTile::unread},
                                       {"badge", &ClosePersonTile::badge},
                                       {"muted", &ClosePersonTile::muted},
                                       {"pinned", &ClosePersonTile::pinned}},
                                      this};
};

}  // namespace orlind::app
