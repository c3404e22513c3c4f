#pragma once

// The group call as its screens read it: the host's layers (incoming card, full page, return
// bar), the page's header, notices and controls, and the stage's tiles in display order. It is
// fed whole snapshots of the call (`show`) and hands every action to its backend, so the
// screens never reach the controller themselves. The host's own state lives here too: whether
// the page is minimised, and the back action it holds on the router while the page is up.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

#include "calls/ui/group_call_names.h"
#include "calls/group/group_call_tiles.h"
#include "shell/record_list.h"

namespace orlind::app {
class AppRouter;
}

namespace orlind::app::calls {

// A call heard in a chat, as the controller reports it: its chat, id, how many are in it and
// whether it is a video call.
struct HeardGroupCall {
  QString chatId;
  QByteArray callId;
  int count = 0;
  bool video = false;
};

// Everything the screens show of the call, as the controller stands.
struct GroupCallSnapshot {
  // "idle", "ringing" or "active".
  QString phase = QStringLiteral("idle");
  QString callIdHex;
  QString chatId;
  // Oneself included.
  int participants = 0;
  std::optional<qint64> connectedAtMs;
  bool micOn = true;
  bool micFailed = false;
  // Why: "refused", "missing" or "failing" (empty counts as failing).
  QString micFailure;
  // No speaker or headphones were found on this computer.
  bool noSpeaker = false;
  bool cameraOn = false;
  // "", "denied" or "unavailable".
  QString cameraError;
  // The ringing (or joined) call is a video call.
  bool video = false;
  // Who rings, when known.
  std::optional<QString> ringerName;
  GroupCallName group;
  std::vector<MeetingTile> tiles;
  std::optional<QString> speakerId;
  // Member pictures by user id, for the tiles' avatars.
  QHash<QString, QByteArray> pictures;
  // The names avatars show by user id, where they are not the tile's name (oneself).
  QHash<QString, QString> avatarNames;
};

// What the screens ask of the call. The backend is the controller's side; tests give a fake.
class GroupCallBackend {
 public:
  virtual ~GroupCallBackend() = default;
  virtual void join(bool video) = 0;
  virtual void decline() = 0;
  virtual void leave() = 0;
  virtual void setMic(bool on) = 0;
  virtual void setCamera(bool on) = 0;
  // The call camera permission; true when the camera may be used.
  virtual bool cameraGranted() = 0;
  // Records that the camera was refused (the page then shows the camera notice).
  virtual void cameraNotAllowed() = 0;
  virtual void retryMic() = 0;
  virtual void openPermissionSettings() = 0;
  // The call heard in a chat, none when there is none (or it expired, or this device is in it).
  virtual std::optional<HeardGroupCall> heardIn(const QString& chatId) const = 0;
  virtual void joinHeard(const HeardGroupCall& heard, bool video) = 0;
  // Ms since the epoch on the calls' clock, for the running call time.
  virtual qint64 nowMs() const = 0;
};

// One tile as the stage draws it.
struct GroupCallTileRow {
  QString tileId;
  QString kind;  // "peer", "assistant", "local"
  QString name;
  // The name without direction isolates, for the avatar's initials.
  QString plainName;
  bool speaking = false;
  double level = 0;
  bool muted = false;
  bool weak = false;
  bool connecting = false;
  bool unanswered = false;
  // "video", "frozen" or "avatar".
  QString visual;
  QString frozenUrl;
  QString picture;
  QObject* renderers = nullptr;
  bool mirror = false;
  int points = 0;
  // Shown as the featured tile.
  bool large = false;
};

// What the banner of one chat shows.
struct GroupCallBannerState {
  Q_GADGET
  QML_VALUE_TYPE(groupCallBannerState)
  Q_PROPERTY(bool shown MEMBER shown)
  Q_PROPERTY(int count MEMBER count)
  Q_PROPERTY(bool full MEMBER full)
 public:
  bool shown = false;
  int count = 0;
  bool full = false;
};

// The tile view's visual: what its body shows.
QString tileVisual(const MeetingTile& tile);
// The stage's rows: the large tile first, then the small ones.
std::vector<GroupCallTileRow> stageRows(const MeetingLayout& layout,
                                        const QHash<QString, QByteArray>& pictures,
                                        const QHash<QString, QString>& avatarNames = {});

class GroupCallViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(QString callId READ callId NOTIFY changed)
  Q_PROPERTY(QString chatId READ chatId NOTIFY changed)
  Q_PROPERTY(bool present READ present NOTIFY changed)
  Q_PROPERTY(QString groupName READ groupName NOTIFY changed)
  Q_PROPERTY(QString groupPicture READ groupPicture NOTIFY changed)
  Q_PROPERTY(QString ringerName READ ringerName NOTIFY changed)
  Q_PROPERTY(int participants READ participants NOTIFY changed)
  Q_PROPERTY(bool full READ full NOTIFY changed)
  Q_PROPERTY(bool connected READ connected NOTIFY changed)
  Q_PROPERTY(double connectedAtMs READ connectedAtMs NOTIFY changed)
  Q_PROPERTY(bool micOn READ micOn NOTIFY changed)
  Q_PROPERTY(bool micFailed READ micFailed NOTIFY changed)
  Q_PROPERTY(QString micFailure READ micFailure NOTIFY changed)
  Q_PROPERTY(bool noSpeaker READ noSpeaker NOTIFY changed)
  Q_PROPERTY(bool cameraOn READ cameraOn NOTIFY changed)
  Q_PROPERTY(QString cameraError READ cameraError NOTIFY changed)
  Q_PROPERTY(bool video READ video NOTIFY changed)
  Q_PROPERTY(bool simpleMode READ simpleMode WRITE setSimpleMode NOTIFY simpleModeChanged)
  Q_PROPERTY(bool minimised READ minimised NOTIFY minimisedChanged)
  // The host's layers: at most one of the three holds.
  Q_PROPERTY(bool incomingShown READ incomingShown NOTIFY layersChanged)
  Q_PROPERTY(bool pageShown READ pageShown NOTIFY layersChanged)
  Q_PROPERTY(bool barShown READ barShown NOTIFY layersChanged)
  // The stage: every tile in display order, the featured one first.
  Q_PROPERTY(orlind::app::RecordListModel* stage READ stage CONSTANT)
  Q_PROPERTY(bool hasLarge READ hasLarge NOTIFY changed)
  // The stage's arrangement ("single", "corner", "stacked", "side", "grid") when it is wider
  // than tall, and when it is not.
  Q_PROPERTY(QString wideArrangement READ wideArrangement NOTIFY changed)
  Q_PROPERTY(QString tallArrangement READ tallArrangement NOTIFY changed)
  Q_PROPERTY(int tileCount READ tileCount NOTIFY changed)
 public:
  explicit GroupCallViewModel(GroupCallBackend& backend, QObject* parent = nullptr);
  ~GroupCallViewModel() override;

