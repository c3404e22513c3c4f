#pragma once

// The full-window photo viewer over an album: which photo is current, its
// title, zoom, HD download and saving, kept current by the repository's
// events while it is open.

#include <QObject>
#include <QString>
#include <vector>

#include "shell/property_watch.h"
#include "shell/record_list.h"
#include "data/messaging/message_models.h"
#include "data/messaging/messaging_event.h"
#include "features/message_views/media_saver.h"

namespace orlind::app {

class MediaPort;
class MessagingEvents;

class PhotoViewerState : public QObject {
  Q_OBJECT
  // The album's photos: roles id, source (a file URL, "" until downloaded),
  // thumb (a data URL, "" without one), text.
  Q_PROPERTY(orlind::app::RecordListModel* items READ items CONSTANT)
  Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
  Q_PROPERTY(QString title READ title NOTIFY titleChanged)
  Q_PROPERTY(bool titleIsText READ titleIsText NOTIFY titleIsTextChanged)
  // "" (no HD action), "offer" (the HD button) or "busy" (its download runs).
  Q_PROPERTY(QString hd READ hd NOTIFY hdChanged)
  Q_PROPERTY(bool canSaveCurrent READ canSaveCurrent NOTIFY canSaveCurrentChanged)
  Q_PROPERTY(bool canSaveAll READ canSaveAll NOTIFY canSaveAllChanged)
  Q_PROPERTY(bool zoomed READ zoomed NOTIFY zoomedChanged)
  Q_PROPERTY(qreal maxZoom READ maxZoom CONSTANT)

 public:
  static constexpr qreal kMaxZoom = 8;
  // A photo counts as zoomed in above this scale; the pager then stays put.
  static constexpr qreal kZoomedAbove = 1.01;

  // `album` holds `opened` (by id) when it has more than one message; else the
  // opened message is shown alone. `downloadsFolder` empty: the default one.
  // `events` tells when an HD download is done.
  PhotoViewerState(MediaPort& media, MessagingEvents& events, const std::vector<ChatMessage>& album,
                   const ChatMessage& opened, bool canSave, QString downloadsFolder,
                   QObject* parent = nullptr);

  RecordList<ChatMessage>* items() { return &_pages; }
  const std::vector<ChatMessage>& messages() const { return _items; }
  int index() const { return _index; }
  // Turning to another page makes it current and resets the zoom.
  void setIndex(int index);
  QString title() const;
  bool titleIsText() const;
  QString hd() const;
  bool canSaveCurrent() const;
  bool canSaveAll() const;
  bool zoomed() const { return _zoomed; }
  qreal maxZoom() const { return kMaxZoom; }

  // The current photo's largest scale changed.
  Q_INVOKABLE void zoomChanged(qreal scale);
  // Asks for the current photo in HD; a refusal shows nothing here.
  Q_INVOKABLE void downloadHd();
  Q_INVOKABLE void save();
  Q_INVOKABLE void saveAll();

 signals:
  void indexChanged();
  void titleChanged();
  void titleIsTextChanged();
  void hdChanged();
  void canSaveCurrentChanged();
  void canSaveAllChanged();
  void zoomedChanged();
  // The last photo left the album.
  void closeRequested();
  // The pager should show `index` (after the list changed under it).
  void jumpRequested(int index);
  // A save from the viewer ended; the page shows its snack.
  void saveFinished(const orlind::app::SaveRun& run);

 private:
  void onEvent(const MessagingEvent& e);
  void replace(const ChatMessage& m);
  void drop(const QString& id);
  void runSave(const std::vector<SaveItem>& items);
  const ChatMessage* current() const;
  // Shows the photos as they are now and signals what else changed.
  void update();

  MediaPort& _media;
  std::vector<ChatMessage> _items;
  int _index = 0;
  bool _canSave = false;
  bool _zoomed = false;
  QString _folder;
  RecordList<ChatMessage> _pages;
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
