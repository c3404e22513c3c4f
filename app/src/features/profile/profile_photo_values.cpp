/*
 * Connects the holders of profiles and photo paths to QML, and draws the blurred preview. The two
 * value objects take their holder from ProfileViewServices once QML has completed them, then
 * `attach` watches the entry for the current ids and follows its changes. The getters read
 * straight from that entry, and `_watch` sends the change signals after each switch or update, so
 * the entry must be in place before signalChanges runs. Avatars and thumbnails leave here as data
 * URLs, which BlurredPreview decodes again, blurs at a small size and scales up.
 */
#include "features/profile/profile_photo_values.h"

#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <cmath>
#include <vector>

#include "shell/settings.h"
#include "shell/state/scope_of.h"
#include "design/motion.h"
#include "features/profile/avatar_tools.h"

namespace orlind::app {

namespace {

// The holders are keyed by an optional id, where none stands for the own profile; QML writes that
// as an empty string.
std::optional<QString> userKey(const QString& id) {
  return id.isEmpty() ? std::nullopt : std::optional(id);
}

QString text(const std::optional<QString>& t) {
  return t.value_or(QString());
}

}  // namespace

// ---- ProfileViewServices -----------------------------------------------------------

ProfileViewServices::ProfileViewServices(ProfilePhotoPaths& paths, UserProfiles& profiles,
                                         Prefetches& prefetches, MotionNotifier& motion,
                                         SettingsNotifier& settings, QObject* parent)
    : QObject(parent), paths(paths), profiles(profiles), prefetches(prefetches), _motion(&motion) {
  connect(&settings, &SettingsNotifier::simpleModeChanged, this,
          &ProfileViewServices::photoArrowsChanged);
  connect(&motion, &MotionNotifier::changed, this, &ProfileViewServices::motionChanged);
}

// The result can be null, and the callers in this code test it before use.
ProfileViewServices* ProfileViewServices::of(const QObject* qmlObject) {
  return holderOf(qmlObject, profileViewServicesProvider);
}

bool ProfileViewServices::photoArrows() const {
  return true;
}

bool ProfileViewServices::motion() const {
  return _motion && _motion->on();
}

const Provider<ProfileViewServices> profileViewServicesProvider{
    "profileViewServicesProvider", [](ProviderScope& s) {
      // The arguments must keep the constructor's order. C++ does not fix the order in which they
      // are evaluated, so no read may rely on another having run first.
      return std::make_unique<ProfileViewServices>(
          s.read(profilePhotoPathProvider), s.read(userProfileProvider), s.read(prefetchesProvider),
          s.read(motionEnabledProvider), s.read(settingsProvider));
    }};

bool photoArrows(const SettingsNotifier&) {
  return true;
}

void prefetchProfilePhoto(const QObject* qmlObject, const QString& userId) {
  if (auto* services = ProfileViewServices::of(qmlObject)) services->prefetches.prefetch(userId);
}

// ---- pictures as QML takes them ------------------------------------------------------

std::vector<RecordRole<ProfilePhoto>> profilePhotoRoles() {
  // One table serves both the photo list model and photoMap, so a field added here appears in
  // both. QML looks the fields up by these names.
  return {{"id", &ProfilePhoto::id},
          {"width", &ProfilePhoto::width},
          {"height", &ProfilePhoto::height},
          {"thumbnail", [](const ProfilePhoto& p) { return jpegDataUrl(p.thumbnail); }},
          {"localPath", [](const ProfilePhoto& p) { return text(p.path); }}};
}

QVariantMap photoMap(const ProfilePhoto& photo) {
  QVariantMap out;
  for (const auto& role : profilePhotoRoles())
    out.insert(QString::fromUtf8(role.name), role.read(photo));
  return out;
}

std::optional<int> avatarWidthOf(const QByteArray& jpeg) {
  const auto size = jpegSize(jpeg);
  // A header that states a width of 0 is treated like an unreadable one, so callers get a width of
  // 1 or more, or none.
  if (!size || size->width() < 1) return std::nullopt;
  return size->width();
}

bool avatarFillsHeader(const std::optional<QByteArray>& avatar) {
  if (!avatar || avatar->isEmpty()) return false;
  const auto width = avatarWidthOf(*avatar);
  return width && *width >= kFillAvatarWidth;
}

// ---- UserProfileValue --------------------------------------------------------------

UserProfileValue::UserProfileValue(QObject* parent) : QObject(parent) {
  _watch.look();
}

// No QML engine calls componentComplete on an object made this way, so `_complete` starts as true
// and the constructor attaches by itself.
UserProfileValue::UserProfileValue(UserProfiles& profiles, const QString& userId, QObject* parent)
    : QObject(parent), _profiles(&profiles), _userId(userId), _complete(true) {
  _watch.look();
  attach();
}

void UserProfileValue::componentComplete() {
  _complete = true;
  // The holder is looked up here because the QML context is needed to find it; one given through
  // the constructor is kept. If none is found, attach does nothing and `loading` stays true.
  if (!_profiles) {
    if (auto* services = ProfileViewServices::of(this)) _profiles = &services->profiles;
  }
  attach();
}

void UserProfileValue::setUserId(const QString& id) {
  if (id == _userId) return;
  _userId = id;
  emit userIdChanged();
  attach();
}

void UserProfileValue::attach() {
  // QML assigns properties before componentComplete. Waiting for it avoids watching the own
  // profile for an id that is merely not set yet.
  if (!_complete || !_profiles) return;
  // The old connection must go first, or changes of the previous user's entry would still call
  // update.
  disconnect(_entryChanges);
  _entry = &_profiles->watch(userKey(_userId));
  _entryChanges = connect(_entry, &UserProfileEntry::changed, this, &UserProfileValue::update);
  // The entry may already hold a profile, in which case no `changed` signal need follow, so the
  // current state is taken over at once.
  update();
}

void UserProfileValue::update() {
  const UserProfile* p = profile();
  // `photos` is a constant property, so the same model gets new rows instead of being replaced.
  // The rows are set before the signals, so a handler that reads the list finds it matching the
  // new profile.
  _photos.setRows(p ? std::vector<ProfilePhoto>(p->photos.begin(), p->photos.end())
                    : std::vector<ProfilePhoto>{});
  _watch.signalChanges();
  emit profileChanged();
}

void UserProfileValue::reload() {
  // This just marks the entry; new data arrives through its `changed` signal and update.
  if (_profiles) _profiles->invalidate(userKey(_userId));
}

bool UserProfileValue::loading() const {
  return !_entry || _entry->state().isLoading();
}
QString UserProfileValue::profileUserId() const {
  // For the own profile `userId` is empty, while this gives the id found in the loaded profile.
  return profile() ? profile()->userId : QString();
}
QString UserProfileValue::name() const {
  if (!profile()) return {};
  const auto& local = profile()->contactName;
  // Trimming serves the test alone: a contact name of three spaces falls back to displayName,
  // while " abc " is returned with its spaces.
  return local && !local->trimmed().isEmpty() ? *local : text(profile()->displayName);
}
QString UserProfileValue::contactName() const {
  return profile() ? text(profile()->contactName) : QString();
}
QString UserProfileValue::displayName() const {
  return profile() ? text(profile()->displayName) : QString();
}
QString UserProfileValue::phone() const {
  return profile() ? text(profile()->phone) : QString();
}
QString UserProfileValue::about() const {
  return profile() ? text(profile()->about) : QString();
}
QString UserProfileValue::avatar() const {
  return profile() ? jpegDataUrl(profile()->avatar) : QString();
}
bool UserProfileValue::bot() const {
  return profile() && profile()->bot;
}
bool UserProfileValue::myAvatar() const {
  return profile() && profile()->myAvatar;
}
bool UserProfileValue::hasMyAvatar() const {
  return profile() && profile()->hasMyAvatar;
}

// ---- ProfilePhotoPathValue ---------------------------------------------------------

ProfilePhotoPathValue::ProfilePhotoPathValue(QObject* parent) : QObject(parent) { _watch.look(); }

void ProfilePhotoPathValue::componentComplete() {
  _complete = true;
  if (auto* services = ProfileViewServices::of(this)) _paths = &services->paths;
  attach();
}

void ProfilePhotoPathValue::setUserId(const QString& id) {
  if (id == _userId) return;
  _userId = id;
  attach();
  // Before completion attach returns early without signalling, so the setter has to report the new
  // id itself. The other two setters do the same.
  _watch.signalChanges();
}

void ProfilePhotoPathValue::setPhotoId(const QString& id) {
  if (id == _photoId) return;
  _photoId = id;
  attach();
  _watch.signalChanges();
}

void ProfilePhotoPathValue::setEnabled(bool on) {
  if (on == _enabled) return;
  _enabled = on;
  attach();
  _watch.signalChanges();
}

void ProfilePhotoPathValue::attach() {
  if (!_complete) return;
  disconnect(_entryChanges);
  // Clearing the entry first means that disabling the object or emptying the photo id also drops
  // the old path and failure.
  _entry = nullptr;
  if (_paths && _enabled && !_photoId.isEmpty()) {
    _entry = &_paths->watch(userKey(_userId), _photoId);
    _entryChanges =
        connect(_entry, &PhotoPathEntry::changed, this, [this] { _watch.signalChanges(); });
  }
  // A newly watched entry may already have its path, and a dropped one sends nothing more, so the
  // switch itself is reported here.
  _watch.signalChanges();
}

QString ProfilePhotoPathValue::path() const {
  return _entry ? _entry->path().value_or(QString()) : QString();
}

bool ProfilePhotoPathValue::failed() const {
  return _entry && _entry->state().state == AsyncValue<QString>::State::Error;
}

// ---- ProfileViewTools --------------------------------------------------------------

int ProfileViewTools::coverCacheWidth(qreal boxWidth, qreal boxHeight, int photoHeight,
                                      int photoWidth, qreal devicePixelRatio) const {
  // The `app::` prefix is needed: inside the class the plain name finds this member, which hides
  // the free function.
  return app::coverCacheWidth(QSizeF(boxWidth, boxHeight), photoHeight, photoWidth,
                              devicePixelRatio)
      .value_or(0);
}

QUrl ProfileViewTools::fileUrl(const QString& path) const {
  // fromLocalFile also escapes characters such as "#", which would otherwise cut the path short in
  // a URL.
  return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

bool ProfileViewTools::isFakePath(const QString& path) const {
  return path.startsWith(QLatin1String("fake://"));
}

bool ProfileViewTools::avatarFillsHeader(const QUrl& avatar) const {
  const QByteArray bytes = dataUrlBytes(avatar);
  return app::avatarFillsHeader(bytes.isEmpty() ? std::nullopt : std::optional(bytes));
}

// ---- BlurredPreview ----------------------------------------------------------------

QImage gaussianBlurClamped(const QImage& image, double sigma) {
  // With premultiplied alpha, transparent pixels add no colour to their neighbours. The 32-bit
  // format is also what makes the QRgb casts below valid.
  QImage src = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // Written as a negated comparison so that a NaN sigma also returns here, before it reaches the
  // radius.
  if (src.isNull() || !(sigma > 0.2)) return src;
  // Three standard deviations hold nearly all of the weight: sigma 2 gives radius 6 and a kernel
  // of 13 values.
  const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  std::vector<double> kernel(2 * radius + 1);
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) {
    kernel[i + radius] = std::exp(-(i * i) / (2 * sigma * sigma));
    sum += kernel[i + radius];
  }
  // Weights that sum to 1 keep the brightness, so an area of one colour stays as it was.
  for (double& k : kernel) k /= sum;
  const int w = src.width();
  const int h = src.height();
  // One pass along rows or columns; reads past an edge take the edge pixel.
  auto pass = [&](const QImage& in, bool horizontal) {
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
      auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
      for (int x = 0; x < w; ++x) {
        double acc[4] = {0, 0, 0, 0};
        for (int i = -radius; i <= radius; ++i) {
          const int sx = horizontal ? std::clamp(x + i, 0, w - 1) : x;
          const int sy = horizontal ? y : std::clamp(y + i, 0, h - 1);
          const QRgb p = reinterpret_cast<const QRgb*>(in.constScanLine(sy))[sx];
          const double k = kernel[i + radius];
          acc[0] += k * qAlpha(p);
          acc[1] += k * qRed(p);
          acc[2] += k * qGreen(p);
          acc[3] += k * qBlue(p);
        }
        auto c = [](double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
        line[x] = qRgba(c(acc[1]), c(acc[2]), c(acc[3]), c(acc[0]));
      }
    }
    return out;
  };
  // A Gaussian splits into a row pass and a column pass: at radius 6 that is 2 x 13 reads per
  // pixel instead of 13 x 13.
  return pass(pass(src, true), false);
}

BlurredPreview::BlurredPreview(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
  connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void BlurredPreview::setSource(const QUrl& url) {
  if (url == _source) return;
  _source = url;
  // Read before `_image` is replaced, so that readyChanged is sent just when the state flips.
  // Bytes that do not decode leave a null image and `ready` false.
  const bool wasReady = ready();
  const QByteArray bytes = dataUrlBytes(url);
  _image = bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
  // paint compares the cached blur by size and spread, so a new picture of equal size would
  // otherwise show the old one's blur.
  _blurred = QImage();
  emit sourceChanged();
  if (wasReady != ready()) emit readyChanged();
  update();
}

void BlurredPreview::setSigma(qreal sigma) {
  if (sigma == _sigma) return;
  _sigma = sigma;
  emit sigmaChanged();
  update();
}

void BlurredPreview::setFit(const QString& fit) {
  if (fit == _fit) return;
  _fit = fit;
  emit fitChanged();
  update();
}

void BlurredPreview::paint(QPainter* painter) {
  if (_image.isNull() || width() <= 0 || height() <= 0) return;
  const QSizeF box(width(), height());
  // Any fit other than "contain" covers the box. For a 24 x 18 preview in a 360 x 360 box that
  // gives 480 x 360, and `target` starts at x = -60.
  QSizeF drawn =
      QSizeF(_image.size())
          .scaled(box, _fit == QLatin1String("contain") ? Qt::KeepAspectRatio
                                                        : Qt::KeepAspectRatioByExpanding);
  const QRectF target(
      QPointF((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2), drawn);
  // The blur runs on a small copy, a quarter of the drawn size at most (and
  // never below the preview's own size): the same spread, scaled down, then
  // drawn scaled up, which a blur this wide does not show.
  const int w = std::clamp(static_cast<int>(std::ceil(drawn.width() / 4)), _image.width(),
                           std::max(_image.width(), 256));
  const int h =
      std::max(1, static_cast<int>(std::lround(double(w) * _image.height() / _image.width())));
  // The spread shrinks with the copy: sigma 12 at a drawn width of 480 becomes 3 on a copy 120
  // wide. The small floor avoids a division by zero.
  const double sigma = _sigma * w / std::max(drawn.width(), 1e-6);
  if (_blurred.size() != QSize(w, h) || _blurredSigma != sigma) {
    _blurred = gaussianBlurClamped(
        _image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), sigma);
    _blurredSigma = sigma;
  }
  // Covering can draw past the box, by 60 pixels on each side in the 24 x 18 example, and the clip
  // cuts that off.
  painter->setClipRect(QRectF(QPointF(0, 0), box));
  painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter->drawImage(target, _blurred);
}

// ---- registration ------------------------------------------------------------------

}  // namespace orlind::app
