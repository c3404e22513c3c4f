// The media policy through the call interface's bodies over real shared state and store.

#include "messenger/base/media_policy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "api/bodies.h"
#include "messenger/base/event.h"
#include "messenger/base/shared.h"
#include "store/tables.h"
#include "support/messenger_object.h"

namespace orlind::ffi {
namespace {

using test::call_on;

// Runs the policy, network type and download calls against a real messenger and its store, without
// going through encoded frames. Each test fills in a call object, runs its body, then looks for
// the effect in three places: the state in force, the rows in the store and the wake count of the
// media state. That count is read just before the step under test and compared as a difference, so
// earlier wakes do not matter. The download tests also listen for TransferProgress events, which
// must appear once for each newly queued row.
TEST(MediaPolicyCalls, SetPolicyIsStoredPutInForceAndWakesTheTransfers) {
  test::MessengerObject m;
  auto get = call_on<fn::Messenger_media_policy>(m);
  const MediaPolicy defaults = *fn::body(get);
  EXPECT_EQ(defaults.send_quality, SendQuality::auto_);
  EXPECT_TRUE(defaults.hd_later_on_wifi);
  EXPECT_EQ(defaults.on_wifi, AutoDownload::everything);
  EXPECT_EQ(defaults.on_mobile, AutoDownload::photos);
  EXPECT_EQ(defaults.on_roaming, AutoDownload::nothing);

  auto set = call_on<fn::Messenger_set_media_policy>(m);
  // Each of these values except the second differs from the defaults checked above, so a field
  // that was not carried over would show up in the comparison with set.a1.
  set.a1 = {
      SendQuality::original,   true, false, AutoDownload::nothing, AutoDownload::photos_and_videos,
      AutoDownload::everything};
  const std::uint64_t wakes = m.media().wake_count();
  ASSERT_TRUE(fn::body(set).has_value());
  EXPECT_EQ(*fn::body(get), set.a1);
  EXPECT_EQ(m.media().wake_count(), wakes + 1);
  // Reading the store directly shows that the policy was written, which the get call alone would
  // not prove. The stored type has enums of its own, so this also checks the mapping between the
  // two sets of names.
  auto stored = messenger::media::load_policy(*m.shared().db());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->on_mobile, messenger::media::AutoDownload::PhotosAndVideos);
  EXPECT_EQ(stored->send_quality, messenger::media::SendQuality::Original);
}

TEST(MediaPolicyCalls, AClosedMessengerStillTakesThePolicy) {
  test::MessengerObject dir;  // a private folder for the profile
  auto object = test::open_offline(dir.dir() / "profile", 3);
  ASSERT_TRUE(object);
  // Closing ends the messenger's work but not its state: through the shared object the store can
  // still be written and read, and the policy in force can still be replaced.
  object->core->close();
  auto& shared = object->shared;
  auto set = call_on<fn::Messenger_set_media_policy>(object);
  set.a1 = {SendQuality::hd,      false, true, AutoDownload::photos, AutoDownload::nothing,
            AutoDownload::nothing};
  ASSERT_TRUE(fn::body(set).has_value());
  EXPECT_EQ(messenger::MessengerParts::media(*object->core).policy().send_quality,
            messenger::media::SendQuality::Hd);
  auto stored = messenger::media::load_policy(*shared->db());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->on_wifi, messenger::media::AutoDownload::Photos);
}

TEST(MediaPolicyCalls, NetworkTypeReachesTheMediaStateAndForgetsTheRates) {
  test::MessengerObject m;
  auto& media = m.media();
  EXPECT_EQ(media.network(), 0);
  // Gives the media state an upload rate to lose; without this chunk the later check for a missing
  // rate would pass even if nothing were forgotten.
  media.note_chunk(true, 1 << 20, std::chrono::seconds(1));
  auto call = call_on<fn::Messenger_set_network_type>(m);
  call.a1 = NetworkType::roaming;
  const std::uint64_t wakes = media.wake_count();
  ASSERT_TRUE(fn::body(call).has_value());
  // The media state keeps the network type as a number, in which roaming is 4 and the initial
  // value is 0.
  EXPECT_EQ(media.network(), 4);
  EXPECT_FALSE(media.speed().upload_rate);
  EXPECT_EQ(media.wake_count(), wakes + 1);
  // The same type again changes nothing.
  ASSERT_TRUE(fn::body(call).has_value());
  EXPECT_EQ(media.wake_count(), wakes + 1);
}

