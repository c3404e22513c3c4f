#pragma once

// The profile form's state and operations: load the stored own profile once,
// edit the name, the about text and the gallery locally, and send it all on
// Save (photos to the profile repository, name and avatar through the
// messaging repository). Menus and the picture source are asked of the view
// through signals and answered through `chooseSource` / `chooseAction`.
//
// Everything runs on the UI thread. Each step after a wait checks that the
// form still exists (replies are guarded by a QPointer): a form that went away
// changes nothing and does not report `saved`. Prepared photo files that this
// form made are deleted when it goes away.

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <expected>
#include <functional>
#include <optional>

#include "shell/property_watch.h"
#include "shell/record_list.h"
#include "shell/state/provider.h"
#include "data/messaging/session_ports.h"
#include "features/profile/profile_gallery.h"

namespace orlind::app {

class ProfileRepositoryHolder;
class SettingsNotifier;

// A failure of a photo step: a profile repository error, or the photo tools'
// or crop page's own text.
struct PhotoStepError {
  std::optional<ProfileError> profile{};
  QString text{};
};
template <class T>
using PhotoStep = std::function<void(std::expected<T, PhotoStepError>)>;

// What the form uses of the photo tools and the avatar crop page.
struct ProfilePhotoPorts {
  std::function<bool()> hasCamera;
  // None when the person cancelled.
  std::function<void(bool camera, QObject* context, PhotoStep<std::optional<QByteArray>> done)>
      pick;
  std::function<void(const QByteArray& bytes, bool square, QObject* context,
                     PhotoStep<PreparedPhoto> done)>
      prepare;
  std::function<void(const QString& path, QObject* context, PhotoStep<QByteArray> done)> read;
  // The cropped square picture, none when cancelled.
  std::function<void(const QByteArray& bytes, int side, QObject* context,
                     PhotoStep<std::optional<QByteArray>> done)>
      cropAvatar;
  // Removes a prepared file once nothing needs it.
  std::function<void(const QString& path)> discard;
};

class ProfileFormServices : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
 public:
  ProfileFormServices(MessagingSession& session, SessionPort<ProfilePort>& profile,
                      ProfileRepositoryHolder& profiles, SettingsNotifier& settings,
                      ProfilePhotoPorts ports, QObject* parent = nullptr)
      : QObject(parent),
        session(session),
        profile(profile),
        profiles(profiles),
        settings(settings),
        ports(std::move(ports)) {}
  MessagingSession& session;
  SessionPort<ProfilePort>& profile;
  ProfileRepositoryHolder& profiles;
  SettingsNotifier& settings;
  ProfilePhotoPorts ports;
  static ProfileFormServices* of(QObject* object);
  // The edit page saved and leaves: the app-wide snack bar says so.
  Q_INVOKABLE void announceSaved() { emit savedNotice(); }

 signals:
  void savedNotice();
  // A save ended well: views of the own profile read it again.
  void ownProfileSaved();
};

// The app's photo tools and avatar crop page.
ProfilePhotoPorts photoToolPorts(ProviderScope& scope);

extern const Provider<ProfileFormServices> profileFormServicesProvider;

// An item of the form's gallery strip: URLs of its picture, placeholder and
// thumbnail ("" for none), and the stored photo it is (invalid for a new one).
struct GalleryLine {
  QString key;
  QString picture;
  QString placeholder;
  QString thumbnail;
  QVariant photo;
};

