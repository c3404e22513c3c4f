/*
 * Gets a picture from a file dialog, or from a preset answer in FixedImagePicker, and reduces it
 * to the requested limits. The dialog runs on the UI thread; reading, decoding and scaling happen
 * on a background worker, which then answers through the caller's context. Both pickers share
 * deliverPickedFile() and fitPickedPicture(), so a preset file is treated just like a chosen one.
 * Cancelling is an empty result, not an error.
 */
#include "features/profile/image_picker.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include "shell/background_work.h"
#include "design/file_dialog_look.h"
#include "features/profile/photo_codec.h"

namespace orlind::app {

// Returns the bytes untouched whenever they fit or any step fails, so data that is no picture
// passes through and is left for the caller to judge.
QByteArray fitPickedPicture(const QByteArray& bytes, const ImagePickRequest& request) {
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  if (!buffer.open(QIODevice::ReadOnly)) return bytes;
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  // Read without decoding the pixels, so a picture that fits costs little. This size is the stored
  // one, before any rotation, which is why both orientations are tried below.
  const QSize size = reader.size();
  if (!size.isValid()) return bytes;
  const bool fits = (size.width() <= request.maxWidth && size.height() <= request.maxHeight) ||
                    (size.height() <= request.maxWidth && size.width() <= request.maxHeight);
  if (fits) return bytes;
  const QImage image = photo::decodeUpright(bytes);
  if (image.isNull()) return bytes;
  // The smaller ratio keeps the proportions within both limits: 4096 x 3072 against 2048 x 2048
  // gives 0.5 and 0.67, so 0.5 wins and the result is 2048 x 1536.
  const double factor = std::min(double(request.maxWidth) / image.width(),
                                 double(request.maxHeight) / image.height());
  if (factor >= 1.0) return bytes;
  // A very narrow picture could round down to nothing: 10000 x 2 scaled by 0.2048 has a height of
  // 0.4, which becomes 1.
  const int w = std::max(1, int(image.width() * factor));
  const int h = std::max(1, int(image.height() * factor));
  const auto jpeg = photo::encodeJpeg(photo::scaledTo(image, w, h), request.quality);
  return jpeg ? *jpeg : bytes;
}

void deliverPickedFile(const QString& path, const ImagePickRequest& request, QObject* context,
                       PhotoReply<std::optional<QByteArray>> done) {
  using Result = PhotoResult<std::optional<QByteArray>>;
  // The path and the request are captured by value because the worker runs after this function has
  // returned.
  inBackground<Result>(
      context,
      [path, request]() -> Result {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
          return std::unexpected(PhotoError::failure(
              QStringLiteral("cannot read the picked file: ") + file.errorString()));
        return fitPickedPicture(file.readAll(), request);
      },
      std::move(done));
}

namespace {

// The engine and window of the screen that asked, else of the first window
// that shows QML.
std::pair<QQmlEngine*, QQuickWindow*> dialogHome(QObject* context) {
  QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
  QQuickWindow* window = nullptr;
  if (auto* item = qobject_cast<QQuickItem*>(context)) window = item->window();
  // Fills in only what the context did not supply. Engine and window may come from different
  // windows: the first Quick window is kept even if it has no engine, and the search goes on for
  // one.
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    auto* quick = qobject_cast<QQuickWindow*>(w);
    if (!quick) continue;
    QQmlEngine* e = qmlEngine(quick);
    // A QQuickView owns its engine, which qmlEngine() may not report for the view itself.
    if (auto* view = qobject_cast<QQuickView*>(quick); !e && view) e = view->engine();
    if (!window) window = quick;
    if (!engine) engine = e;
    if (engine && window) break;
  }
  return {engine, window};
}

// Compiled at run time by pick(), which relies on the names of the dialog's properties and
// signals. The filter only narrows what is listed; the content of the file is not checked here.
constexpr const char* kDialog = R"qml(import QtQuick
import QtQuick.Dialogs
FileDialog {
    fileMode: FileDialog.OpenFile
    nameFilters: ["Images (*.jpg *.jpeg *.png *.gif *.webp *.bmp *.heic *.heif *.tif *.tiff)"]
}
)qml";

// The person's pictures, as the attach picker opens, else the home folder: never the folder
// the program was started in.
QUrl picturesFolder() {
  const QStringList places = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation);
  for (const QString& folder : places) {
    // The platform may name a folder that does not exist.
    if (QFileInfo(folder).isDir()) return QUrl::fromLocalFile(folder);
  }
  return QUrl::fromLocalFile(QDir::homePath());
}

}  // namespace

