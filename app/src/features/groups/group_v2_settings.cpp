/*
 * Backs the groups-v2 block of a group's info page and the row that moves a legacy group over.
 * Reads go through `info()`, which asks the holder again each time, and the view and the dialog
 * rows are built from that. The setters hand a small edit to `change`, which copies the present
 * switches, applies the edit and passes the whole set to `send`; turning topics on for the first
 * time makes one more client call before that. `_busy` covers both calls, so a change requested
 * while another runs is dropped, not queued.
 */
#include "features/groups/group_v2_settings.h"

#include <QPointer>
#include <QQmlEngine>

#include "shell/settings.h"
#include "shell/startup_log.h"
#include "data/groups/group_providers.h"
#include "data/messaging/session_ports.h"
#include "data/router.h"
#include "data/messaging/chat_state.h"
#include "shell/simulation_clock.h"
#include "features/chat_list/new_chat_controller.h"
#include "features/groups/group_pages.h"
#include "features/groups/group_screens.h"
#include "features/groups/groups_v2_providers.h"
#include "features/groups/topic_editor.h"
#include "l10n/screen_l10n.h"
#include "l10n_catalogue.h"

namespace orlind::app {
namespace {

// Gives nothing for an unknown name, which lets `joinStep` and `setJoin` stop before anything is
// sent.
std::optional<GroupJoinType> joinOf(const QString& name) {
  if (name == "openLink") return GroupJoinType::OpenLink;
  if (name == "admission") return GroupJoinType::Admission;
  return std::nullopt;
}

// The fields shared by the confirmation dialogs. `topicsStep` and `joinStep` add a "confirm" entry
// because they can also answer without a question; `modeStep` asks in both directions and needs
// none.
QVariantMap question(const QString& key, const QString& icon, const QString& title,
                     const QString& text, const QString& action) {
  return {{"key", key}, {"icon", icon}, {"title", title}, {"text", text}, {"action", action}};
}

}  // namespace

const QStringList& paletteChoices() {
  static const QStringList choices{"❤️", "👍",    "🔥",    "😂",    "😮",    "😢",    "🙏",  "👎",
                                   "🎉",      "🤔", "👏",    "😍",    "🤝", "💯",    "😡",  "🥰",
                                   "😁",      "🤯", "😱",    "🤬", "👌",    "🕊", "🇺🇦", "⚡",
                                   "🏆",      "💔",    "🤣", "🙈",    "✅",    "❌",    "👀",  "🌚"};
  return choices;
}

// The order of the tests matters: hours are taken before minutes, and zero or less counts as off.
// So 30 gives seconds, 90 gives 1 minute, and 5400 gives 1 hour because 5400 / 3600 drops the
// half.
QString slowModeText(const L10n& l10n, int seconds) {
  if (seconds < 1) return l10n.gv2Off();
  if (seconds < 60) return l10n.gv2Seconds(seconds);
  if (seconds >= 3600) return l10n.gv2Hours(seconds / 3600);
  return l10n.gv2Minutes(seconds / 60);
}

QStringList paletteOffer(const QStringList& initial) {
  QStringList offer = paletteChoices();
  // The test runs against the growing list, so an emoji that `initial` holds twice is added once.
  // Emojis outside the fixed choices stay on offer and can therefore be unpicked in the dialog.
  for (const QString& e : initial) {
    if (!offer.contains(e)) offer << e;
  }
  return offer;
}

QStringList palettePick(const QStringList& picked, const QString& emoji) {
  QStringList next = picked;
  // Removal is tested before the limit, so with 16 picked a chosen emoji can still be taken out,
  // while a new one leaves the list as it was.
  if (next.contains(emoji)) {
    next.removeAll(emoji);
  } else if (next.size() < kMaxPaletteEmojis) {
    next << emoji;
  }
  return next;
}

// ---- the section --------------------------------------------------------------------

GroupV2SectionController::GroupV2SectionController(QObject* parent) : QObject(parent) {
  _watch.look();
}

GroupV2SectionController::GroupV2SectionController(GroupPageServices& services,
                                                   const QString& chatId, QObject* parent)
    : QObject(parent), _s(&services), _chatId(chatId) {
  _watch.look();
  // An object made in C++ gets no `componentComplete` from the QML engine, so it starts here.
  start();
}

void GroupV2SectionController::componentComplete() {
  // Services handed to the constructor are kept; only an object made by QML looks them up. QML has
  // set `chatId` from its initial bindings by now, so `start` asks for the right group.
  if (!_s) _s = GroupPageServices::of(this);
  start();
}

void GroupV2SectionController::setChatId(const QString& chatId) {
  if (chatId == _chatId) return;
  _chatId = chatId;
  // Before the start only the id is stored, since `start` asks for the info itself.
  if (_s && _started) _s->v2.info(_chatId);
  _watch.signalChanges();
}

void GroupV2SectionController::start() {
  // Runs once: a second pass would connect the signals again and handle each change twice.
  if (_started || !_s) return;
  _started = true;
  connect(&_s->v2, &GroupV2InfoNotifier::changed, this, [this](const QString& id) {
    // `_chatId` is read when the signal arrives, so after `setChatId` the same connection follows
    // the new group and ignores the old one.
    if (id == _chatId) _watch.signalChanges();
  });
  connect(&_s->groups.offered, &GroupsV2OfferedNotifier::changed, this,
          [this] { _watch.signalChanges(); });
  connect(&_s->groups.chat.settings, &SettingsNotifier::simpleModeChanged, this,
          [this] { _watch.signalChanges(); });
  _s->v2.info(_chatId);
  _watch.signalChanges();
}

const std::optional<GroupV2Info>& GroupV2SectionController::info() const {
  // Gives the returned reference something that outlives the call when there are no services or no
  // chat id.
  static const std::optional<GroupV2Info> none;
  return _s && !_chatId.isEmpty() ? _s->v2.info(_chatId) : none;
}

bool GroupV2SectionController::simple() const {
  return _s && _s->groups.chat.settings.simpleMode();
}

GroupV2SectionView GroupV2SectionController::view() const {
  const auto& i = info();
  // The default view has `present` false. Info can only be there when `_s` is set, so the lines
  // below use `_s` without a test.
  if (!i) return {};
  const L10n& l10n = screenL10n(this);
  const GroupSwitches& s = i->switches;
  QStringList titles;
  for (const GroupTopic& t : i->topics) titles << topicTitle(l10n, t);
  return {.present = true,
          .admin = i->amAdmin,
          .channel = s.mode == GroupMode::Channel,
          .showMode = _s->groups.offered.offered(),
          .topicsOn = s.topicsOn,
          .topicsText = titles.join(", "),
          .joinOpen = s.joinType == GroupJoinType::OpenLink,
          .historyForNew = s.historyForNew,
          .commentsOn = s.commentsOn,
          .signPosts = s.signPosts,
          .viewsOn = s.viewsOn,
          .slowModeS = s.slowModeS,
          .slowText = slowModeText(l10n, s.slowModeS),
          .paletteText = s.reactionPalette.isEmpty() ? l10n.gv2ReactionsDefault()
                                                     : s.reactionPalette.join(" ")};
}

// Checks nothing itself: callers must already have made sure of the services, the admin right and
// that no change is running. `_busy` is set before the client call, so a reply that came at once
// would still leave it false. After a failure there is nothing to roll back, as the view never
// showed the unsent switches.
void GroupV2SectionController::send(const GroupSwitches& switches) {
  _busy = true;
  _watch.signalChanges();
  _s->groups.groupsV2.client().setSwitches(_chatId, switches, guardedDone(this, [this](Done r) {
                                             _busy = false;
                                             if (!r) emit failed("gv2ChangeFailed");
                                             _watch.signalChanges();
                                           }));
}

// The edit works on a copy, so the delivered info stays untouched. For example,
// `setFlag("viewsOn", false)` sends all present switches with just that one turned off. Someone
// who is not an admin sends nothing.
void GroupV2SectionController::change(const std::function<void(GroupSwitches&)>& edit) {
  const auto& i = info();
  if (!i || _busy || !i->amAdmin) return;
  GroupSwitches next = i->switches;
  edit(next);
  send(next);
}

QVariantMap GroupV2SectionController::modeStep(bool toChannel) const {
  const L10n& l10n = screenL10n(this);
  if (toChannel) {
    return question("gv2-to-channel", "campaign", l10n.gv2ToChannelTitle(), l10n.gv2ToChannelText(),
                    l10n.gv2ToChannelAction());
  }
  return question("gv2-to-chat", "forum", l10n.gv2ToChatTitle(), l10n.gv2ToChatText(),
                  l10n.gv2ToChatAction());
}

void GroupV2SectionController::setMode(bool toChannel) {
  // Everything goes in one write, so the mode and the switches tied to it change together. Turning
  // into a channel keeps the join type; turning back into a chat sets it to admission, even if it
  // was an open link.
  change([toChannel](GroupSwitches& s) {
    s.mode = toChannel ? GroupMode::Channel : GroupMode::Chat;
    // A channel shows its newcomers the posts so far; a chat group lets people in one by one.
    s.historyForNew = toChannel;
    if (!toChannel) s.joinType = GroupJoinType::Admission;
  });
}

QVariantMap GroupV2SectionController::topicsStep(bool on) const {
  if (on) return {{"confirm", false}};
  const L10n& l10n = screenL10n(this);
  QVariantMap q = question("gv2-topics-off", "", l10n.gv2TopicsOffTitle(), l10n.gv2TopicsOffText(),
                           l10n.gv2TopicsOffAction());
  q.insert("confirm", true);
  return q;
}

void GroupV2SectionController::setTopicsOn(bool on) {
  const auto& i = info();
  // Repeats the guard of `change`, because the first-time path below calls the client without
  // passing through it.
  if (!i || _busy || !i->amAdmin) return;
  // Turning off, or on again with topics already there, needs only the switch.
  if (!on || !i->topics.empty()) return change([on](GroupSwitches& s) { s.topicsOn = on; });
  // The first time on: the General topic goes in before the switch is written.
  _busy = true;
  _watch.signalChanges();
  _s->groups.groupsV2.client().setTopics(
      _chatId, {GroupTopic{}}, guardedDone(this, [this](Done r) {
        // Must be cleared before `change` below, which does nothing while `_busy` is set; `send`
        // then sets it again for the second call.
        _busy = false;
        if (!r) {
          startupLog("groups: setting up topics failed (" + r.error().message + ")");
          _watch.signalChanges();
          return;
        }
        // Runs only once the topic is in place, and starts from the info present now, not from a
        // copy taken before the first call.
        change([](GroupSwitches& s) { s.topicsOn = true; });
        _watch.signalChanges();
      }));
}

void GroupV2SectionController::setFlag(const QString& name, bool value) {
  static const QHash<QString, bool GroupSwitches::*> flags{
      {"historyForNew", &GroupSwitches::historyForNew},
      {"commentsOn", &GroupSwitches::commentsOn},
      {"signPosts", &GroupSwitches::signPosts},
      {"viewsOn", &GroupSwitches::viewsOn}};
  // An unknown name yields a null member pointer, so nothing is sent for it.
  const auto field = flags.value(name, nullptr);
  if (!field) return;
  change([field, value](GroupSwitches& s) { s.*field = value; });
}

QVariantList GroupV2SectionController::joinChoices() const {
  const auto& i = info();
  // Without info this is false and the admission row tests `i` as well, so neither row is checked;
  // with info exactly one is.
  const bool open = i && i->switches.joinType == GroupJoinType::OpenLink;
  return {QVariantMap{{"type", "admission"},
                      {"titleKey", "gv2JoinAdmission"},
                      {"hintKey", "gv2JoinAdmissionHint"},
                      {"icon", "how_to_reg"},
                      {"checked", i && !open}},
          QVariantMap{{"type", "openLink"},
                      {"titleKey", "gv2JoinOpen"},
                      {"hintKey", "gv2JoinOpenHint"},
                      {"icon", "public"},
                      {"checked", open}}};
}

QVariantMap GroupV2SectionController::joinStep(const QString& type) const {
  const auto& i = info();
  const auto choice = joinOf(type);
  if (!i || !choice || *choice == i->switches.joinType) return {};
  // Closing the group to admission needs no warning; only opening it to everyone with the link
  // asks first.
  if (*choice != GroupJoinType::OpenLink) return {{"send", true}};
  const L10n& l10n = screenL10n(this);
  QVariantMap q = question("gv2-public-warning", "public", l10n.gv2PublicTitle(),
                           l10n.gv2PublicText(), l10n.gv2PublicAction());
  q.insert("confirm", true);
  return q;
}

void GroupV2SectionController::setJoin(const QString& type) {
  const auto choice = joinOf(type);
  const auto& i = info();
  // Tested again although `joinStep` did so, because the info can change while the dialog is open.
  if (!choice || !i || *choice == i->switches.joinType) return;
  change([c = *choice](GroupSwitches& s) { s.joinType = c; });
}

QVariantList GroupV2SectionController::slowChoices() const {
  const auto& i = info();
  // Without info the "off" row is the checked one. A present value outside the choices, such as
  // 120, checks no row.
  const int present = i ? i->switches.slowModeS : 0;
  const L10n& l10n = screenL10n(this);
  QVariantList rows;
  for (int seconds : kSlowModeChoices) {
    rows << QVariantMap{{"seconds", seconds},
                        {"text", slowModeText(l10n, seconds)},
                        {"checked", seconds == present}};
  }
  return rows;
}

void GroupV2SectionController::chooseSlowMode(int seconds) {
  const auto& i = info();
  if (!i || seconds == i->switches.slowModeS) return;
  change([seconds](GroupSwitches& s) { s.slowModeS = seconds; });
}

QStringList GroupV2SectionController::paletteStart() const {
  const auto& i = info();
  // An empty palette stands for the default, as in the text `view` shows, so the dialog opens with
  // the standard set picked.
  if (!i || i->switches.reactionPalette.isEmpty()) return standardReactions();
  return i->switches.reactionPalette;
}

void GroupV2SectionController::setPalette(const QStringList& palette) {
  // An empty list would mean the default, so it is not taken as a choice. 16 emojis pass, 17 are
  // refused.
  if (palette.isEmpty() || palette.size() > kMaxPaletteEmojis) return;
  change([palette](GroupSwitches& s) { s.reactionPalette = palette; });
}

// ---- the upgrade row ----------------------------------------------------------------

GroupUpgradeController::GroupUpgradeController(QObject* parent) : QObject(parent) {
  _watch.look();
}

GroupUpgradeController::GroupUpgradeController(GroupPageServices& services, const QString& chatId,
                                               QObject* parent)
    : QObject(parent), _s(&services), _chatId(chatId) {
  _watch.look();
}

void GroupUpgradeController::componentComplete() {
  // The lookup may find no services, in which case `simple` stays false and `upgrade` does
  // nothing.
  if (!_s) _s = GroupPageServices::of(this);
  if (_s) {
    connect(&_s->groups.chat.settings, &SettingsNotifier::simpleModeChanged, this,
            [this] { _watch.signalChanges(); });
  }
  _watch.signalChanges();
}

void GroupUpgradeController::setChatId(const QString& chatId) {
  if (chatId == _chatId) return;
  _chatId = chatId;
  _watch.signalChanges();
}

bool GroupUpgradeController::simple() const {
  return _s && _s->groups.chat.settings.simpleMode();
}

void GroupUpgradeController::upgrade() {
  if (!_s || _busy || _chatId.isEmpty()) return;
  _busy = true;
  _watch.signalChanges();
  AppRouter* router = &_s->groups.chat.router;
  // The reply has work to do even without this row, so it watches the object through a `QPointer`
  // and captures the router on its own; the router must outlive the call.
  QPointer<GroupUpgradeController> self(this);
  // Kept as a copy because `_chatId` may be set to another chat before the reply, which has to be
  // compared with the group that was upgraded.
  const QString old = _chatId;
  _s->groups.groupsV2.client().upgrade(old, [self, router, old](MessagingResult<QString> r) {
    // The new chat opens even when the row went away meanwhile.
    if (r && *r != old) router->go(chatRoute(*r));
    // From here on the row itself is touched, so it must still exist. A reply with the same id
    // opens nothing but still ends the busy state.
    if (!self) return;
    self->_busy = false;
    if (!r) emit self->failed("gv2ChangeFailed");
    self->_watch.signalChanges();
  });
}

}  // namespace orlind::app
