/*
 * Runs one photo pick at a time and turns the result into a wallpaper choice. The pick is
 * asynchronous: the picked bytes are first stored as a file, then that file's path goes to the
 * appearance notifier, and finish() ends the run on each path where the page still exists.
 */
#include "features/settings/appearance_page.h"

#include <QDateTime>

#include "shell/state/scope_of.h"
#include "data/messaging/messenger_opening.h"
#include "design/appearance.h"
#include "features/profile/image_picker.h"

namespace orlind::app {

AppearancePageController::AppearancePageController(QObject* parent) : QObject(parent) {}

AppearancePageController::AppearancePageController(ProviderScope& scope, QObject* parent)
    : QObject(parent) {
  attach(scope);
}

void AppearancePageController::componentComplete() {
  if (ProviderScope* scope = scopeOf(this)) attach(*scope);
}

void AppearancePageController::attach(ProviderScope& scope) {
  _appearance = &scope.read(appearanceProvider);
  _picker = &scope.read(imagePickerProvider);
}

void AppearancePageController::pickPhoto(const QString& chatId) {
  // A second tap while a pick is open does nothing, and neither does a tap before attach() has
  // run.
  if (!_picker || !_appearance || _picking) return;
  _picking = true;
  emit pickingChanged();
  // The picker's own size limit keeps a huge picture from being copied as it is.
  ImagePickRequest request;
  request.camera = false;
  QPointer<AppearancePageController> self(this);
  _picker->pick(request, this, [self, chatId](PhotoResult<std::optional<QByteArray>> r) {
    if (!self) return;
    // Two levels are told apart: a missing outer result is a failure and is reported, a missing
    // inner value is a cancel and stays silent.
    if (!r) return self->finish(true);
    if (!*r) return self->finish(false);
    const QString support = self->_support.isEmpty() ? applicationSupportFolder() : self->_support;
    const auto path =
        AppearanceNotifier::importImageBytes(**r, support, QDateTime::currentMSecsSinceEpoch());
    if (!path) return self->finish(true);
    const WallpaperChoice photo{QStringLiteral("custom"), *path, 0, 0.1};
    if (chatId.isEmpty()) self->_appearance->setWallpaper(photo);
    else self->_appearance->setChatWallpaper(chatId, photo);
    self->finish(false);
  });
}

void AppearancePageController::finish(bool failed) {
  // Cleared before pickFailed goes out, so a listener may start a new pick at once.
  _picking = false;
  emit pickingChanged();
  if (failed) emit pickFailed();
}

}  // namespace orlind::app
