/*
 * Loads the own profile into an editable form, changes its gallery through chains of asynchronous
 * steps, and sends the result back in a fixed order. Edits stay in memory, and `update` rebuilds
 * the gallery rows and signals the view after a change. A save carries one shared `SaveRun` from
 * `saveEnsureProfile` through photos, name and avatar to the about text; a step that fails ends
 * the chain in `saveFailed`. The first gallery item serves as the avatar, so operations that put a
 * new picture there go through the crop step first. `photoToolPorts` supplies the picture
 * functions these chains call.
 */
#include "features/profile/profile_page.h"

#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>

#include "shell/settings.h"
#include "shell/startup_log.h"
#include "shell/state/scope_of.h"
#include "data/messaging/session_ports.h"
#include "data/profiles/profile_providers.h"
#include "features/profile/avatar_crop_host.h"
#include "features/profile/my_profile_page.h"
#include "features/profile/profile_photo_values.h"

namespace orlind::app {
namespace {

// An empty path gives an empty string rather than a URL, which the gallery rows use to mean "no
// picture".
QString fileUrl(const QString& path) {
  return path.isEmpty() ? QString() : QUrl::fromLocalFile(path).toString();
}

PhotoStepError stepError(const PhotoError& e) {
  return {.text = e.message};
}

}  // namespace

ProfileFormServices* ProfileFormServices::of(QObject* object) {
  return holderOf(object, profileFormServicesProvider);
}

// The photo tools are held weakly, so a call after they are gone reports an error or does nothing.
// The scope is kept as a plain pointer for `cropAvatar`, so it must outlive the returned ports.
ProfilePhotoPorts photoToolPorts(ProviderScope& scope) {
  QPointer<ProfilePhotoTools> tools(&scope.read(profilePhotoToolsProvider));
  ProviderScope* crops = &scope;
  ProfilePhotoPorts p;
  p.hasCamera = [tools] { return tools && tools->hasCamera(); };
  p.pick = [tools](bool camera, QObject* context, PhotoStep<std::optional<QByteArray>> done) {
    if (!tools) return done(std::unexpected(PhotoStepError{.text = "no photo tools"}));
    tools->pick(camera, context, [done](PhotoResult<std::optional<QByteArray>> r) {
      if (!r) return done(std::unexpected(stepError(r.error())));
      // An empty optional is a cancelled pick and is passed on as a success; callers have to test
      // for it separately from an error.
      done(*r);
    });
  };
  p.prepare = [tools](const QByteArray& bytes, bool square, QObject* context,
                      PhotoStep<PreparedPhoto> done) {
    if (!tools) return done(std::unexpected(PhotoStepError{.text = "no photo tools"}));
    tools->prepare(bytes, square, context, [done](PhotoResult<PreparedPhoto> r) {
      if (!r) return done(std::unexpected(stepError(r.error())));
      done(*r);
    });
  };
  // Unlike `pick` and `prepare`, this reads at once and calls `done` before it returns, so the
  // context object goes unused.
  p.read = [tools](const QString& path, QObject*, PhotoStep<QByteArray> done) {
    if (!tools) return done(std::unexpected(PhotoStepError{.text = "no photo tools"}));
    auto r = tools->read(path);
    if (!r) return done(std::unexpected(stepError(r.error())));
    done(*r);
  };
  p.cropAvatar = [crops](const QByteArray& bytes, int side, QObject* context,
                         PhotoStep<std::optional<QByteArray>> done) {
    // The crop page reports no errors here: `done` gets either a picture or an empty optional.
    cropAvatar(
        *crops, context, bytes, [done](std::optional<QByteArray> png) { done(png); }, side);
  };
  p.discard = [tools](const QString& path) {
    if (tools) tools->release(path);
  };
  return p;
}

const Provider<ProfileFormServices> profileFormServicesProvider{
    "profileFormServicesProvider", [](ProviderScope& s) {
      auto services = std::make_unique<ProfileFormServices>(
          s.read(messagingSessionProvider), s.read(profilePortProvider),
          s.read(profileRepositoryProvider), s.read(settingsProvider), photoToolPorts(s));
      // Passes a finished save on to the shared `OwnProfileSaves`, so views elsewhere can listen
      // without knowing this form's services.
      QObject::connect(services.get(), &ProfileFormServices::ownProfileSaved,
                       &s.read(ownProfileSavesProvider), &OwnProfileSaves::saved);
      return services;
    }};

// ---- the form's state

ProfileFormController::ProfileFormController(QObject* parent) : QObject(parent) {
  _watch.look();
}

ProfileFormController::ProfileFormController(ProfileFormServices& services, QObject* parent)
    : QObject(parent), _s(&services) {
  _watch.look();
}

ProfileFormController::~ProfileFormController() {
  // A save still under way may be reading its files.
  if (!_s || !_s->ports.discard || _saving) return;
  // The set keeps a path even after its photo has left the gallery, so files of dropped or
  // replaced pictures are removed here too.
  for (const QString& path : std::as_const(_madeFiles)) _s->ports.discard(path);
}

// A form created by QML has no services until now, because they are looked up from its place in
// the object tree. A form built with services in C++ is started by calling `start` directly.
void ProfileFormController::componentComplete() {
  if (!_s) _s = ProfileFormServices::of(this);
  if (_s)
    connect(&_s->settings, &SettingsNotifier::simpleModeChanged, this,
            &ProfileFormController::update);
  start();
}

// Marks the form as started before loading, so a second call during the wait does not load again.
// Without services nothing is marked, and a later call can still start it.
void ProfileFormController::start() {
  if (_started || !_s) return;
  _started = true;
  load();
}

void ProfileFormController::setWithAbout(bool on) {
  if (on == _withAbout) return;
  _withAbout = on;
  update();
}

bool ProfileFormController::simple() const {
  return _s && _s->settings.simpleMode();
}

// Stores the limited text. If the name is already at its limit and one more character is typed,
// `next` equals `_name` although the field shows more; the signal then makes the field read the
// stored name again.
void ProfileFormController::setName(const QString& text) {
  const QString next = limitedName(text);
  if (next == _name) {
    if (next != text) emit nameChanged();  // the field drops what went over the limit
    return;
  }
  _name = next;
  update();
}

void ProfileFormController::setAbout(const QString& text) {
  const QString next = limitedAbout(text);
  if (next == _about) {
    if (next != text) emit aboutChanged();
    return;
  }
  _about = next;
  update();
}

QString ProfileFormController::avatarUrl() const {
  return jpegDataUrl(avatar());
}

// Rebuilds all rows from `_gallery`, then lets the watch signal changed properties. Code that
// changes form state has to end here or the view keeps showing the old values.
void ProfileFormController::update() {
  std::vector<GalleryLine> lines;
  for (const GalleryItem& item : _gallery) {
    GalleryLine line{.key = item.key(), .placeholder = jpegDataUrl(placeholderOf(item))};
    if (item.prepared) {
      line.picture = fileUrl(item.prepared->path);
      line.thumbnail = jpegDataUrl(item.prepared->thumbnail);
    } else if (item.bytes) {
      line.picture = jpegDataUrl(item.bytes);
    } else {
      // Reached only when the item has neither a prepared file nor raw bytes, so it must hold a
      // stored photo; an item with none of the three would break this dereference.
      line.photo = photoMap(*item.photo);
      line.thumbnail = jpegDataUrl(item.photo->thumbnail);
    }
    lines.push_back(std::move(line));
  }
  _galleryLines.setRows(std::move(lines));
  _watch.signalChanges();
}

// ---- loading

void ProfileFormController::load() {
  QPointer<ProfileFormController> self(this);
  // Second stage of the load: with the messaging profile known, or known to be absent, it asks the
  // repository for the user profile and hands both to `apply`.
  auto withUser = [self](std::optional<Profile> profile) {
    if (!self) return;
    self->_s->profiles.repository().profile(
        std::nullopt, [self, profile](ProfileResult<UserProfile> r) {
          if (!self) return;
          if (r) return self->apply(profile, *r, true);
          // Only `notImplemented` means that photos are unsupported. After another error, such as
          // a network failure, the form still opens with photo editing on but without stored
          // photos.
          self->apply(profile, std::nullopt, r.error().kind != ProfileErrorKind::notImplemented);
        });
  };
  _s->profile->myProfile([self, withUser](MessagingResult<std::optional<Profile>> r) {
    if (!self) return;
    if (r && *r) return withUser(**r);
    // When the own profile is missing or could not be read, the restore hint is tried instead. If
    // that fails too, the load goes on with no profile, so the form still becomes usable.
    coreRestoreHint(self->_s->session.messengerOpening(), self,
                    [withUser](MessagingResult<std::optional<Profile>> hint) {
                      withUser(hint ? *hint : std::nullopt);
                    });
  });
}

// Fills the form from the loaded data, once: a later call is ignored so that it can't overwrite
// edits.
void ProfileFormController::apply(std::optional<Profile> profile, std::optional<UserProfile> user,
                                  bool photosSupported) {
  if (_loaded) return;
  _loaded = true;
  _photosSupported = photosSupported;
  // A name typed before the load finished is kept; the stored one only fills an empty field.
  if (profile && _name.isEmpty()) _name = limitedName(profile->name.value_or(QString()));
  // The messaging profile's avatar wins over the repository's, which is used only when the first
  // has none.
  _loadedAvatar =
      profile && profile->avatar ? profile->avatar : (user ? user->avatar : std::nullopt);
  // Ties the loaded avatar to the first stored photo, so that `galleryPlaceholder` can match the
  // two.
  _avatarPhotoId =
      user && !user->photos.isEmpty() ? std::optional(user->photos.first().id) : std::nullopt;
  Gallery gallery;
  if (user) {
    for (const ProfilePhoto& p : user->photos) gallery << GalleryItem::ofPhoto(p);
  }
  // A profile with an avatar but no photos gets a gallery of one item made from the avatar's
  // bytes, so it can be shown, replaced or deleted like a photo.
  if (gallery.isEmpty() && _loadedAvatar) gallery << GalleryItem::ofBytes(*_loadedAvatar);
  _gallery = gallery;
  // The baseline for `galleryChanged`: taken after the gallery is filled, so an untouched form
  // counts as unchanged.
  _savedKeys = galleryKeys(_gallery);
  _savedAbout = user ? user->about.value_or(QString()) : QString();
  _about = limitedAbout(_savedAbout);
  update();
}

void ProfileFormController::fail(const QString& key) {
  _errorKey = key;
  update();
}

void ProfileFormController::setGallery(Gallery next) {
  _gallery = std::move(next);
  update();
}

// ---- saving

struct ProfileFormController::SaveRun {
  // Name and avatar are fixed when the save begins, so typing during the save does not change what
  // is sent.
  QString name;
  bool changed = false;
  // Replaced by the service's own avatar once the photos are stored, so the later profile write
  // agrees with it.
  std::optional<QByteArray> avatar;
  QString about;
};

// Starts a save unless the name is blank after trimming or another save is running. `_saving`
// stays set until `saveAbout` finishes or `saveFailed` is called, so every path through the steps
// must reach one of them.
void ProfileFormController::save() {
  const QString name = _name.trimmed();
  if (name.isEmpty() || _saving || !_s) return;
  auto run = std::make_shared<SaveRun>();
  run->name = name;
  run->changed = galleryChanged(_gallery, _savedKeys);
  _saving = true;
  // Uploading is shown only when some item is not yet stored. Reordering or deleting stored photos
  // changes the gallery but sends no picture.
  _uploading =
      _photosSupported && run->changed &&
      std::any_of(_gallery.begin(), _gallery.end(), [](const GalleryItem& i) { return !i.photo; });
  _errorKey.clear();
  update();
  run->avatar = avatar();
  saveEnsureProfile(run);
}

// Goes straight on when neither the gallery nor the about text has changes for the repository.
// Otherwise it makes sure a named profile exists first.
void ProfileFormController::saveEnsureProfile(std::shared_ptr<SaveRun> run) {
  const bool aboutChanged = _about.trimmed() != _savedAbout.trimmed();
  if (!_photosSupported || !(run->changed || aboutChanged)) return savePhotos(run);
  // The service refuses photos for a profile without a name.
  QPointer<ProfileFormController> self(this);
  _s->profile->myProfile([self, run](MessagingResult<std::optional<Profile>> r) {
    if (!self) return;
    if (!r) return self->saveFailed(std::nullopt);
    if (*r) return self->savePhotos(run);
    // Creates the profile with the name alone; `saveNameAndAvatar` adds the avatar after the
    // photos are stored.
    self->_s->profile->setMyProfile(
        Profile{.name = run->name, .avatar = std::nullopt}, [self, run](Done d) {
          if (!self) return;
          if (!d) return self->saveFailed(std::nullopt);
          self->savePhotos(run);
        });
  });
}

void ProfileFormController::savePhotos(std::shared_ptr<SaveRun> run) {
  if (!_photosSupported || !run->changed) return saveNameAndAvatar(run);
  sendPhotos(run, {}, 0);
}

// One input per item in gallery order; an avatar without a stored photo is
// first prepared as a square photo.
void ProfileFormController::sendPhotos(std::shared_ptr<SaveRun> run,
                                       QList<ProfilePhotoInput> inputs, int next) {
  // Builds the inputs by calling itself with `next + 1`, waiting only where a file must be
  // prepared. For a stored, a prepared and a raw item, calls 0 and 1 append at once, call 2 waits
  // for `prepare`, and call 3 finds `next` equal to the size and sends three inputs. The gallery
  // is read live by index, so it must not change between the calls.
  QPointer<ProfileFormController> self(this);
  if (next < _gallery.size()) {
    const GalleryItem& item = _gallery[next];
    if (item.photo) {
      inputs << ProfilePhotoInput{.keepId = item.photo->id};
      return sendPhotos(run, std::move(inputs), next + 1);
    }
    if (item.prepared) {
      inputs << ProfilePhotoInput{.path = item.prepared->path,
                                  .width = item.prepared->width,
                                  .height = item.prepared->height,
                                  .thumbnail = item.prepared->thumbnail};
      return sendPhotos(run, std::move(inputs), next + 1);
    }
    _s->ports.prepare(
        *item.bytes, true, this,
        [self, run, inputs, next](std::expected<PreparedPhoto, PhotoStepError> p) mutable {
          if (!self) return;
          if (!p) return self->saveFailed(p.error().profile);
          // Recorded before the upload, so the file is removed with the form even if a later step
          // fails.
          self->_madeFiles.insert(p->path);
          inputs << ProfilePhotoInput{
              .path = p->path, .width = p->width, .height = p->height, .thumbnail = p->thumbnail};
          self->sendPhotos(run, std::move(inputs), next + 1);
        });
    return;
  }
  _s->profiles.repository().setMyPhotos(
      inputs, run->avatar, [self, run](ProfileResult<UserProfile> r) {
        if (!self) return;
        if (r) {
          // With no photos left, or no avatar in the reply, the avatar chosen at the start of the
          // save stays.
          if (!r->photos.isEmpty() && r->avatar) run->avatar = r->avatar;
        } else if (r.error().kind == ProfileErrorKind::notImplemented) {
          // Not treated as a failure: the save continues with name and avatar only, and
          // `saveAbout` then skips the repository as well.
          self->_photosSupported = false;
        } else {
          return self->saveFailed(r.error());
        }
        self->_uploading = false;
        self->update();
        self->saveNameAndAvatar(run);
      });
}

void ProfileFormController::saveNameAndAvatar(std::shared_ptr<SaveRun> run) {
  if (_uploading) {
    _uploading = false;
    update();
  }
  QPointer<ProfileFormController> self(this);
  _s->profile->myProfile([self, run](MessagingResult<std::optional<Profile>> r) {
    if (!self) return;
    if (!r) return self->saveFailed(std::nullopt);
    const auto& current = *r;
    // Compares with the stored profile just read and skips the write when both name and avatar
    // already match, for instance when only the about text was edited.
    if (current && current->name == run->name && current->avatar == run->avatar)
      return self->saveAbout(run);
    self->_s->profile->setMyProfile(Profile{.name = run->name, .avatar = run->avatar},
                                       [self, run](Done d) {
                                         if (!self) return;
                                         if (!d) return self->saveFailed(std::nullopt);
                                         self->saveAbout(run);
                                       });
  });
}

void ProfileFormController::saveAbout(std::shared_ptr<SaveRun> run) {
  // Read only now, so about text typed while the photos were being sent is included.
  run->about = aboutToSend(_about);
  QPointer<ProfileFormController> self(this);
  // Closes the save: the new baselines make the next save compare with what was just stored. The
  // flags are reset before the signals, so handlers find the form no longer saving.
  auto finish = [self, run] {
    if (!self) return;
    self->_savedKeys = galleryKeys(self->_gallery);
    self->_savedAbout = run->about;
    self->_saving = false;
    self->_uploading = false;
    self->update();
    emit self->_s->ownProfileSaved();
    emit self->saved();
  };
  if (!_photosSupported || run->about == _savedAbout.trimmed()) return finish();
  _s->profiles.repository().setAbout(run->about, [self, finish](ProfileResult<ProfileDone> r) {
    if (!self) return;
    // A service without about support counts as done, since name and avatar have already been
    // stored.
    if (!r && r.error().kind != ProfileErrorKind::notImplemented)
      return self->saveFailed(r.error());
    finish();
  });
}

// Ends the save with a message but keeps the baselines and edits, so saving again repeats the
// unfinished work. Steps that already succeeded are not undone. Failures of the messaging
// repository arrive here without an error value.
void ProfileFormController::saveFailed(std::optional<ProfileError> error) {
  _errorKey = saveFailureKey(error);
  _saving = false;
  _uploading = false;
  update();
}

// ---- the gallery's operations

void ProfileFormController::askSource(bool removable,
                                      std::function<void(std::optional<bool>)> then) {
  const bool camera = _s->ports.hasCamera && _s->ports.hasCamera();
  // With no camera and nothing to remove, the library is the only choice, so `then` runs at once
  // and the view is not asked.
  if (!camera && !removable) return then(false);
  _sourceReply = std::move(then);
  emit sourceAsked(camera, removable);
}

void ProfileFormController::chooseSource(const QString& choice) {
  // Taking the reply out first means that one question gets one answer, and a second call does
  // nothing. It also leaves the slot free should the reply ask a new question.
  auto reply = std::exchange(_sourceReply, {});
  if (!reply) return;
  if (choice == "camera") return reply(true);
  if (choice == "library") return reply(false);
  // Removal and dismissal both end the pending pick with no source. For "remove" the avatar is
  // deleted afterwards, which may open the crop page for the next photo.
  reply(std::nullopt);
  if (choice == "remove") deletePhoto(0);
}

// Repository errors choose between an offline and a general message. The photo tools' own text
// goes to the log, and the person sees only the general message.
void ProfileFormController::photoFailure(const PhotoStepError& e, const QString& logPrefix) {
  if (e.profile)
    return fail(e.profile->kind == ProfileErrorKind::network ? "profileOffline" : "photoFailed");
  startupLog(logPrefix + e.text);
  fail("photoFailed");
}

void ProfileFormController::remember(const GalleryItem& item) {
  if (item.prepared) _madeFiles.insert(item.prepared->path);
}

void ProfileFormController::newAvatar() {
  if (!_s || !_loaded || _saving) return;
  // The new avatar is added in front of the existing photos, so a full gallery has no room for it.
  // Without photo support it replaces the gallery, and the limit does not apply.
  if (_photosSupported && _gallery.size() >= kMaxGalleryPhotos) return fail("profilePhotosFull");
  QPointer<ProfileFormController> self(this);
  askSource(!_gallery.isEmpty(), [self](std::optional<bool> camera) {
    if (!self || !camera) return;
    const QString prefix = QStringLiteral("profile photo: new avatar failed: ");
    self->_s->ports.pick(
        *camera, self, [self, prefix](std::expected<std::optional<QByteArray>, PhotoStepError> b) {
          if (!self) return;
          if (!b) return self->photoFailure(b.error(), prefix);
          // Cancelled: the gallery and any earlier error message stay as they are.
          if (!*b) return;
          self->cropped(
              **b, [self, prefix](std::expected<std::optional<GalleryItem>, PhotoStepError> item) {
                if (!self) return;
                if (!item) return self->photoFailure(item.error(), prefix);
                if (!*item) return;
                self->_errorKey.clear();
                // The new picture goes first. The old items follow only if photos are supported;
                // otherwise the gallery holds just the avatar.
                Gallery next{**item};
                if (self->_photosSupported) next << self->_gallery;
                self->setGallery(std::move(next));
              });
        });
  });
}

void ProfileFormController::addPhoto() {
  if (!_s || !_loaded || _saving || _gallery.size() >= kMaxGalleryPhotos) return;
  // The first photo is the avatar, so it takes the path with the crop step.
  if (_gallery.isEmpty()) return newAvatar();
  QPointer<ProfileFormController> self(this);
  askSource(false, [self](std::optional<bool> camera) {
    if (!self || !camera) return;
    const QString prefix = QStringLiteral("profile photo: add photo failed: ");
    self->_s->ports.pick(
        *camera, self, [self, prefix](std::expected<std::optional<QByteArray>, PhotoStepError> b) {
          if (!self) return;
          if (!b) return self->photoFailure(b.error(), prefix);
          if (!*b) return;
          // Photos after the first are prepared without cropping, with `square` false.
          self->_s->ports.prepare(**b, false, self,
                                  [self, prefix](std::expected<PreparedPhoto, PhotoStepError> p) {
                                    if (!self) return;
                                    if (!p) return self->photoFailure(p.error(), prefix);
                                    const GalleryItem item = GalleryItem::ofPrepared(*p);
                                    self->remember(item);
                                    self->_errorKey.clear();
                                    // Appends to the gallery as it is now, after the waits, not as
                                    // it was when the picking began.
                                    self->setGallery(self->_gallery + Gallery{item});
                                  });
        });
  });
}

void ProfileFormController::photoActions(int index) {
  if (!_loaded || _saving || index < 0 || index >= _gallery.size()) return;
  // Remembered for `chooseAction`, which receives only the chosen entry and not the photo it
  // belongs to.
  _menuIndex = index;
  emit menuAsked(index, photoMenu(index, int(_gallery.size())));
}

void ProfileFormController::chooseAction(const QString& result) {
  // Resets the index, so a second answer to the same menu is ignored. An empty or unknown entry
  // matches nothing below and just closes the menu.
  const int i = std::exchange(_menuIndex, -1);
  if (i < 0) return;
  if (result == "view") return view(i);
  if (result == "avatar") return makeAvatar(i);
  if (result == "earlier") return move(i, i - 1);
  if (result == "later") return move(i, i + 1);
  if (result == "delete") return deletePhoto(i);
}

void ProfileFormController::move(int from, int to) {
  Gallery next = galleryMoved(_gallery, from, to);
  // A move that leaves the order as it was triggers no update.
  if (next != _gallery) setGallery(std::move(next));
}

// Index 0 is the avatar and can't be dragged; another photo takes its place through `makeAvatar`,
// which crops it.
bool ProfileFormController::draggable(int index) const {
  return index >= 1 && index < _gallery.size() && _loaded && !_saving && !simple();
}

void ProfileFormController::dragged(int from, int dropped) {
  if (!draggable(from)) return;
  move(from, dragTarget(from, dropped));
}

// Gets the full picture from the nearest source: the prepared JPEG, the raw bytes, the stored
// photo's local file, or a download. The first two call `done` before returning, so callers can't
// rely on a delay.
void ProfileFormController::bytesOf(const GalleryItem& item, PhotoStep<QByteArray> done) {
  if (item.prepared) return done(item.prepared->jpeg);
  if (item.bytes) return done(*item.bytes);
  QPointer<ProfileFormController> self(this);
  auto read = [self, done](const QString& path) {
    if (!self) return;
    self->_s->ports.read(path, self, done);
  };
  if (item.photo->path) return read(*item.photo->path);
  _s->profiles.repository().fetchPhoto(
      std::nullopt, item.photo->id, [read, done](ProfileResult<QString> r) {
        // Kept as a repository error, so `photoFailure` can tell a lost connection from other
        // failures.
        if (!r) return done(std::unexpected(PhotoStepError{.profile = r.error()}));
        read(*r);
      });
}

// Crops and then prepares a picture. `done` gets an error, an empty optional when the crop was
// cancelled, or the new item. The gallery is left alone, so the caller decides where the item
// goes.
void ProfileFormController::cropped(const QByteArray& bytes,
                                    PhotoStep<std::optional<GalleryItem>> done) {
  QPointer<ProfileFormController> self(this);
  _s->ports.cropAvatar(bytes, kAvatarCropSide, this,
                       [self, done](std::expected<std::optional<QByteArray>, PhotoStepError> crop) {
                         if (!self) return;
                         if (!crop) return done(std::unexpected(crop.error()));
                         if (!*crop) return done(std::optional<GalleryItem>());
                         self->_s->ports.prepare(
                             **crop, true, self,
                             [self, done](std::expected<PreparedPhoto, PhotoStepError> p) {
                               if (!self) return;
                               if (!p) return done(std::unexpected(p.error()));
                               const GalleryItem item = GalleryItem::ofPrepared(*p);
                               // Recorded before `done`, so the file is cleaned up even if the
                               // caller drops the item.
                               self->remember(item);
                               done(std::optional(item));
                             });
                       });
}

// Crops `source` into the first place; the items of `replaced` leave the
// gallery as it is by then.
void ProfileFormController::cropFirst(const GalleryItem& source, const QStringList& replaced,
                                      const QString& logPrefix) {
  QPointer<ProfileFormController> self(this);
  bytesOf(source, [self, replaced, logPrefix](std::expected<QByteArray, PhotoStepError> bytes) {
    if (!self) return;
    if (!bytes) return self->photoFailure(bytes.error(), logPrefix);
    self->cropped(*bytes, [self, replaced, logPrefix](
                              std::expected<std::optional<GalleryItem>, PhotoStepError> item) {
      if (!self) return;
      if (!item) return self->photoFailure(item.error(), logPrefix);
      if (!*item) return;
      Gallery next{**item};
      // Filters by key, not by index, because the gallery may have changed during the crop. From
      // A, B, C, making C the avatar replaces {C} and gives C', A, B; deleting A replaces {A, B}
      // and gives B', C.
      for (const GalleryItem& g : std::as_const(self->_gallery)) {
        if (!replaced.contains(g.key())) next << g;
      }
      self->setGallery(std::move(next));
    });
  });
}

void ProfileFormController::makeAvatar(int index) {
  // Index 0 already is the avatar, so there is nothing to do.
  if (index <= 0 || index >= _gallery.size()) return;
  cropFirst(_gallery[index], {_gallery[index].key()},
            QStringLiteral("profile photo: make avatar failed: "));
}

void ProfileFormController::deletePhoto(int index) {
  if (index < 0 || index >= _gallery.size()) return;
  // Deleting a later photo, or the only one, leaves no other photo to become the avatar, so it
  // takes effect at once.
  if (index != 0 || _gallery.size() < 2) {
    Gallery next = _gallery;
    next.removeAt(index);
    return setGallery(std::move(next));
  }
  // The next photo becomes the avatar, so it is cropped first; the old avatar and
  // the uncropped photo both go.
  cropFirst(_gallery[1], {_gallery[0].key(), _gallery[1].key()},
            QStringLiteral("profile photo: next avatar failed: "));
}

void ProfileFormController::view(int index) {
  if (index < 0 || index >= _gallery.size()) return;
  emit viewAsked(index);
}

}  // namespace orlind::app
