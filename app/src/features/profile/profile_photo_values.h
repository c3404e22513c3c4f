#pragma once

// What QML of the profile screens reads of profile photos (module
// "Orlind.Profile"):
// - `UserProfileValue { userId }` (an empty id is the own profile): the entry
//   of `userProfileProvider`, with the photos as a list of
//   {id, width, height, thumbnail, localPath} (thumbnail a data URL, empty when
//   none; localPath empty until the file is on the device);
// - `ProfilePhotoPathValue { userId; photoId; enabled }`: the fetched path of
//   one photo (`profilePhotoPathProvider`), made only while enabled;
// - the singleton `ProfileViews`: the cover cache width, file URLs, "fake://"
//   paths and the header's avatar rule;
// - `BlurredPreview`: a tiny preview JPEG drawn blurred, computed on its own
//   small pixels (no GPU effect, so it also draws in the software renderer).
// Pictures reach QML as data URLs ("data:image/jpeg;base64,..."), as the other
// screens pass avatars: nothing is written to disk to show it.
//
// The holders reach QML objects through the context property
// "profileViewServicesProvider" of the app's root view.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "shell/data_url.h"
#include "shell/property_watch.h"
#include "shell/record_list.h"
#include "shell/state/provider.h"
#include "features/profile/profile_photo_view.h"

namespace orlind::app {

class MotionNotifier;
class SettingsNotifier;

// The app's holders of the profile photo views, for QML.
class ProfileViewServices : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  // Whether the photo header and viewer show their arrows (followed with simple mode).
  Q_PROPERTY(bool photoArrows READ photoArrows NOTIFY photoArrowsChanged)
  // Pictures fade in only while this holds.
  Q_PROPERTY(bool motion READ motion NOTIFY motionChanged)
 public:
  ProfileViewServices(ProfilePhotoPaths& paths, UserProfiles& profiles, Prefetches& prefetches,
                      MotionNotifier& motion, SettingsNotifier& settings,
                      QObject* parent = nullptr);
  static ProfileViewServices* of(const QObject* qmlObject);

  ProfilePhotoPaths& paths;
  UserProfiles& profiles;
  Prefetches& prefetches;
  bool photoArrows() const;
  bool motion() const;

 signals:
  void photoArrowsChanged();
  void motionChanged();

 private:
  QPointer<MotionNotifier> _motion;
};

extern const Provider<ProfileViewServices> profileViewServicesProvider;

// Arrows are shown in every mode; views rebuild when simple mode changes.
bool photoArrows(const SettingsNotifier& settings);

// A photo as QML reads it: id, width, height, thumbnail (a data URL, "" for
// none) and localPath ("" until fetched); `profilePhotoRoles` lists the same
// fields as the roles of a list of photos.
QVariantMap photoMap(const ProfilePhoto& photo);
std::vector<RecordRole<ProfilePhoto>> profilePhotoRoles();

// The header's avatar rule: an avatar at least this wide fills the header.
inline constexpr int kFillAvatarWidth = 192;
// Width in pixels of a JPEG's header; none when it cannot be read.
std::optional<int> avatarWidthOf(const QByteArray& jpeg);
bool avatarFillsHeader(const std::optional<QByteArray>& avatar);

class UserProfileValue : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY userIdChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  // A profile was given (false while the first load runs, or when refused).
  Q_PROPERTY(bool found READ found NOTIFY foundChanged)
  Q_PROPERTY(QString profileUserId READ profileUserId NOTIFY profileUserIdChanged)
  // The local name, else the user's own.
  Q_PROPERTY(QString name READ name NOTIFY nameChanged)
  Q_PROPERTY(QString contactName READ contactName NOTIFY contactNameChanged)
  Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)
  Q_PROPERTY(QString phone READ phone NOTIFY phoneChanged)
  Q_PROPERTY(QString about READ about NOTIFY aboutChanged)
  Q_PROPERTY(QString avatar READ avatar NOTIFY avatarChanged)
  // The profile's photos, main photo first (roles as `profilePhotoRoles`).
  Q_PROPERTY(orlind::app::RecordListModel* photos READ photos CONSTANT)
  Q_PROPERTY(bool bot READ bot NOTIFY botChanged)
  Q_PROPERTY(bool myAvatar READ myAvatar NOTIFY myAvatarChanged)
  Q_PROPERTY(bool hasMyAvatar READ hasMyAvatar NOTIFY hasMyAvatarChanged)
 public:
  explicit UserProfileValue(QObject* parent = nullptr);
  // Outside QML: over that holder.
  UserProfileValue(UserProfiles& profiles, const QString& userId, QObject* parent = nullptr);

  void classBegin() override {}
  void componentComplete() override;

  QString userId() const { return _userId; }
  void setUserId(const QString& id);
  bool loading() const;
  bool found() const { return profile() != nullptr; }
  QString profileUserId() const;
  QString name() const;
  QString contactName() const;
  QString displayName() const;
  QString phone() const;
  QString about() const;
  QString avatar() const;
  RecordList<ProfilePhoto>* photos() { return &_photos; }
  bool bot() const;
  bool myAvatar() const;
  bool hasMyAvatar() const;
  // Marks the profile stale: it reloads.
  Q_INVOKABLE void reload();

 signals:
  void userIdChanged();
  void loadingChanged();
  void foundChanged();
  void profileUserIdChanged();
  void nameChanged();
  void contactNameChanged();
  void displayNameChanged();
  void phoneChanged();
  void aboutChanged();
  void avatarChanged();
  void botChanged();
  void myAvatarChanged();
  void hasMyAvatarChanged();
  // The watched profile or its state changed (for C++ views built on this one).
  void profileChanged();

 private:
  const UserProfile* profile() const { return _entry ? _entry->profile() : nullptr; }
  void attach();
  void update();
  QPointer<UserProfiles> _profiles;
  QPointer<UserProfileEntry> _entry;
  QMetaObject::Connection _entryChanges;
  QString _userId;
  bool _complete = false;
  RecordList<ProfilePhoto> _photos{profilePhotoRoles(), this};
  PropertyWatch _watch{this};
};

