/*
 * Drives the chat page over the demo repository through showing, transferring, viewing, saving and
 * sending attachments, with the sample media made in code. A typical test builds messages, seeds
 * them into the repository, opens the page, then clicks items by object name or calls the page's
 * controller. Posted work runs in drain(), timed work moves with step() or the test clock, and
 * image loading, encoding and playback are waited for with waitFor(). Messages that a test needs
 * on the page are seeded before openChat(). A few plain tests check poster making and the
 * attach-menu rules without a page.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QBuffer>
#include <cmath>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QQmlEngine>
#include <QTemporaryDir>

#include "harness/temporary_home.h"
#include "app.h"
#include "chat_page_screen.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "data/messaging/messaging_providers.h"
#include "data/router.h"
#include "features/chats/attach_menu.h"
#include "features/chats/chat_page_controller.h"
#include "features/chats/chat_page_wiring.h"
#include "features/message_views/photo_viewer.h"
#include "features/message_views/video_poster.h"
#include "features/message_views/view_once.h"
#include "harness/image_checks.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "main.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
// The chat with the demo user goes by that user's id, so this one string is the chat id, the last
// part of the route and the key for seedMessages().
const QString kDemo = FakeMessagingRepository::kDemoUserId;

// A small motion-JPEG AVI of `frames` frames at 10 per second: a video any
// platform player decodes, made here so that no sample file is needed.
QByteArray mjpegAvi(int width, int height, int frames) {
  // RIFF numbers are little-endian: the low byte goes first, so 0x10 becomes 10 00 00 00.
  auto u32 = [](QByteArray& b, quint32 v) {
    for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xff));
  };
  auto u16 = [](QByteArray& b, quint16 v) {
    b.append(char(v & 0xff));
    b.append(char(v >> 8));
  };
  // Four bytes of id, four of size, then the body. An odd body gets one zero byte after it that
  // the size does not count: a JPEG of 1001 bytes states 1001 and takes 1010 bytes with its
  // header.
  auto chunk = [&](const char* id, const QByteArray& body) {
    QByteArray c(id, 4);
    u32(c, quint32(body.size()));
    c += body;
    if (body.size() % 2) c.append('\0');
    return c;
  };
  // A list is a chunk whose body starts with its type, so the stated size counts those four bytes
  // too.
  auto list = [&](const char* type, const QByteArray& body) { return chunk("LIST", QByteArray(type, 4) + body); };
  std::vector<QByteArray> jpegs;
  for (int f = 0; f < frames; ++f) {
    QImage img(width, height, QImage::Format_RGB32);
    // The hue moves by 40 degrees from frame to frame and comes round after nine, while the white
    // band across the middle third stays.
    img.fill(QColor::fromHsv((f * 40) % 360, 160, 220));
    for (int y = height / 3; y < 2 * height / 3; ++y) {
      for (int x = 0; x < width; ++x) img.setPixelColor(x, y, Qt::white);
    }
    QByteArray jpeg;
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", 85);
    jpegs.push_back(jpeg);
  }
  // The largest frame has to be known before the headers are written: they state it as the buffer
  // size and, times ten frames, as the bytes per second.
  quint32 largest = 0;
  for (const QByteArray& j : jpegs) largest = std::max(largest, quint32(j.size()));
  QByteArray avih;
  // Fourteen numbers, 56 bytes. 100000 is the microseconds per frame, which agrees with the ten
  // frames per second that the stream header gives as 10 over 1.
  for (quint32 v : {100000u, largest * 10, 0u, 0x10u, quint32(frames), 0u, 1u, largest, quint32(width),
                    quint32(height), 0u, 0u, 0u, 0u}) {
    u32(avih, v);
  }
  QByteArray strh("vidsMJPG", 8);
  u32(strh, 0);
  u16(strh, 0);
  u16(strh, 0);
  for (quint32 v : {0u, 1u, 10u, 0u, quint32(frames), largest, 0xffffffffu, 0u}) u32(strh, v);
  for (quint16 v : {quint16(0), quint16(0), quint16(width), quint16(height)}) u16(strh, v);
  QByteArray strf;
  // This block takes 40 bytes in all and states that size first, so a field added or dropped here
  // has to change it.
  u32(strf, 40);
  u32(strf, quint32(width));
  u32(strf, quint32(height));
  u16(strf, 1);
  u16(strf, 24);
  strf += QByteArray("MJPG", 4);
  for (quint32 v : {quint32(width * height * 3), 0u, 0u, 0u, 0u}) u32(strf, v);
  const QByteArray hdrl = list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)));
  QByteArray movi;
  QByteArray idx;
  for (const QByteArray& j : jpegs) {
    idx += QByteArray("00dc", 4);
    u32(idx, 0x10);
    // An index entry gives its frame's place counted from the movi type code, so the first lies at
    // 4. It is taken before the frame is appended; after a first JPEG of 1001 bytes the second
    // entry says 1014.
    u32(idx, quint32(4 + movi.size()));
    u32(idx, quint32(j.size()));
    movi += chunk("00dc", j);
  }
  // The body is complete before RIFF wraps it, because the outer size covers headers, frames and
  // index.
  const QByteArray body = QByteArray("AVI ", 4) + hdrl + list("movi", movi) + chunk("idx1", idx);
  return chunk("RIFF", body);
}

// `ms` of a quiet 440 Hz tone as 16-bit mono PCM WAV.
QByteArray toneWav(int ms) {
  const int rate = 8000;
  // 600 ms give 4800 samples, which are 9600 bytes. The product is an int, so ms may go up to
  // 268435 before it overflows.
  const int samples = rate * ms / 1000;
  QByteArray pcm;
  for (int i = 0; i < samples; ++i) {
    // The peak of 3000 is under a tenth of the 16-bit range, and a negative sample keeps its two's
    // complement bytes when it is split.
    const auto v = qint16(3000 * std::sin(2 * M_PI * 440 * i / rate));
    pcm.append(char(v & 0xff));
    pcm.append(char((v >> 8) & 0xff));
  }
  QByteArray w("RIFF", 4);
  auto u32 = [&](quint32 v) {
    for (int i = 0; i < 4; ++i) w.append(char((v >> (8 * i)) & 0xff));
  };
  auto u16 = [&](quint16 v) {
    w.append(char(v & 0xff));
    w.append(char(v >> 8));
  };
  // The header is 44 bytes long and this size leaves out its first eight, hence 36: for 9600 bytes
  // of samples it says 9636.
  u32(quint32(36 + pcm.size()));
  w += QByteArray("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  // Bytes per second: one channel with two bytes per sample, 16000 here. It has to stay in step
  // with the 2 and the 16 below.
  u32(rate * 2);
  u16(2);
  u16(16);
  w += QByteArray("data", 4);
  u32(quint32(pcm.size()));
  return w + pcm;
}

// The conversation with pictures and files in it, on the demo repository.
class AttachmentScreens : public testing::ChatPageScreen {
 protected:
  // Builds a message with a bare attachment and stores nothing: it reaches the page through
  // seedMessages(). The id and the time come from the repository in the order of the calls, and
  // the tests find the message's items by that id, such as "media-box-" plus id.
  ChatMessage message(bool outgoing, AttachmentKind kind, const QString& mime) {
    ChatMessage m;
    m.id = repo().nextMessageId();
    m.chatId = kDemo;
    m.outgoing = outgoing;
    m.sentAt = repo().nextMessageTime();
    m.status = MessageStatus::Read;
    Attachment a;
    a.kind = kind;
    a.mimeType = mime;
    m.attachment = a;
    return m;
  }
  // Returns nothing because ASSERT needs a void function. It fills _page, which loaded() and the
  // tests' direct calls on the page rely on, so it comes before them.
  void openChat() {
    open(420, "/chats/" + kDemo, 900);
    ASSERT_TRUE(shows("composer"));
    _page = controller();
    ASSERT_NE(_page, nullptr);
  }
  // Gives a copy of the message as the page holds it now, so a later change is seen by asking
  // again. An id the page has not loaded gives nullopt; the callers dereference the result, so
  // theirs has to be loaded.
  std::optional<ChatMessage> loaded(const QString& id) {
    for (const ChatMessage& m : _page->ordered()) {
      if (m.id == id) return m;
    }
    return std::nullopt;
  }

  // Holds the sample files and the redirected downloads, and removes them when the test ends.
  QTemporaryDir _files;
  ChatPageController* _page = nullptr;
};

TEST_F(AttachmentScreens, PicturesShowTheirBoxChipAndTransferButton) {
  // An own photo on this device, a received video not yet here, and a
  // received "photo" whose file does not decode and claims a huge size.
  const QString photoPath = _files.filePath("beach.png");
  QImage img(400, 200, QImage::Format_RGB32);
  img.fill(QColor("#3a7bd5"));
  for (int y = 60; y < 140; ++y) {
    for (int x = 0; x < 400; ++x) img.setPixelColor(x, y, QColor("#f6d365"));
  }
  ASSERT_TRUE(img.save(photoPath));
  const QString brokenPath = _files.filePath("broken.jpg");
  {
    QFile f(brokenPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xff\xd8\xff\xe0 not really a jpeg");
  }
  ChatMessage photo = message(true, AttachmentKind::Image, "image/png");
  photo.attachment->width = 400;
  photo.attachment->height = 200;
  photo.attachment->localPath = photoPath;
  photo.attachment->upload = TransferState::Done;
  // A received video without a localPath is one not yet on this device, which is what brings up
  // the download button.
  ChatMessage video = message(false, AttachmentKind::Video, "video/mp4");
  video.attachment->width = 1080;
  video.attachment->height = 1920;
  video.attachment->durationMs = 75'000;
  video.attachment->size = 4'200'000;
  video.attachment->available = {MediaQuality::Standard, MediaQuality::Hd};
  ChatMessage broken = message(false, AttachmentKind::Image, "image/jpeg");
  // The stated size is a claim that nothing in the file backs: the layout has to cope with a ratio
  // of two billion to one.
  broken.attachment->width = 2'000'000'000;
  broken.attachment->height = 1;
  broken.attachment->localPath = brokenPath;
  repo().seedMessages(kDemo, {photo, video, broken});
  openChat();

  ASSERT_TRUE(shows("media-box-" + photo.id));
  // Scaled to a width of 300: 400 x 200 times 0.75.
  EXPECT_EQ(item("media-box-" + photo.id)->size(), QSizeF(300, 150));
  // The picture loads in the background, so its item may be absent or hidden at first.
  EXPECT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* i = item("media-image-" + photo.id);
    return i && i->isVisible();
  }));
  // Own and on this device: nothing to transfer.
  EXPECT_EQ(item("media-download-" + photo.id), nullptr);

  ASSERT_TRUE(shows("media-box-" + video.id));
  // Here the height sets the limit: 1920 comes down to 360, a factor of 0.1875, and 1080 times
  // that is 202.5, shown as 203.
  EXPECT_EQ(item("media-box-" + video.id)->size(), QSizeF(203, 360));
  EXPECT_TRUE(shows("media-download-" + video.id));

  // Bounded box, placeholder in place of the undecodable picture, no crash.
  ASSERT_TRUE(shows("media-box-" + broken.id));
  // At a width of 300 the claimed ratio would leave almost no height; the box keeps 120 instead.
  EXPECT_EQ(item("media-box-" + broken.id)->size(), QSizeF(300, 120));
  EXPECT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* i = item("media-image-" + broken.id);
    return i && i->property("status").toInt() == 3;  // Image.Error
  }));
  EXPECT_FALSE(item("media-image-" + broken.id)->isVisible());

  EXPECT_TRUE(_harness->saveCheckedPng("chat_media_bubbles",
                                       {"media-box-" + photo.id, "media-download-" + video.id}));
}

TEST_F(AttachmentScreens, TheTransferButtonDownloadsCancelsAndFollowsProgress) {
  ChatMessage file = message(false, AttachmentKind::File, "application/pdf");
  file.attachment->fileName = "minutes.pdf";
  file.attachment->size = 1'500'000;
  repo().seedMessages(kDemo, {file});
  openChat();
  const QString id = file.id;

  ASSERT_TRUE(shows("media-download-" + id));
  _harness->click(item("media-download-" + id));
  testing::drain();
  // Cancel takes the place of the download button while the state is Running. The demo finishes a
  // download on the test's clock and not at once, so this state can be looked at.
  ASSERT_TRUE(shows("media-cancel-" + id));
  EXPECT_EQ(loaded(id)->attachment->download, TransferState::Running);

  // Progress from the repository reaches the loaded message and the ring.
  repo().reportTransfer(id, false, TransferState::Running, 0.4);
  testing::drain();
  EXPECT_DOUBLE_EQ(loaded(id)->attachment->progress, 0.4);
  EXPECT_TRUE(_harness->saveCheckedPng("chat_file_downloading", {"media-cancel-" + id}));

  // Cancelling goes back to None, from which the same message can be downloaded again, as the end
  // of this test does.
  _harness->click(item("media-cancel-" + id));
  testing::drain();
  ASSERT_TRUE(shows("media-download-" + id));
  EXPECT_EQ(loaded(id)->attachment->download, TransferState::None);
  step(kStep);  // the cancelled download does not finish later
  EXPECT_EQ(loaded(id)->attachment->download, TransferState::None);

  // A tap on the row of a received file not yet here downloads it too.
  _page->viewers()->mediaTapped(id);
  testing::drain();
  EXPECT_EQ(loaded(id)->attachment->download, TransferState::Running);
  // One step is enough for the demo's download to finish, the same step after which the cancelled
  // one was still None.
  step(kStep);
  EXPECT_EQ(loaded(id)->attachment->download, TransferState::Done);
}

TEST_F(AttachmentScreens, AFailedOwnUploadOffersRetryAndAFailedRequestShowsTheError) {
  ChatMessage mine = message(true, AttachmentKind::Image, "image/jpeg");
  mine.attachment->upload = TransferState::Failed;
  mine.status = MessageStatus::Failed;
  repo().seedMessages(kDemo, {mine});
  openChat();
  ASSERT_TRUE(shows("media-retry-" + mine.id));
  // A download of an own message is refused by the repository: the page says so.
  _page->download(mine.id);
  // The wording of the refusal is left open; what counts is that the bar shows some text.
  EXPECT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* t = item("snack-bar-text");
    return t && t->isVisible() && !t->property("text").toString().isEmpty();
  }));
}

TEST_F(AttachmentScreens, ThePhotoViewerPagesThroughTheAlbumAroundTheOpenedPhoto) {
  // The lambda returns the path it saved to, so the check inside is EXPECT: ASSERT returns without
  // a value and would not compile here.
  auto picture = [&](const QString& name, const char* colour) {
    const QString path = _files.filePath(name);
    QImage img(300, 200, QImage::Format_RGB32);
    img.fill(QColor(colour));
    for (int y = 80; y < 120; ++y) {
      for (int x = 0; x < 300; ++x) img.setPixelColor(x, y, Qt::white);
    }
    EXPECT_TRUE(img.save(path));
    return path;
  };
  const QString broken = _files.filePath("broken.png");
  {
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\x89PNG\r\n\x1a\n garbage");
  }
  std::vector<ChatMessage> seeded;
  // Three pictures in a row form the album; the broken one belongs to it like the others and keeps
  // its place in the count.
  for (const QString& path : {picture("a.png", "#c0392b"), picture("b.png", "#27ae60"), broken}) {
    ChatMessage m = message(false, AttachmentKind::Image, "image/png");
    m.attachment->width = 300;
    m.attachment->height = 200;
    m.attachment->localPath = path;
    seeded.push_back(m);
  }
  // A text message ends the album, so the captioned photo after it stands alone.
  ChatMessage text;
  text.id = repo().nextMessageId();
  text.chatId = kDemo;
  text.text = "between";
  text.sentAt = repo().nextMessageTime();
  ChatMessage captioned = message(false, AttachmentKind::Image, "image/png");
  captioned.attachment->localPath = picture("c.png", "#2980b9");
  captioned.text = "the harbour";
  seeded.push_back(text);
  seeded.push_back(captioned);
  repo().seedMessages(kDemo, seeded);
  openChat();

  const QString middle = seeded[1].id;
  ASSERT_TRUE(shows("media-box-" + middle));
  _harness->click(item("media-box-" + middle));
  testing::drain();
  ASSERT_TRUE(shows("photo-viewer"));
  ASSERT_TRUE(shows("viewer-pages"));
  // The index counts from 0 and the label from 1, so the second of three has index 1 and reads 2 /
  // 3.
  EXPECT_EQ(item("viewer-position")->property("text").toString(), "2 / 3");
  EXPECT_EQ(item("viewer-pages")->property("currentIndex").toInt(), 1);
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* p = item("viewer-photo-" + middle);
    return p && p->property("status").toInt() == 1;  // Image.Ready
  }));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_photo_viewer", {"viewer-photo-" + middle, "viewer-position"}));
  // The bar's icons are drawn at its size: the back arrow's white strokes span most of 24 px.
  {
    const QImage shot = _harness->lastImage();
    const QRect area = orlind::testing::imageRectOf(shot, item("viewer-back"));
    // The bounds start crossed, left at the far right and right at the far left. With no bright
    // pixel they stay so, and an area 48 pixels wide then gives a span of -46, which fails the
    // check below.
    int left = area.right(), right = area.left();
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        if (QColor(shot.pixel(x, y)).lightness() > 200) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    }
    // The screenshot is in device pixels; dividing by the ratio brings the span back to the units
    // of the layout, so 24 pixels at ratio 2 count as 12.
    EXPECT_GE((right - left + 1) / shot.devicePixelRatio(), 12) << area.width();
  }

  // The next page is the file that does not decode: the glyph instead.
  QQuickItem* pages = item("viewer-pages");
  pages->setProperty("currentIndex", 2);
  EXPECT_EQ(item("viewer-position")->property("text").toString(), "3 / 3");
  EXPECT_TRUE(shows("viewer-broken-" + seeded[2].id));

  _harness->click(item("viewer-back"));
  testing::drain();
  EXPECT_FALSE(item("photo-viewer")->isVisible());

  // A photo with text, alone after a text message: its text is the title, no pager.
  _page->viewers()->mediaTapped(captioned.id);
  testing::drain();
  ASSERT_TRUE(shows("photo-viewer"));
  EXPECT_TRUE(shows("viewer-title"));
  EXPECT_EQ(item("viewer-title")->property("text").toString(), "the harbour");
  // A photo that stands alone gets no pager item at all, not a hidden one.
  EXPECT_EQ(item("viewer-pages"), nullptr);
}

TEST_F(AttachmentScreens, AViewOncePhotoOpensOnceUnderItsCountdownAndIsGoneAfterwards) {
  const QString path = _files.filePath("once.png");
  QImage img(300, 200, QImage::Format_RGB32);
  img.fill(QColor("#8e44ad"));
  for (int y = 80; y < 120; ++y) {
    for (int x = 0; x < 300; ++x) img.setPixelColor(x, y, Qt::white);
  }
  ASSERT_TRUE(img.save(path));
  ChatMessage once = message(false, AttachmentKind::Image, "image/png");
  once.attachment->localPath = path;
  once.text = "just for you";
  // The 10 is the viewing time in seconds from which the countdown below starts.
  once.viewOnce = ViewOnceInfo{ViewOnceState::Unopened, 10, 0};
  repo().seedMessages(kDemo, {once});
  openChat();
  const QString id = once.id;

  ASSERT_TRUE(shows("view-once-" + id));
  EXPECT_EQ(item("view-once-title-" + id)->property("text").toString(), "Photo · view once");
  EXPECT_EQ(item("view-once-hint-" + id)->property("text").toString(), "Click to view");
  // Neither the picture nor its caption shows in the bubble.
  EXPECT_FALSE(visibleNow("media-box-" + id));
  EXPECT_EQ(item("text-" + id)->property("text").toString(), "");
  EXPECT_TRUE(_harness->saveCheckedPng("chat_view_once_face", {"view-once-" + id}));

  _harness->click(item("view-once-title-" + id));
  testing::drain();
  ASSERT_TRUE(shows("view-once-viewer"));
  ASSERT_TRUE(shows("view-once-countdown"));
  EXPECT_EQ(item("view-once-countdown")->property("text").toString(), "10 s left");
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* p = item("view-once-image");
    return p && p->isVisible();
  }));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_view_once_viewer", {"view-once-image", "view-once-countdown"}));

  auto* session = qobject_cast<ViewOnceSession*>(_page->viewers()->viewOnce());
  ASSERT_NE(session, nullptr);
  // The clock moves by hand and tick() makes the session look at it. 4.5 of 10 seconds leave 5.5,
  // shown rounded up as 6; the next 5.5 make exactly 10, and there the viewer closes.
  _clock->advance(4'500);
  session->tick();
  testing::drain();
  EXPECT_EQ(item("view-once-countdown")->property("text").toString(), "6 s left");
  _clock->advance(5'500);
  session->tick();
  testing::drain();
  EXPECT_FALSE(item("view-once-viewer")->isVisible());

  // Wiped: the message is spent, and a second tap opens nothing.
  ASSERT_TRUE(shows("view-once-opened-" + id));
  EXPECT_EQ(item("view-once-opened-" + id)->property("text").toString(), "Opened");
  // The loaded message has lost the path to its picture, not merely changed its face.
  EXPECT_FALSE(loaded(id)->attachment->localPath.has_value());
  // The call goes past the bubble, so the refusal checked here is not just that of a button that
  // no longer reacts.
  _page->viewers()->openViewOnce(id);
  testing::drain();
  EXPECT_FALSE(item("view-once-viewer")->isVisible());
}

TEST_F(AttachmentScreens, AViewOnceThatCannotBeOpenedSaysSoAndStillClosesOnTheService) {
  openChat();
  ViewOnceSession session(repo(), repo());
  // Built but not seeded, so the repository does not know it and opening has to fail.
  ChatMessage unknown = message(false, AttachmentKind::Image, "image/png");
  unknown.viewOnce = ViewOnceInfo{};
  session.start(unknown);
  // start() returns before the repository's answer is taken in; that happens in drain().
  EXPECT_EQ(session.phase(), "opening");
  testing::drain();
  EXPECT_EQ(session.phase(), "failed");
  EXPECT_EQ(session.secondsLeft(), 0);
  session.tick();  // no countdown after a failure
  EXPECT_EQ(session.phase(), "failed");
  int finished = 0;
  QObject::connect(&session, &ViewOnceSession::finished, [&] { ++finished; });
  // The second close() finds the session closed already and must not announce the end again.
  session.close();
  session.close();
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(session.phase(), "");
}

TEST_F(AttachmentScreens, ThePagesPasteKeyOutsideTextFieldsPastesIntoTheComposer) {
  openChat();
  QClipboard* clip = QGuiApplication::clipboard();
  QQuickItem* composer = item("composer");
  auto pressPaste = [&](Qt::KeyboardModifiers mods) {
    _harness->pressKey(Qt::Key_V, mods);
    testing::drain();
  };

  // Text, with the focus on the page: into the composer, which takes the focus.
  clip->setText("from elsewhere");
  // The focus is moved off the composer because a focused text field would take the paste key
  // itself, and the page's own handling would go untested.
  item("chat-page")->forceActiveFocus();
  ASSERT_FALSE(composer->hasActiveFocus());
  pressPaste(Qt::ControlModifier);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _page->composer()->draftText() == "from elsewhere"; }));
  EXPECT_TRUE(composer->hasActiveFocus());

  // Control+Shift+V is not the page's key.
  item("chat-page")->forceActiveFocus();
  pressPaste(Qt::ControlModifier | Qt::ShiftModifier);
  // The clipboard still holds the text, so a paste would have shown as a longer draft.
  EXPECT_EQ(_page->composer()->draftText(), "from elsewhere");

  // In the search field the field pastes for itself.
  _page->composer()->setDraftText("");
  clickSettled("chat-search");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return item("chat-search-field")->hasActiveFocus(); }));
  pressPaste(Qt::ControlModifier);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return _page->search()->text() == "from elsewhere"; }));
  // The key is taken once: the search field gets the text and the composer none.
  EXPECT_EQ(_page->composer()->draftText(), "");
  // Escape leaves the search before the next paste, which needs the focus outside a text field.
  _harness->pressKey(Qt::Key_Escape);
  testing::drain();

  // A picture: the paste question, whatever has the focus outside the fields.
  QImage img(40, 20, QImage::Format_RGB32);
  img.fill(QColor("#2980b9"));
  clip->setImage(img);
  QStringList asked;
  // Collects the path of the picture that the paste saved, so that the test can remove the file at
  // its end.
  QObject::connect(_page, &ChatPageController::pasteConfirmAsked, [&](const QVariantList& items) {
    for (const QVariant& i : items) asked << i.toMap().value("url").toUrl().toLocalFile();
  });
  item("chat-page")->forceActiveFocus();
  pressPaste(Qt::ControlModifier);
  EXPECT_TRUE(shows("paste-confirm"));
  EXPECT_EQ(_page->composer()->draftText(), "");
  // Also guards front() below, which must not be called on an empty list.
  ASSERT_EQ(asked.size(), 1);
  QFile::remove(asked.front());  // the saved picture, never sent
}

TEST_F(AttachmentScreens, APictureBeingPreparedShowsItsRowAndACancelSendsNothing) {
  openChat();
  QImage img(2600, 1800, QImage::Format_RGB32);
  img.fill(QColor("#c0392b"));
  const QString path = _files.filePath("sunset.png");
  ASSERT_TRUE(img.save(path, "PNG"));
  const auto before = _page->ordered().size();
  _page->composer()->attachUrls({QUrl::fromLocalFile(path)});
  // The row stands once the peer's trust was read; its encode answers later on the event loop.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _page->composer()->preparingCount() == 1; }));
  ASSERT_TRUE(item("preparing-row-0"));
  // Called as soon as the row is seen, with no event processing in between, so the pending encode
  // cannot have answered yet.
  _page->composer()->cancelPreparing(0);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _page->composer()->preparingCount() == 0; }));
  // Gives a late encode the chance to show itself before the messages are counted.
  testing::drain();
  EXPECT_EQ(_page->ordered().size(), before);
  EXPECT_FALSE(item("preparing-row-0"));

  // The same picture without a cancel goes out as JPEG variants (the demo's link is fast: up to HD).
  _page->composer()->attachUrls({QUrl::fromLocalFile(path)});
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _page->ordered().size() == before + 1; }));
  const ChatMessage sent = _page->ordered().back();
  ASSERT_TRUE(sent.attachment);
  EXPECT_EQ(sent.attachment->kind, AttachmentKind::Image);
  EXPECT_EQ(sent.attachment->fileName, QString("sunset.png"));
  EXPECT_EQ(sent.attachment->mimeType, "image/jpeg");
  // The variant kept the full width of 2600, and the name is still sunset.png although the type is
  // now JPEG.
  EXPECT_EQ(sent.attachment->width, 2600);
}

// A picture picked from files is shown before it goes: the caption written there goes with
// it, Cancel sends nothing and leaves the caption in the composer; a document goes at once.
TEST_F(AttachmentScreens, APicturePickedFromFilesIsShownWithItsCaptionBeforeItGoes) {
  openChat();
  QImage img(320, 200, QImage::Format_RGB32);
  img.fill(QColor("#8e44ad"));
  const QString photo = _files.filePath("harbour.png");
  ASSERT_TRUE(img.save(photo, "PNG"));
  const auto before = _page->ordered().size();
  // What the platform's file picker answers (its window is not part of the app).
  auto pick = [&](const QString& path) {
    // attachPicked() shows a picture first, unlike attachUrls(), with which the test before this
    // one sends without a question.
    _page->composer()->attachPicked({QUrl::fromLocalFile(path)});
    testing::drain();
  };
  // The dialog can stand before its picture is decoded, so the image's own status is waited for as
  // well.
  auto pictureShown = [&] {
    return QmlHarness::waitFor([&] {
      QQuickItem* p = item("paste-image");
      return p && p->isVisible() && p->property("status").toInt() == 1;  // Image.Ready
    });
  };

  pick(photo);
  ASSERT_TRUE(shows("paste-confirm"));
  ASSERT_TRUE(pictureShown());
  // The click gives the caption field the focus, which is where the typed text goes.
  _harness->click(item("paste-caption"));
  _harness->typeText("Harbour at dusk");
  // The caption and the composer's draft follow each other: typing in the dialog shows in the
  // draft before anything is sent, which is why the text is still there after Cancel.
  EXPECT_EQ(_page->composer()->draftText(), "Harbour at dusk");
  _harness->click(item("paste-cancel"));
  testing::drain();
  step(kStep);
  EXPECT_TRUE(gone("paste-confirm"));
  EXPECT_EQ(_page->ordered().size(), before);
  EXPECT_EQ(_page->composer()->draftText(), "Harbour at dusk");

  // Picked again, the caption is what the composer holds; Send takes both.
  pick(photo);
  ASSERT_TRUE(shows("paste-send"));
  EXPECT_EQ(item("paste-caption")->property("text").toString(), "Harbour at dusk");
  ASSERT_TRUE(pictureShown());
  EXPECT_TRUE(_harness->saveCheckedPng("chat_attach_photo_confirm", {"paste-image", "paste-caption", "paste-send"}));
  _harness->click(item("paste-send"));
  testing::drain();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _page->ordered().size() == before + 1; }));
  const ChatMessage sent = _page->ordered().back();
  ASSERT_TRUE(sent.attachment.has_value());
  EXPECT_EQ(sent.attachment->kind, AttachmentKind::Image);
  EXPECT_EQ(sent.text, "Harbour at dusk");
  // Sending takes the draft with it, so the caption does not stay behind for the next message.
  EXPECT_EQ(_page->composer()->draftText(), "");

  // A document is not a picture to look at first: it goes as it is.
  const QString doc = _files.filePath("minutes.txt");
  {
    QFile f(doc);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("minutes");
  }
  pick(doc);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _page->ordered().size() == before + 2; }));
  EXPECT_FALSE(visibleNow("paste-confirm"));
}

// While the preview is up the composer's Send is still an element a screen reader presses,
// and the composer may hold the focus: either way the previewed picture goes with its caption.
TEST_F(AttachmentScreens, TheComposersSendAndReturnSendThePreviewedPicture) {
  // Accessibility is switched on for the query of the Send button's interface, and off again at
  // the end because the setting holds for the whole process.
  QAccessible::setActive(true);
  openChat();
  QImage img(320, 200, QImage::Format_RGB32);
  img.fill(QColor("#16a085"));
  const QString photo = _files.filePath("quay.png");
  ASSERT_TRUE(img.save(photo, "PNG"));
  auto before = _page->ordered().size();
  const std::function<void()> presses[] = {
      [&] {
        // Pressed as an assistive tool does it, through the interface's action and not with the
        // pointer.
        QAccessibleInterface* send = QAccessible::queryAccessibleInterface(item("send"));
        ASSERT_NE(send, nullptr);
        EXPECT_EQ(send->text(QAccessible::Name), "Send");
        send->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
      },
      [&] {
        item("composer")->forceActiveFocus();
        _harness->pressKey(Qt::Key_Return);
      },
  };
  for (const QString caption : {"Quay at noon", "Quay at night"}) {
    // The bool picks the entry: noon gives 0, the accessible press, and night gives 1, the Return
    // key.
    const auto& press = presses[caption.endsWith("night")];
    _page->composer()->attachPicked({QUrl::fromLocalFile(photo)});
    testing::drain();
    ASSERT_TRUE(shows("paste-send"));
    _harness->click(item("paste-caption"));
    _harness->typeText(caption);
    ASSERT_TRUE(shows("send"));
    press();
    testing::drain();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return _page->ordered().size() == before + 1; })) << caption.toStdString();
    const ChatMessage sent = _page->ordered().back();
    ASSERT_TRUE(sent.attachment.has_value());
    EXPECT_EQ(sent.attachment->kind, AttachmentKind::Image);
    EXPECT_EQ(sent.text, caption);
    EXPECT_FALSE(visibleNow("paste-confirm"));
    // Counted afresh so that the second round also expects exactly one more message.
    before = _page->ordered().size();
  }
  QAccessible::setActive(false);
}

TEST_F(AttachmentScreens, PastedPicturesAndFilesAreSentAfterTheConfirmation) {
  openChat();
  QClipboard* clip = QGuiApplication::clipboard();

  // Nothing usable: remote links and missing files are no media; text pastes as text.
  auto* remote = new QMimeData;
  remote->setUrls({QUrl("https://example.org/x.png"), QUrl::fromLocalFile(_files.filePath("missing.png"))});
  // The clipboard takes ownership of the mime data, so the plain new needs no delete.
  clip->setMimeData(remote);
  EXPECT_FALSE(_page->composer()->pasteMedia());
  clip->setText("plain words");
  EXPECT_FALSE(_page->composer()->pasteMedia());

  // A picture on the clipboard: saved as a PNG, shown in the dialog, sent on yes.
  QImage img(160, 90, QImage::Format_RGB32);
  img.fill(QColor("#16a085"));
  for (int y = 30; y < 60; ++y) {
    for (int x = 0; x < 160; ++x) img.setPixelColor(x, y, Qt::white);
  }
  clip->setImage(img);
  QQuickItem* composer = item("composer");
  composer->forceActiveFocus();
  // The platform's own paste shortcut goes to the window while the composer has the focus, so this
  // covers a picture pasted from inside the text field.
  QTest::keySequence(_harness->window(), QKeySequence::Paste);
  testing::drain();
  ASSERT_TRUE(shows("paste-confirm"));
  ASSERT_TRUE(shows("paste-send"));
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* p = item("paste-image");
    return p && p->property("status").toInt() == 1;  // Image.Ready
  }));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_paste_confirm", {"paste-send"}));
  const auto before = _page->ordered().size();
  _harness->click(item("paste-send"));
  testing::drain();
  // The picture is prepared (encoded as JPEG) before it goes.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _page->ordered().size() == before + 1; }));
  EXPECT_TRUE(_page->composer()->preparingCount() == 0);
  const ChatMessage sent = _page->ordered().back();
  ASSERT_TRUE(sent.attachment.has_value());
  EXPECT_EQ(sent.attachment->kind, AttachmentKind::Image);
  EXPECT_EQ(sent.attachment->mimeType, "image/jpeg");
  EXPECT_EQ(sent.attachment->width, 160);
  // The name still ends in .png, after the file that the paste saved, while the type says JPEG
  // after the encoding.
  EXPECT_TRUE(sent.attachment->fileName->startsWith("pasted-"));
  EXPECT_TRUE(sent.attachment->fileName->endsWith(".png"));
  QFile::remove(*sent.attachment->localPath);

  // Files copied elsewhere: cancelled, nothing is sent.
  const QString doc = _files.filePath("notes.txt");
  {
    QFile f(doc);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("notes");
  }
  auto* files = new QMimeData;
  files->setUrls({QUrl::fromLocalFile(doc)});
  clip->setMimeData(files);
  EXPECT_TRUE(_page->composer()->pasteMedia());
  testing::drain();
  ASSERT_TRUE(shows("paste-cancel"));
  _harness->click(item("paste-cancel"));
  testing::drain();
  step(kStep);
  // The one message more is the pasted picture; the cancelled document adds none.
  EXPECT_EQ(_page->ordered().size(), before + 1);
}

}  // namespace
}  // namespace orlind::app

namespace orlind::app {
namespace {

// Saves under the given path and returns it, so a call can stand right in an assignment to
// localPath. The check is EXPECT because ASSERT does not fit a function with a return value.
QString stripedPicture(const QString& path, const char* colour) {
  QImage img(300, 200, QImage::Format_RGB32);
  img.fill(QColor(colour));
  for (int y = 80; y < 120; ++y) {
    for (int x = 0; x < 300; ++x) img.setPixelColor(x, y, Qt::white);
  }
  EXPECT_TRUE(img.save(path));
  return path;
}

TEST_F(AttachmentScreens, TheViewerZoomsUpToItsLimitDownloadsHdAndSavesOneOrAll) {
  std::vector<ChatMessage> seeded;
  for (const char* colour : {"#c0392b", "#27ae60", "#2980b9"}) {
    ChatMessage m = message(false, AttachmentKind::Image, "image/png");
    // mid(1) drops the hash, so "#c0392b" is saved as c0392b.png; the names come back below in the
    // downloads.
    m.attachment->localPath = stripedPicture(_files.filePath(QString(colour).mid(1) + ".png"), colour);
    m.attachment->available = {MediaQuality::Standard, MediaQuality::Hd};
    m.attachment->localQuality = MediaQuality::Standard;
    seeded.push_back(m);
  }
  repo().seedMessages(kDemo, seeded);
  openChat();
  const QString downloads = _files.filePath("Downloads");
  // Points saving at the temporary folder before the first save, so the copies can be counted and
  // stay out of the person's own downloads.
  _scope.read(chatFileFoldersProvider).downloads = downloads;
  const QString first = seeded[0].id;
  const QString middle = seeded[1].id;

  ASSERT_TRUE(shows("media-box-" + middle));
  _harness->click(item("media-box-" + middle));
  testing::drain();
  ASSERT_TRUE(shows("viewer-pages"));
  ASSERT_TRUE(shows("viewer-hd"));
  ASSERT_TRUE(shows("viewer-save"));
  ASSERT_TRUE(shows("viewer-more"));
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* p = item("viewer-photo-" + middle);
    return p && p->property("status").toInt() == 1;
  }));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_photo_viewer_actions", {"viewer-hd", "viewer-save", "viewer-more"}));

  // Zoom is bounded at 8 and at 1; zoomed in, the pages hold still.
  QQuickItem* zoom = item("viewer-zoom-" + middle);
  QQuickItem* pages = item("viewer-pages");
  // The function is QML, so its argument travels as a QVariant. From level 1 a factor of 100 stops
  // at 8; from there 0.001 would give 0.008 and stops at 1.
  QMetaObject::invokeMethod(zoom, "zoomBy", Q_ARG(QVariant, 100.0));
  EXPECT_DOUBLE_EQ(zoom->property("level").toDouble(), 8.0);
  EXPECT_FALSE(pages->property("interactive").toBool());
  QMetaObject::invokeMethod(zoom, "zoomBy", Q_ARG(QVariant, 0.001));
  EXPECT_DOUBLE_EQ(zoom->property("level").toDouble(), 1.0);
  EXPECT_TRUE(pages->property("interactive").toBool());
  // Zoomed in again so that the page turn further down has something to reset.
  QMetaObject::invokeMethod(zoom, "zoomBy", Q_ARG(QVariant, 3.0));
  EXPECT_FALSE(pages->property("interactive").toBool());
  // Under the pointer each action stays a white glyph on the dark bar, not a light square.
  for (const char* action : {"viewer-hd", "viewer-save", "viewer-more"}) {
    SCOPED_TRACE(action);
    QQuickItem* button = item(action);
    button->setProperty("hoverEnabled", true);  // as on a desktop with a mouse
    QTest::mouseMove(
        _harness->window(),
        button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    ASSERT_TRUE(QmlHarness::waitFor([&] { return button->property("hovered").toBool(); }));
    const QImage shot = _harness->window()->grabWindow();
    // The dominant colour stands for the background, since the glyph covers less of the button; a
    // light square under the pointer would be lighter than 110.
    EXPECT_LT(
        QColor(orlind::testing::dominantColour(shot, orlind::testing::imageRectOf(shot, button))
                   .colour)
            .lightness(),
        110);
  }
  // Takes the pointer off the buttons, so that the last of them does not stay hovered.
  QTest::mouseMove(_harness->window(), QPoint(5, _harness->window()->height() / 2));
  pages->setProperty("currentIndex", 0);  // a page turn resets the zoom
  testing::drain();
  EXPECT_DOUBLE_EQ(zoom->property("level").toDouble(), 1.0);
  EXPECT_TRUE(pages->property("interactive").toBool());
  EXPECT_EQ(item("viewer-position")->property("text").toString(), "1 / 3");

  // HD: asked for the current photo; while it comes, the ring.
  _harness->click(item("viewer-hd"));
  testing::drain();
  std::optional<ChatMessage> stored;
  // Asks the repository and not the page, so the check is on what was stored. The answer comes
  // through a callback, hence the drain() before stored is read.
  repo().listMessages(kDemo, 100, std::nullopt, [&](MessagingResult<std::vector<ChatMessage>> r) {
    for (const ChatMessage& m : r.value()) {
      if (m.id == first) stored = m;
    }
  });
  testing::drain();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->attachment->localQuality, MediaQuality::Hd);  // the demo's mark of the quality asked for
  EXPECT_TRUE(shows("viewer-hd-busy"));
  EXPECT_FALSE(item("viewer-hd")->isVisible());

  // Save the current one, then all three: copies under free names, the snack with Open.
  _harness->click(item("viewer-save"));
  testing::drain();
  EXPECT_TRUE(QFileInfo::exists(QDir(downloads).filePath("c0392b.png")));
  EXPECT_EQ(item("snack-bar-text")->property("text").toString(), "Saved to Downloads");
  EXPECT_EQ(_page->viewers()->lastSavedPath(), QDir(downloads).filePath("c0392b.png"));
  _page->viewers()->photoViewerState()->saveAll();
  testing::drain();
  // The single save left one file and saveAll() adds three. The first photo's name is taken by
  // then, so its second copy becomes "c0392b (1).png", and the last saved path is that of the
  // album's third photo.
  EXPECT_EQ(QDir(downloads).entryList(QDir::Files).size(), 4);
  EXPECT_EQ(_page->viewers()->lastSavedPath(), QDir(downloads).filePath("2980b9.png"));
  EXPECT_TRUE(QFileInfo::exists(QDir(downloads).filePath("c0392b (1).png")));

  _harness->click(item("viewer-back"));
  testing::drain();
  EXPECT_FALSE(item("photo-viewer")->isVisible());
  EXPECT_EQ(_page->viewers()->photoViewer(), nullptr);
}

// A right click on a photo opens its whole menu in a window of the pair's size, and its save
// action puts a copy into the downloads.
TEST_F(AttachmentScreens, APhotosMenuShowsEveryActionAndSavesTheImage) {
  ChatMessage pic = message(false, AttachmentKind::Image, "image/png");
  pic.attachment->localPath = stripedPicture(_files.filePath("kept.png"), "#16a085");
  repo().seedMessages(kDemo, {pic});
  // Opened directly and not through openChat(), because the menu is checked against this window
  // size.
  open(640, "/chats/" + kDemo, 760);
  ASSERT_TRUE(shows("composer"));
  _page = controller();
  const QString downloads = _files.filePath("Downloads");
  _scope.read(chatFileFoldersProvider).downloads = downloads;
  ASSERT_TRUE(shows("media-box-" + pic.id));
  QQuickItem* box = item("media-box-" + pic.id);
  // The click needs window coordinates, so the centre of the box is mapped out of the box's own.
  const QPointF at = box->mapToScene(QPointF(box->width() / 2, box->height() / 2));
  QTest::mouseClick(_harness->window(), Qt::RightButton, {}, at.toPoint());
  ASSERT_NO_FATAL_FAILURE(settle("message-popup"));
  QQuickItem* menu = item("message-popup");
  const QRectF menuRect = menu->mapRectToScene(QRectF(0, 0, menu->width(), menu->height()));
  const QRectF window(QPointF(0, 0), QSizeF(_harness->window()->size()));
  // The menu has to lie wholly inside the window and, below, the listed rows wholly inside the
  // menu; a row can count as visible and still be cut off at the edge.
  EXPECT_TRUE(window.contains(menuRect));
  for (const char* action :
       {"action-reply", "action-pin", "action-save-image", "action-delete", "action-report"}) {
    ASSERT_TRUE(visibleNow(action)) << action;
    QQuickItem* row = item(action);
    const QRectF r = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
    EXPECT_TRUE(menuRect.contains(r))
        << action << " at " << r.y() << ", menu " << menuRect.y() << "+" << menuRect.height();
  }
  clickSettled("action-save-image");
  EXPECT_TRUE(QFileInfo::exists(QDir(downloads).filePath("kept.png")));
  EXPECT_EQ(item("snack-bar-text")->property("text").toString(), "Saved to Downloads");
}

TEST_F(AttachmentScreens, AChatThatBlocksSavingShowsNoSaveButtonsAndTheFileRowSaysSo) {
  ChatMessage pic = message(false, AttachmentKind::Image, "image/png");
  pic.attachment->localPath = stripedPicture(_files.filePath("p.png"), "#8e44ad");
  ChatMessage file = message(false, AttachmentKind::File, "application/pdf");
  file.attachment->fileName = "minutes.pdf";
  file.attachment->size = 2000;
  // A real file is written under this path, since the allowed save has to find something to copy.
  file.attachment->localPath = _files.filePath("minutes.pdf");
  {
    QFile f(*file.attachment->localPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4");
  }
  repo().seedMessages(kDemo, {pic, file});
  openChat();
  const QString downloads = _files.filePath("Downloads");
  _scope.read(chatFileFoldersProvider).downloads = downloads;

  // Allowed: the file row's save button saves a copy.
  ASSERT_TRUE(shows("media-save-" + file.id));
  _harness->click(item("media-save-" + file.id));
  testing::drain();
  EXPECT_TRUE(QFileInfo::exists(QDir(downloads).filePath("minutes.pdf")));

  // Setting the chat's timer is what turns saving off here. The page learns of it through its
  // header, so that is waited for before the button is pressed again.
  repo().setChatTimer(kDemo, 30);
  testing::drain();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _page->header()->blockSaving(); }));
  _harness->click(item("media-save-" + file.id));
  testing::drain();
  EXPECT_EQ(item("snack-bar-text")->property("text").toString(), "Saving is off in this chat");
  // Still the one copy from before the timer: the button stayed, but its press copied nothing.
  EXPECT_EQ(QDir(downloads).entryList(QDir::Files).size(), 1);

  _page->viewers()->mediaTapped(pic.id);
  testing::drain();
  ASSERT_TRUE(shows("photo-viewer"));
  // The photo itself still opens; what is gone is the save button and the menu beside it.
  EXPECT_FALSE(item("viewer-save")->isVisible());
  EXPECT_FALSE(item("viewer-more")->isVisible());
}

TEST_F(AttachmentScreens, TheVideoPlayerPlaysALocalVideoAndSaysSoWhenAFileDoesNotDecode) {
  const QString good = _files.filePath("clip.avi");
  {
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Twenty frames at ten per second make the two seconds that the time label ends with, 0:02.
    f.write(mjpegAvi(320, 240, 20));
  }
  const QString bad = _files.filePath("bad.mp4");
  {
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("\0\0\0\x20ftypisom") + QByteArray(4000, '\x5a'));
  }
  ChatMessage video = message(false, AttachmentKind::Video, "video/x-msvideo");
  video.attachment->localPath = good;
  video.attachment->fileName = "clip.avi";
  video.text = "the dance";
  ChatMessage hostile = message(false, AttachmentKind::Video, "video/mp4");
  hostile.attachment->localPath = bad;
  repo().seedMessages(kDemo, {video, hostile});
  openChat();
  const QString downloads = _files.filePath("Downloads");
  _scope.read(chatFileFoldersProvider).downloads = downloads;

  // The broken file goes first, so the good one afterwards also shows that the viewer does not
  // hold on to the failure.
  _page->viewers()->mediaTapped(hostile.id);
  testing::drain();
  ASSERT_TRUE(shows("video-viewer"));
  // The item may not exist while the player is still trying, hence the null check; the platform's
  // decoder gets up to 60 s to give up.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return item("video-cannot-play") && item("video-cannot-play")->isVisible(); }, std::chrono::seconds(60)));
  EXPECT_EQ(item("video-cannot-play")->property("text").toString(), "This video cannot be played here.");
  EXPECT_FALSE(item("video-controls")->isVisible());
  EXPECT_TRUE(_harness->saveCheckedPng("chat_video_cannot_play", {"video-cannot-play"}));
  _harness->click(item("video-back"));
  testing::drain();
  EXPECT_FALSE(item("video-viewer")->isVisible());

  _page->viewers()->mediaTapped(video.id);
  testing::drain();
  ASSERT_TRUE(shows("video-viewer"));
  EXPECT_EQ(item("video-title")->property("text").toString(), "the dance");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return item("video-controls")->isVisible(); }, std::chrono::seconds(60)))
      << "the platform player did not load the video";
  EXPECT_FALSE(item("video-cannot-play")->isVisible());
  EXPECT_TRUE(item("video-time")->property("text").toString().endsWith(" / 0:02"))
      << item("video-time")->property("text").toString().toStdString();
  // The offscreen platform draws no video frames: the picture checks the controls.
  EXPECT_TRUE(_harness->saveCheckedPng("chat_video_player", {"video-play", "video-seek", "video-time"}));
  _harness->click(item("video-play"));  // pauses, then plays again
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !item("video-viewer")->property("playing").toBool(); }));
  _harness->click(item("video-play"));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return item("video-viewer")->property("playing").toBool(); }));
  _harness->click(item("viewer-save"));
  testing::drain();
  EXPECT_TRUE(QFileInfo::exists(QDir(downloads).filePath("clip.avi")));
}

TEST_F(AttachmentScreens, AViewOnceVideoOrVoiceNotePlaysOnceAndClosesShortlyAfterItEnds) {
  // The file is closed when the lambda returns, so its bytes are written out before a player opens
  // the path.
  auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(_files.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  };
  ChatMessage video = message(false, AttachmentKind::Video, "video/x-msvideo");
  // Eight frames last 0.8 s and the tone below 0.6 s, so both can play out in real time within the
  // test.
  video.attachment->localPath = write("once.avi", mjpegAvi(160, 120, 8));
  video.viewOnce = ViewOnceInfo{ViewOnceState::Unopened, 60, 0};
  ChatMessage voice = message(false, AttachmentKind::Voice, "audio/wav");
  voice.attachment->localPath = write("once.wav", toneWav(600));
  voice.attachment->durationMs = 600;
  voice.viewOnce = ViewOnceInfo{ViewOnceState::Unopened, 30, 0};
  repo().seedMessages(kDemo, {video, voice});
  openChat();
  auto* session = qobject_cast<ViewOnceSession*>(_page->viewers()->viewOnce());
  ASSERT_NE(session, nullptr);

  for (const ChatMessage& m : {video, voice}) {
    SCOPED_TRACE(m.attachment->mimeType.toStdString());
    ASSERT_TRUE(shows("view-once-" + m.id));
    _page->viewers()->openViewOnce(m.id);
    testing::drain();
    ASSERT_TRUE(shows("view-once-viewer"));
    EXPECT_FALSE(item("view-once-countdown")->isVisible());  // only photos count down
    const bool isVideo = m.id == video.id;
    ASSERT_TRUE(shows(isVideo ? "view-once-video" : "view-once-voice"));
    if (!isVideo) {
      EXPECT_FALSE(item("view-once-voice-progress")->property("indeterminate").toBool());
      EXPECT_TRUE(_harness->saveCheckedPng("chat_view_once_voice", {"view-once-voice"}));
    }
    // Played to the end: closed three seconds later on the page's clock.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return session->closeScheduled(); }, std::chrono::seconds(60)));
    // Playback runs in real time but the closing on the test's clock, so after the end the session
    // stays open until step() moves that clock.
    EXPECT_EQ(session->phase(), "showing");
    // One millisecond short it must still show, and the last one closes it: the two steps pin the
    // delay exactly.
    step(ViewOnceSession::kCloseAfterPlaybackMs - 1);
    EXPECT_EQ(session->phase(), "showing");
    step(1);
    EXPECT_EQ(session->phase(), "");
    EXPECT_FALSE(item("view-once-viewer")->isVisible());
    ASSERT_TRUE(shows("view-once-opened-" + m.id));
    EXPECT_FALSE(loaded(m.id)->attachment->localPath.has_value());
  }
}

TEST_F(AttachmentScreens, AViewOnceVideoThatDoesNotDecodeSaysSoAndTheWindowStillEnds) {
  auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(_files.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  };
  ChatMessage video = message(false, AttachmentKind::Video, "video/mp4");
  video.attachment->localPath = write("bad.mp4", QByteArray("\0\0\0\x18ftypmp42") + QByteArray(3000, '\x11'));
  video.viewOnce = ViewOnceInfo{ViewOnceState::Unopened, 10, 0};
  ChatMessage voice = message(false, AttachmentKind::Voice, "audio/ogg");
  voice.attachment->localPath = write("bad.ogg", QByteArray("OggS") + QByteArray(3000, '\x22'));
  voice.viewOnce = ViewOnceInfo{ViewOnceState::Unopened, 30, 0};
  repo().seedMessages(kDemo, {video, voice});
  openChat();
  auto* session = qobject_cast<ViewOnceSession*>(_page->viewers()->viewOnce());

  _page->viewers()->openViewOnce(video.id);
  testing::drain();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return session->phase() == "failed"; }, std::chrono::seconds(60)));
  EXPECT_TRUE(shows("view-once-failed"));
  // A video that fails is not set to close after playback; its viewing time of 10 s goes on and
  // ends it. That differs from a message that could not be opened at all, where a tick() after the
  // failure changes nothing.
  EXPECT_FALSE(session->closeScheduled());
  _clock->advance(10'000);
  session->tick();
  testing::drain();
  EXPECT_EQ(session->phase(), "");
  ASSERT_TRUE(shows("view-once-opened-" + video.id));

  // A voice note that cannot play closes three seconds later.
  _page->viewers()->openViewOnce(voice.id);
  testing::drain();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return session->closeScheduled(); }, std::chrono::seconds(60)));
  // This step is far shorter than the note's 30 s, so it is the scheduled close that ends the
  // viewing.
  step(ViewOnceSession::kCloseAfterPlaybackMs);
  EXPECT_EQ(session->phase(), "");
  ASSERT_TRUE(shows("view-once-opened-" + voice.id));
}

TEST(VideoPosterTest, OneFrameIsKeptBesideTheVideoAndAVideoThatDoesNotDecodeHasNone) {
  // Without a known length the poster is taken at the start, otherwise from the middle but at most
  // one second in: 1500 ms give 750, while the middle of 60 s would be 30 s and is held at 1000
  // ms.
  EXPECT_EQ(videoPosterAt(std::nullopt), 0);
  EXPECT_EQ(videoPosterAt(0), 0);
  EXPECT_EQ(videoPosterAt(1500), 750);
  EXPECT_EQ(videoPosterAt(60'000), 1000);

  QTemporaryDir dir;
  const QString video = dir.filePath("clip.avi");
  {
    QFile f(video);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(mjpegAvi(1280, 960, 20));
  }
  const QString bad = dir.filePath("bad.mp4");
  {
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The length of 12 keeps the leading zero bytes, at which a plain C string would end, and the
    // split literal keeps the f out of the hex escape.
    f.write(QByteArray("\0\0\0\x18" "ftypmp42", 12) + QByteArray(5000, '\x33'));
  }
  QObject context;
  std::vector<QString> answers;
  // Two asks while it is made share one decoding.
  requestVideoPoster(video, 2000, &context, [&](const QString& p) { answers.push_back(p); });
  requestVideoPoster(video, 2000, &context, [&](const QString& p) { answers.push_back(p); });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return answers.size() == 2; }, std::chrono::seconds(30)));
  EXPECT_EQ(answers[0], videoPosterPath(video));
  EXPECT_EQ(answers[1], answers[0]);
  const QImage poster(answers[0]);
  ASSERT_FALSE(poster.isNull());
  // 1280 x 960 shrinks by 720 / 1280 = 0.5625, which makes the height 540.
  EXPECT_EQ(poster.size(), QSize(720, 540));  // within 720 by 720, its own shape
  // Made once: the next ask answers at once.
  QString again;
  requestVideoPoster(video, 2000, &context, [&](const QString& p) { again = p; });
  // Compared with no wait, so the callback has to have run inside the call itself.
  EXPECT_EQ(again, answers[0]);

  // The optional tells "no answer yet" from the empty path that means there is no poster.
  std::optional<QString> none;
  requestVideoPoster(bad, std::nullopt, &context, [&](const QString& p) { none = p; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return none.has_value(); }, std::chrono::seconds(30)));
  EXPECT_EQ(*none, "");
  EXPECT_FALSE(QFileInfo::exists(videoPosterPath(bad)));
  std::optional<QString> missing;
  requestVideoPoster(dir.filePath("gone.mp4"), std::nullopt, &context, [&](const QString& p) { missing = p; });
  // Again with no wait: a missing file is answered within the call, and an optional left
  // unanswered would not equal the empty string.
  EXPECT_EQ(missing, QString());
}

TEST_F(AttachmentScreens, AVideoOnThisDeviceShowsItsPosterInItsBox) {
  const QString path = _files.filePath("trip.avi");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(mjpegAvi(320, 240, 20));
  }
  ChatMessage video = message(false, AttachmentKind::Video, "video/x-msvideo");
  video.attachment->localPath = path;
  video.attachment->width = 320;
  video.attachment->height = 240;
  video.attachment->durationMs = 2000;
  repo().seedMessages(kDemo, {video});
  openChat();
  ASSERT_TRUE(shows("media-box-" + video.id));
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* i = item("media-poster-" + video.id);
    return i && i->isVisible();
  }, std::chrono::seconds(30)));
  EXPECT_TRUE(QFileInfo::exists(videoPosterPath(path)));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_video_poster", {"media-poster-" + video.id}));
}

}  // namespace
}  // namespace orlind::app

namespace orlind::app {
namespace {

TEST(AttachMenu, TheSheetOffersEachChoiceInItsOrderUnderItsCondition) {
  const QStringList all{"paste", "gallery", "cameraPhoto", "cameraVideo", "file", "music",
                        "location", "contact", "poll", "checklist"};
  struct Case {
    // Filled by position below: whether a location can be had, the clipboard may hold media,
    // extras are allowed, there is a camera and simple mode is on, in the order in which the
    // designated initialisers further down name them.
    AttachMenuContext c;
    QStringList want;
  };
  const Case cases[] = {
      {{true, true, true, true, false}, all},
      // Simple mode records no videos with the camera.
      {{true, true, true, true, true}, {"paste", "gallery", "cameraPhoto", "file", "music", "location", "contact",
                                        "poll", "checklist"}},
      // No camera, no location, the saved chat, nothing on the clipboard.
      {{false, false, false, false, true}, {"gallery", "file", "music"}},
      {{false, true, false, true, false}, {"paste", "gallery", "cameraPhoto", "cameraVideo", "file", "music"}},
  };
  for (const Case& k : cases) EXPECT_EQ(attachSheetChoices(k.c), k.want) << k.want.join(",").toStdString();
  // The desktop list takes no context, so paste stands in it whatever the clipboard holds.
  EXPECT_EQ(desktopAttachChoices(), (QStringList{"paste", "gallery", "file"}));

  // What the page does with each; a name that is no choice does nothing.
  for (const char* c : {"gallery", "file", "music"}) EXPECT_EQ(attachChoiceAction(c), "pick") << c;
  for (const char* c : {"contact", "poll", "checklist"}) EXPECT_EQ(attachChoiceAction(c), "sheet") << c;
  EXPECT_EQ(attachChoiceAction("location"), "location");
  for (const char* c : {"cameraPhoto", "cameraVideo"})
    EXPECT_EQ(attachChoiceAction(c), "unavailable") << c;
  EXPECT_EQ(attachChoiceAction("paste"), "paste");
  // Names are matched exactly: a capital letter, a trailing space or a path in front makes it no
  // choice.
  for (const char* c : {"", "meeting", "File", "paste ", "../file"}) EXPECT_EQ(attachChoiceAction(c), "") << c;
}

// The pickers open in the person's own folders: pictures and music where they exist, else
// the home folder; never the folder the program was started in.
TEST(AttachMenu, ThePickersOpenInThePersonsFoldersNotTheWorkingOne) {
  const orlind::testing::TemporaryHome home;
  const QString homeDir = home.canonical();
  // Both sides are compared in canonical form, as the temporary home may be reached through a
  // link. A folder that does not exist gives an empty path and so cannot pass for the home folder.
  auto at = [](const QString& kind) {
    return QFileInfo(attachPickerFolder(kind).toLocalFile()).canonicalFilePath();
  };
  for (const char* kind : {"gallery", "music", "file"}) EXPECT_EQ(at(kind), homeDir) << kind;
  // The folders are made after the first round of answers, so the lookup has to be made afresh and
  // not remembered.
  ASSERT_TRUE(QDir(home.path()).mkpath("Pictures"));
  ASSERT_TRUE(QDir(home.path()).mkpath("Music"));
  EXPECT_EQ(at("gallery"), homeDir + "/Pictures");
  EXPECT_EQ(at("music"), homeDir + "/Music");
  EXPECT_EQ(at("file"), homeDir);
  EXPECT_NE(at("file"), QDir::current().canonicalPath());
}

TEST_F(AttachmentScreens, TheAttachSheetOfSimpleModeOpensItsChoicesSheetsAndSaysWhichAreNotHereYet) {
  // Set before the chat is opened, so that the page starts out in simple mode.
  _scope.read(settingsProvider).setSimpleMode(true);
  openChat();
  // Location and camera depend on the machine that runs the test, so the expected list asks the
  // same two functions; the other flags are fixed here.
  const QStringList want = attachSheetChoices({.canLocate = attachCanLocate(),
                                               .clipboardMayHoldMedia = true,
                                               .extrasAllowed = true,
                                               .hasCamera = attachHasCamera(),
                                               .simple = true});
  ASSERT_EQ(_page->composer()->attachChoices(true), want);

  // Once it has slid in, the sheet sits on the page's bottom edge.
  ASSERT_NO_FATAL_FAILURE(openAttachSheet());
  // The tiles read in the choices' order, row by row.
  QPointF last(-1, -1);
  for (const QString& c : want) {
    ASSERT_TRUE(shows("attach-" + c)) << c.toStdString();
    const QPointF at = item("attach-" + c)->mapToScene(QPointF(0, 0));
    EXPECT_TRUE(at.y() > last.y() || (at.y() == last.y() && at.x() > last.x())) << c.toStdString();
    last = at;
  }
  EXPECT_TRUE(_harness->saveCheckedPng("chat_attach_sheet", {"attach-menu", "attach-gallery", "attach-poll"}));

  // A poll has its sheet: the attach sheet closes and the poll sheet opens.
  _harness->click(item("attach-poll"));
  testing::drain();
  EXPECT_TRUE(shows("poll-sheet-body"));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !item("attach-menu") || !item("attach-menu")->isVisible(); }));
  QObject* sheet = item("chat-page")->findChild<QObject*>("poll-sheet");
  ASSERT_NE(sheet, nullptr);
  // Closed by its own method and then waited out, since an open sheet would lie over what is
  // clicked next.
  ASSERT_TRUE(QMetaObject::invokeMethod(sheet, "close"));
  EXPECT_TRUE(gone("poll-sheet-body"));
  // A location has its sheet too.
  if (want.contains("location")) {
    ASSERT_NO_FATAL_FAILURE(openAttachSheet());
    _harness->click(item("attach-location"));
    testing::drain();
    // The sheet is a popup, not an item of the page.
    QObject* location = item("chat-page")->findChild<QObject*>("location-sheet");
    ASSERT_NE(location, nullptr);
    EXPECT_TRUE(QmlHarness::waitFor([&] { return location->property("opened").toBool(); }));
    ASSERT_TRUE(QMetaObject::invokeMethod(location, "close"));
    EXPECT_TRUE(QmlHarness::waitFor([&] { return !location->property("visible").toBool(); }));
  }

  // Paste goes to the confirmation, as Control+V does.
  QImage img(40, 30, QImage::Format_RGB32);
  img.fill(Qt::darkCyan);
  QGuiApplication::clipboard()->setImage(img);
  // The snack lies over the composer for a while: the button is pressed without the pointer.
  ASSERT_TRUE(QMetaObject::invokeMethod(item("composer-attach"), "clicked"));
  testing::drain();
  ASSERT_TRUE(shows("attach-paste"));
  // A sheet still sliding in could move away from under the click, so its bottom edge is first
  // waited for until it lies at least 16 above the bottom of the root item.
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* m = item("attach-menu");
    return m->mapToScene(QPointF(0, m->height())).y() <= _harness->root()->height() - 16;
  }));
  _harness->click(item("attach-paste"));
  testing::drain();
  ASSERT_TRUE(shows("paste-confirm"));
  _harness->click(item("paste-cancel"));
  testing::drain();
}

TEST_F(AttachmentScreens, TheDesktopAttachMenuOffersPastePhotoAndFileAndPastesThroughTheConfirmation) {
  openChat();
  EXPECT_EQ(_page->composer()->attachChoices(false), (QStringList{"paste", "gallery", "file"}));
  _harness->click(item("composer-attach"));
  testing::drain();
  ASSERT_TRUE(shows("attach-paste"));
  ASSERT_TRUE(shows("attach-gallery"));
  ASSERT_TRUE(shows("attach-file"));
  EXPECT_FALSE(item("attach-menu") && item("attach-menu")->isVisible());  // no sheet on the desktop
  EXPECT_TRUE(_harness->saveCheckedPng("chat_attach_desktop_menu", {"attach-paste", "attach-file"}));
  QImage img(40, 30, QImage::Format_RGB32);
  img.fill(Qt::darkMagenta);
  // The picture arrives after the menu has opened, so the paste has to read the clipboard when it
  // is clicked and not when the menu was built.
  QGuiApplication::clipboard()->setImage(img);
  _harness->click(item("attach-paste"));
  testing::drain();
  ASSERT_TRUE(shows("paste-confirm"));
  _harness->click(item("paste-cancel"));
  testing::drain();
}

}  // namespace
}  // namespace orlind::app

namespace orlind::app {
namespace {

// Every item under `from` named `name`, in the order of the item tree.
void itemsNamed(QQuickItem* from, const QString& name, QList<QQuickItem*>& out) {
  // A null start ends the walk, so out stays as it was.
  if (!from) return;
  // A match is added before its children are searched, so an outer item comes before one of the
  // same name nested in it.
  if (from->objectName() == name) out << from;
  for (QQuickItem* c : from->childItems()) itemsNamed(c, name, out);
}

// The file picker, Qt Quick's own here (no platform theme has one): its folders come before
// its files, and the chosen row's name reads against its tint instead of white on pale blue.
TEST_F(AttachmentScreens, TheFilePickerListsFoldersFirstAndItsChosenRowReads) {
  QTemporaryDir home;
  struct HomeAt {
    // The old value is read before the constructor's body sets the new one, as member initialisers
    // run first. The destructor puts it back after a failed ASSERT too, and since at is declared
    // after home, this happens before the folder is removed.
    QByteArray old = qgetenv("HOME");
    explicit HomeAt(const QString& path) { qputenv("HOME", QFile::encodeName(path)); }
    ~HomeAt() { qputenv("HOME", old); }
  } at(home.path());
  // The names tell the possible orders apart. By name alone the list would be aardvark.txt, alpha,
  // Beta.txt, Zeta; with capitals first, Zeta would come before alpha. Folders first and case
  // ignored gives the order expected below.
  for (const char* d : {"Zeta", "alpha"}) ASSERT_TRUE(QDir(home.path()).mkpath(d));
  for (const char* f : {"Beta.txt", "aardvark.txt"}) {
    QFile file(home.filePath(f));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
  }
  openChat();
  _harness->click(item("composer-attach"));
  testing::drain();
  ASSERT_TRUE(shows("attach-file"));
  _harness->click(item("attach-file"));
  QQuickItem* list = nullptr;
  // The list is looked up anew on each try and counts as ready once it holds the two folders and
  // the two files.
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    QList<QQuickItem*> lists;
    itemsNamed(_harness->window()->contentItem(), "fileDialogListView", lists);
    list = lists.isEmpty() ? nullptr : lists[0];
    return list && list->isVisible() && list->property("count").toInt() == 4;
  }));
  // The dialog is set to folders first as it opens; its rows are sorted again after that.
  const QStringList foldersFirst{"alpha", "Zeta", "aardvark.txt", "Beta.txt"};
  QStringList rows;
  QQuickItem* chosen = nullptr;
  EXPECT_TRUE(QmlHarness::waitFor([&] {
    // Both are reset on each try, because the rows may be sorted again in between and an item seen
    // earlier may no longer be the chosen one.
    rows.clear();
    chosen = nullptr;
    for (int i = 0; i < 4; ++i) {
      QList<QQuickItem*> row;
      itemsNamed(list, "fileDialogDelegate" + QString::number(i), row);
      // A row that does not exist yet fails this try and not the test.
      if (row.isEmpty()) return false;
      rows << row[0]->property("fileName").toString();
      if (row[0]->property("highlighted").toBool()) chosen = row[0];
    }
    return rows == foldersFirst;
  }));
  // Compares once more so that a failure prints both lists.
  EXPECT_EQ(rows, foldersFirst);
  ASSERT_NE(chosen, nullptr);
  // The chosen row's name against what is drawn behind it.
  const QString name = chosen->property("fileName").toString();
  // A std::function because the lambda calls itself. It searches the row depth first and takes the
  // first item that shows the file name and also has a colour to compare.
  std::function<QQuickItem*(QQuickItem*)> label = [&](QQuickItem* i) -> QQuickItem* {
    if (i->property("text").toString() == name && i->property("color").isValid()) return i;
    for (QQuickItem* c : i->childItems())
      if (QQuickItem* hit = label(c)) return hit;
    return nullptr;
  };
  QQuickItem* text = label(chosen);
  ASSERT_NE(text, nullptr);
  const QImage shot = _harness->window()->grabWindow();
  const QRectF box = chosen->mapRectToScene(QRectF(0, 0, chosen->width(), chosen->height()));
  // The screenshot can have more pixels than the window has units; at a scale of 2 a point at 100
  // is pixel 200.
  const double scale = shot.width() / double(_harness->window()->width());
  // Taken 4 units inside the row's top right corner, away from the name, so that it hits the tint
  // and not a letter.
  const QColor behind = shot.pixelColor(int((box.right() - 4) * scale), int((box.top() + 4) * scale));
  const QColor ink = text->property("color").value<QColor>();
  EXPECT_GE(orlind::testing::contrastRatio(ink.rgb(), behind.rgb()), 4.5)
      << ink.name().toStdString() << " on " << behind.name().toStdString();
  EXPECT_TRUE(_harness->saveCheckedPng("chat_file_picker"));
}

}  // namespace
}  // namespace orlind::app
