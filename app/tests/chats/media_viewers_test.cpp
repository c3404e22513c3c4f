/*
 * Checks which photos form an album, how saved files are named and written, when a run of saves
 * stops, and how the photo viewer's state follows its messages. The album and naming helpers are
 * called directly on hand-made values, while the saver works on temporary folders or on scripted
 * outcomes. The viewer tests build real files through local() and then drive the state by its
 * setters or by events emitted on the demo repo, reading the result straight after.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "chat_test_support.h"
#include "features/message_views/media_saver.h"
#include "features/message_views/media_viewers.h"
#include "features/message_views/photo_viewer.h"

namespace orlind::app {
namespace {

// Incoming by default, with the sender left unset and no local file. Photos made here therefore
// count as one side until a test changes a field.
ChatMessage photo(const QString& id, bool outgoing = false) {
  ChatMessage m;
  m.id = id;
  m.outgoing = outgoing;
  Attachment a;
  a.kind = AttachmentKind::Image;
  m.attachment = a;
  return m;
}

QStringList ids(const std::vector<ChatMessage>& l) {
  QStringList out;
  for (const ChatMessage& m : l) out << m.id;
  return out;
}

TEST(PhotoAlbum, TheUnbrokenRunOfTheSameSidesPhotos) {
  ChatMessage text;
  text.id = "t";
  text.text = "between";
  ChatMessage mine = photo("mine", true);
  ChatMessage gone = photo("gone");
  gone.deleted = true;
  ChatMessage once = photo("once");
  once.viewOnce = ViewOnceInfo{};
  ChatMessage video = photo("video");
  video.attachment->kind = AttachmentKind::Video;
  ChatMessage other = photo("other");
  other.senderId = "someone-else";
  // Each odd message ends a run instead of being skipped over: text closes the run of a, mine
  // closes b, c, d, and the deleted, view-once, video and other-sender ones cut the rest into
  // single photos.
  const std::vector<ChatMessage> list = {photo("a"), text,  photo("b"), photo("c"), photo("d"),
                                         mine,       photo("e"), gone, photo("f"), once,
                                         photo("g"), video, photo("h"), other, photo("i")};
  EXPECT_EQ(ids(photoAlbumAround(list, photo("c"))), QStringList({"b", "c", "d"}));
  EXPECT_EQ(ids(photoAlbumAround(list, photo("a"))), QStringList({"a"}));
  EXPECT_EQ(ids(photoAlbumAround(list, photo("e"))), QStringList({"e"}));
  EXPECT_EQ(ids(photoAlbumAround(list, photo("f"))), QStringList({"f"}));
  EXPECT_EQ(ids(photoAlbumAround(list, photo("h"))), QStringList({"h"}));
  EXPECT_EQ(ids(photoAlbumAround(list, photo("i"))), QStringList({"i"}));
  // Not loaded: alone.
  EXPECT_EQ(ids(photoAlbumAround(list, photo("elsewhere"))), QStringList({"elsewhere"}));
  // The opened message itself stands in its place, not the list's copy.
  ChatMessage opened = photo("c");
  opened.text = "fresher";
  // The album is b, c, d, so index 1 is the opened photo.
  EXPECT_EQ(photoAlbumAround(list, opened)[1].text, "fresher");
}

TEST(PhotoAlbum, NamesAndPositions) {
  Attachment a;
  // The dot in the folder name must not be taken for the start of an extension.
  a.localPath = "/home/me/Pictures.d/shot 1.png";
  EXPECT_EQ(fileNameOf(a), "shot 1.png");
  // Backslashes split a path too, whatever platform the test runs on.
  a.localPath = "C:\\Users\\me\\clip.mp4";
  EXPECT_EQ(fileNameOf(a), "clip.mp4");
  // An empty name counts as none, so the last part of the path is still used.
  a.fileName = "";
  EXPECT_EQ(fileNameOf(a), "clip.mp4");
  a.fileName = "report.pdf";
  EXPECT_EQ(fileNameOf(a), "report.pdf");

  // Three photos, one removed.
  EXPECT_EQ(indexAfterDrop(1, 1, 2), 1);  // the next one moved into place
  // The arguments are the current index, the dropped index and the count left. Here index 2 no
  // longer exists among two photos, so it falls back to 1.
  EXPECT_EQ(indexAfterDrop(2, 2, 2), 1);  // the last one went: the new last
  EXPECT_EQ(indexAfterDrop(2, 0, 2), 1);  // one before it went: same photo
  // A drop after the current photo shifts nothing.
  EXPECT_EQ(indexAfterDrop(0, 2, 2), 0);
  EXPECT_EQ(indexAfterDrop(0, 0, 0), -1);  // nothing left: the viewer closes
}

// EXPECT is used because ASSERT returns without a value and cannot stand in a function that
// returns one. The file is closed when f goes out of scope, so the bytes are written out before
// the caller uses the path.
QString writeFile(const QString& path, const QByteArray& bytes = "data") {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  return path;
}

TEST(MediaSaverTest, NamesAreCleanedAndNeverOverwriteWhatIsThere) {
  // Separators, reserved characters and control characters each become one underscore: the colon
  // and backslash after C give "C__Windows". Outer blanks are trimmed, and what is then empty or
  // names a directory, as "." and ".." do, becomes "file".
  const std::pair<QString, QString> cases[] = {
      {"holiday.jpg", "holiday.jpg"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"C:\\Windows\\evil.exe", "C__Windows_evil.exe"},
      {"a:b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
      {QString("line\nbreak\x01.txt"), "line_break_.txt"},
      {"  spaced  ", "spaced"},
      {"", "file"},
      {"   ", "file"},
      {".", "file"},
      {"..", "file"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(cleanSaveName(in), want) << in.toStdString();

  QTemporaryDir dir;
  EXPECT_EQ(uniqueSavePath(dir.path(), "a.jpg"), dir.filePath("a.jpg"));
  writeFile(dir.filePath("a.jpg"));
  writeFile(dir.filePath("a (1).jpg"));
  // Both the plain name and number 1 are taken, so the count goes on to 2.
  EXPECT_EQ(uniqueSavePath(dir.path(), "a.jpg"), dir.filePath("a (2).jpg"));
  QDir(dir.path()).mkdir("notes");  // a folder of the name counts too
  EXPECT_EQ(uniqueSavePath(dir.path(), "notes"), dir.filePath("notes (1)"));
  writeFile(dir.filePath(".profile"));  // a leading dot is no extension
  EXPECT_EQ(uniqueSavePath(dir.path(), ".profile"), dir.filePath(".profile (1)"));
  writeFile(dir.filePath("archive.tar.gz"));
  // The number goes before the last dot only, so "archive.tar" is kept whole as the stem.
  EXPECT_EQ(uniqueSavePath(dir.path(), "archive.tar.gz"), dir.filePath("archive.tar (1).gz"));
}

TEST(MediaSaverTest, SavesACopyIntoAFolderItMakesAndReportsWhereItWent) {
  QTemporaryDir src;
  QTemporaryDir home;
  // Neither level exists yet, so the first save has to make the whole path.
  const QString folder = home.filePath("Downloads/nested");
  MediaSaver saver(folder);
  const QString file = writeFile(src.filePath("clip.mp4"), "video bytes");
  EXPECT_EQ(saver.save(file, "clip.mp4"), SaveOutcome::Saved);
  EXPECT_EQ(saver.lastSavedPath(), QDir(folder).filePath("clip.mp4"));
  // The same name again must not replace the first copy; it gets a number, and the last path
  // follows it.
  EXPECT_EQ(saver.save(file, "clip.mp4"), SaveOutcome::Saved);
  EXPECT_EQ(saver.lastSavedPath(), QDir(folder).filePath("clip (1).mp4"));
  QFile copy(saver.lastSavedPath());
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), "video bytes");
  // A hostile name stays inside the folder.
  EXPECT_EQ(saver.save(file, "../../escape.mp4"), SaveOutcome::Saved);
  // Only the parent folder is compared, so the check holds whatever the cleaned name looks like.
  EXPECT_EQ(QFileInfo(saver.lastSavedPath()).absolutePath(), QFileInfo(folder).absoluteFilePath());
  // A missing source or a folder in its place fails and leaves the last path alone.
  const QString before = saver.lastSavedPath();
  EXPECT_EQ(saver.save(src.filePath("gone.mp4"), "gone.mp4"), SaveOutcome::Failed);
  EXPECT_EQ(saver.save(src.path(), "dir"), SaveOutcome::Failed);
  EXPECT_EQ(saver.lastSavedPath(), before);
  // A folder that cannot be made.
  const QString blocker = writeFile(home.filePath("blocker"));
  // A plain file stands where the parent folder should be, so making "sub" fails whatever
  // permissions the test runs with.
  MediaSaver blocked(blocker + "/sub");
  EXPECT_EQ(blocked.save(file, "clip.mp4"), SaveOutcome::Failed);
}

// A saver whose outcomes are given in order.
class ScriptedSaver : public MediaSaver {
 public:
  explicit ScriptedSaver(std::vector<SaveOutcome> outcomes) : _outcomes(std::move(outcomes)) {}
  SaveOutcome save(const QString& path, const QString&) override {
    // Recorded before the lookup, so size minus one is the position of this call. A call beyond
    // the script makes at() throw, which fails the test.
    asked << path;
    return _outcomes.at(size_t(asked.size() - 1));
  }
  QStringList asked;

 private:
  std::vector<SaveOutcome> _outcomes;
};

TEST(MediaSaverTest, ARunStopsAtDeniedOrCancelledButNotAtAFailure) {
  using O = SaveOutcome;
  const std::vector<SaveItem> three = {{AttachmentKind::Image, "a", "/a"},
                                       {AttachmentKind::Image, "b", "/b"},
                                       {AttachmentKind::Image, "c", "/c"}};
  // Here asked is how many saves were tried before the run ended, and key is the message expected
  // for its result.
  struct Case {
    std::vector<O> outcomes;
    int asked;
    int saved;
    const char* key;
  };
  // One saved item decides the message even if a later one is denied: Saved, Denied stops after
  // two calls and still reports the download. With nothing saved, a cancel gives an empty key,
  // even after an earlier failure.
  const Case cases[] = {
      {{O::Saved, O::Denied, O::Saved}, 2, 1, "savedToDownloads"},
      {{O::Failed, O::Saved, O::Failed}, 3, 1, "savedToDownloads"},
      {{O::Failed, O::Failed, O::Failed}, 3, 0, "saveToGalleryFailed"},
      {{O::Denied, O::Saved, O::Saved}, 1, 0, "saveToGalleryDenied"},
      {{O::Cancelled, O::Saved, O::Saved}, 1, 0, ""},
      {{O::Failed, O::Cancelled, O::Saved}, 2, 0, ""},
  };
  for (const Case& c : cases) {
    ScriptedSaver saver(c.outcomes);
    const SaveRun run = saveItems(saver, three);
    EXPECT_EQ(saver.asked.size(), c.asked);
    EXPECT_EQ(run.saved, c.saved);
    EXPECT_EQ(saveRunSnackKey(run), c.key);
  }
  ScriptedSaver none({});
  // An empty list makes no call, and with nothing saved it reports the same key as a run of
  // failures.
  EXPECT_EQ(saveRunSnackKey(saveItems(none, {})), "saveToGalleryFailed");
}

// Gives each test its own temporary folder and demo repo, which the viewers under test listen to.
class PhotoViewerStateTest : public ::testing::Test {
 protected:
  // The file holds the bytes "data", not a real image; these tests need just a path that exists.
  // Its name is the id plus ".png", which the saving test expects again in the target folder.
  ChatMessage local(const QString& id, const QString& text = {}) {
    ChatMessage m = photo(id);
    m.chatId = "u1";
    m.text = text;
    m.attachment->localPath = writeFile(_files.filePath(id + ".png"));
    return m;
  }
  std::vector<QString> itemIds(const PhotoViewerState& v) {
    std::vector<QString> out;
    for (const ChatMessage& m : v.messages()) out.push_back(m.id);
    return out;
  }
  // Leave the message empty for removals, where the id is enough. The tests read the viewer right
  // after the call, so they rely on the event being handled before emit returns.
  void emitEvent(MessagingEvent::Kind kind, const QString& id, std::optional<ChatMessage> m = {}) {
    MessagingEvent e;
    e.kind = kind;
    e.messageId = id;
    e.message = std::move(m);
    emit _demo.repo->event(e);
  }
  QTemporaryDir _files;
  testing::DemoRepo _demo;
};

TEST_F(PhotoViewerStateTest, TitleZoomAndPagesFollowTheCurrentPhoto) {
  const std::vector<ChatMessage> album = {local("a"), local("b"), local("c", "the harbour\nat dusk")};
  // The last two arguments are whether the chat allows saving and the folder to save into. The
  // photo before them picks the starting page: album[1] gives index 1, shown counted from one as
  // "2 / 3".
  PhotoViewerState v(*_demo.repo, *_demo.repo, album, album[1], true, _files.filePath("dl"));
  EXPECT_EQ(v.index(), 1);
  EXPECT_EQ(v.title(), "2 / 3");
  EXPECT_FALSE(v.titleIsText());
  v.zoomChanged(1.01);  // not yet zoomed in
  EXPECT_FALSE(v.zoomed());
  v.zoomChanged(2.5);
  EXPECT_TRUE(v.zoomed());
  v.setIndex(2);  // turning the page resets the zoom
  EXPECT_FALSE(v.zoomed());
  // A caption takes the place of the position, with its line break turned into a space.
  EXPECT_EQ(v.title(), "the harbour at dusk");
  EXPECT_TRUE(v.titleIsText());
  // Pages outside the album are ignored, not clamped: 7 and -1 both leave the index at 2.
  v.setIndex(7);
  v.setIndex(-1);
  EXPECT_EQ(v.index(), 2);

  // Opened outside its album (not loaded): alone, no position, no save all.
  PhotoViewerState alone(*_demo.repo, *_demo.repo, album, local("elsewhere"), true, {});
  EXPECT_EQ(itemIds(alone), std::vector<QString>{"elsewhere"});
  EXPECT_EQ(alone.title(), "");
  EXPECT_TRUE(alone.canSaveCurrent());
  EXPECT_FALSE(alone.canSaveAll());
}

TEST_F(PhotoViewerStateTest, HdIsOfferedUntilTheBetterCopyIsHere) {
  ChatMessage m = local("a");
  // Each case builds a new viewer, so the answer comes from the message alone. With no qualities
  // listed there is nothing to offer.
  EXPECT_EQ(PhotoViewerState(*_demo.repo, *_demo.repo, {m}, m, true, {}).hd(), "");
  m.attachment->available = {MediaQuality::Standard, MediaQuality::Hd};
  m.attachment->localQuality = MediaQuality::Standard;
  EXPECT_EQ(PhotoViewerState(*_demo.repo, *_demo.repo, {m}, m, true, {}).hd(), "offer");
  m.attachment->download = TransferState::Queued;
  EXPECT_EQ(PhotoViewerState(*_demo.repo, *_demo.repo, {m}, m, true, {}).hd(), "busy");
  m.attachment->download = TransferState::None;
  // An original counts as at least as good as HD, so neither copy leaves anything to fetch.
  for (MediaQuality q : {MediaQuality::Hd, MediaQuality::Original}) {
    m.attachment->localQuality = q;
    EXPECT_EQ(PhotoViewerState(*_demo.repo, *_demo.repo, {m}, m, true, {}).hd(), "");
  }
}

TEST_F(PhotoViewerStateTest, SavingNeedsALocalFileAChatThatAllowsItAndNoViewOnce) {
  ChatMessage remote = photo("r");
  remote.chatId = "u1";
  // The photo without a file sits in the middle, so saveAll() has to pass over it and go on to b.
  const std::vector<ChatMessage> album = {local("a"), remote, local("b")};
  PhotoViewerState v(*_demo.repo, *_demo.repo, album, album[0], true, _files.filePath("dl"));
  EXPECT_TRUE(v.canSaveCurrent());
  EXPECT_TRUE(v.canSaveAll());
  std::optional<SaveRun> run;
  QObject::connect(&v, &PhotoViewerState::saveFinished, [&](const SaveRun& r) { run = r; });
  v.saveAll();  // the one without a file is left out
  // The run is expected to be over when saveAll() returns; the event loop is not spun here.
  ASSERT_TRUE(run);
  EXPECT_EQ(run->saved, 2);
  EXPECT_EQ(run->lastSavedPath, QDir(_files.filePath("dl")).filePath("b.png"));
  v.setIndex(1);
  EXPECT_FALSE(v.canSaveCurrent());
  // Saving the album depends on the current page as well: a and b still have files, yet it is off
  // while the remote photo is shown.
  EXPECT_FALSE(v.canSaveAll());

  EXPECT_FALSE(PhotoViewerState(*_demo.repo, *_demo.repo, album, album[0], false, {}).canSaveCurrent());
  std::vector<ChatMessage> withOnce = album;
  // A view-once photo anywhere in the album blocks saving, here at index 1 while the current photo
  // is index 0.
  withOnce[1].viewOnce = ViewOnceInfo{};
  EXPECT_FALSE(PhotoViewerState(*_demo.repo, *_demo.repo, withOnce, album[0], true, {}).canSaveCurrent());
}

TEST_F(PhotoViewerStateTest, EventsReplaceAndDropItemsAndTheLastOneClosesTheViewer) {
  const std::vector<ChatMessage> album = {local("a"), local("b"), local("c")};
  PhotoViewerState v(*_demo.repo, *_demo.repo, album, album[2], true, {});
  std::vector<int> jumps;
  int closes = 0;
  QObject::connect(&v, &PhotoViewerState::jumpRequested, [&](int i) { jumps.push_back(i); });
  QObject::connect(&v, &PhotoViewerState::closeRequested, [&] { ++closes; });

  // A changed photo changes its own page and the title, nothing else.
  QSignalSpy resets(v.items(), &QAbstractItemModel::modelReset);
  QSignalSpy rows(v.items(), &QAbstractItemModel::dataChanged);
  QSignalSpy titles(&v, &PhotoViewerState::titleChanged);
  QSignalSpy indexes(&v, &PhotoViewerState::indexChanged);
  ChatMessage captioned = album[2];
  captioned.text = "edited";
  emitEvent(MessagingEvent::Kind::MessageUpdated, captioned.id, captioned);
  EXPECT_EQ(v.title(), "edited");
  ASSERT_EQ(rows.count(), 1);
  EXPECT_EQ(rows[0][0].toModelIndex().row(), 2);
  EXPECT_EQ(v.items()->get(2).value("text").toString(), "edited");
  EXPECT_EQ(titles.count(), 1);
  // Built by hand because emitEvent() does not fill in the transfer fields.
  MessagingEvent progress;
  progress.kind = MessagingEvent::Kind::TransferProgress;
  progress.messageId = "c";
  progress.transfer = TransferState::Running;
  progress.fraction = 0.5;
  emit _demo.repo->event(progress);
  EXPECT_EQ(v.messages()[2].attachment->download, TransferState::Running);
  EXPECT_EQ(rows.count(), 1);  // no shown field moved
  EXPECT_EQ(titles.count(), 1);
  // Counts cannot be negative, so a zero sum means that neither signal was sent.
  EXPECT_EQ(resets.count() + indexes.count(), 0);
  emitEvent(MessagingEvent::Kind::MessageRemoved, "not-here");  // someone else's photo
  EXPECT_EQ(v.messages().size(), 3u);

  // The current photo was the last: the new last one is current.
  emitEvent(MessagingEvent::Kind::MessageRemoved, "c");
  EXPECT_EQ(itemIds(v), (std::vector<QString>{"a", "b"}));
  // Index 2 was dropped with two photos left, so the index becomes 1 and the view is told to jump
  // there.
  EXPECT_EQ(v.index(), 1);
  EXPECT_EQ(jumps, std::vector<int>{1});
  // One before the current goes: the same photo stays current.
  emitEvent(MessagingEvent::Kind::MessageRemoved, "a");
  EXPECT_EQ(itemIds(v), std::vector<QString>{"b"});
  // The index moves from 1 to 0 because b itself moved down a place.
  EXPECT_EQ(v.index(), 0);
  EXPECT_EQ(closes, 0);
  emitEvent(MessagingEvent::Kind::MessageRemoved, "b");
  EXPECT_EQ(closes, 1);

  // The middle one of three goes: the photo that moved into its place.
  PhotoViewerState w(*_demo.repo, *_demo.repo, album, album[1], true, {});
  emitEvent(MessagingEvent::Kind::MessageRemoved, "b");
  // The index stays 1 although the photo changed, so the id has to be checked as well.
  EXPECT_EQ(w.index(), 1);
  EXPECT_EQ(w.messages()[size_t(w.index())].id, "c");
}

}  // namespace
}  // namespace orlind::app
