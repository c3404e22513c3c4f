// Picking: the picker's size limit, the tools' and the avatar source's requests,
// and the avatar source's pick, crop and shrink steps.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include "shell/state/provider.h"
#include "harness/demo_scope.h"
#include "features/profile/avatar_tools.h"
#include "features/profile/image_picker.h"
#include "features/profile/profile_photo_tools.h"
#include "profile_photos/photo_fixtures.h"

namespace orlind::app {
namespace {

using testing::arrives;
using testing::encoded;
using testing::gradient;
using Picked = PhotoResult<std::optional<QByteArray>>;

// Follows a picture from the picker to the caller: first the size limit by itself, then the photo
// tools and the avatar source on a picker with prepared answers. Replies come back later through a
// callback tied to a context object, so a test waits for the reply before it looks at the result.
// A reply has three outcomes: an error, an empty optional when the user cancelled, or the
// picture's bytes.
TEST(FitPickedPicture, ScalesDownOnlyWhatIsLarger) {
  struct Case {
    QByteArray bytes;
    std::optional<QSize> scaledTo;  // none: handed back unchanged
  };
  const ImagePickRequest request{.maxWidth = 2048, .maxHeight = 2048, .quality = 92};
  // The longer side is brought to 2048 and the other follows in proportion, rounded down: 1000 *
  // 2048 / 3000 gives 682. A picture of exactly 2048 by 2048 is still within the limit.
  const Case cases[] = {
      {encoded(gradient(3000, 1000)), QSize(2048, 682)},
      {encoded(gradient(1000, 4096), "jpeg"), QSize(500, 2048)},
      {encoded(gradient(2048, 2048)), std::nullopt},
      {encoded(gradient(30, 20)), std::nullopt},
      {QByteArray("not a picture"), std::nullopt},
  };
  for (const Case& c : cases) {
    const QByteArray out = fitPickedPicture(c.bytes, request);
    if (!c.scaledTo) {
      // Comparing bytes rather than sizes shows that the picture was not encoded again; data that
      // does not decode passes through as well.
      EXPECT_EQ(out, c.bytes);
      continue;
    }
    EXPECT_EQ(jpegSize(out), c.scaledTo);
  }
}

// Holds what has to outlive a pending pick: the folder with the picked files, the picker, and the
// context object the replies are tied to.
class PickingTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  FixedImagePicker picker;
  QObject context;

  QString file(const QByteArray& bytes) {
    // Numbered names keep a second file in the same test from overwriting the first.
    const QString path = dir.filePath(QString::number(++_files));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }

