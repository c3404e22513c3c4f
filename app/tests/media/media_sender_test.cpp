// The media sender over the demo repository with the real encoders and real
// files: what a picked file becomes, the variant plan as a table, cancels,
// refusals, HD later, forget and the kept-source index.

#include "data/media/media_sender.h"
#include "harness/demo_scope.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "shell/shared_preferences.h"
#include "demo/fake_messaging_repository.h"
#include "data/messaging/messaging_providers.h"
#include "harness/qt_harness.h"
#include "harness/session_scope.h"
#include "harness/test_profile.h"
#include "media/test_clip.h"

namespace orlind::app {
namespace {

using namespace std::chrono_literals;
using orlind::testing::QmlHarness;
using Q = MediaQuality;

TEST(PickedMedia, KindAndMimeComeFromTheName) {
  QTemporaryDir dir;
  QFile f(dir.filePath("a.JPG"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("1234");
  f.close();
  struct Case {
    QString path;
    std::optional<QString> name;
    AttachmentKind kind;
    const char* mime;
    qint64 size;
  } cases[] = {
      {dir.filePath("a.JPG"), std::nullopt, AttachmentKind::Image, "image/jpeg", 4},
      {"/x/drawing.svg", std::nullopt, AttachmentKind::File, "image/svg+xml", 0},
      {"/x/clip.mov", std::nullopt, AttachmentKind::Video, "video/quicktime", 0},
      {"/x/README", std::nullopt, AttachmentKind::File, "application/octet-stream", 0},
      {"C:\\Users\\me\\report.docx", std::nullopt, AttachmentKind::File,
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document", 0},
      {"/tmp/1234-tmp", QString("song.mp3"), AttachmentKind::File, "audio/mpeg", 0},
  };
  for (const Case& c : cases) {
    const PickedMedia m = PickedMedia::fromPath(c.path, c.name);
    EXPECT_EQ(m.kind, c.kind) << c.path.toStdString();
    EXPECT_EQ(m.mimeType, c.mime) << c.path.toStdString();
    EXPECT_EQ(m.size, c.size) << c.path.toStdString();
  }
  EXPECT_EQ(PickedMedia::fromPath("C:\\Users\\me\\report.docx").name, "report.docx");
}

TEST(SendPlan, VariantsFollowQualityPolicyNetworkAndSpeed) {
  MediaPolicy autoP, hdP, sdP, saving;
  hdP.sendQuality = SendQuality::Hd;
  sdP.sendQuality = SendQuality::Sd;
  saving.saveTraffic = true;
  MediaPolicy hdSaving = hdP;
  hdSaving.saveTraffic = true;
  using N = NetworkType;
  using L = LinkSpeed;
  using S = SendQuality;
  struct Case {
    S quality;
    N net;
    MediaPolicy policy;
    L speed;
    std::set<Q> want;
  } cases[] = {
      {S::Original, N::Wifi, autoP, L::VerySlow, {Q::Original}},
      {S::Hd, N::Mobile, saving, L::VerySlow, {Q::Standard, Q::Hd}},
      {S::Sd, N::Wifi, autoP, L::Slow, {Q::Low}},
      {S::Sd, N::Wifi, autoP, L::VerySlow, {Q::Low}},
      {S::Sd, N::Wifi, autoP, L::Fast, {Q::Standard}},
      {S::Auto, N::Wifi, hdP, L::VerySlow, {Q::Standard, Q::Hd}},
      {S::Auto, N::Roaming, hdSaving, L::Fast, {Q::Standard}},
      {S::Auto, N::Mobile, hdP, L::Fast, {Q::Standard, Q::Hd}},  // metered needs saving on
      {S::Auto, N::Wifi, autoP, L::VerySlow, {Q::Low}},
      {S::Auto, N::Wifi, autoP, L::Slow, {Q::Low, Q::Standard}},
      {S::Auto, N::Wifi, autoP, L::Fast, {Q::Standard, Q::Hd}},
      {S::Auto, N::Mobile, saving, L::Fast, {Q::Standard}},
      {S::Auto, N::Wifi, sdP, L::Fast, {Q::Standard}},
      {S::Auto, N::Wifi, autoP, L::Medium, {Q::Standard}},
      {S::Auto, N::Wifi, autoP, L::Unknown, {Q::Standard}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(planVariants({c.quality, c.net, c.policy, c.speed}), c.want) << "case " << i;
  }
  EXPECT_TRUE(wantsHdLater({Q::Standard}, autoP));
  EXPECT_FALSE(wantsHdLater({Q::Standard, Q::Hd}, autoP));
  EXPECT_FALSE(wantsHdLater({Q::Original}, autoP));
  MediaPolicy noLater;
  noLater.hdLaterOnWifi = false;
  EXPECT_FALSE(wantsHdLater({Q::Low}, noLater));
}

// The demo repository with an upload speed of the test's choosing.
class SpeedRepo : public FakeMessagingRepository {
 public:
  using FakeMessagingRepository::FakeMessagingRepository;
  LinkSpeed uploadSpeed() const override { return speed; }
  LinkSpeed speed = LinkSpeed::Fast;
};

TEST(SendPlan, ABatchWithABigVideoOnAVerySlowLinkGoesAtSdWithItsVideosLowOnly) {
  PickedMedia photo{"/p/a.jpg", "a.jpg", AttachmentKind::Image, "image/jpeg", 50'000'000};
  PickedMedia small{"/p/s.mp4", "s.mp4", AttachmentKind::Video, "video/mp4", 9'999'999};
  PickedMedia big{"/p/b.mp4", "b.mp4", AttachmentKind::Video, "video/mp4", 10'000'000};
  struct Case {
    std::vector<PickedMedia> batch;
    LinkSpeed speed;
    SendQuality quality;
    bool lowOnly;
  } cases[] = {
      {{photo, big}, LinkSpeed::VerySlow, SendQuality::Sd, true},
      {{photo, small}, LinkSpeed::VerySlow, SendQuality::Auto, false},
      {{big}, LinkSpeed::Slow, SendQuality::Auto, false},
      {{photo}, LinkSpeed::VerySlow, SendQuality::Auto, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const BatchQuality b = batchQuality(cases[i].batch, cases[i].speed);
    EXPECT_EQ(b.quality, cases[i].quality) << i;
    EXPECT_EQ(b.lowOnlyVideos, cases[i].lowOnly) << i;
  }
}

class SenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs = orlind::testing::openTestPreferences(dir);
    files =
        std::make_unique<DiskMediaFiles>(prefs, dir.filePath("support"), [this] { return nowMs; });
    sender = std::make_unique<MediaSender>(
        repo, repo, encoder, *files, [this] { return policy; }, [this] { return network; });
  }

  QString photo(const QString& name, int w = 3000, int h = 2000) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(200, 60, 40));
    const QString path = dir.filePath(name);
    EXPECT_TRUE(img.save(path, "PNG"));
    return path;
  }

  MediaResult<ChatMessage> send(const PickedMedia& m, SendQuality q, PreparingSend* item = nullptr,
                                std::function<void()> afterCall = {}, bool lowOnly = false) {
    std::optional<MediaResult<ChatMessage>> got;
    PreparingSend own(m);
    sender->send("u-peer", m, QString("  hi  "), q, lowOnly, item ? item : &own, std::nullopt,
                 [&](MediaResult<ChatMessage> r) { got = std::move(r); });
    if (afterCall) afterCall();
    EXPECT_TRUE(QmlHarness::waitFor([&] { return got.has_value(); }, 120s));
    return got.value_or(std::unexpected(MediaError::failed("no answer")));
  }

  QStringList outFiles() { return QDir(files->outDir()).entryList(QDir::Files); }

  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs;
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  SpeedRepo repo{clock};
  PlatformMediaEncoder encoder;
  std::unique_ptr<DiskMediaFiles> files;
  std::unique_ptr<MediaSender> sender;
  MediaPolicy policy;
  NetworkType network = NetworkType::Wifi;
  qint64 nowMs = 1'800'000'000'000;
};

TEST_F(SenderTest, APhotoOnAFastUnmeteredLinkGoesOutAsStandardAndHd) {
  const auto r = send(PickedMedia::fromPath(photo("beach.png", 5000, 3000)), SendQuality::Auto);
  ASSERT_TRUE(r) << r.error().message.toStdString();
  ASSERT_EQ(repo.mediaSent().size(), 1u);
  const auto& sent = repo.mediaSent()[0];
  EXPECT_EQ(sent.media.kind, AttachmentKind::Image);
  EXPECT_EQ(sent.media.mimeType, "image/jpeg");
  EXPECT_EQ(sent.media.fileName, "beach.png");
  ASSERT_EQ(sent.media.variants.size(), 2u);
  EXPECT_EQ(QImage(sent.media.variants.at(Q::Standard)).width(), 2048);
  EXPECT_EQ(QImage(sent.media.variants.at(Q::Hd)).width(), 4096);
  EXPECT_EQ(sent.media.width, 4096);
  EXPECT_TRUE(sent.media.thumbnail && !sent.media.thumbnail->isEmpty());
  EXPECT_FALSE(sent.sourceId);  // HD already goes out: nothing kept
  EXPECT_EQ(r->text, "hi");
  EXPECT_EQ(sent.quality, SendQuality::Auto);
}

TEST_F(SenderTest, OnAMeteredLinkWithSavingOnOnlyStandardGoesAndTheSourceIsKeptForHdLater) {
  network = NetworkType::Mobile;
  policy.saveTraffic = true;
  const QString src = photo("city.png");
  const auto r = send(PickedMedia::fromPath(src), SendQuality::Auto);
  ASSERT_TRUE(r);
  const auto& sent = repo.mediaSent().at(0);
  EXPECT_EQ(sent.media.variants.size(), 1u);
  EXPECT_TRUE(sent.media.variants.count(Q::Standard));
  ASSERT_TRUE(sent.sourceId);
  const auto kept = files->source(*sent.sourceId);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->first, AttachmentKind::Image);
  EXPECT_TRUE(kept->second.endsWith(".png"));

  // The core asks for the HD variant: it is made from the kept copy, added, and the copy goes.
  sender->onHdWanted(r->id, *sent.sourceId);
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] { return !repo.hdVariantsAdded().empty() && !files->source(*sent.sourceId); }, 60s));
  EXPECT_EQ(repo.hdVariantsAdded()[0].first, r->id);
  EXPECT_EQ(QImage(repo.hdVariantsAdded()[0].second).width(), 3000);
  EXPECT_FALSE(QFileInfo::exists(kept->second));
  // A source that is gone does nothing.
  sender->onHdWanted(r->id, *sent.sourceId);
  EXPECT_EQ(sender->pendingJobs(), 0);

  // An HD variant the repository refuses leaves no copy behind; its source stays.
  ASSERT_TRUE(send(PickedMedia::fromPath(photo("park.png")), SendQuality::Auto));
  const auto second = repo.mediaSent().back().sourceId;
  ASSERT_TRUE(second);
  const QStringList before = outFiles();
  sender->onHdWanted("no-such-message", *second);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return sender->pendingJobs() == 0; }, 60s));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return outFiles() == before; }));
  EXPECT_TRUE(files->source(*second));
}

