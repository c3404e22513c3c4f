// The wire codec on the generated records: golden byte vectors of the edge cases,
// malformed input with its failure texts, and a round trip of every record.

#include "wire/codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "call/frames.h"
#include "orlind_ffi_gen/wire_types.h"

namespace orlind::ffi {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;
using ::testing::Not;

// Copies the integer's in-memory bytes, so on a little-endian host 1000 becomes e8 03 00 00 and -1
// becomes four ff bytes.
Bytes le32(std::int32_t v) {
  Bytes b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}
// Joins the parts in the order given, which is the order on the wire. Inside the list a braced
// part such as {0, 0} holds those byte values, while Bytes(8, 0) means eight zero bytes.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// The count in front is the number of bytes, not of characters: "hi" gives 02 00 00 00 68 69, and
// a two-byte letter adds 2 to the count.
Bytes text_bytes(std::string_view s) {
  return cat({le32(static_cast<std::int32_t>(s.size())), Bytes(s.begin(), s.end())});
}

// Hands back the text of the decoding failure so that a table or matcher can compare it. An
// exception of another type is not caught and fails the calling test.
template <typename T>
std::string failure_of(const Bytes& bytes) {
  try {
    (void)wire::decoded<T>(bytes);
  } catch (const wire::DecodeFailure& e) {
    return e.what();
  }
  // A value that decodes by mistake gives this text, which contains none of the expected failure
  // texts, so the comparison fails and shows why.
  return "(decoded)";
}

TEST(WireValues, ReadsWhatTheAppWrites) {
  EXPECT_TRUE(wire::decoded<bool>({2}));  // any nonzero byte is true
  EXPECT_FALSE(wire::decoded<bool>({0}));
  EXPECT_EQ(wire::decoded<std::optional<std::uint8_t>>({7, 9}),
            std::optional<std::uint8_t>(9));  // flag 7: present
  EXPECT_EQ(wire::decoded<std::optional<std::uint8_t>>({0}), std::nullopt);
  // A count of zero is a complete string: four bytes with nothing after them.
  EXPECT_EQ(wire::decoded<std::string>(le32(0)), "");
  // The five characters take 1 + 2 + 3 + 4 + 1 = 11 bytes, so the count in front is 11.
  const std::string mixed =
      "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z";  // 1-, 2-, 3- and 4-byte forms
  EXPECT_EQ(wire::decoded<std::string>(text_bytes(mixed)), mixed);
  // The first number is the element count, then come the elements. The four ff bytes of -1 read
  // back as 4294967295 because the element type is unsigned.
  EXPECT_EQ(wire::decoded<std::vector<std::uint32_t>>(cat({le32(2), le32(7), le32(-1)})),
            (std::vector<std::uint32_t>{7, 0xffffffffu}));
  // Index 4 is read and index 3 is failed. Both would still decode if the two changed places, so
  // their values are pinned here.
  EXPECT_EQ(wire::decoded<MessageStatus>(le32(4)), MessageStatus::read);
  EXPECT_EQ(wire::decoded<MessageStatus>(le32(3)), MessageStatus::failed);
  EXPECT_EQ(wire::decoded<std::int64_t>({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}), -1);
}

// Each failure is produced while the table is being built; the loop at the end just compares
// texts.
TEST(WireValues, MalformedInputFailsWithItsText) {
  struct Case {
    const char* what;
    std::string failure;
    // A part of the failure text, not the whole of it, since the check looks for a substring.
    std::string expected;
  };
  // A count of -1 is refused as a count, while 1000 and 0x7fffffff are valid counts that fail for
  // lack of bytes. The reported index is where the bad sequence starts: in "a", a two-byte letter,
  // "bc", ff the offsets are 0, 1-2, 3, 4 and 5, and in "ab" plus a cut form it is 2. The literal
  // is split in places because a hex escape would otherwise take the following letters b, c or d
  // as further digits.
  const Case cases[] = {
      {"no bytes for a bool", failure_of<bool>({}), "unexpected end of data"},
      {"count -1", failure_of<std::string>(le32(-1)), "capacity overflow"},
      {"list count past the end", failure_of<std::vector<std::uint8_t>>(le32(1000)),
       "unexpected end of data"},
      {"huge list count", failure_of<std::vector<std::string>>(le32(0x7fffffff)),
       "unexpected end of data"},
      {"MediaQuality 4", failure_of<MediaQuality>(le32(4)),
       "internal error: entered unreachable code: Invalid variant for MediaQuality: 4"},
      {"index -1", failure_of<NetworkType>(le32(-1)), "Invalid variant for NetworkType: -1"},
      {"bytes left over", failure_of<bool>({1, 0}), "not consumed exactly (length 2, position 1)"},
      {"invalid UTF-8", failure_of<std::string>(text_bytes("ok\xc3(")), "invalid utf-8 sequence"},
      {"a surrogate", failure_of<std::string>(text_bytes("\xed\xa0\x80")),
       "invalid utf-8 sequence"},
      {"an overlong form", failure_of<std::string>(text_bytes("\xc0\xaf")),
       "invalid utf-8 sequence"},
      {"a bad byte after ASCII and two-byte runs",
       failure_of<std::string>(text_bytes("a\xc3\xa9"
                                          "bc\xff"
                                          "d")),
       "from index 5"},
      {"a cut four-byte form at the end", failure_of<std::string>(text_bytes("ab\xf0\x9f\x98")),
       "from index 2"},
  };
  // All rows share this assertion, so the row's name is added to tell which one failed.
  for (const auto& c : cases) EXPECT_THAT(c.failure, HasSubstr(c.expected)) << c.what;
}

TEST(WireValues, FailureTextsQuoteNoArgumentBytes) {
  // The bad text might be part of a token: the text names positions, never bytes.
  auto failure = failure_of<std::string>(text_bytes("secret-token-\xff"));
  // The text before the bad byte, "secret-token-", is 13 bytes long, so the bad byte has index 13.
  EXPECT_THAT(failure, HasSubstr("from index 13"));
  EXPECT_THAT(failure, Not(HasSubstr("secret")));
  // The bad byte must appear neither raw, as checked here, nor spelled out in hex, as checked
  // next.
  EXPECT_THAT(failure, Not(HasSubstr("\xff")));
  EXPECT_THAT(failure, Not(HasSubstr("ff")));
}

// The first byte tells the app how to read the rest: 0 for a value, 1 for an error, 2 for a close
// and 3 for a panic with its text.
TEST(WireFrames, GoldenVectors) {
  using Ok = std::expected<Unit, NoError>;
  // Unit has no bytes of its own, so a successful call without a result is the status byte alone.
  EXPECT_EQ(encode_result(Ok(Unit{})), Bytes{0});
  EXPECT_EQ(encode_result(std::expected<bool, NoError>(true)), (Bytes{0, 1}));
  EXPECT_EQ(encode_close(), Bytes{2});
  EXPECT_EQ(encode_panic("boom"), cat({{3}, text_bytes("boom")}));

  // Status 1, kind index 3, a wait of 30 seconds, then the text's count of 10 and its ten letters.
  std::expected<Unit, MessengerError> limited = std::unexpected(MessengerError{
      .kind = MessengerErrorKind::rate_limited, .retry_after_s = 30, .message = "slow down!"});
  EXPECT_EQ(encode_result(limited), cat({{1, 3, 0, 0, 0, 30, 0, 0, 0, 10, 0, 0, 0},
                                         Bytes{'s', 'l', 'o', 'w', ' ', 'd', 'o', 'w', 'n', '!'}}));

  std::expected<Unit, AccountError> refused =
      std::unexpected(AccountError{.kind = AccountErrorKind::wrong_code});
  // The frame is 54 bytes: status 1, then 53 zeros, because wrong_code has index 0 and every other
  // field is at its default. It pins the total width of the record, so a field added or resized
  // changes the result.
  EXPECT_EQ(encode_result(refused), cat({{1},
                                         le32(0),
                                         le32(0),
                                         le32(0),
                                         {0},
                                         le32(0),
                                         Bytes(8, 0),
                                         le32(0),
                                         le32(0),
                                         le32(0),
                                         Bytes(8, 0),
                                         Bytes(8, 0)}));

  // This error has no kind or wait; its text follows the status byte directly.
  std::expected<Unit, PlainError> plain = std::unexpected(PlainError{"bad wav"});
  EXPECT_EQ(encode_result(plain), cat({{1}, text_bytes("bad wav")}));
}

TEST(WireRecords, GoldenVectors) {
  // A text-only message: the fixed fields, two empty lists and 19 absent flags.
  ChatMessage text_only{.id = "m",
                        .chat_id = "u",
                        .outgoing = true,
                        .text = "hi",
                        .sent_at_ms = 5,
                        .status = MessageStatus::read};
  Bytes expected = cat({text_bytes("m"),
                        text_bytes("u"),
                        {1},
                        text_bytes("hi"),
                        {5, 0, 0, 0, 0, 0, 0, 0},
                        le32(4),
                        {0, 0},
                        {0},
                        le32(0),
                        {0},
                        le32(0),
                        {0, 0, 0, 0},
                        le32(0),
                        {0, 0, 0},
                        {0},
                        {0, 0, 0, 0, 0, 0},
                        {0},
                        {0, 0, 0}});
  EXPECT_EQ(wire::encoded(text_only), expected);
  // The encoding has 63 bytes. The 44 taken away are the fields written even when unset: 29 for
  // the six filled ones and 15 for the zero counts and plain booleans. What is left is one byte
  // for each absent optional.
  std::size_t absent_flags = expected.size() - (5 + 5 + 1 + 6 + 8 + 4 + 1 + 4 + 4 + 4 + 1 + 1);
  EXPECT_EQ(absent_flags, 19u);

  // The size is above 4294967296, so a 32-bit field anywhere on the way would bring back 705032704
  // instead.
  Attachment big{.kind = AttachmentKind::file, .size_bytes = 5'000'000'000ull};
  auto bytes = wire::encoded(big);
  EXPECT_EQ(wire::decoded<Attachment>(bytes).size_bytes, 5'000'000'000ull);

  // Coordinates travel as eight-byte doubles and the accuracy as a four-byte float, so the record
  // takes 8 + 8 + 4 + 8 + 1 + 4 = 33 bytes.
  Location place{.lat = 1.5,
                 .lon = -2.25,
                 .accuracy_m = 3.5f,
                 .live_until_ms = 0,
                 .stopped = false,
                 .title = ""};
  Bytes lat(8), lon(8), acc(4);
  double la = 1.5, lo = -2.25;
  float ac = 3.5f;
  std::memcpy(lat.data(), &la, 8);
  std::memcpy(lon.data(), &lo, 8);
  std::memcpy(acc.data(), &ac, 4);
  EXPECT_EQ(wire::encoded(place), cat({lat, lon, acc, Bytes(8, 0), {0}, le32(0)}));

  Meeting west{.starts_at_ms = 1, .duration_min = 60, .tz_offset_min = -300};
  auto meeting = wire::encoded(west);
  // The start time takes 8 bytes and the duration 4, so the offset from UTC sits at bytes 12 to
  // 15. It is signed: -300 is d4 fe ff ff.
  EXPECT_EQ(Bytes(meeting.begin() + 12, meeting.begin() + 16), le32(-300));

  // An absent record is its flag alone; none of its fields follow.
  EXPECT_EQ(wire::encoded(std::optional<HandleMatch>{}), Bytes{0});

  // A stream item: a connection that came up, every other field empty.
  MessengerEvent up{.kind = MessengerEventKind::connection_changed, .connected = true};
  EXPECT_EQ(
      encode_result(std::expected<MessengerEvent, NoError>(up)),
      cat({{0}, le32(0), {1, 0}, {0, 0, 0, 0}, {0}, {0}, Bytes(8, 0), {0, 0, 0, 0, 0}, le32(0)}));

  ReportRequest report{.chat_id = "c", .kind = ReportKind::group, .reason = ReportReason::other};
  auto good = wire::encoded(report);
  EXPECT_EQ(wire::decoded<ReportRequest>(good), report);
  auto bad_kind = good;
  // ReportKind has four values with indexes 0 to 3, so 4 is the first one refused. Patching the
  // low byte is enough because the other three are zero.
  bad_kind[5 + 1] = 4;  // kind after chat_id (5 bytes) and the absent target flag
  EXPECT_THAT(failure_of<ReportRequest>(bad_kind), HasSubstr("Invalid variant for ReportKind: 4"));
  auto bad_reason = good;
  // The reason follows the four bytes of the kind, at offset 10, and 10 is the first index past
  // its ten values.
  bad_reason[5 + 1 + 4] = 10;
  EXPECT_THAT(failure_of<ReportRequest>(bad_reason),
              HasSubstr("Invalid variant for ReportReason: 10"));
}

// Every record survives a round trip with defaults, and every prefix of its
// encoding is refused (the decoder never reads past what it was given).
TEST(WireRecords, EveryRecordRoundTripsAndRefusesEveryPrefix) {
  int records = 0;
  // The lambda is called once per record type with the type as its template argument, so a record
  // added to the list is covered without a new test.
  for_each_record([&]<typename R>() {
    ++records;
    R value{};
    auto bytes = wire::encoded(value);
    EXPECT_EQ(wire::decoded<R>(bytes), value);
    // Lengths run from 0 to one byte short of the whole, so a 63-byte record is tried 63 times.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
      Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      // The reason is checked too: a cut record must run out of data, not fail on some other rule.
      EXPECT_THAT(failure_of<R>(prefix), HasSubstr("unexpected end of data"));
    }
  });
  // The exact number makes a record that enters or leaves the list show up here, and it has to be
  // changed along with the list.
  EXPECT_EQ(records, 84);
}

// The size sets the range that decoding accepts, since indexes start at 0: with four values,
// MediaQuality takes 0 to 3 and refuses 4. A value added to an enumeration must be counted here as
// well.
TEST(WireRecords, EnumerationsHaveTheirSizes) {
  EXPECT_EQ(wire::EnumInfo<AttachmentKind>::values.size(), 4u);
  EXPECT_EQ(wire::EnumInfo<AutoDownload>::values.size(), 4u);
  EXPECT_EQ(wire::EnumInfo<CallHangupReason>::values.size(), 6u);
  EXPECT_EQ(wire::EnumInfo<CallOutcome>::values.size(), 7u);
  EXPECT_EQ(wire::EnumInfo<CallSignalKind>::values.size(), 7u);
  EXPECT_EQ(wire::EnumInfo<GroupCallSignalKind>::values.size(), 8u);
  EXPECT_EQ(wire::EnumInfo<MediaQuality>::values.size(), 4u);
  EXPECT_EQ(wire::EnumInfo<NetworkType>::values.size(), 5u);
  EXPECT_EQ(wire::EnumInfo<SendQuality>::values.size(), 4u);
  EXPECT_EQ(wire::EnumInfo<ReportKind>::values.size(), 4u);
  EXPECT_EQ(wire::EnumInfo<ReportReason>::values.size(), 10u);
  EXPECT_EQ(wire::EnumInfo<VoiceContainer>::values.size(), 2u);
  EXPECT_EQ(wire::EnumInfo<VoiceEnhance>::values.size(), 4u);
  EXPECT_EQ(wire::EnumInfo<VoiceNoteQuality>::values.size(), 4u);
  EXPECT_EQ(wire::EnumInfo<MessengerErrorKind>::values.size(), 16u);
  EXPECT_EQ(wire::EnumInfo<AccountErrorKind>::values.size(), 11u);
  EXPECT_EQ(wire::EnumInfo<LinkErrorKind>::values.size(), 6u);
}

}  // namespace
}  // namespace orlind::ffi