void DesktopImagePicker::pick(const ImagePickRequest& request, QObject* context,
                              PhotoReply<std::optional<QByteArray>> done) {
  QPointer<QObject> ctx(context);
  // Failures are posted to the event loop, so the caller gets its answer after pick() has
  // returned. `done` is copied because the relay below needs it too.
  auto fail = [ctx, done](const QString& why) {
    QTimer::singleShot(0, QCoreApplication::instance(), [ctx, done, why] {
      if (ctx) done(std::unexpected(PhotoError::failure(why)));
    });
  };
  auto [engine, window] = dialogHome(context);
  if (!engine) return fail(QStringLiteral("no window to show the picker on"));
  QQmlComponent component(engine);
  component.setData(kDialog, QUrl(QStringLiteral("qrc:/profile/ImagePickerDialog.qml")));
  QObject* dialog = component.create();
  if (!dialog) return fail(QStringLiteral("the picker cannot open: ") + component.errorString());
  // create() hands ownership to the caller; the parent frees the dialog if the picker goes first.
  dialog->setParent(this);
  dialog->setProperty("currentFolder", picturesFolder());
  if (window)
    dialog->setProperty("parentWindow", QVariant::fromValue(static_cast<QWindow*>(window)));
  auto* relay = new detail::PickerDialogRelay(dialog, [dialog, ctx, done, request](bool accepted) {
    // The file is read from the dialog before its deletion is scheduled. deleteLater() is needed
    // because this runs inside the dialog's own signal. A rejected dialog gives an empty URL,
    // which is not a local file and so counts as cancelled.
    const QUrl url = accepted ? dialog->property("selectedFile").toUrl() : QUrl();
    dialog->deleteLater();
    if (!ctx) return;
    if (!url.isLocalFile()) return done(std::optional<QByteArray>());
    deliverPickedFile(url.toLocalFile(), request, ctx, done);
  });
  // The dialog's signals are QML's; they are reached by name.
  if (!QObject::connect(dialog, SIGNAL(accepted()), relay, SLOT(accepted())) ||
      !QObject::connect(dialog, SIGNAL(rejected()), relay, SLOT(rejected()))) {
    dialog->deleteLater();
    return fail(QStringLiteral("the picker cannot open"));
  }
  // Opened only after both signals are connected, so no answer can be missed.
  QMetaObject::invokeMethod(dialog, "open");
  if (window) {
    // Done at once and again on the next turn of the event loop. The window is the timer's
    // context, so the second run is dropped if the window is destroyed first.
    settleFileDialogs(window);
    QTimer::singleShot(0, window, [w = QPointer<QQuickWindow>(window)] { settleFileDialogs(w); });
  }
}

namespace detail {

// Only the first answer counts. The callback is emptied before it is called, so an answer arriving
// during the call finds nothing; the explicit null is needed because a moved-from std::function
// has no defined content.
void PickerDialogRelay::answer(bool accepted) {
  if (!_done) return;
  auto done = std::move(_done);
  _done = nullptr;
  done(accepted);
}

}  // namespace detail

std::unique_ptr<FixedImagePicker> FixedImagePicker::fromFile(const QString& path, bool camera) {
  auto picker = std::make_unique<FixedImagePicker>();
  picker->answerWithFile(path);
  picker->setCamera(camera);
  return picker;
}

// Path and bytes exclude each other: setting one clears the other, and with neither set pick()
// answers as cancelled.
void FixedImagePicker::answerWithFile(const QString& path) {
  _path = path;
  _bytes.reset();
}

void FixedImagePicker::answerWithBytes(const QByteArray& bytes) {
  _bytes = bytes;
  _path.reset();
}

void FixedImagePicker::answerCancel() {
  _path.reset();
  _bytes.reset();
}

void FixedImagePicker::pick(const ImagePickRequest& request, QObject* context,
                            PhotoReply<std::optional<QByteArray>> done) {
  _requests << request;
  if (_path) return deliverPickedFile(*_path, request, context, std::move(done));
  using Result = PhotoResult<std::optional<QByteArray>>;
  // Copied so that the worker does not touch the member, which may be changed meanwhile. A cancel
  // takes the same route and therefore also arrives later, never from within pick().
  std::optional<QByteArray> bytes = _bytes;
  inBackground<Result>(
      context,
      [bytes, request]() -> Result {
        if (!bytes) return std::optional<QByteArray>();
        return fitPickedPicture(*bytes, request);
      },
      std::move(done));
}

const Provider<ImagePicker> imagePickerProvider{
    "imagePickerProvider", [](ProviderScope&) { return std::make_unique<DesktopImagePicker>(); }};

}  // namespace orlind::app