TEST_F(SenderTest, OriginalQualityAndSvgTravelUntouchedAsFiles) {
  const QString png = photo("exact.png", 300, 200);
  QFile svg(dir.filePath("logo.svg"));
  ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
  svg.write("<svg xmlns='http://www.w3.org/2000/svg'/>");
  svg.close();
  ASSERT_TRUE(send(PickedMedia::fromPath(png), SendQuality::Original));
  ASSERT_TRUE(send(PickedMedia::fromPath(svg.fileName()), SendQuality::Auto));
  ASSERT_EQ(repo.mediaSent().size(), 2u);
  for (const auto& s : repo.mediaSent()) {
    EXPECT_EQ(s.media.kind, AttachmentKind::File);
    EXPECT_EQ(s.quality, SendQuality::Original);
    ASSERT_EQ(s.media.variants.size(), 1u);
  }
  EXPECT_EQ(repo.mediaSent()[0].media.variants.at(Q::Original), png);
  EXPECT_EQ(repo.mediaSent()[0].media.mimeType, "image/png");
  EXPECT_TRUE(outFiles().isEmpty());
}

TEST_F(SenderTest, ACancelBeforeOrDuringTheEncodeSendsNothingAndLeavesNoFiles) {
  const PickedMedia m = PickedMedia::fromPath(photo("c.png"));
  PreparingSend before(m);
  before.cancelSend();
  auto r = send(m, SendQuality::Hd, &before);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, MediaError::Kind::Cancelled);

  PreparingSend during(m);
  r = send(m, SendQuality::Hd, &during, [&] { during.cancelSend(); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, MediaError::Kind::Cancelled);
  EXPECT_TRUE(repo.mediaSent().empty());
  EXPECT_TRUE(outFiles().isEmpty());
  // The chain goes on after a cancelled job.
  EXPECT_TRUE(send(m, SendQuality::Sd));
}

