// One conversation holding a message of every kind the list draws, on the real
// conversation page over the demo repository, light and dark: texts (plain,
// answering another, a copy forwarded from elsewhere, with reactions), a photo,
// a video, a file, a voice note, a video note, a poll, a checklist, a contact
// card, a location, a meeting card, a bot's buttons, a call line and a notice.

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QTemporaryDir>

#include "chat_page_screen.h"
#include "shell/settings.h"
#include "data/messaging/meeting_card.h"
#include "data/messaging/message_content.h"

namespace orlind::app {
namespace {

// Builds a conversation as a list of messages, puts it into the repository, opens the page on it
// and looks for what each message should draw. The items are found by object names made from
// message ids, so the list that was seeded is also the key to every lookup. Messages are tied to
// their telltale parts by position in that list, which makes its order part of the test. The run
// ends with a picture, one for each theme.
const QString kDemo = FakeMessagingRepository::kDemoUserId;

// The bool parameter is true for the dark theme and false for the light one.
class BubbleKindsScreen : public testing::ChatPageScreen,
                          public ::testing::WithParamInterface<bool> {
 protected:
  // The id and the time are taken from the repository at the call, so messages are made in the
  // order they are listed.
  ChatMessage next(bool outgoing, const QString& text = {}) {
    ChatMessage m;
    m.id = repo().nextMessageId();
    m.chatId = kDemo;
    m.outgoing = outgoing;
    m.sentAt = repo().nextMessageTime();
    m.status = MessageStatus::Read;
    m.text = text;
    return m;
  }
  // The text stays empty. Callers fill in sizes, durations and paths through the message's own
  // attachment afterwards.
  ChatMessage attached(bool outgoing, AttachmentKind kind, const QString& mime) {
    ChatMessage m = next(outgoing);
    Attachment a;
    a.kind = kind;
    a.mimeType = mime;
    m.attachment = a;
    return m;
  }
  // Every kind, oldest first.
  std::vector<ChatMessage> conversation() {
    // The test refers to these by index from zero, the notice being 0 and the closing text 16. A
    // message put in between moves every later index in its table.
    std::vector<ChatMessage> all;
    ChatNotice timer;
    timer.kind = ChatNoticeKind::TimerChanged;
    timer.expiresInS = 0;
    ChatMessage notice = next(false);
    notice.notice = timer;
    all.push_back(notice);

    ChatMessage hello = next(false, "Morning! Are we still on for Friday?");
    // The emoji of the first reaction becomes part of an object name the test looks for.
    hello.reactions = {Reaction{QString::fromUtf8("\xF0\x9F\x91\x8D"), 2, true},
                       Reaction{QString::fromUtf8("\xF0\x9F\x94\xA5"), 1, false}};
    all.push_back(hello);
    ChatMessage reply = next(true, "Yes, 10:00 at the office.");
    // The quote carries the id and text of the greeting, which therefore has to be made first.
    reply.replyTo = ReplyPreview{hello.id, false, hello.text, std::nullopt};
    all.push_back(reply);
    // Forwarding sends a plain copy: it reads as any other message of its sender.
    all.push_back(next(true, "The agenda, from the team chat: budget, hiring, the new office"));

    const QString photoPath = _files.filePath("beach.png");
    QImage img(400, 240, QImage::Format_RGB32);
    img.fill(QColor("#3a7bd5"));
    // Rows 120 to 239, the lower half, get the second colour, and the picture's 400 by 240 matches
    // the size the attachment states.
    for (int y = 120; y < 240; ++y)
      for (int x = 0; x < 400; ++x) img.setPixelColor(x, y, QColor("#f6d365"));
    img.save(photoPath);
    ChatMessage photo = attached(true, AttachmentKind::Image, "image/png");
    photo.attachment->width = 400;
    photo.attachment->height = 240;
    photo.attachment->localPath = photoPath;
    photo.attachment->upload = TransferState::Done;
    all.push_back(photo);

    ChatMessage video = attached(false, AttachmentKind::Video, "video/mp4");
    video.attachment->width = 1920;
    video.attachment->height = 1080;
    video.attachment->durationMs = 75'000;
    video.attachment->size = 4'200'000;
    video.attachment->available = {MediaQuality::Standard, MediaQuality::Hd};
    all.push_back(video);

    ChatMessage file = attached(false, AttachmentKind::File, "application/pdf");
    file.attachment->fileName = "minutes.pdf";
    file.attachment->size = 1'500'000;
    all.push_back(file);

    ChatMessage voice = attached(true, AttachmentKind::Voice, "audio/ogg");
    voice.attachment->durationMs = 14'000;
    // The waveform needs a vector in it before the loop can push through the arrow.
    voice.attachment->waveform = std::vector<int>{};
    // Gives 64 different levels within 0 to 255: i = 4 gives 212, and i = 5 gives 265, which wraps
    // to 9.
    for (int i = 0; i < 64; ++i) voice.attachment->waveform->push_back((i * 53) % 256);
    voice.attachment->upload = TransferState::Done;
    all.push_back(voice);

    ChatMessage note = attached(false, AttachmentKind::Video, "video/mp4");
    // The kind is the same Video as the clip above; this flag sets the two apart.
    note.attachment->videoNote = true;
    note.attachment->durationMs = 12'400;
    note.attachment->size = 900'000;
    note.attachment->available = {MediaQuality::Original};
    all.push_back(note);

    ChatPoll poll{"Lunch after the meeting?", {"Pizza", "Soup", "Sushi"}, false, {}};
    // The message carries the poll twice, as plain fallback text and as the structure set below.
    ChatMessage pollMessage =
        next(true, pollFallbackText(poll, "Vote by replying with the number"));
    pollMessage.poll = poll;
    all.push_back(pollMessage);

    ChatChecklist list{"Before Friday", {"Book the room", "Print the slides", "Order lunch"}, {0}};
    ChatMessage checklist = next(false, checklistFallbackText(list));
    checklist.checklist = list;
    all.push_back(checklist);

    SharedContact ana{"Ana Lima", "+351912345678", ""};
    ChatMessage contact = next(false, contactFallbackText(ana));
    contact.contact = ana;
    all.push_back(contact);

    ChatLocation where;
    where.lat = 38.7223;
    where.lon = -9.1393;
    where.accuracyM = 12;
    ChatMessage location = next(true, locationFallbackText(where, "Location"));
    location.location = where;
    all.push_back(location);

    ChatMessage meeting = next(true, "Budget review");
    // Counted from the moment of the run, so the meeting is two days ahead whenever the test runs.
    meeting.meeting =
        MeetingCard(QDateTime::currentDateTimeUtc().addDays(2), 60, 0, "UTC", "Budget review");
    all.push_back(meeting);

    ChatMessage bot = next(false, "Which report should I prepare?");
    bot.buttons = {BotButton{"weekly", "Weekly", BotButtonStyle::Normal, false},
                   BotButton{"monthly", "Monthly", BotButtonStyle::Normal, false}};
    all.push_back(bot);

    ChatMessage call = next(false);
    CallRecord record;
    record.callId = "c1";
    record.outcome = CallOutcome::answered;
    // The call starts at its own message's time, and 125 seconds is 2 minutes 5.
    record.startedAt = call.sentAt;
    record.durationS = 125;
    call.call = record;
    all.push_back(call);

    all.push_back(next(true, "Talk soon 👋"));
    return all;
  }

  // Lives as long as the fixture, so the photo is still on disk while the page is shown; the
  // directory is removed with it.
  QTemporaryDir _files;
};

TEST_P(BubbleKindsScreen, EveryKindOfMessageShowsInOneConversation) {
  if (GetParam()) _scope.read(settingsProvider).setThemeMode(ThemeMode::Dark);
  // Built once and kept, as a second call would draw new ids that match nothing on the page.
  const std::vector<ChatMessage> all = conversation();
  repo().setPeerName(kDemo, QString("Dana Reyes"));
  repo().seedMessages(kDemo, all);
  open(480, "/chats/" + kDemo, 2720);
  // Stops here if the page did not open, rather than reporting each message as missing.
  ASSERT_TRUE(shows("composer"));
  QStringList seen;
  for (const ChatMessage& m : all) {
    const QString name = "message-" + m.id;
    EXPECT_TRUE(shows(name)) << name.toStdString();
    seen << name;
  }
  // The part that tells each kind apart, drawn (by the message's place in the list above).
  const std::vector<std::pair<size_t, QString>> parts{
      {1, "reaction-%1-" + all[1].reactions[0].emoji},
      {2, "reply-quote-%1"},
      {4, "media-box-%1"},
      {5, "media-box-%1"},
      {6, "file-size-%1"},
      {7, "voice-%1"},
      {8, "video-note-%1"},
      {9, "poll-card-%1"},
      {10, "todo-card-%1"},
      {11, "contact-%1"},
      {12, "location-%1"},
      {13, "meeting-card-%1"},
      {14, "bot-button-%1-weekly"},
      {15, "call-line-%1"}};
  // Messages 0, 3 and 16 have no entry here and are checked by their row alone.
  for (const auto& [at, pattern] : parts) {
    // The id takes the place of %1, as in bot-button-, the id, then -weekly.
    const QString part = pattern.arg(all.at(at).id);
    EXPECT_TRUE(shows(part)) << part.toStdString();
  }
  for (const QString& n : seen) settle(n);
  // Each theme has its own picture name, so neither run overwrites the other's.
  EXPECT_TRUE(_harness->saveCheckedPng(
      GetParam() ? "chat_every_bubble_dark" : "chat_every_bubble_light", seen));
}

INSTANTIATE_TEST_SUITE_P(Themes, BubbleKindsScreen, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

}  // namespace
}  // namespace orlind::app
