#pragma once

// How a topic reads everywhere, and the controller of the topic editor page:
// a working copy of the group's topics, taken once from the first info that
// arrives and changed only here (lock, delete, reorder, the topic dialog's
// answers) until Save hands it whole to the groups-v2 client. Leaving without
// saving drops every change. One save runs at a time; a reply after the page
// went away changes nothing.

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

#include "shell/property_watch.h"
#include "shell/record_list.h"
#include "data/messaging/groups_v2.h"

namespace orlind::app {

class GroupPageServices;
class L10n;

inline bool isGeneralTopic(const GroupTopic& t) {
  return t.id.isEmpty();
}
// The stored title, or "General" for the general topic without one.
QString topicTitle(const L10n& l10n, const GroupTopic& topic);
// The editor's first list: the given topics with General in front when none is general.
std::vector<GroupTopic> editorTopics(const std::vector<GroupTopic>& topics);
// Moving a row from `from` to the gap before `to` (0..size): where it ends up.
int topicDropIndex(int from, int to);
// "t", the time in base 36 and the counter: unique on one page.
QString provisionalTopicId(qint64 nowMs, int counter);

// A row of the topic editor; `key` names its controls, `subtitle` lists its marks.
struct TopicEditorRow {
  QString id;
  QString key;
  QString title;
  QString subtitle;
  QString emoji;
  bool locked = false;
  bool general = false;
};

class TopicEditorController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
  // The working list exists (the group's info arrived).
  Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
  Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
  Q_PROPERTY(bool simple READ simple NOTIFY simpleChanged)
  // The working list: roles id, key, title, subtitle, emoji, locked, general.
  Q_PROPERTY(orlind::app::RecordListModel* rows READ rows CONSTANT)

 public:
  explicit TopicEditorController(QObject* parent = nullptr);
  TopicEditorController(GroupPageServices& services, const QString& chatId,
                        QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  QString chatId() const { return _chatId; }
  void setChatId(const QString& chatId);
  bool ready() const { return _topics.has_value(); }
  bool saving() const { return _saving; }
  bool simple() const;
  RecordList<TopicEditorRow>* rows() { return &_rows; }
  const std::optional<std::vector<GroupTopic>>& topics() const { return _topics; }

  // Every entry with this id flips its lock.
  Q_INVOKABLE void toggleLock(const QString& id);
  // Every entry with this id goes at once; General stays.
  Q_INVOKABLE void remove(const QString& id);
  Q_INVOKABLE void move(int from, int to);
  // What the topic dialog opens with, for the row at `index` or, with -1, a new
  // topic: index, id (the topic's or a fresh provisional one), title, emoji,
  // locked, closed, general, isNew.
  Q_INVOKABLE QVariantMap openDialog(int index);
  // Whether the dialog may save: General always, another topic with a name.
  Q_INVOKABLE bool canSave(bool general, const QString& name) const;
  // The dialog's answer for the row at `index` (-1: append a new topic).
  Q_INVOKABLE void answer(int index, const QString& id, const QString& name, const QString& emoji,
                          bool locked, bool closed);
  Q_INVOKABLE void save();

 signals:
  void chatIdChanged();
  void readyChanged();
  void savingChanged();
  void simpleChanged();
  void failed(const QString& key);
  // Saved: the page closes.
  void done();

 private:
  void start();
  void adopt();
  // Shows the working list as it is now and signals what else changed.
  void update();

  GroupPageServices* _s = nullptr;
  QString _chatId;
  std::optional<std::vector<GroupTopic>> _topics;
  bool _saving = false;
  bool _started = false;
  int _counter = 0;
  RecordList<TopicEditorRow> _rows{{{"id", &TopicEditorRow::id},
                                    {"key", &TopicEditorRow::key},
                                    {"title", &TopicEditorRow::title},
                                    {"subtitle", &TopicEditorRow::subtitle},
                                    {"emoji", &TopicEditorRow::emoji},
                                    {"locked", &TopicEditorRow::locked},
                                    {"general", &TopicEditorRow::general}},
                                   this};
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