TEST_F(SenderTest, HostileFilesAreRefusedWithClearErrorsAndNothingIsSent) {
  QFile text(dir.filePath("notes.jpg"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("this is not a picture");
  text.close();
  QFile big(dir.filePath("big.bin"));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  ASSERT_TRUE(big.resize(kMaxMediaBytes + 1));  // sparse: no disk used
  big.close();
  struct Case {
    const char* what;
    PickedMedia media;
    MediaError::Kind kind;
  } cases[] = {
      {"not an image", PickedMedia::fromPath(text.fileName()), MediaError::Kind::Unsupported},
      {"a name that climbs",
       PickedMedia::fromPath(photo("p.png", 20, 20), QString("../../evil.jpg")),
       MediaError::Kind::BadName},
      {"a name with a slash", PickedMedia::fromPath(photo("q.png", 20, 20), QString("a/b.png")),
       MediaError::Kind::BadName},
      {"a file over the limit", PickedMedia::fromPath(big.fileName()), MediaError::Kind::TooLarge},
      {"a file that is gone", PickedMedia::fromPath(dir.filePath("gone.pdf")),
       MediaError::Kind::Failed},
  };
  for (const Case& c : cases) {
    const auto r = send(c.media, SendQuality::Auto);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, c.kind) << c.what;
    EXPECT_FALSE(r.error().message.isEmpty()) << c.what;
  }
  EXPECT_TRUE(repo.mediaSent().empty());
  EXPECT_TRUE(outFiles().isEmpty());
}

TEST_F(SenderTest, ARefusedSendCarriesTheRepositoryError) {
  const auto r = send(PickedMedia::fromPath(photo("g.png", 50, 50)), SendQuality::Auto);
  ASSERT_TRUE(r);
  const QStringList kept = outFiles();
  ASSERT_FALSE(kept.isEmpty());
  std::optional<MediaResult<ChatMessage>> got;
  PickedMedia m = PickedMedia::fromPath(photo("h.png", 50, 50));
  PreparingSend item(m);
  sender->send("g:not-a-member", m, std::nullopt, SendQuality::Auto, false, &item, std::nullopt,
               [&](MediaResult<ChatMessage> x) { got = std::move(x); });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return got.has_value(); }, 60s));
  ASSERT_FALSE(*got);
  ASSERT_TRUE((*got).error().send);
  EXPECT_EQ((*got).error().send->kind, MessagingError::Kind::BadState);
  // The refused photo's encoded copies go; the sent one's stay.
  EXPECT_EQ(outFiles(), kept);
}

