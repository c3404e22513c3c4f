/*
 * Decides what a tap on a message's media leads to, and runs the viewers and saves that follow.
 * mediaTapped either has the page download the attachment or hands the message to open, which
 * branches on the attachment kind; view-once messages are turned away there and go through
 * openViewOnce. Saves from a message, from the player and from the photo viewer meet in
 * reportSave, which records the last saved path that openLastSaved later uses.
 */
#include "features/chats/message_viewers.h"

#include <QFileInfo>
#include <QUrl>

#include "data/media/file_opener.h"
#include "features/chats/chat_header.h"
#include "features/message_views/attachment_views.h"
#include "features/message_views/media_viewers.h"
#include "features/message_views/photo_viewer.h"
#include "features/message_views/view_once.h"

namespace orlind::app {

MessageViewers::MessageViewers(ChatPageSite& page, Ports ports, QObject* parent)
    : QObject(parent), _page(page), _p(std::move(ports)) {}

void MessageViewers::open(const ChatMessage& m) {
  const Attachment& a = *m.attachment;
  // This value is fixed for the viewer or player being opened; saveMedia and saveOpenedVideo ask
  // the header again at the moment of saving.
  const bool canSave = !_page.header()->blockSaving();
  if (a.kind == AttachmentKind::Image) {
    // Closing first leaves one viewer at a time, so opening a second photo emits
    // photoViewerChanged twice, first with none and then with the new state.
    closePhotoViewer();
    _photoViewer =
        new PhotoViewerState(**_p.media, _p.session->events(), photoAlbumAround(_page.ordered(), m),
                             m, canSave, downloadsFolder(), this);
    connect(_photoViewer, &PhotoViewerState::closeRequested, this,
            &MessageViewers::closePhotoViewer);
    connect(_photoViewer, &PhotoViewerState::saveFinished, this, &MessageViewers::reportSave);
    emit photoViewerChanged();
    return;
  }
  if (a.kind == AttachmentKind::Video) {
    // Name and path are copied, so saveOpenedVideo does not need the message any more; the copy
    // stays until another video is opened.
    _openedVideo = SaveItem{AttachmentKind::Video, fileNameOf(a), *a.localPath};
    emit videoPlayerAsked(QUrl::fromLocalFile(*a.localPath), m.text, canSave);
    return;
  }
  if (a.kind == AttachmentKind::Voice) return;  // played by the voice view
  const OpenOutcome opened = openWithSystem(*a.localPath, fileNameOf(a));
  if (opened == OpenOutcome::refused) emit snack("fileOpenRefused");
  if (opened == OpenOutcome::failed) emit snack("fileCannotOpen");
}

QObject* MessageViewers::photoViewer() const {
  return _photoViewer;
}

void MessageViewers::closePhotoViewer() {
  if (!_photoViewer) return;
  // The close may come from the viewer's own closeRequested signal, so it is deleted later. Until
  // then it could still emit, and a late closeRequested would close its successor; disconnecting
  // prevents that.
  _photoViewer->disconnect(this);
  _photoViewer->deleteLater();
  _photoViewer = nullptr;
  emit photoViewerChanged();
}

void MessageViewers::reportSave(const SaveRun& run) {
  const QString key = saveRunSnackKey(run);
  if (key == "savedToDownloads") {
    _lastSaved = run.lastSavedPath;
    emit savedToDownloads(run.lastSavedPath);
  } else if (!key.isEmpty()) {
    // An empty key means there is nothing to tell.
    emit snack(key);
  }
}

void MessageViewers::saveMedia(const QString& messageId) {
  auto it = _page.messages().constFind(messageId);
  if (it == _page.messages().constEnd() || !it->attachment || it->viewOnce) return;
  const Attachment& a = *it->attachment;
  if (!a.localPath || a.localPath->isEmpty()) return;
  if (_page.header()->blockSaving()) {
    emit snack("secureSaveBlocked");
    return;
  }
  MediaSaver saver(downloadsFolder());
  reportSave(saveItems(saver, {SaveItem{a.kind, fileNameOf(a), *a.localPath}}));
}

void MessageViewers::openLastSaved() {
  if (_lastSaved.isEmpty()) return;
  if (openWithSystem(_lastSaved, QFileInfo(_lastSaved).fileName()) == OpenOutcome::refused)
    emit snack("fileOpenRefused");
}

void MessageViewers::saveOpenedVideo() {
  if (!_openedVideo || _page.header()->blockSaving()) return;
  MediaSaver saver(downloadsFolder());
  reportSave(saveItems(saver, {*_openedVideo}));
}

QString MessageViewers::downloadsFolder() const {
  return _p.downloadsFolder ? _p.downloadsFolder() : QString();
}

QObject* MessageViewers::viewOnce() {
  // Created on the first read after the page is wired, because the ports are dereferenced here.
  // The member is set before the signal, so a handler that reads the property gets this session
  // and creates no second one.
  if (!_viewOnce && _page.wired()) {
    _viewOnce = new ViewOnceSession(**_p.media, **_p.link, this, _p.clock);
    emit viewOnceChanged();
  }
  return _viewOnce;
}

void MessageViewers::openViewOnce(const QString& messageId) {
  auto it = _page.messages().constFind(messageId);
  // viewOnce() comes last, so a session is created only for a message that can be opened, and
  // _viewOnce is set once this test has passed.
  if (it == _page.messages().constEnd() || !it->viewOnce || !viewOnceFace(*it).tappable ||
      !viewOnce())
    return;
  _viewOnce->start(*it);
}

void MessageViewers::mediaTapped(const QString& messageId) {
  auto it = _page.messages().constFind(messageId);
  if (it == _page.messages().constEnd() || it->deleted || it->viewOnce) return;
  switch (mediaTap(*it)) {
    case MediaTap::Open:
      open(*it);
      break;
    case MediaTap::Download:
      _page.download(messageId);
      break;
    case MediaTap::Nothing:
      break;
  }
}

}  // namespace orlind::app
