#pragma once

// The groups-v2 block of the group info page and the upgrade row of a legacy
// group. The section reads the group's live info and changes it only through
// the groups-v2 client's `setSwitches`, always sending the whole present switch
// set with the named fields replaced; it keeps no copy of its own, so what it
// shows next is the next info delivered. One change runs at a time; a reply
// after the section went away changes nothing. Dialogs live in QML: they ask
// the controller what to show (`...Step`, `...Choices`) and hand back answers.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <functional>
#include <optional>

#include "shell/property_watch.h"
#include "data/messaging/groups_v2.h"
#include "features/chats/channel_post_form.h"

namespace orlind::app {

class GroupPageServices;
class L10n;

inline constexpr std::array<int, 7> kSlowModeChoices{0, 10, 30, 60, 300, 900, 3600};
inline constexpr int kMaxPaletteEmojis = 16;
// The emojis the palette dialog offers, in order.
const QStringList& paletteChoices();

// "Off", "{n} s", "{n} min" or "{n} h", whole units, remainders dropped.
QString slowModeText(const L10n& l10n, int seconds);
// The offered chips: the fixed choices, then what `initial` holds beyond them.
QStringList paletteOffer(const QStringList& initial);
// Picking appends while fewer than the limit are picked; picking again removes.
QStringList palettePick(const QStringList& picked, const QString& emoji);

// What the groups-v2 section shows of the group's switches.
struct GroupV2SectionView {
  Q_GADGET
  QML_ANONYMOUS
  Q_PROPERTY(bool present MEMBER present)
  Q_PROPERTY(bool admin MEMBER admin)
  Q_PROPERTY(bool channel MEMBER channel)
  Q_PROPERTY(bool showMode MEMBER showMode)
  Q_PROPERTY(bool topicsOn MEMBER topicsOn)
  Q_PROPERTY(QString topicsText MEMBER topicsText)
  Q_PROPERTY(bool joinOpen MEMBER joinOpen)
  Q_PROPERTY(bool historyForNew MEMBER historyForNew)
  Q_PROPERTY(bool commentsOn MEMBER commentsOn)
  Q_PROPERTY(bool signPosts MEMBER signPosts)
  Q_PROPERTY(bool viewsOn MEMBER viewsOn)
  Q_PROPERTY(int slowModeS MEMBER slowModeS)
  Q_PROPERTY(QString slowText MEMBER slowText)
  Q_PROPERTY(QString paletteText MEMBER paletteText)

 public:
  bool present = false;
  bool admin = false;
  bool channel = false;
  bool showMode = false;
  bool topicsOn = false;
  QString topicsText;
  bool joinOpen = false;
  bool historyForNew = false;
  bool commentsOn = false;
  bool signPosts = false;
  bool viewsOn = false;
  int slowModeS = 0;
  QString slowText;
  QString paletteText;
  bool operator==(const GroupV2SectionView&) const = default;
};

class GroupV2SectionController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(bool simple READ simple NOTIFY simpleChanged)
  // All empty (not `present`) without info.
  Q_PROPERTY(orlind::app::GroupV2SectionView view READ view NOTIFY viewChanged)

 public:
  explicit GroupV2SectionController(QObject* parent = nullptr);
  GroupV2SectionController(GroupPageServices& services, const QString& chatId,
                           QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  QString chatId() const { return _chatId; }
  void setChatId(const QString& chatId);
  bool busy() const { return _busy; }
  bool simple() const;
  GroupV2SectionView view() const;

  // The question before a change of mode: key, icon, title, text, action.
  Q_INVOKABLE QVariantMap modeStep(bool toChannel) const;
  Q_INVOKABLE void setMode(bool toChannel);
  // {confirm: true, key, icon, title, text, action} when turning topics off, else {confirm: false}.
  Q_INVOKABLE QVariantMap topicsStep(bool on) const;
  Q_INVOKABLE void setTopicsOn(bool on);
  // "historyForNew", "commentsOn", "signPosts" or "viewsOn".
  Q_INVOKABLE void setFlag(const QString& name, bool value);
  // Rows of the join dialog: type, titleKey, hintKey, icon, checked.
  Q_INVOKABLE QVariantList joinChoices() const;
  // {} to stop (no change); {send: true}; or the public warning to confirm first.
  Q_INVOKABLE QVariantMap joinStep(const QString& type) const;
  Q_INVOKABLE void setJoin(const QString& type);
  // Rows of the slow-mode dialog: seconds, text, checked.
  Q_INVOKABLE QVariantList slowChoices() const;
  // Sends only a value other than the present one.
  Q_INVOKABLE void chooseSlowMode(int seconds);
  // The palette the dialog starts with: the present one, or the standard set.
  Q_INVOKABLE QStringList paletteStart() const;
  Q_INVOKABLE QStringList paletteOffer(const QStringList& initial) const {
    return orlind::app::paletteOffer(initial);
  }
  Q_INVOKABLE QStringList palettePick(const QStringList& picked, const QString& emoji) const {
    return orlind::app::palettePick(picked, emoji);
  }
  Q_INVOKABLE void setPalette(const QStringList& palette);

 signals:
  void chatIdChanged();
  void busyChanged();
  void simpleChanged();
  void viewChanged();
  void failed(const QString& key);

 private:
  void start();
  const std::optional<GroupV2Info>& info() const;
  // Sends the present switches changed by `edit`; nothing without info or while busy.
  void change(const std::function<void(GroupSwitches&)>& edit);
  void send(const GroupSwitches& switches);

  GroupPageServices* _s = nullptr;
  QString _chatId;
  bool _busy = false;
  bool _started = false;
  PropertyWatch _watch{this};
};

// The row that moves a legacy group to a new groups-v2 chat.
class GroupUpgradeController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(bool simple READ simple NOTIFY simpleChanged)

 public:
  explicit GroupUpgradeController(QObject* parent = nullptr);
  GroupUpgradeController(GroupPageServices& services, const QString& chatId,
                         QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  QString chatId() const { return _chatId; }
  void setChatId(const QString& chatId);
  bool busy() const { return _busy; }
  bool simple() const;
  // After the person confirmed: opens the new chat when it has another id.
  Q_INVOKABLE void upgrade();

 signals:
  void chatIdChanged();
  void busyChanged();
  void simpleChanged();
  void failed(const QString& key);

 private:
  GroupPageServices* _s = nullptr;
  QString _chatId;
  bool _busy = false;
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