TEST(MediaDownloadCall, RefusalsNameTheirCauseAndAQueuedDownloadWakesTheWorkers) {
  test::MessengerObject m;
  // Stores a message from peer-1 whose flags decide which refusal it meets: no attachment at all,
  // a variant without a blob id, or a view-once mark. The mark is set by a separate store call, so
  // the message has to be inserted first.
  auto add = [&](const std::string& id, bool attachment, bool blob, std::uint8_t view_once) {
    store::StoredMessage msg;
    msg.id = id;
    msg.peer = "peer-1";
    if (attachment) {
      store::StoredAttachment a;
      a.kind = store::AttachmentKind::Image;
      store::StoredVariant v;
      v.quality = store::MediaQuality::Standard;
      if (blob) v.blob_id = "b1";
      v.key.assign(32, 1);
      v.digest.assign(32, 2);
      a.variants.push_back(v);
      msg.attachment = a;
    }
    auto db = m.shared().db();
    ASSERT_TRUE(store::messages(*db).insert(msg));
    if (view_once) {
      ASSERT_TRUE(store::messages(*db).set_view_once(id, view_once, std::nullopt));
    }
  };
  add("00000000-0000-4000-8000-000000000001", false, false, 0);
  add("00000000-0000-4000-8000-000000000002", true, false, 0);
  add("00000000-0000-4000-8000-000000000003", true, true, 1);
  add("00000000-0000-4000-8000-000000000004", true, true, 0);
  // One row for each refusal, with the exact kind and text. The last one asks for hd from message
  // 4, which holds only a Standard variant, so the same message can be downloaded below when no
  // quality is named.
  struct Case {
    std::string id;
    std::optional<MediaQuality> quality;
    MessengerErrorKind kind;
    std::string text;
  } cases[] = {
      {"00000000-0000-4000-8000-0000000000ff", std::nullopt, MessengerErrorKind::not_found,
       "no such message"},
      {"00000000-0000-4000-8000-000000000001", std::nullopt, MessengerErrorKind::invalid,
       "invalid argument: no attachment"},
      {"00000000-0000-4000-8000-000000000002", std::nullopt, MessengerErrorKind::invalid,
       "invalid argument: nothing to download yet"},
      {"00000000-0000-4000-8000-000000000003", std::nullopt, MessengerErrorKind::invalid,
       "invalid argument: view-once media opens with open_view_once"},
      {"00000000-0000-4000-8000-000000000004", MediaQuality::hd, MessengerErrorKind::invalid,
       "invalid argument: that quality is not available"},
  };
  auto call = call_on<fn::Messenger_download_attachment>(m);
  for (const auto& c : cases) {
    call.a1 = c.id;
    call.a2 = c.quality;
    auto r = fn::body(call);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, c.kind) << c.text;
    EXPECT_EQ(r.error().message, c.text);
  }
  std::vector<messenger::events::TransferProgress> queued;
  // Listening starts after the refusals, and the wake count is taken after them too, so what
  // follows measures the accepted download alone.
  m.shared().listen([&](messenger::Event e) {
    if (auto* p = std::get_if<messenger::events::TransferProgress>(&e)) queued.push_back(*p);
  });
  const std::uint64_t wakes = m.media().wake_count();
  call.a1 = "00000000-0000-4000-8000-000000000004";
  // With no quality named the call picks one itself; here the queued row must be for Standard, the
  // only variant stored.
  call.a2 = std::nullopt;
  ASSERT_TRUE(fn::body(call).has_value());
  EXPECT_EQ(m.media().wake_count(), wakes + 1);
  auto rows = store::transfers(*m.shared().db()).of(call.a1);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].quality, store::MediaQuality::Standard);
  EXPECT_FALSE((*rows)[0].upload);
  // The row is reported queued, once: asking again while it waits adds nothing.
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].message_id, call.a1);
  EXPECT_EQ(queued[0].chat_id, "peer-1");
  EXPECT_EQ(queued[0].state, static_cast<std::uint8_t>(TransferState::queued));
  EXPECT_FALSE(queued[0].upload);
  ASSERT_TRUE(fn::body(call).has_value());
  EXPECT_EQ(queued.size(), 1u);
  // The repeated request succeeds but does not wake the workers again, so the difference stays at
  // one.
  EXPECT_EQ(m.media().wake_count(), wakes + 1);
}

TEST(MediaDownloadCall, AQualityOnTheDeviceIsNotFetchedAgainUnlessItsFileWentAway) {
  test::MessengerObject m;
  const std::string id = "00000000-0000-4000-8000-000000000005";
  const auto file = m.dir() / "standard.jpg";
  {
    // The file must really exist, because the call looks at the disk as well as at the stored
    // path.
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("pixels", f);
    std::fclose(f);
  }
  store::StoredMessage msg;
  msg.id = id;
  msg.peer = "peer-1";
  store::StoredAttachment a;
  a.kind = store::AttachmentKind::Image;
  for (auto q : {store::MediaQuality::Standard, store::MediaQuality::Hd}) {
    store::StoredVariant v;
    v.quality = q;
    v.blob_id = q == store::MediaQuality::Hd ? "bhd" : "bsd";
    v.key.assign(32, 1);
    v.digest.assign(32, 2);
    a.variants.push_back(v);
  }
  // Path and quality together say which variant is on the device: Standard is held, while Hd is
  // only known by its blob.
  a.local_path = file.string();
  a.local_quality = store::MediaQuality::Standard;
  msg.attachment = a;
  ASSERT_TRUE(store::messages(*m.shared().db()).insert(msg));
  int events = 0;
  m.shared().listen([&](messenger::Event e) {
    // holds_alternative gives a bool, so this adds 1 for a transfer event and 0 for any other.
    events += std::holds_alternative<messenger::events::TransferProgress>(e);
  });
  auto call = call_on<fn::Messenger_download_attachment>(m);
  call.a1 = id;
  call.a2 = MediaQuality::standard;
  const std::uint64_t wakes = m.media().wake_count();
  // Asking for a quality that is already here is a success, not an error, but it leaves no
  // transfer row, no event and no wake.
  ASSERT_TRUE(fn::body(call).has_value());
  EXPECT_TRUE(store::transfers(*m.shared().db()).of(id)->empty());
  EXPECT_EQ(events, 0);
  EXPECT_EQ(m.media().wake_count(), wakes);
  // Another quality is fetched, and so is this one once its file is gone.
  call.a2 = MediaQuality::hd;
  ASSERT_TRUE(fn::body(call).has_value());
  // Only the file goes; the stored message still names its path. The next call must therefore
  // notice the missing file itself.
  std::filesystem::remove(file);
  call.a2 = MediaQuality::standard;
  ASSERT_TRUE(fn::body(call).has_value());
  // One row for hd and one for standard: rows are kept per quality, so the waiting hd download
  // does not stand in for the other.
  EXPECT_EQ(store::transfers(*m.shared().db()).of(id)->size(), 2u);
  EXPECT_EQ(events, 2);
}

}  // namespace
}  // namespace orlind::ffi
