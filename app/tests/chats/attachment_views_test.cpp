/*
 * Checks the pure functions behind attachment views: the box of a photo, the text of a duration,
 * the folding of transfer events into a message, the button, tap and ring that follow from its
 * state, and the glyph and chips of a file. Most tests are tables whose rows hold the input and
 * the wanted result, run by one loop that prints the row on failure. The transfer tests start from
 * the message built by withFile and change only the fields under test. No window or repository
 * takes part, and no state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include <limits>

#include "features/message_views/attachment_views.h"

namespace orlind::app {
namespace {

// The wanted sizes follow from the full width first. Aspect 0.5 at 300x360 would be 600 tall, so
// the height is held at 360 and the width becomes 360 * 0.5 = 180. Aspect 10 would be 30 tall and
// is raised to 120, so the box no longer has the picture's aspect there.
TEST(PhotoBox, FitsTheMaximaAndKeepsSidesAtLeast120) {
  struct Case {
    double aspect, maxW, maxH;
    // The picture's own width, if known. 200 caps the box at 200, 40 caps it and is then raised to
    // 120, 5000 changes nothing below a maximum of 300, and 0 counts as unknown.
    std::optional<int> natural;
    QSize want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {2.0, 300, 360, {}, {300, 150}},
      {0.5, 300, 360, {}, {180, 360}},
      {10.0, 300, 360, {}, {300, 120}},
      {0.1, 300, 360, {}, {120, 360}},
      {1.0, 300, 360, {}, {300, 300}},
      // Not a usable aspect: square.
      {0.0, 300, 360, {}, {300, 300}},
      {-3.0, 300, 360, {}, {300, 300}},
      {nan, 300, 360, {}, {300, 300}},
      {inf, 300, 360, {}, {300, 300}},
      // Maxima below 120 are raised.
      {1.0, 50, 10, {}, {120, 120}},
      // A small picture is not blown up, but kept at least 120 wide.
      {1.0, 300, 360, 200, {200, 200}},
      {1.0, 300, 360, 40, {120, 120}},
      {1.0, 300, 360, 0, {300, 300}},
      {1.0, 300, 360, 5000, {300, 300}},
      // Halves round away from zero: 301 / 2 = 150.5.
      {2.0, 301, 360, {}, {301, 151}},
      // Huge dimensions of a hostile attachment still give a bounded box.
      {2147483647.0, 300, 360, {}, {300, 120}},
      {1.0 / 2147483647.0, 300, 360, {}, {120, 360}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(photoBoxSize(c.aspect, c.maxW, c.maxH, c.natural), c.want)
        << c.aspect << " " << c.maxW << "x" << c.maxH;
  }
}

// One attachment is filled step by step, so each expectation rests on the assignments above it. A
// missing, zero or negative side gives the square aspect 1; only 400 by 200 gives a real ratio, 2.
TEST(PhotoBox, AspectOfAnAttachmentNeedsBothSides) {
  Attachment a;
  EXPECT_EQ(attachmentAspect(a), 1);
  a.width = 400;
  EXPECT_EQ(attachmentAspect(a), 1);
  a.height = 0;
  EXPECT_EQ(attachmentAspect(a), 1);
  a.height = -5;
  EXPECT_EQ(attachmentAspect(a), 1);
  a.height = 200;
  EXPECT_EQ(attachmentAspect(a), 2);
}

// Milliseconds are rounded to whole seconds before the format is chosen: 59'499 gives 59 s, but
// 59'500 gives 60 s and so "1:00", never "0:60". In the same way 3'599'500 becomes 3600 s and
// gains the hour part. Negative input reads as zero.
TEST(Duration, MinutesBelowAnHourHoursFromOne) {
  const std::pair<qint64, const char*> cases[] = {
      {0, "0:00"},        {499, "0:00"},       {500, "0:01"},        {59'499, "0:59"},
      {59'500, "1:00"},   {605'000, "10:05"},  {3'599'000, "59:59"}, {3'599'500, "1:00:00"},
      {3'661'000, "1:01:01"}, {36'000'000, "10:00:00"}, {-5000, "0:00"},
  };
  for (auto [ms, want] : cases) EXPECT_EQ(formatDuration(ms), QString::fromUtf8(want)) << ms;
}

// No local path and no transfer state is set, so the tests start from the defaults: a received
// message offers its download, an own one has nothing to do on a tap.
ChatMessage withFile(bool outgoing) {
  ChatMessage m;
  m.id = "m1";
  m.chatId = "c1";
  m.outgoing = outgoing;
  m.status = MessageStatus::Sent;
  m.text = "caption";
  Attachment a;
  a.kind = AttachmentKind::Image;
  a.mimeType = "image/jpeg";
  a.size = 1234;
  m.attachment = a;
  return m;
}

// The event's upload flag picks the direction; left at its default it means the download. The
// second event is folded into the result of the first, so the download still reading Running shows
// that an upload event leaves it alone.
TEST(Transfer, ProgressEventsFoldIntoTheirDirectionOnly) {
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::TransferProgress;
  e.messageId = "m1";
  e.fraction = 0.25;
  e.transfer = TransferState::Running;

  const ChatMessage m = withFile(false);
  ChatMessage down = applyTransfer(m, e);
  EXPECT_EQ(down.attachment->download, TransferState::Running);
  EXPECT_EQ(down.attachment->upload, TransferState::None);
  EXPECT_EQ(down.attachment->progress, 0.25);
  // Everything else is kept.
  ChatMessage back = messageWithAttachment(down, *m.attachment);
  // With the first attachment put back, the whole message must equal the original, which catches a
  // fold that touches a field outside the attachment.
  EXPECT_EQ(back, m);

  e.upload = true;
  e.transfer = TransferState::Failed;
  ChatMessage up = applyTransfer(down, e);
  EXPECT_EQ(up.attachment->upload, TransferState::Failed);
  EXPECT_EQ(up.attachment->download, TransferState::Running);

  // A message without an attachment has nowhere to put the state and must come back unchanged.
  ChatMessage plain;
  plain.id = "m2";
  plain.text = "hi";
  EXPECT_EQ(applyTransfer(plain, e), plain);

  // A broken fraction never reaches the ring.
  for (double f : {-1.0, 7.0, std::numeric_limits<double>::quiet_NaN()}) {
    e.fraction = f;
    const double p = applyTransfer(m, e).attachment->progress;
    // NaN compares false with both bounds, so a NaN that got through would fail here too.
    EXPECT_TRUE(p >= 0 && p <= 1) << f;
  }
}

// The rows fix the precedence: a pending voice message first, then a failure of an own message,
// then a running or queued transfer in the message's own direction, then Done for an own message
// or a local file, and Download for the rest. Rows that meet two conditions at once are there to
// pin that order.
TEST(Transfer, ButtonStateFollowsTheOrderOfTheStates) {
  using S = TransferButtonState;
  struct Case {
    const char* what;
    bool outgoing;
    MessageStatus status;
    const char* mime;
    TransferState up, down;
    bool local;
    S want;
  };
  const auto F = TransferState::Failed, R = TransferState::Running, Q = TransferState::Queued,
             N = TransferState::None, D = TransferState::Done, P = TransferState::Paused;
  const auto sent = MessageStatus::Sent, failed = MessageStatus::Failed;
  const Case cases[] = {
      {"pending voice wins over failure", true, failed, kSpokenPendingMime, F, N, true, S::Preparing},
      {"own failed upload", true, sent, "image/png", F, N, true, S::Failed},
      {"own failed status", true, failed, "image/png", D, N, true, S::Failed},
      {"failed beats a running download", true, failed, "image/png", N, R, true, S::Failed},
      {"own running upload", true, sent, "image/png", R, N, true, S::Transferring},
      {"own queued upload", true, sent, "image/png", Q, N, true, S::Transferring},
      {"received running download", false, sent, "image/png", N, R, false, S::Transferring},
      {"received queued download", false, sent, "image/png", N, Q, false, S::Transferring},
      {"a received upload state means nothing", false, sent, "image/png", R, N, true, S::Done},
      {"received failed status is not own", false, failed, "image/png", N, N, false, S::Download},
      {"own without file", true, sent, "image/png", D, N, false, S::Done},
      {"received on this device", false, sent, "image/png", N, D, true, S::Done},
      {"received not here", false, sent, "image/png", N, N, false, S::Download},
      {"paused download offers download", false, sent, "image/png", N, P, false, S::Download},
  };
  for (const Case& c : cases) {
    ChatMessage m = withFile(c.outgoing);
    m.status = c.status;
    m.attachment->mimeType = c.mime;
    m.attachment->upload = c.up;
    m.attachment->download = c.down;
    // Without a local file the path stays unset, which is a different input from the empty path
    // tried after the loop.
    if (c.local) m.attachment->localPath = "/tmp/x.png";
    EXPECT_EQ(transferButtonState(m), c.want) << c.what;
    // Ties the two functions together: the button is needed in every state except Done.
    EXPECT_EQ(transferButtonNeeded(m), c.want != S::Done) << c.what;
  }
  ChatMessage m = withFile(false);
  m.attachment->localPath = "";  // an empty path is no file
  EXPECT_EQ(transferButtonState(m), S::Download);
  EXPECT_EQ(mediaTap(m), MediaTap::Download);
  // An own message whose file is not here has nothing to fetch and nothing to open.
  EXPECT_EQ(mediaTap(withFile(true)), MediaTap::Nothing);
  m.attachment->localPath = "/tmp/x.png";
  EXPECT_EQ(mediaTap(m), MediaTap::Open);
}

// Three things must hold together: the direction that counts for this message, the state Running,
// and a progress above 0. Queued at 0.5 and Running at 0 each miss one of them.
TEST(Transfer, RingShowsAValueOnlyWhileRunningWithProgress) {
  ChatMessage m = withFile(false);
  m.attachment->download = TransferState::Queued;
  m.attachment->progress = 0.5;
  EXPECT_FALSE(transferShowsProgress(m));
  m.attachment->download = TransferState::Running;
  EXPECT_TRUE(transferShowsProgress(m));
  m.attachment->progress = 0;
  EXPECT_FALSE(transferShowsProgress(m));
  ChatMessage own = withFile(true);
  own.attachment->upload = TransferState::Running;
  own.attachment->progress = 0.3;
  EXPECT_TRUE(transferShowsProgress(own));
  m.attachment->upload = TransferState::Running;  // not own: an upload does not count
  m.attachment->progress = 0.3;
  // The download has to be off here; left Running with 0.3 it would show a value itself and hide
  // whether the upload counts.
  m.attachment->download = TransferState::None;
  EXPECT_FALSE(transferShowsProgress(m));
}

// "application/pdf+zip" names both kinds and must give "archive", so the archive check has to win
// over the one for pdf.
TEST(FileRow, GlyphAndChipFromTheAttachment) {
  const std::pair<const char*, const char*> glyphs[] = {
      {"image/png", "image"},   {"video/mp4", "movie"},        {"audio/ogg", "music"},
      {"application/pdf", "pdf"}, {"application/zip", "archive"},
      {"application/x-7z-compressed", "file"}, {"application/gzip", "archive"},
      {"application/x-bzip2", "archive"}, {"", "file"}, {"application/pdf+zip", "archive"},
  };
  for (auto [mime, want] : glyphs) EXPECT_EQ(fileGlyph(mime), QString(want)) << mime;

  // 65'000 ms reads as 1:05, and 2'500'000 bytes as 2.5, so a megabyte is 1'000'000 bytes here.
  // The number and the key of its unit stay apart, which leaves the wording to the translation.
  Attachment v;
  v.kind = AttachmentKind::Video;
  v.durationMs = 65'000;
  v.size = 2'500'000;
  v.available = {MediaQuality::Standard, MediaQuality::Hd};
  const std::vector<ChipPart> want = {{ChipPart::Kind::Duration, "1:05", {}},
                                      {ChipPart::Kind::Size, "2.5", "sizeMb"},
                                      {ChipPart::Kind::Hd, "HD", {}}};
  EXPECT_EQ(chipParts(v), want);
  // The size is still set, yet no size chip is left once the file is local. A video of unknown
  // length keeps its duration chip and reads 0:00.
  v.localPath = "/tmp/v.mp4";
  v.available = {};
  v.durationMs.reset();
  EXPECT_EQ(chipParts(v), (std::vector<ChipPart>{{ChipPart::Kind::Duration, "0:00", {}}}));
  Attachment photo;
  photo.kind = AttachmentKind::Image;
  EXPECT_TRUE(chipParts(photo).empty());
}

}  // namespace
}  // namespace orlind::app