 private:
  int _files = 0;
};

TEST_F(PickingTest, ToolsAndAvatarSourceAskThePickerAsTheirCallersNeed) {
  DeviceProfilePhotoTools tools(picker, dir.filePath("photos"));
  ImagePickerAvatarSource source(picker);
  EXPECT_FALSE(tools.hasCamera());
  // Switched after both objects were built, so they must ask the picker at each call instead of
  // remembering its first answer.
  picker.setCamera(true);
  EXPECT_TRUE(tools.hasCamera());
  EXPECT_TRUE(source.hasCamera());

  const QByteArray png = encoded(gradient(40, 30));
  picker.answerWithFile(file(png));
  std::optional<Picked> got;
  tools.pick(true, &context, [&](Picked r) { got = r; });
  ASSERT_TRUE(arrives(got));
  EXPECT_EQ(*got, Picked(png));

  std::optional<Picked> avatar;
  source.pick(
      false, [](const QByteArray& b, auto cropped) { cropped(b); }, &context,
      [&](Picked r) { avatar = r; });
  ASSERT_TRUE(arrives(avatar));
  // Checks both layers, no error and not cancelled, before the next line reaches through them to
  // the bytes.
  ASSERT_TRUE(*avatar && **avatar);
  // The crop step hands the 40 by 30 picture back whole, yet the avatar still comes out as a 512
  // square.
  EXPECT_EQ(jpegSize(***avatar), QSize(512, 512));

  // Requests are listed in call order. The avatar source asks for the front camera even when
  // picking from files.
  const QList<ImagePickRequest> want{{.camera = true,
                                      .maxWidth = 2048,
                                      .maxHeight = 2048,
                                      .quality = 92,
                                      .preferFrontCamera = false},
                                     {.camera = false,
                                      .maxWidth = 2048,
                                      .maxHeight = 2048,
                                      .quality = 90,
                                      .preferFrontCamera = true}};
  EXPECT_EQ(picker.requests(), want);
}

// The automation hook: a scope whose picker is replaced answers every pick of the
// app's tools and avatar source from the given file, without a dialog.
TEST_F(PickingTest, AReplacedPickerServesTheAppsProviders) {
  const QByteArray jpeg = encoded(gradient(300, 200), "jpeg");
  const QString path = file(jpeg);
  orlind::testing::DemoScope scope;
  // Replaced before the first read, so that the tools and the avatar source are built on this
  // picker.
  scope.overrideWith<ImagePicker>(imagePickerProvider,
                                  [path](ProviderScope&) -> std::unique_ptr<ImagePicker> {
                                    return FixedImagePicker::fromFile(path, true);
                                  });
  ProfilePhotoTools& tools = scope.read(profilePhotoToolsProvider);
  EXPECT_TRUE(tools.hasCamera());
  EXPECT_TRUE(scope.read(avatarSourceProvider).hasCamera());
  std::optional<Picked> got;
  tools.pick(false, &context, [&](Picked r) { got = r; });
  ASSERT_TRUE(arrives(got));
  EXPECT_EQ(*got, Picked(jpeg));
  scope.disposeAll();
}

TEST_F(PickingTest, AvatarSourceStepsCancelOrFail) {
  ImagePickerAvatarSource source(picker);
  const QByteArray picture = encoded(gradient(64, 48));
  struct Case {
    const char* what;
    // Run inside the loop, not while the table is built: the cases share one picker, and the last
    // answer set would otherwise serve them all.
    std::function<void()> arrange;
    std::optional<QByteArray> cropTo;  // what the crop step answers
    bool cropAsked;
    Picked want;
  };
  const Case cases[] = {
      {"picker cancelled", [&] { picker.answerCancel(); }, picture, false, Picked(std::nullopt)},
      {"crop cancelled", [&] { picker.answerWithBytes(picture); }, std::nullopt, true,
       Picked(std::nullopt)},
      {"crop gives no picture", [&] { picker.answerWithBytes(picture); }, QByteArray("junk"), true,
       std::unexpected(PhotoError::notAnImage())},
      {"picked file unreadable", [&] { picker.answerWithFile(dir.filePath("missing")); }, picture,
       false, std::unexpected(PhotoError::failure("x"))},
  };
  for (const Case& c : cases) {
    c.arrange();
    bool asked = false;
    std::optional<Picked> got;
    source.pick(
        false,
        [&](const QByteArray& picked, auto cropped) {
          asked = true;
          EXPECT_EQ(picked, picture) << c.what;
          cropped(c.cropTo);
        },
        &context, [&](Picked r) { got = r; });
    // The callbacks write to variables of this loop pass, so the reply has to arrive before the
    // pass ends.
    ASSERT_TRUE(arrives(got)) << c.what;
    EXPECT_EQ(asked, c.cropAsked) << c.what;
    if (c.want) {
      EXPECT_EQ(*got, c.want) << c.what;
    } else {
      ASSERT_FALSE(*got) << c.what;
      // Only the kind is compared; the "x" in the table merely fills the message.
      EXPECT_EQ(got->error().kind, c.want.error().kind) << c.what;
    }
  }
}

TEST_F(PickingTest, NoReplyAfterTheCallerIsGone) {
  DeviceProfilePhotoTools tools(picker, dir.filePath("photos"));
  picker.answerWithBytes(encoded(gradient(8, 8)));
  bool replied = false;
  auto caller = std::make_unique<QObject>();
  tools.prepare(encoded(gradient(8, 8)), false, caller.get(), [&](auto) { replied = true; });
  tools.pick(false, caller.get(), [&](auto) { replied = true; });
  // Destroyed before this thread handles events again, while both requests may still be under way.
  caller.reset();
  // The workers must finish and their events be delivered first; otherwise the flag could be false
  // just because no reply had come yet.
  ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60'000));
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(replied);
}

}  // namespace
}  // namespace orlind::app