  // Takes the call as it stands now and applies the host's rules: a new call, and answering
  // a ringing one, bring the page up.
  void show(GroupCallSnapshot snapshot);
  const GroupCallSnapshot& snapshot() const { return _s; }
  const MeetingLayout& layout() const { return _layout; }
  // The back action is held on this router while the page is up; none: the host goes on without.
  void setRouter(AppRouter* router);
  bool holdsBack() const { return _backId.has_value(); }

  QString phase() const { return _s.phase; }
  QString callId() const { return _s.callIdHex; }
  QString chatId() const { return _s.chatId; }
  bool present() const { return !_s.chatId.isEmpty(); }
  QString groupName() const { return _s.group.name; }
  QString groupPicture() const;
  QString ringerName() const { return _s.ringerName.value_or(QString()); }
  int participants() const { return _s.participants; }
  // More than four are in the call: it takes nobody more.
  bool full() const { return _s.participants > 4; }
  bool connected() const { return _s.connectedAtMs.has_value(); }
  double connectedAtMs() const { return _s.connectedAtMs ? double(*_s.connectedAtMs) : 0; }
  bool micOn() const { return _s.micOn; }
  bool micFailed() const { return _s.micFailed; }
  QString micFailure() const { return _s.micFailure; }
  bool noSpeaker() const { return _s.noSpeaker; }
  bool cameraOn() const { return _s.cameraOn; }
  QString cameraError() const { return _s.cameraError; }
  bool video() const { return _s.video; }
  bool simpleMode() const { return _simple; }
  void setSimpleMode(bool simple);
  bool minimised() const { return _minimised; }
  bool incomingShown() const;
  bool pageShown() const;
  bool barShown() const;
  RecordListModel* stage() const { return _stage; }
  bool hasLarge() const { return _layout.large.has_value(); }
  int tileCount() const { return int(_layout.small.size()) + (_layout.large ? 1 : 0); }

  QString arrangement(bool wide) const;
  QString wideArrangement() const { return arrangement(true); }
  QString tallArrangement() const { return arrangement(false); }
  Q_INVOKABLE int gridColumns(int count, bool wide) const;
  Q_INVOKABLE double nowMs() const;
  Q_INVOKABLE orlind::app::calls::GroupCallBannerState bannerFor(const QString& chatId) const;

  Q_INVOKABLE void accept();
  Q_INVOKABLE void decline();
  Q_INVOKABLE void leave();
  Q_INVOKABLE void toggleMic();
  Q_INVOKABLE void cameraPressed();
  Q_INVOKABLE void retryMic();
  Q_INVOKABLE void openSettings();
  Q_INVOKABLE void joinHeard(const QString& chatId);
  Q_INVOKABLE void minimise();
  Q_INVOKABLE void restore();
  // The back action: minimises a page that is up (true, handled); otherwise false.
  Q_INVOKABLE bool back();

 signals:
  void changed();
  void simpleModeChanged();
  void minimisedChanged();
  void layersChanged();
  // A join was refused; `key` is the catalogue key of why ("callBusyNow", "groupCallFull").
  void refused(const QString& key);

 private:
  void relayout();
  void setMinimised(bool minimised);
  void syncBack();

  GroupCallBackend& _backend;
  GroupCallSnapshot _s;
  MeetingLayout _layout;
  RecordList<GroupCallTileRow>* _stage;
  bool _simple = false;
  bool _minimised = false;
  QString _lastId;
  QString _lastPhase = QStringLiteral("idle");
  QPointer<AppRouter> _router;
  std::optional<int> _backId;
  bool _inBack = false;
};

}  // namespace orlind::app::calls
