#pragma once

// View-once messages: the face a bubble shows for them, and one viewing of
// a received one, from opening to the wipe.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <optional>

#include "shell/property_watch.h"
#include "shell/simulation_clock.h"
#include "data/messaging/message_models.h"

namespace orlind::app {

class MediaPort;
class ServiceLinkPort;

struct ViewOnceFace {
  QString titleKey;      // viewOnceOpenedBy, viewOnceOpened, viewOnceNotOpened, or the kind's key
  int openedBy = 0;      // the count of viewOnceOpenedBy
  bool kindTitle = false;  // the title is the kind's name, " · " and viewOnceLabel
  QString hintKey;  // viewOnceTapToListenDesktop, viewOnceTapToViewDesktop, viewOnceViewing or ""
  QString glyph;         // "spent", "video", "voice" or "photo"
  bool spent = false;
  bool tappable = false;
  bool operator==(const ViewOnceFace&) const = default;
};
// A message without attachment or kind counts as a photo.
ViewOnceFace viewOnceFace(const ChatMessage& m);

// One viewing: opening → failed, or showing until the window ends or the
// person closes it → closed (the media wiped through closeViewOnce, once).
class ViewOnceSession : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
  Q_PROPERTY(QString messageId READ messageId NOTIFY messageIdChanged)
  Q_PROPERTY(QString kind READ kind NOTIFY kindChanged)
  Q_PROPERTY(QString source READ source NOTIFY sourceChanged)
  Q_PROPERTY(QString caption READ caption NOTIFY captionChanged)
  Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY secondsLeftChanged)
  // The voice note's length for its progress bar; 0 when unknown.
  Q_PROPERTY(int durationMs READ durationMs NOTIFY durationMsChanged)
  Q_PROPERTY(bool closeScheduled READ closeScheduled NOTIFY closeScheduledChanged)
 public:
  // A video or voice note closes this long after its playback ended.
  static constexpr int kCloseAfterPlaybackMs = 3000;

  // `clock` runs the close after playback (the system clock when none); the viewing
  // window is counted on the service's clock, which `link` reads.
  ViewOnceSession(MediaPort& media, ServiceLinkPort& link, QObject* parent = nullptr,
                           std::shared_ptr<SimulationClock> clock = nullptr);
  ~ViewOnceSession() override;

  // Starts a viewing of `m`; ignored while one runs.
  void start(const ChatMessage& m);
  QString phase() const;  // "", "opening", "failed", "showing"
  QString messageId() const { return _id; }
  QString kind() const;
  QString source() const;
  QString caption() const { return _opened ? _opened->text.trimmed() : QString(); }
  // Whole seconds left in the window, rounded up; 0 before opening.
  int secondsLeft() const;
  // The countdown: closes at the end of the window.
  Q_INVOKABLE void tick();
  // Ends the viewing: stops the countdown and wipes; idempotent.
  Q_INVOKABLE void close();
  // The video or voice note played to its end, or the voice note could not
  // play: the viewer closes a little later (or at the window's end).
  Q_INVOKABLE void playbackEnded();
  // The video could not be played: the failure text stands in its place and
  // the window still closes the viewer at its end.
  Q_INVOKABLE void videoFailed();
  int durationMs() const { return _durationMs; }
  bool closeScheduled() const { return _closeTimer != 0; }

 signals:
  void phaseChanged();
  void messageIdChanged();
  void kindChanged();
  void sourceChanged();
  void captionChanged();
  void secondsLeftChanged();
  void durationMsChanged();
  void closeScheduledChanged();
  void finished();

 private:
  qint64 leftMs() const;
  void wipe();

  MediaPort& _media;
  ServiceLinkPort& _link;
  QString _id;
  AttachmentKind _kind = AttachmentKind::Image;
  bool _active = false;
  bool _failed = false;
  bool _wiped = true;
  int _shown = -1;
  std::optional<ViewOnceOpened> _opened;
  std::optional<QDateTime> _deadline;
  QTimer _ticker;
  int _generation = 0;
  int _durationMs = 0;
  std::shared_ptr<SimulationClock> _clock;
  SimulationClock::TimerId _closeTimer = 0;
  void cancelCloseTimer();
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
