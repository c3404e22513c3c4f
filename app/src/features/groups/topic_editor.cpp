/*
 * Turns a group's topics into an editable working list and sends the whole list back on save. The
 * list stays unset until adopt() finds the group's info, from start(), from setChatId() or on the
 * notifier's signal, and the editing calls do nothing before that. Each edit changes _topics and
 * ends in update(), which rebuilds the rows and lets the watch signal property changes. An empty
 * id marks the general topic throughout, so remove() refuses it and answer() reads it that way.
 */
#include "features/groups/topic_editor.h"

#include <QDateTime>
#include <QPointer>
#include <algorithm>

#include "shell/settings.h"
#include "data/messaging/session_ports.h"
#include "data/messaging/chat_state.h"
#include "data/router.h"
#include "shell/simulation_clock.h"
#include "features/groups/group_pages.h"
#include "features/groups/group_screens.h"
#include "features/groups/groups_v2_providers.h"
#include "l10n/screen_l10n.h"
#include "l10n_catalogue.h"

namespace orlind::app {
namespace {

QString rowKey(const GroupTopic& t) {
  return isGeneralTopic(t) ? QStringLiteral("general") : t.id;
}

}  // namespace

QString topicTitle(const L10n& l10n, const GroupTopic& topic) {
  if (!topic.id.isEmpty() || !topic.title.trimmed().isEmpty()) return topic.title;
  return l10n.gv2TopicGeneral();
}

std::vector<GroupTopic> editorTopics(const std::vector<GroupTopic>& topics) {
  std::vector<GroupTopic> out = topics;
  // A general topic that is already there keeps its position, wherever it stands in the list.
  if (std::none_of(out.begin(), out.end(), isGeneralTopic)) out.insert(out.begin(), GroupTopic{});
  return out;
}

// The row is taken out first, which shifts the later ones up by one. Of A B C D, from 0 to 2 gives
// 1 and so B A C D; from 3 to 1 stays 1 and gives A D B C. Dropping a row into the gap on either
// side of itself leaves the order as it was.
int topicDropIndex(int from, int to) {
  return from < to ? to - 1 : to;
}

QString provisionalTopicId(qint64 nowMs, int counter) {
  return "t" + QString::number(nowMs, 36) + QString::number(counter);
}

TopicEditorController::TopicEditorController(QObject* parent) : QObject(parent) {
  _watch.look();
}

TopicEditorController::TopicEditorController(GroupPageServices& services, const QString& chatId,
                                             QObject* parent)
    : QObject(parent), _s(&services), _chatId(chatId) {
  _watch.look();
  start();
}

void TopicEditorController::componentComplete() {
  if (!_s) _s = GroupPageServices::of(this);
  start();
}

void TopicEditorController::setChatId(const QString& chatId) {
  if (chatId == _chatId) return;
  _chatId = chatId;
  if (_started) adopt();
  update();
}

void TopicEditorController::start() {
  // Without services nothing is marked as started, so a later call can still do the work; once
  // started, a second call must not connect the signals again.
  if (_started || !_s) return;
  _started = true;
  connect(&_s->v2, &GroupV2InfoNotifier::changed, this, [this](const QString& id) {
    if (id == _chatId && !_topics) adopt();
  });
  connect(&_s->groups.chat.settings, &SettingsNotifier::simpleModeChanged, this,
          [this] { update(); });
  adopt();
}

// The first info that arrives becomes the working list; later ones do not reach it.
void TopicEditorController::adopt() {
  if (_topics || !_s || _chatId.isEmpty()) return;
  const auto& info = _s->v2.info(_chatId);
  // No info yet is no error: the changed signal connected in start() leads back here when it
  // arrives.
  if (!info) return;
  _topics = editorTopics(info->topics);
  update();
}

bool TopicEditorController::simple() const {
  return _s && _s->groups.chat.settings.simpleMode();
}

void TopicEditorController::update() {
  std::vector<TopicEditorRow> rows;
  const L10n& l10n = screenL10n(this);
  for (const GroupTopic& t : _topics.value_or(std::vector<GroupTopic>{})) {
    QStringList marks;
    if (t.locked) marks << l10n.gv2TopicLockedSwitch();
    if (t.closed) marks << l10n.gv2TopicClosedSwitch();
    rows.push_back({.id = t.id,
                    .key = rowKey(t),
                    .title = topicTitle(l10n, t),
                    .subtitle = marks.join(" · "),
                    .emoji = t.emoji.value_or(QString()),
                    .locked = t.locked,
                    .general = isGeneralTopic(t)});
  }
  _rows.setRows(std::move(rows));
  _watch.signalChanges();
}

void TopicEditorController::toggleLock(const QString& id) {
  if (!_topics) return;
  for (GroupTopic& t : *_topics) {
    if (t.id == id) t.locked = !t.locked;
  }
  update();
}

void TopicEditorController::remove(const QString& id) {
  if (!_topics || id.isEmpty()) return;
  std::erase_if(*_topics, [&id](const GroupTopic& t) { return t.id == id; });
  update();
}

void TopicEditorController::move(int from, int to) {
  if (!_topics) return;
  const int n = int(_topics->size());
  // `to` is a gap, not a row, so the row count itself is allowed and means after the last row,
  // while `from` has to be an existing row.
  if (from < 0 || from >= n || to < 0 || to > n) return;
  GroupTopic moved = (*_topics)[size_t(from)];
  _topics->erase(_topics->begin() + from);
  _topics->insert(_topics->begin() + topicDropIndex(from, to), std::move(moved));
  update();
}

QVariantMap TopicEditorController::openDialog(int index) {
  // _topics is set only when _s is present, so _s needs no check of its own below.
  if (!_topics || index >= int(_topics->size())) return {};
  const qint64 now = _s->groups.chat.clock ? _s->groups.chat.clock->now().toMSecsSinceEpoch()
                                           : QDateTime::currentMSecsSinceEpoch();
  // The counter moves on at each opening, also for an existing row, so two new topics opened in
  // the same millisecond get different ids: at 36 ms, counters 0 and 1 give t100 and t101.
  const QString fresh = provisionalTopicId(now, _counter++);
  if (index < 0) {
    return {{"index", -1},     {"id", fresh},     {"title", QString()}, {"emoji", QString()},
            {"locked", false}, {"closed", false}, {"general", false},   {"isNew", true}};
  }
  const GroupTopic& t = (*_topics)[size_t(index)];
  return {{"index", index},
          {"id", t.id},
          {"title", t.title},
          {"emoji", t.emoji.value_or(QString())},
          {"locked", t.locked},
          {"closed", t.closed},
          {"general", isGeneralTopic(t)},
          {"isNew", false}};
}

bool TopicEditorController::canSave(bool general, const QString& name) const {
  return general || !name.trimmed().isEmpty();
}

void TopicEditorController::answer(int index, const QString& id, const QString& name,
                                   const QString& emoji, bool locked, bool closed) {
  if (!_topics || index >= int(_topics->size())) return;
  const bool general = id.isEmpty();
  if (!canSave(general, name)) return;
  GroupTopic t;
  t.id = id;
  t.title = name.trimmed();
  if (!emoji.isEmpty()) t.emoji = emoji;
  t.locked = locked;
  t.closed = closed;
  std::vector<GroupTopic> next = *_topics;
  if (index < 0) {
    next.push_back(std::move(t));
  } else {
    // The dialog does not return lastText and unread, so an edited row takes them over from its
    // old entry, before the assignment below replaces that entry.
    const GroupTopic& old = next[size_t(index)];
    t.lastText = old.lastText;
    t.unread = old.unread;
    next[size_t(index)] = std::move(t);
  }
  _topics = std::move(next);
  update();
}

void TopicEditorController::save() {
  if (!_topics || _saving || !_s) return;
  // Set before the request goes out: it blocks a second save, and update() shows it to the page.
  _saving = true;
  update();
  _s->groups.groupsV2.client().setTopics(_chatId, *_topics, guardedDone(this, [this](Done r) {
                                           _saving = false;
                                           // A failure keeps the working list, so the edits are
                                           // still there and save() can run again.
                                           if (!r) {
                                             emit failed("gv2ChangeFailed");
                                             update();
                                             return;
                                           }
                                           update();
                                           emit done();
                                         }));
}

}  // namespace orlind::app