class ProfileFormController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(bool withAbout READ withAbout WRITE setWithAbout NOTIFY withAboutChanged)
  Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
  Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
  Q_PROPERTY(bool uploading READ uploading NOTIFY uploadingChanged)
  Q_PROPERTY(bool photosSupported READ photosSupported NOTIFY photosSupportedChanged)
  Q_PROPERTY(bool simple READ simple NOTIFY simpleChanged)
  // A catalogue key, empty when there is no error.
  Q_PROPERTY(QString errorKey READ errorKey NOTIFY errorKeyChanged)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(QString about READ about WRITE setAbout NOTIFY aboutChanged)
  Q_PROPERTY(bool canSave READ canSave NOTIFY canSaveChanged)
  Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY avatarUrlChanged)
  // The gallery's items: roles key, picture (URL), placeholder (URL), thumbnail
  // (URL), and photo (a stored photo as `photoMap` gives it; none for a new one).
  Q_PROPERTY(orlind::app::RecordListModel* gallery READ galleryView CONSTANT)
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  explicit ProfileFormController(QObject* parent = nullptr);
  ProfileFormController(ProfileFormServices& services, QObject* parent = nullptr);
  ~ProfileFormController() override;
  void classBegin() override {}
  void componentComplete() override;

  bool withAbout() const { return _withAbout; }
  void setWithAbout(bool on);
  bool loaded() const { return _loaded; }
  bool saving() const { return _saving; }
  bool uploading() const { return _uploading; }
  bool photosSupported() const { return _photosSupported; }
  bool simple() const;
  QString errorKey() const { return _errorKey; }
  QString name() const { return _name; }
  void setName(const QString& text);
  QString about() const { return _about; }
  void setAbout(const QString& text);
  bool canSave() const { return !_saving && !_name.trimmed().isEmpty(); }
  QString avatarUrl() const;
  RecordList<GalleryLine>* galleryView() { return &_galleryLines; }
  int count() const { return int(_gallery.size()); }

  const Gallery& gallery() const { return _gallery; }
  const QStringList& savedKeys() const { return _savedKeys; }
  const QString& savedAbout() const { return _savedAbout; }
  std::optional<QByteArray> avatar() const { return galleryAvatar(_gallery, _loadedAvatar); }
  std::optional<QByteArray> placeholderOf(const GalleryItem& item) const {
    return galleryPlaceholder(item, _avatarPhotoId, _loadedAvatar);
  }

  // Starts the load (once); a QML form starts it when complete.
  void start();
  Q_INVOKABLE void save();
  Q_INVOKABLE void newAvatar();
  Q_INVOKABLE void addPhoto();
  Q_INVOKABLE void photoActions(int index);
  // "camera", "library", "remove" or empty (dismissed).
  Q_INVOKABLE void chooseSource(const QString& choice);
  // An entry of `photoMenu`, or empty (dismissed).
  Q_INVOKABLE void chooseAction(const QString& result);
  Q_INVOKABLE void move(int from, int to);
  // A finished long-press drag of the strip.
  Q_INVOKABLE void dragged(int from, int dropped);
  Q_INVOKABLE bool draggable(int index) const;
  Q_INVOKABLE void deletePhoto(int index);
  Q_INVOKABLE void makeAvatar(int index);
  Q_INVOKABLE void view(int index);

 signals:
  void withAboutChanged();
  void loadedChanged();
  void savingChanged();
  void uploadingChanged();
  void photosSupportedChanged();
  void simpleChanged();
  void errorKeyChanged();
  void nameChanged();
  void aboutChanged();
  void canSaveChanged();
  void avatarUrlChanged();
  void countChanged();
  void saved();
  void sourceAsked(bool camera, bool removable);
  void menuAsked(int index, const QStringList& entries);
  void viewAsked(int index);

 private:
  struct SaveRun;
  void load();
  void apply(std::optional<Profile> profile, std::optional<UserProfile> user, bool photosSupported);
  void fail(const QString& key);
  void setGallery(Gallery next);
  // Shows the gallery as it is now and signals what else changed.
  void update();
  void askSource(bool removable, std::function<void(std::optional<bool>)> then);
  void bytesOf(const GalleryItem& item, PhotoStep<QByteArray> done);
  void cropped(const QByteArray& bytes, PhotoStep<std::optional<GalleryItem>> done);
  void cropFirst(const GalleryItem& source, const QStringList& replaced, const QString& logPrefix);
  void photoFailure(const PhotoStepError& e, const QString& logPrefix);
  void remember(const GalleryItem& item);
  // Steps of a save.
  void saveEnsureProfile(std::shared_ptr<SaveRun> run);
  void savePhotos(std::shared_ptr<SaveRun> run);
  void sendPhotos(std::shared_ptr<SaveRun> run, QList<ProfilePhotoInput> inputs, int next);
  void saveNameAndAvatar(std::shared_ptr<SaveRun> run);
  void saveAbout(std::shared_ptr<SaveRun> run);
  void saveFailed(std::optional<ProfileError> error);

  QPointer<ProfileFormServices> _s;
  bool _withAbout = false;
  bool _started = false;
  QString _name;
  QString _about;
  Gallery _gallery;
  QStringList _savedKeys;
  QString _savedAbout;
  std::optional<QByteArray> _loadedAvatar;
  std::optional<QString> _avatarPhotoId;
  bool _photosSupported = true;
  bool _loaded = false;
  bool _saving = false;
  bool _uploading = false;
  QString _errorKey;
  std::function<void(std::optional<bool>)> _sourceReply;
  int _menuIndex = -1;
  QSet<QString> _madeFiles;
  RecordList<GalleryLine> _galleryLines{{{"key", &GalleryLine::key},
                                         {"picture", &GalleryLine::picture},
                                         {"placeholder", &GalleryLine::placeholder},
                                         {"thumbnail", &GalleryLine::thumbnail},
                                         {"photo", &GalleryLine::photo}},
                                        this};
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