class ProfilePhotoPathValue : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY userIdChanged)
  Q_PROPERTY(QString photoId READ photoId WRITE setPhotoId NOTIFY photoIdChanged)
  // While false no entry is made (a photo with a local file needs no fetch).
  Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
  // The fetched path; empty while it runs or when it failed.
  Q_PROPERTY(QString path READ path NOTIFY pathChanged)
  Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
 public:
  explicit ProfilePhotoPathValue(QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  QString userId() const { return _userId; }
  void setUserId(const QString& id);
  QString photoId() const { return _photoId; }
  void setPhotoId(const QString& id);
  bool enabled() const { return _enabled; }
  void setEnabled(bool on);
  QString path() const;
  bool failed() const;

 signals:
  void userIdChanged();
  void photoIdChanged();
  void enabledChanged();
  void pathChanged();
  void failedChanged();

 private:
  void attach();
  QPointer<ProfilePhotoPaths> _paths;
  QPointer<PhotoPathEntry> _entry;
  QMetaObject::Connection _entryChanges;
  QString _userId;
  QString _photoId;
  bool _enabled = true;
  bool _complete = false;
  PropertyWatch _watch{this};
};

class ProfileViewTools : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(ProfileViews)
  QML_SINGLETON
 public:
  using QObject::QObject;
  // coverCacheWidth for QML: 0 for none.
  Q_INVOKABLE int coverCacheWidth(qreal boxWidth, qreal boxHeight, int photoHeight, int photoWidth,
                                  qreal devicePixelRatio) const;
  // A local path as a file URL; empty for an empty path.
  Q_INVOKABLE QUrl fileUrl(const QString& path) const;
  // Paths of the in-memory demo repository, which name no file.
  Q_INVOKABLE bool isFakePath(const QString& path) const;
  // The header's rule for an avatar given as a data URL.
  Q_INVOKABLE bool avatarFillsHeader(const QUrl& avatar) const;
};

class BlurredPreview : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  // A data URL of the preview JPEG.
  Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
  // Standard deviation in logical pixels of the drawn size, on both axes.
  Q_PROPERTY(qreal sigma READ sigma WRITE setSigma NOTIFY sigmaChanged)
  // "cover" or "contain".
  Q_PROPERTY(QString fit READ fit WRITE setFit NOTIFY fitChanged)
  // The preview decoded.
  Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
 public:
  explicit BlurredPreview(QQuickItem* parent = nullptr);
  QUrl source() const { return _source; }
  void setSource(const QUrl& url);
  qreal sigma() const { return _sigma; }
  void setSigma(qreal sigma);
  QString fit() const { return _fit; }
  void setFit(const QString& fit);
  bool ready() const { return !_image.isNull(); }
  void paint(QPainter* painter) override;

 signals:
  void sourceChanged();
  void sigmaChanged();
  void fitChanged();
  void readyChanged();

 private:
  QUrl _source;
  QImage _image;
  QImage _blurred;  // the last drawn blur, kept while its size and spread hold
  double _blurredSigma = 0;
  qreal _sigma = 12;
  QString _fit = QStringLiteral("cover");
};

// A Gaussian blur of `image` (standard deviation `sigma` pixels on both axes),
// samples beyond the edges taking the nearest edge pixel.
QImage gaussianBlurClamped(const QImage& image, double sigma);

}  // namespace orlind::app