TEST_F(SenderTest, MessagesWithATimerForgetTheirEncodedFiles) {
  bool set = false;
  repo.setChatTimer("u-peer", 60, [&](Done) { set = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return set; }, 10s));
  const auto r = send(PickedMedia::fromPath(photo("t.png")), SendQuality::Auto);
  ASSERT_TRUE(r);
  ASSERT_GT(r->expiresInS, 0);
  ASSERT_EQ(outFiles().size(), 2);
  sender->forget("no-such-message");
  EXPECT_EQ(outFiles().size(), 2);
  sender->forget(r->id);
  EXPECT_TRUE(outFiles().isEmpty());
}

TEST_F(SenderTest, KeptSourcesExpireAfterFourteenDaysAndABadIndexCountsAsEmpty) {
  const auto oldId = files->keepSource(photo("old.png", 10, 10), AttachmentKind::Image);
  nowMs += DiskMediaFiles::kKeepMs;
  const auto youngId = files->keepSource(photo("young.png", 10, 10), AttachmentKind::Image);
  ASSERT_TRUE(oldId && youngId);
  const QString oldPath = files->source(*oldId)->second;
  nowMs += 1;
  files->prune();
  EXPECT_FALSE(files->source(*oldId));
  EXPECT_FALSE(QFileInfo::exists(oldPath));
  EXPECT_TRUE(files->source(*youngId));

  // An entry that points outside the sources folder is forgotten without deleting what it names.
  const QString outside = photo("mine.png", 10, 10);
  prefs->setString("media_sources",
                   QString(R"({"srcx":{"path":"%1","kind":"image","at":0}})").arg(outside));
  files->prune();
  EXPECT_TRUE(QFileInfo::exists(outside));
  EXPECT_FALSE(files->source("srcx"));
  prefs->setString("media_sources", "[not json");
  EXPECT_FALSE(files->source(*youngId));
  files->prune();  // no crash, nothing to do
}

