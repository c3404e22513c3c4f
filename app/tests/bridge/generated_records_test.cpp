// The generated records on the app's side: the core's golden byte vectors read
// and written the same way, the typed errors of answers, and refusal of
// malformed and hostile answers without a partial value.

#include <gtest/gtest.h>

#include <QSet>
#include <cstring>
#include <limits>

#include "bridge/runtime/call.h"
#include "bridge/wire_bytes.h"
#include "orlind_bridge_gen/types.h"

namespace orlind::app::bridge {
namespace {

using namespace wire_test;

// The same vectors the core's codec test holds for its side of these records.
QByteArray textOnlyMessageBytes() {
  return cat({text("m"), text("u"), raw({1}), text("hi"), le64(5), le32(4),
              raw({0, 0}),              // replyTo, editedAtMs
              raw({0}),                 // deleted
              le32(0), raw({0}),        // reactions, attachment
              le32(0),                  // buttons
              raw({0, 0, 0, 0}),        // senderId, senderName, groupEvent, call
              le32(0),                  // expiresInS
              raw({0, 0, 0}),           // expiresAtMs, viewOnce, notice
              raw({0}),                 // quoteExpired
              raw({0, 0, 0, 0, 0, 0}),  // meeting, speak, location, contact, poll, checklist
              raw({0}),                 // unsupported
              raw({0, 0, 0})});         // threadRoot, topicId, authorDisplay
}

QByteArray f64(double v) {
  QByteArray b(8, '\0');
  std::memcpy(b.data(), &v, 8);
  return b;
}
QByteArray f32(float v) {
  QByteArray b(4, '\0');
  std::memcpy(b.data(), &v, 4);
  return b;
}

template <class T>
void expectGolden(const T& value, const QByteArray& bytes, const char* what) {
  EXPECT_EQ(hex(encoded(value)), hex(bytes)) << what;
  auto back = decoded<T>(bytes);
  EXPECT_TRUE(back.error.isEmpty()) << what << ": " << back.error.toStdString();
  EXPECT_TRUE(back.value == value) << what;
}

TEST(GeneratedRecords, CoreGoldenVectorsReadAndWriteTheSame) {
  expectGolden(ChatMessage{.id = "m",
                           .chatId = "u",
                           .outgoing = true,
                           .text = "hi",
                           .sentAtMs = 5,
                           .status = MessageStatus::read},
               textOnlyMessageBytes(), "a text-only message, 19 absence flags");
  expectGolden(
      Location{.lat = 1.5, .lon = -2.25, .accuracyM = 3.5f, .liveUntilMs = 0, .stopped = false},
      cat({f64(1.5), f64(-2.25), f32(3.5f), le64(0), raw({0}), text("")}), "a location");
  expectGolden(
      ReportRequest{.chatId = "c", .kind = ReportKind::group, .reason = ReportReason::other},
      cat({text("c"), raw({0}), le32(3), le32(9), text(""), le32(0), raw({0})}),
      "a report request");
  expectGolden(std::optional<HandleMatch>{}, raw({0}), "an absent record");
  expectGolden(MessengerEvent{.kind = MessengerEventKind::connectionChanged, .connected = true},
               cat({le32(0), raw({1, 0}), raw({0, 0, 0, 0}), raw({0}), raw({0}), le64(0),
                    raw({0, 0, 0, 0, 0}), le32(0)}),
               "a stream item");

  const auto meeting = encoded(Meeting{.startsAtMs = 1, .durationMin = 60, .tzOffsetMin = -300});
  EXPECT_EQ(hex(meeting.mid(12, 4)), hex(le32(-300)));

  // Unsigned 64-bit sizes above the signed range keep their value.
  for (std::uint64_t size : {std::uint64_t{5'000'000'000}, (std::uint64_t{1} << 63) + 7,
                             std::numeric_limits<std::uint64_t>::max()}) {
    const Attachment big{.kind = AttachmentKind::file, .sizeBytes = size};
    EXPECT_EQ(decoded<Attachment>(encoded(big)).value.sizeBytes, size);
  }
}

// A message with nested records, lists and present optionals goes both ways intact;
// every field counts for equality.
TEST(GeneratedRecords, NestedValuesRoundTripAndCompareByEveryField) {
  ChatMessage full{
      .id = "m1",
      .chatId = "g:00112233445566778899aabbccddeeff",
      .text = "Привет 👋",
      .status = MessageStatus::delivered,
      .replyTo = ReplyPreview{.messageId = "m0", .text = "q", .kind = AttachmentKind::voice},
      .editedAtMs = -1,
      .reactions = {{.emoji = "👍", .count = 2, .mine = true}, {.emoji = "🎉", .count = 1}},
      .attachment = Attachment{.kind = AttachmentKind::image,
                               .mimeType = "image/png",
                               .width = 640,
                               .thumbnail = QByteArray("\0\1\2", 3),
                               .variants = {MediaQuality::low, MediaQuality::original},
                               .localQuality = MediaQuality::hd,
                               .progress = 0.5},
      .buttons = {{.id = "b", .label = "Go", .style = BotButtonStyle::danger}},
      .poll = Poll{.question = "?", .options = {"a", ""}, .votes = {{.userId = "u", .option = 1}}},
      .topicId = ""};
  const auto bytes = encoded(full);
  auto back = decoded<ChatMessage>(bytes);
  ASSERT_TRUE(back.error.isEmpty()) << back.error.toStdString();
  EXPECT_TRUE(back.value == full);
  EXPECT_EQ(qHash(back.value), qHash(full));

  auto changed = full;
  changed.attachment->variants.back() = MediaQuality::hd;
  EXPECT_FALSE(changed == full);
  changed = full;
  changed.topicId.reset();  // absent differs from an empty text
  EXPECT_FALSE(changed == full);
  EXPECT_NE(qHash(changed), qHash(full));

  // The hash is the exclusive or of the fields' hashes.
  const Reaction r{.emoji = "x", .count = 3, .mine = true};
  EXPECT_EQ(qHash(r), ::qHash(QString("x")) ^ ::qHash(std::uint32_t{3}) ^ ::qHash(true));
  QSet<Reaction> set{r, r, Reaction{.emoji = "y"}};
  EXPECT_EQ(set.size(), 2);
}

TEST(GeneratedRecords, EnumerationsPrintAsTypeDotMember) {
  EXPECT_EQ(enumText(MessengerEventKind::callSignal),
            QStringLiteral("MessengerEventKind.callSignal"));
  EXPECT_EQ(enumText(SendQuality::auto_), QStringLiteral("SendQuality.auto"));
  EXPECT_EQ(WireEnum<MessengerEventKind>::count, 23);
  EXPECT_EQ(WireEnum<MessengerErrorKind>::count, 16);
  EXPECT_EQ(WireEnum<LinkErrorKind>::count, 6);
}

// Every record: its empty value round-trips, and every cut of its bytes is refused.
TEST(GeneratedRecords, EveryRecordRoundTripsAndRefusesEveryPrefix) {
  std::size_t records = 0;
  forEachRecord([&]<class R>() {
    ++records;
    const R value{};
    const auto bytes = encoded(value);
    auto back = decoded<R>(bytes);
    EXPECT_TRUE(back.error.isEmpty() && back.value == value) << records;
    for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
      EXPECT_FALSE(decoded<R>(bytes.left(cut)).error.isEmpty())
          << "record " << records << " cut at " << cut;
    }
  });
  EXPECT_EQ(records, kRecordCount);
  EXPECT_EQ(records, 84u);
}

TEST(GeneratedRecords, MalformedAndHostileAnswersAreRefused) {
  const auto good = textOnlyMessageBytes();
  const auto withId = [&](const QByteArray& idBytes) { return cat({text(idBytes), good.mid(5)}); };
  auto setAt = [](QByteArray b, qsizetype at, const QByteArray& v) {
    return b.replace(at, v.size(), v);
  };
  struct Case {
    const char* what;
    QByteArray bytes;
    const char* failure;
  };
  const Case cases[] = {
      {"status index 5", setAt(good, 25, le32(5)), "not a member of MessageStatus"},
      {"status index -1", setAt(good, 25, le32(-1)), "not a member of MessageStatus"},
      {"flag byte 2", setAt(good, 10, raw({2})), "neither 0 nor 1"},
      {"presence byte 7", setAt(good, 29, raw({7})), "neither 0 nor 1"},
      {"cut UTF-8", withId("ok\xc3("), "not UTF-8"},
      {"a surrogate", withId("\xed\xa0\x80"), "not UTF-8"},
      {"an overlong form", withId("\xc0\xaf"), "not UTF-8"},
      {"a negative text length", setAt(good, 0, le32(-1)), "negative count"},
      {"a text longer than the answer", setAt(good, 0, le32(0x7fffffff)), "exceeds"},
      {"a list count past the end", setAt(good, 32, le32(0x7fffffff)), "exceeds"},
      {"bytes left over", good + raw({0}), "bytes left"},
  };
  for (const auto& c : cases) {
    auto out = decoded<ChatMessage>(c.bytes);
    EXPECT_TRUE(out.error.contains(QLatin1String(c.failure)))
        << c.what << ": " << out.error.toStdString();
  }

  // An enumeration out of range inside a list of a nested record, and one in a record the
  // app sends, are refused as well.
  auto bad = encoded(Attachment{.variants = {MediaQuality::low}});
  const auto at = bad.indexOf(cat({le32(1), le32(0)}));
  ASSERT_GE(at, 0);
  EXPECT_TRUE(decoded<Attachment>(setAt(bad, at + 4, le32(4))).error.contains("MediaQuality"));
  auto report = encoded(ReportRequest{.chatId = "c"});
  EXPECT_TRUE(decoded<ReportRequest>(setAt(report, 6, le32(4))).error.contains("ReportKind"));
  EXPECT_TRUE(decoded<ReportRequest>(setAt(report, 10, le32(10))).error.contains("ReportReason"));
}

// Answers as the core frames them: the typed errors through the generic reader,
// and a failed read gives the raw answer back instead of a partial value.
TEST(GeneratedRecords, AnswersCarryTheTypedErrors) {
  auto limited =
      decodeAnswer<Unit, MessengerError>(cat({raw({1}), le32(3), le32(30), text("slow down!")}));
  ASSERT_FALSE(limited.has_value());
  EXPECT_TRUE(
      std::get<MessengerError>(limited.error()) ==
      (MessengerError{
          .kind = MessengerErrorKind::rateLimited, .retryAfterS = 30, .message = "slow down!"}));

  auto refused = decodeAnswer<DeviceCredentials, AccountError>(
      cat({raw({1}), le32(0), le32(0), le32(0), raw({0}), le32(0), le64(0), le32(0), le32(0),
           le32(0), le64(0), le64(0)}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(std::get<AccountError>(refused.error()) ==
              AccountError{.kind = AccountErrorKind::wrongCode});

  auto plain = decodeAnswer<Unit, CoreTextError>(cat({raw({1}), text("bad wav")}));
  EXPECT_EQ(std::get<CoreTextError>(plain.error()).message, QStringLiteral("bad wav"));

  auto linkLimited =
      decodeAnswer<LinkedDevice, LinkError>(cat({raw({1}), le32(4), le32(9), text("wait")}));
  EXPECT_TRUE(std::get<LinkError>(linkLimited.error()) ==
              (LinkError{.kind = LinkErrorKind::rateLimited, .retryAfterS = 9, .message = "wait"}));

  auto item = decodeAnswer<MessengerEvent, CoreTextError>(
      cat({raw({0}), le32(9), raw({0, 0}), raw({0, 0, 0, 0}), raw({0}), raw({0}), le64(0),
           raw({0, 0, 0, 0, 0}), le32(0)}));
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->kind, MessengerEventKind::loggedOut);

  // An error kind out of range, and a result cut short, fail the call with the raw answer.
  const auto badKind = cat({raw({1}), le32(16), le32(0), text("")});
  auto unreadable = decodeAnswer<Unit, MessengerError>(badKind);
  ASSERT_FALSE(unreadable.has_value());
  const auto& failure = std::get<CoreFailure>(unreadable.error());
  EXPECT_TRUE(failure.message.contains("MessengerErrorKind"));
  EXPECT_EQ(failure.answer, badKind);
  auto cut =
      decodeAnswer<ChatMessage, MessengerError>(cat({raw({0}), textOnlyMessageBytes().chopped(1)}));
  ASSERT_FALSE(cut.has_value());
  EXPECT_TRUE(std::holds_alternative<CoreFailure>(cut.error()));
}

}  // namespace
}  // namespace orlind::app::bridge
