#include "features/chats/video_note_compose.h"

#include <QFile>
#include <QGuiApplication>
#include <QPointer>

#include "calls/call_peer.h"
#include "calls/rtc/rtc_platform.h"
#include "data/media/app_permissions.h"
#include "data/media/media_sender.h"
#include "data/voice/video_note_camera_threads.h"
#include "data/voice/video_note_recorder.h"
#include "features/chats/chat_composer.h"
#include "features/chats/chat_page_site.h"
#include "features/chats/message_area.h"
#include "features/chats/peer_trust_gate.h"
#include "features/message_views/attachment_views.h"

namespace orlind::app {

namespace {

// The camera's frames handed to the call's video view, which draws a
// renderer's frames; there is no stream behind it.
class FrameFeed : public calls::rtc::RtcRenderer {
 public:
  void setSource(std::shared_ptr<calls::rtc::RtcStream>) override {}
  void dispose() override { _onFrame = nullptr; }
  void setOnFrame(std::function<void(const QImage&)> handler) override {
    _onFrame = std::move(handler);
  }
  void push(const QImage& frame) {
    if (_onFrame) _onFrame(frame);
  }

 private:
  std::function<void(const QImage&)> _onFrame;
};

}  // namespace

VideoNoteComposer::VideoNoteComposer(ChatPageSite& page, Ports ports, QObject* parent)
    : QObject(parent),
      _page(page),
      _sender(std::move(ports.sender)),
      _preview(std::make_unique<calls::CallVideoRenderers>()) {
  _preview->local = std::make_shared<FrameFeed>();
  VideoNoteRecorder::Parts parts;
  // Each camera's frames come on its own thread and are shown on this one; a
  // camera may outlive the page (its close is still on its way), and a frame
  // after the page has gone is dropped at the door.
  parts.camera = [this, camera = std::move(ports.camera)]() -> std::unique_ptr<VideoNoteCamera> {
    std::unique_ptr<VideoNoteCamera> made = camera ? camera() : nullptr;
    if (!made) return nullptr;
    made->setPreviewSink([this, door = _frameDoor](const QImage& frame) {
      door.post([this, frame] { showFrame(frame); });
    });
    return made;
  };
  parts.clock = ports.clock;
  if (ports.permissions) parts.permissions.permissions = ports.permissions;
  parts.threads = ports.threads;
  parts.send = [this](const VideoNoteTake& take) { send(take); };
  _recorder = std::make_unique<VideoNoteRecorder>(std::move(parts));
  for (auto sig : {&VideoNoteRecorder::activeChanged, &VideoNoteRecorder::stageChanged,
                   &VideoNoteRecorder::elapsedMsChanged, &VideoNoteRecorder::progressChanged,
                   &VideoNoteRecorder::canSwitchChanged, &VideoNoteRecorder::keptPathChanged})
    connect(_recorder.get(), sig, this, &VideoNoteComposer::changed);
  connect(_recorder.get(), &VideoNoteRecorder::activeChanged, this, [this] {
    // A new recorder shows no picture left from the last one.
    if (_recorder->active() || _frames == 0) return;
    _frames = 0;
    emit previewFramesChanged();
  });
  connect(_recorder.get(), &VideoNoteRecorder::snack, this, &VideoNoteComposer::snack);
  // Hidden mid-take: the take is kept; hidden while opening: the recorder goes.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { _recorder->appStateChanged(state); });
}

VideoNoteComposer::~VideoNoteComposer() {
  // No frame is shown after this; the recorder hands its camera over and goes.
  _frameDoor.close();
  _recorder.reset();
}

bool VideoNoteComposer::active() const {
  return _recorder->active();
}
int VideoNoteComposer::stage() const {
  return _recorder->stageValue();
}
qint64 VideoNoteComposer::elapsedMs() const {
  return _recorder->elapsedMs();
}
double VideoNoteComposer::progress() const {
  return _recorder->progress();
}
bool VideoNoteComposer::canSwitch() const {
  return _recorder->canSwitch();
}
QString VideoNoteComposer::keptPath() const {
  return _recorder->keptPath();
}
QObject* VideoNoteComposer::preview() const {
  return _preview.get();
}

void VideoNoteComposer::begin() {
  _recorder->begin();
}
void VideoNoteComposer::finish(bool send) {
  _recorder->finish(send);
}
void VideoNoteComposer::switchCamera() {
  _recorder->switchCamera();
}
void VideoNoteComposer::back() {
  _recorder->back();
}

QString VideoNoteComposer::timeText() const {
  return formatDuration(std::min<qint64>(elapsedMs(), kVideoNoteMaxMs)) + QStringLiteral(" / ") +
         formatDuration(kVideoNoteMaxMs);
}

void VideoNoteComposer::showFrame(const QImage& frame) {
  if (!_recorder->active()) return;
  static_cast<FrameFeed*>(_preview->local.get())->push(frame);
  ++_frames;
  emit previewFramesChanged();
}

void VideoNoteComposer::send(const VideoNoteTake& take) {
  QPointer<VideoNoteComposer> p(this);
  _page.trustGate().okToSend([p, take](bool ok) {
    if (!ok || !p || !p->_page.wired() || !p->_sender) {
      QFile::remove(take.path);
      return;
    }
    ChatComposer* composer = p->_page.composer();
    const std::optional<QString> replyTo = composer->takeReply();
    p->_page.messageArea()->dropUnreadAnchor();
    PickedMedia media{take.path, QStringLiteral("video-note.mp4"), AttachmentKind::Video,
                      QStringLiteral("video/mp4"), 0};
    auto* item = new PreparingSend(std::move(media), composer);
    composer->addPreparing(item);
    composer->applyDefaultTimer([p, take, item, replyTo] {
      if (!p || !p->_page.wired() || !p->_sender) return;
      QPointer<VideoNoteSender> s(p->_sender());
      // A refusal for a changed security code asks, and "Send anyway" sends the take once more.
      p->_page.trustGate().refusableMedia(
          [p, s, take, item, replyTo](MediaReply<ChatMessage> done) {
            if (!p || !s) return done(std::unexpected(MediaError::cancelled()));
            s->send(p->_page.chatId(), take, item, replyTo, std::move(done));
          },
          [p, item, take](std::optional<MediaResult<ChatMessage>> r) {
            if (!p) return;
            p->_page.composer()->removePreparing(item);
            // Declined after the refusal: nothing went out, and the take goes.
            if (!r) {
              QFile::remove(take.path);
              return;
            }
            if (*r)
              p->_page.upsert(**r);
            else if (r->error().kind == MediaError::Kind::TooLarge)
              emit p->snack("mediaTooLarge");
            else if (r->error().kind != MediaError::Kind::Cancelled)
              emit p->snack("errServer");
          });
    });
  });
}

}  // namespace orlind::app