TEST_F(SenderTest, AVideoPlanOfTwoVariantsReportsProgressInHalves) {
  const QString clip = orlind::testing::makeTestClip(dir.path());
  ASSERT_FALSE(clip.isEmpty());
  const PickedMedia m = PickedMedia::fromPath(clip);
  PreparingSend item(m);
  std::vector<double> seen;
  QObject::connect(&item, &PreparingSend::progressChanged,
                   [&] { seen.push_back(item.progress()); });
  const auto r = send(m, SendQuality::Hd, &item);
  ASSERT_TRUE(r) << r.error().message.toStdString();
  const auto& sent = repo.mediaSent().at(0);
  EXPECT_EQ(sent.media.kind, AttachmentKind::Video);
  EXPECT_EQ(sent.media.mimeType, "video/mp4");
  EXPECT_EQ(sent.media.variants.size(), 2u);
  EXPECT_EQ(sent.media.width, 1280);
  EXPECT_NEAR(sent.media.durationMs.value_or(0), 1000, 100);
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_GE(seen.front(), 0.0);
  EXPECT_DOUBLE_EQ(seen.back(), 1.0);
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](double p) { return p == 0.5; }));

  // A plan that holds the low variant sends only that one.
  repo.speed = LinkSpeed::Slow;
  EXPECT_EQ(sender->plan(m, SendQuality::Auto), (std::set<Q>{Q::Low}));
  EXPECT_EQ(sender->plan(PickedMedia::fromPath(photo("s.png", 10, 10)), SendQuality::Auto),
            (std::set<Q>{Q::Low, Q::Standard}));
}

TEST(MediaSenderHolderTest, ARemovedMessageTakesItsEncodedFilesAlong) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::openTestPreferences(dir);
  orlind::testing::DemoScope scope;
  auto holder = demoMessagingRepositoryHolder(scope);
  DiskMediaFiles files(prefs, dir.filePath("support"));
  PlatformMediaEncoder encoder;
  orlind::testing::SessionScope ports{*holder};
  MediaSenderHolder senders(
      ports.session(), ports.port(mediaPortProvider), ports.port(serviceLinkPortProvider), encoder, files, [] { return MediaPolicy{}; }, [] { return NetworkType::Wifi; });
  auto& repo = holder->repository();
  bool timer = false;
  repo.chats().setChatTimer("u-peer", 30, [&](Done) { timer = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return timer; }, 10s));
  QImage img(900, 600, QImage::Format_RGB32);
  img.fill(Qt::darkGreen);
  ASSERT_TRUE(img.save(dir.filePath("g.png"), "PNG"));
  const PickedMedia m = PickedMedia::fromPath(dir.filePath("g.png"));
  PreparingSend item(m);
  std::optional<MediaResult<ChatMessage>> sent;
  senders.sender().send("u-peer", m, std::nullopt, SendQuality::Sd, false, &item, std::nullopt,
                        [&](MediaResult<ChatMessage> r) { sent = std::move(r); });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return sent.has_value(); }, 60s));
  ASSERT_TRUE(*sent);
  ASSERT_EQ(QDir(files.outDir()).entryList(QDir::Files).size(), 1);
  MessagingEvent removed;
  removed.kind = MessagingEvent::Kind::MessageRemoved;
  removed.messageId = (*sent)->id;
  emit repo.event(removed);
  EXPECT_TRUE(QDir(files.outDir()).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(QFileInfo::exists(m.path));  // the picked file itself is never touched
}

}  // namespace
}  // namespace orlind::app
