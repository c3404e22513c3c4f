/*
 * Exercises avatar cropping at three depths: the free functions that decode and render, the
 * controller without a page, and the full page over a signed-in demo root view. In the page tests
 * a picture goes in through cropAvatar, the test acts on the items on screen, and the answer lands
 * in a vector, where an empty optional means no picture. Decoding and rendering finish later than
 * the call that starts them, so tests wait for a state before reading it, up to 60 seconds where
 * image work is involved. Opening the page relies on the fixture's SetUp having loaded the chat
 * list first.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "chats/demo_root_view.h"
#include "shell/startup_log.h"
#include "features/profile/avatar_crop_host.h"
#include "features/profile/avatar_crop_page.h"
#include "profile_photos/photo_fixtures.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

// A smooth picture as a picker hands it over.
QByteArray pictureBytes(QSize size, const char* format = "jpeg") {
  return testing::encoded(testing::gradient(size.width(), size.height()), format);
}

// The output side is the crop's own width, held between 512 and the requested side: 1536 asked at
// 1280 gives 1280, 200 is raised to 512, and 700.4 comes out as 700.
TEST(AvatarCropRender, SidesFollowTheSquareWithinTheBounds) {
  // The first two crops are the centred full-height square of this image: 256 + 1536 + 256 = 2048.
  QImage image(2048, 1536, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  const struct {
    QRectF crop;
    int side, n;
  } cases[] = {{{256, 0, 1536, 1536}, 1280, 1280},
               {{256, 0, 1536, 1536}, 512, 512},
               {{0, 0, 200, 200}, 1280, 512},
               {{0, 0, 700.4, 700.4}, 1280, 700}};
  for (const auto& c : cases) {
    auto png = renderAvatarCrop(image, c.crop, c.side);
    ASSERT_TRUE(png) << png.error().toStdString();
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    const QImage back = QImage::fromData(*png, "PNG");
    EXPECT_EQ(back.size(), QSize(c.n, c.n)) << c.side;
    // An exact colour match is possible because the fill is uniform and PNG is lossless, so
    // neither scaling nor encoding may shift it.
    EXPECT_EQ(back.pixelColor(c.n / 2, c.n / 2), QColor(Qt::darkGreen));
  }
  // A null image and an empty rectangle must end in the same error. Naming the pair type in the
  // first element lets the second be a bare brace list.
  for (const auto& [picture, crop] :
       {std::pair{QImage(), QRectF(0, 0, 10, 10)}, {image, QRectF()}}) {
    auto none = renderAvatarCrop(picture, crop, 512);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "crop: no pixels");
  }
}

// Large pictures are scaled down to fit with their proportions kept: 4000 x 3000 times 0.512 is
// 2048 x 1536. Small ones are not enlarged.
TEST(AvatarCropRender, DecodingIsBoundedAndRefusesWhatIsNoPicture) {
  const QByteArray big = pictureBytes({4000, 3000});
  auto image = decodeAvatarCropImage(big);
  ASSERT_TRUE(image) << image.error().toStdString();
  EXPECT_EQ(image->size(), QSize(2048, 1536));
  auto small = decodeAvatarCropImage(pictureBytes({300, 200}, "PNG"));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->size(), QSize(300, 200));
  QByteArray truncated = big.left(big.size() / 3);
  // The third input is a bare PNG signature with no data behind it, so recognising the first bytes
  // is not enough to accept a file.
  for (const QByteArray& bad : {QByteArray(), QByteArray("not a picture"),
                                QByteArray("\x89PNG\r\n\x1a\n", 8), QByteArray(4096, '\xff')}) {
    EXPECT_FALSE(decodeAvatarCropImage(bad)) << bad.left(16).toHex().toStdString();
  }
  // A cut-off JPEG still decodes what it has; it must not crash or hang.
  (void)decodeAvatarCropImage(truncated);
}

TEST(AvatarCropController, DoneTwiceRendersOnce) {
  AvatarCropController c;
  c.setSide(1280);
  c.setBytes(pictureBytes({300, 200}));
  // Plays the part of the QML engine, which calls this after an object's initial properties are
  // set; side and bytes are therefore given first.
  c.componentComplete();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return c.hasImage(); }, std::chrono::seconds(60)));
  // The starting crop is the largest centred square: the height, 200, is the side, and (300 - 200)
  // / 2 = 50 is the left edge.
  EXPECT_EQ(c.cropRect(), QRectF(50, 0, 200, 200));
  std::vector<QByteArray> results;
  QObject::connect(&c, &AvatarCropController::finished,
                   [&](const QByteArray& png) { results.push_back(png); });
  c.done();
  EXPECT_TRUE(c.busy());
  EXPECT_FALSE(c.canFinish());
  c.done();
  // The count already includes a render that has only been started, so a second one would show
  // here before any result arrives. It is checked again below, after the result.
  EXPECT_EQ(c.renders(), 1);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !results.empty(); }, std::chrono::seconds(60)));
  EXPECT_EQ(QImage::fromData(results[0], "PNG").size(), QSize(512, 512));
  EXPECT_EQ(c.renders(), 1);
}

// The host over the signed-in root view: C++ asks, the page answers.
class AvatarCropPage : public testing::DemoRootView {
 protected:
  // LOCALAPPDATA is redirected before the base class sets up the app, so whatever reads it during
  // set-up already sees the temporary directory.
  void SetUp() override {
    ASSERT_TRUE(_logs.isValid());
    qputenv("LOCALAPPDATA", QFile::encodeName(_logs.path()));
    DemoRootView::SetUp();
    load("/chats");
  }
  // Reverse of SetUp: the view goes down while the variable still points at the temporary
  // directory.
  void TearDown() override {
    DemoRootView::TearDown();
    qunsetenv("LOCALAPPDATA");
  }
  AvatarCropHost& host() { return _scope.read(avatarCropHostProvider); }
  // Opens the page on `bytes` and records its one answer.
  void ask(const QByteArray& bytes, int side) {
    // _asker lives as long as the fixture, so an empty answer recorded here never comes from the
    // asker's destruction; that case has its own object below.
    cropAvatar(
        _scope, &_asker, bytes, [this](std::optional<QByteArray> png) { _answers.push_back(png); },
        side);
  }
  QString log() {
    QFile f(startupLogPath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  // Looks the item up again on each poll, because it may not exist yet when the wait begins. The
  // done button stays disabled until the picture is decoded.
  bool enabled(const QString& name) {
    return QmlHarness::waitFor(
        [&] {
          QQuickItem* i = shown(name);
          return i && i->isEnabled();
        },
        std::chrono::seconds(60));
  }

  QTemporaryDir _logs;
  QObject _asker;
  std::vector<std::optional<QByteArray>> _answers;
};

TEST_F(AvatarCropPage, DoneGivesThePngOfTheSquareAndClosesThePage) {
  ask(pictureBytes({4000, 3000}), 1280);
  ASSERT_TRUE(enabled("avatar-crop-done"));
  ASSERT_TRUE(shown("avatar-crop-area"));
  EXPECT_TRUE(shown("avatar-crop-zoom")->isEnabled());
  EXPECT_EQ(shown("avatar-crop-title")->property("text").toString(),
            "Choose the part for the photo");
  // A desktop's words: the mouse drags and its wheel zooms.
  EXPECT_EQ(shown("avatar-crop-hint")->property("text").toString(),
            "Drag the photo to move it; zoom with the mouse wheel or the slider");
  EXPECT_TRUE(_harness->saveCheckedPng(
      "avatar_crop_page",
      {"avatar-crop-area", "avatar-crop-zoom", "avatar-crop-cancel", "avatar-crop-done"}));
  // The window is clear and the picture around it dimmed: the middle grey of
  // the gradient shows as it is inside, darkened just outside.
  const QImage& shot = _harness->lastImage();
  const QQuickItem* area = shown("avatar-crop-area");
  // Lightness at dx logical pixels from the centre of the crop area. The screenshot is in device
  // pixels, hence the multiplication: at a ratio of 2, scene point (100, 50) is read at pixel
  // (200, 100).
  const auto at = [&](double dx) {
    const QPointF p = area->mapToScene(QPointF(area->width() / 2 + dx, area->height() / 2));
    return QColor(shot.pixel((p * shot.devicePixelRatio()).toPoint())).lightness();
  };
  const double half = area->property("viewportRect").toRectF().width() / 2;
  EXPECT_GT(at(0), 100);
  // The samples lie 12 pixels either side of the window's edge, so the gradient itself differs
  // little between them and the dimming accounts for the drop. An inside value of 120 needs less
  // than 72 outside.
  EXPECT_LT(at(half + 12), at(half - 12) * 0.6);

  clickWhenStill("avatar-crop-done");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !_answers.empty(); }, std::chrono::seconds(60)));
  ASSERT_EQ(_answers.size(), 1u);
  ASSERT_TRUE(_answers[0]);
  // The square of the decoded 2048 x 1536 image is 1536 wide, more than the 1280 asked for, so the
  // request decides the size.
  EXPECT_EQ(QImage::fromData(*_answers[0], "PNG").size(), QSize(1280, 1280));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !shown("avatar-crop-page"); }));
  // The serial is back at 0 once no ask is open.
  EXPECT_EQ(host().serial(), 0);
}

TEST_F(AvatarCropPage, CancelAndAGoneAskerGiveNothing) {
  ask(pictureBytes({300, 200}), 512);
  ASSERT_TRUE(enabled("avatar-crop-cancel"));
  clickWhenStill("avatar-crop-cancel");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !_answers.empty(); }));
  EXPECT_EQ(_answers, (std::vector<std::optional<QByteArray>>{std::nullopt}));

  // The asker goes away while its page is open: the page closes with nothing.
  auto gone = std::make_unique<QObject>();
  std::vector<std::optional<QByteArray>> answers;
  cropAvatar(_scope, gone.get(), pictureBytes({300, 200}),
             [&](auto png) { answers.push_back(png); });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("avatar-crop-page") != nullptr; }));
  gone.reset();
  // Checked without waiting: the answer must come while the asker is being destroyed. Only the
  // page's disappearance may take longer.
  EXPECT_EQ(answers, (std::vector<std::optional<QByteArray>>{std::nullopt}));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !shown("avatar-crop-page"); }));
  // A newer ask answers the older one with nothing.
  ask(pictureBytes({300, 200}), 512);
  ask(pictureBytes({300, 200}), 512);
  // One answer is from the cancel above and one from the first of these two asks, displaced by the
  // second, which is still open and unanswered.
  EXPECT_EQ(_answers.size(), 2u);
  EXPECT_FALSE(_answers[1]);
  // A serial one past the current one matches no open page, so the bytes must be dropped and the
  // open ask left waiting.
  host().finish(host().serial() + 1, QByteArray("stale"));
  EXPECT_EQ(_answers.size(), 2u) << "an answer for another page is ignored";
}

TEST_F(AvatarCropPage, APictureThatDoesNotDecodeShowsTheFailureAndOnlyCancels) {
  ask("this is not a picture", 512);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("avatar-crop-failed") != nullptr; },
                                  std::chrono::seconds(60)));
  EXPECT_EQ(shown("avatar-crop-failed")->property("text").toString(),
            "This file is not a picture. Choose a photo.");
  EXPECT_FALSE(shown("avatar-crop-hint"));
  EXPECT_FALSE(shown("avatar-crop-zoom"));
  EXPECT_FALSE(shown("avatar-crop-done")->isEnabled());
  // The logged size is the input's length: the text passed above has 21 bytes.
  EXPECT_TRUE(log().contains("avatar crop: decode failed (21 B): ")) << log().toStdString();
  EXPECT_TRUE(
      _harness->saveCheckedPng("avatar_crop_failed", {"avatar-crop-failed", "avatar-crop-cancel"}));
  clickWhenStill("avatar-crop-cancel");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !_answers.empty(); }));
  EXPECT_FALSE(_answers[0]);
}

TEST_F(AvatarCropPage, TheSliderAndTheWheelZoom) {
  ask(pictureBytes({2048, 1536}), 512);
  ASSERT_TRUE(enabled("avatar-crop-done"));
  auto* crop = shown("avatar-crop-page")->findChild<AvatarCropController*>();
  ASSERT_NE(crop, nullptr);
  QQuickItem* slider = shown("avatar-crop-zoom");
  slider->setProperty("value", 3.0);
  // Setting value from code does not emit moved, which a Qt Quick slider sends only for user
  // interaction, so the signal is raised by hand.
  QMetaObject::invokeMethod(slider, "moved");
  EXPECT_DOUBLE_EQ(crop->zoom(), 3.0);
  // At zoom 1 the square is the full height, 1536; at zoom 3 it is 1536 / 3 = 512.
  EXPECT_DOUBLE_EQ(crop->cropRect().width(), 512);
  // Scrolling down by 400 logical pixels zooms out by e; the slider follows.
  crop->wheel({crop->viewport() / 2, crop->viewport() / 2}, 400);
  // The factor is exp(-400 / 400), so zoom 3 becomes about 1.104.
  EXPECT_NEAR(crop->zoom(), 3 / std::exp(1.0), 1e-9);
  EXPECT_NEAR(slider->property("value").toDouble(), crop->zoom(), 1e-9);
  clickWhenStill("avatar-crop-done");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !_answers.empty(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(_answers[0]);
  EXPECT_EQ(QImage::fromData(*_answers[0], "PNG").size(), QSize(512, 512));
}

}  // namespace
}  // namespace orlind::app
