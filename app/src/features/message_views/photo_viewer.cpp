/*
 * Holds the state of a photo viewer: its own copies of the messages shown, which of them is open
 * and whether it is zoomed. User calls and messaging events change these copies, then update()
 * hands them to the page model and signals what changed; a mere change of page or zoom only
 * signals. Titles, the HD offer and the save rules are worked out from the current message at each
 * call. Events reach it after the constructor has connected them, and those about messages it does
 * not hold change nothing.
 */
#include "features/message_views/photo_viewer.h"

#include <QUrl>
#include <algorithm>

#include "data/messaging/session_ports.h"
#include "features/message_views/attachment_views.h"
#include "features/message_views/media_saver.h"
#include "features/message_views/media_viewers.h"

namespace orlind::app {

namespace {

bool hasLocal(const ChatMessage& m) {
  return m.attachment && m.attachment->localPath && !m.attachment->localPath->isEmpty();
}

// Gives nothing without a local file, so its answer also serves canSaveCurrent as the test for a
// photo that can be saved.
std::optional<SaveItem> saveItemOf(const ChatMessage& m) {
  if (!hasLocal(m)) return std::nullopt;
  return SaveItem{m.attachment->kind, fileNameOf(*m.attachment), *m.attachment->localPath};
}

}  // namespace

PhotoViewerState::PhotoViewerState(MediaPort& media, MessagingEvents& events, const std::vector<ChatMessage>& album,
                                   const ChatMessage& opened, bool canSave, QString downloadsFolder,
                                   QObject* parent)
    : QObject(parent),
      _media(media),
      _canSave(canSave),
      _folder(std::move(downloadsFolder)),
      _pages({{"id", &ChatMessage::id},
              {"source",
               [](const ChatMessage& m) {
                 return hasLocal(m) ? QUrl::fromLocalFile(*m.attachment->localPath).toString()
                                    : QString();
               }},
              {"thumb",
               [](const ChatMessage& m) {
                 const auto& a = m.attachment;
                 if (!a || !a->thumbnail || a->thumbnail->isEmpty()) return QString();
                 return "data:image/jpeg;base64," + QString::fromLatin1(a->thumbnail->toBase64());
               }},
              {"text", &ChatMessage::text}},
             this) {
  const bool inAlbum = std::ranges::find(album, opened.id, &ChatMessage::id) != album.end();
  // The album is used only if it has several messages and the opened one is among them; otherwise
  // the viewer has that single page. Either way the search below finds the opened message, so
  // _index starts valid.
  _items = album.size() > 1 && inAlbum ? album : std::vector<ChatMessage>{opened};
  _index = int(std::ranges::find(_items, opened.id, &ChatMessage::id) - _items.begin());
  _pages.setRows(_items);
  _watch.look();
  connect(&events, &MessagingEvents::event, this, &PhotoViewerState::onEvent);
}

void PhotoViewerState::update() {
  _pages.setRows(_items);
  _watch.signalChanges();
}

// The pointer leads into _items and is good only until that vector is changed.
const ChatMessage* PhotoViewerState::current() const {
  if (_index < 0 || _index >= int(_items.size())) return nullptr;
  return &_items[size_t(_index)];
}

void PhotoViewerState::setIndex(int index) {
  // An index out of range is ignored rather than clamped, and setting the same one again keeps the
  // zoom.
  if (index < 0 || index >= int(_items.size()) || index == _index) return;
  _index = index;
  _zoomed = false;
  _watch.signalChanges();
}

QString PhotoViewerState::title() const {
  const ChatMessage* m = current();
  if (!m) return {};
  // Copied first, because replace() edits in place and the message must keep its line breaks.
  if (!m->text.isEmpty()) return QString(m->text).replace('\n', ' ');
  // The index counts from 0 and the title from 1: the third page of five reads "3 / 5".
  if (_items.size() > 1) return QStringLiteral("%1 / %2").arg(_index + 1).arg(_items.size());
  return {};
}

bool PhotoViewerState::titleIsText() const {
  const ChatMessage* m = current();
  return m && !m->text.isEmpty();
}

// Three answers: empty where HD is not available or is already here (an original counts as such),
// "busy" while a download runs or waits, else "offer". downloadHd acts on "offer" alone, so a
// second press during a download starts nothing.
QString PhotoViewerState::hd() const {
  const ChatMessage* m = current();
  if (!m || !m->attachment) return {};
  const Attachment& a = *m->attachment;
  if (std::ranges::find(a.available, MediaQuality::Hd) == a.available.end()) return {};
  if (a.localQuality == MediaQuality::Hd || a.localQuality == MediaQuality::Original) return {};
  const bool busy = a.download == TransferState::Running || a.download == TransferState::Queued;
  return busy ? QStringLiteral("busy") : QStringLiteral("offer");
}

bool PhotoViewerState::canSaveCurrent() const {
  if (!_canSave) return false;
  // One view-once message among the pages bars saving for all of them, not just for its own page.
  if (std::ranges::any_of(_items, [](const ChatMessage& m) { return m.viewOnce.has_value(); })) {
    return false;
  }
  const ChatMessage* m = current();
  return m && saveItemOf(*m).has_value();
}

// Rests on the current page too: while its photo has no local file, saving all is not offered.
bool PhotoViewerState::canSaveAll() const { return canSaveCurrent() && _items.size() > 1; }

void PhotoViewerState::zoomChanged(qreal scale) {
  // Scales arrive continuously, but a signal goes out only when the threshold is crossed.
  const bool zoomed = scale > kZoomedAbove;
  if (zoomed == _zoomed) return;
  _zoomed = zoomed;
  _watch.signalChanges();
}

void PhotoViewerState::downloadHd() {
  const ChatMessage* m = current();
  if (!m || hd() != "offer") return;
  _media.downloadAttachment(m->id, MediaQuality::Hd);
}

void PhotoViewerState::save() {
  if (!canSaveCurrent()) return;
  runSave({*saveItemOf(*current())});
}

void PhotoViewerState::saveAll() {
  if (!canSaveAll()) return;
  std::vector<SaveItem> items;
  for (const ChatMessage& m : _items) {
    // Pages whose file is not on this computer are left out: of four with three local files, three
    // are saved.
    if (auto item = saveItemOf(m)) items.push_back(std::move(*item));
  }
  runSave(items);
}

void PhotoViewerState::runSave(const std::vector<SaveItem>& items) {
  MediaSaver saver(_folder);
  emit saveFinished(saveItems(saver, items));
}

void PhotoViewerState::onEvent(const MessagingEvent& e) {
  using K = MessagingEvent::Kind;
  switch (e.kind) {
    case K::MessageUpdated:
      if (e.message) replace(*e.message);
      break;
    case K::TransferProgress: {
      auto at = std::ranges::find(_items, e.messageId, &ChatMessage::id);
      // The progress is applied to the copy held here, and the result goes the same way as an
      // updated message.
      if (at != _items.end()) replace(applyTransfer(*at, e));
      break;
    }
    case K::MessageRemoved: drop(e.messageId); break;
    default: break;
  }
}

void PhotoViewerState::replace(const ChatMessage& m) {
  auto at = std::ranges::find(_items, m.id, &ChatMessage::id);
  if (at == _items.end()) return;
  *at = m;
  update();
}

void PhotoViewerState::drop(const QString& id) {
  auto at = std::ranges::find(_items, id, &ChatMessage::id);
  if (at == _items.end()) return;
  // The last page is not removed: the viewer asks to be closed and keeps its message, so current()
  // stays valid until then.
  if (_items.size() == 1) {
    emit closeRequested();
    return;
  }
  // Taken before the erase, which makes `at` invalid.
  const int removed = int(at - _items.begin());
  _items.erase(at);
  // Given the count after the removal. It is set before update(), so that whoever reads on the
  // signal finds an index that fits the new rows.
  _index = indexAfterDrop(_index, removed, int(_items.size()));
  _zoomed = false;
  update();
  // Sent last, when the model already has the new rows, so the view moves among pages that exist.
  emit jumpRequested(_index);
}

}  // namespace orlind::app
