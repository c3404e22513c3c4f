/*
 * Feeds the own profile tab. The controller asks the profile port for name and avatar, while the
 * handle, the sign-in state and the phone are read from the services on each getter call. The
 * services come through the constructor or from the QML scope in componentComplete, and nothing
 * loads until start() runs with them. Account, session and saved-form changes lead to a reload;
 * the phone-hidden preference only signals, since it alters no profile data.
 */
#include "features/profile/my_profile_page.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <QGuiApplication>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>

#include "shell/phone_format.h"
#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "shell/state/scope_of.h"
#include "data/account/account_notifier.h"
#include "data/messaging/session_ports.h"
#include "data/router.h"
#include "features/profile/profile_page.h"
#include "features/profile/profile_photo_values.h"

namespace orlind::app {
namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

const QString kPhoneHiddenKey = QStringLiteral("profile_phone_hidden");

bool isDigit(QChar c) {
  return c >= '0' && c <= '9';
}

// The calling code of the region the number belongs to; empty when unknown.
QString countryCodeOf(const QString& text) {
  QString cleaned;
  for (const QChar c : text) {
    if (isDigit(c) || c == '+') cleaned += c;
  }
  PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
  PhoneNumber number;
  // Region "ZZ" means no default country, so only text with a leading "+" yields a code; a
  // national number such as "0170 1234567" fails here and is masked without a prefix.
  if (util.Parse(cleaned.toStdString(), "ZZ", &number) != PhoneNumberUtil::NO_PARSING_ERROR)
    return {};
  std::string region;
  util.GetRegionCodeForNumber(number, &region);
  const int code = util.GetCountryCodeForRegion(region);
  return code > 0 ? QString::number(code) : QString();
}

}  // namespace

// "+49 170 1234567" splits into the prefix "+49" and the rest " 170 1234567"; of the rest's ten
// digits the last two stay, giving "+49 ••• •••••67". The calling code is left out of the count.
QString maskPhone(const QString& text) {
  const QString code = countryCodeOf(text);
  const QString prefix = !code.isEmpty() && text.startsWith("+" + code) ? "+" + code : QString();
  QString rest = text.mid(prefix.size());
  // A number written without gaps, "+491701234567", gets a blank here so that the code stays apart
  // from the bullets.
  if (!prefix.isEmpty() && !rest.isEmpty() && isDigit(rest.front())) rest.prepend(' ');
  const auto digits = std::count_if(rest.begin(), rest.end(), isDigit);
  QString out = prefix;
  qsizetype k = 0;
  for (const QChar c : std::as_const(rest)) {
    if (isDigit(c)) {
      ++k;
      out += k > digits - 2 ? c : QChar(0x2022);
    } else if (c != '+') {
      out += c;
    }
  }
  return out;
}

ProfilePhoneHiddenNotifier::ProfilePhoneHiddenNotifier(std::shared_ptr<SharedPreferences> prefs,
                                                       QObject* parent)
    : QObject(parent), _prefs(std::move(prefs)) {
  // Without a store or a stored value the number is shown.
  _value = _prefs ? _prefs->getBool(kPhoneHiddenKey).value_or(false) : false;
}

void ProfilePhoneHiddenNotifier::toggle() {
  _value = !_value;
  emit valueChanged();
  if (_prefs) _prefs->setBool(kPhoneHiddenKey, _value);
}

const Provider<ProfilePhoneHiddenNotifier> profilePhoneHiddenProvider{
    "profilePhoneHiddenProvider", [](ProviderScope& s) {
      return std::make_unique<ProfilePhoneHiddenNotifier>(preferencesOf(s));
    }};

MyProfileServices* MyProfileServices::of(QObject* object) {
  return holderOf(object, myProfileServicesProvider);
}

const Provider<MyProfileServices> myProfileServicesProvider{
    "myProfileServicesProvider", [](ProviderScope& s) {
      return std::make_unique<MyProfileServices>(
          s.read(messagingSessionProvider), s.read(profilePortProvider), s.read(peoplePortProvider),
          s.read(accountProvider), s.read(profilePhoneHiddenProvider),
          s.read(profileFormServicesProvider), s.read(routerProvider));
    }};

MyProfileController::MyProfileController(QObject* parent) : QObject(parent) {
  _watch.look();
}
MyProfileController::MyProfileController(MyProfileServices& services, QObject* parent)
    : QObject(parent), _s(&services) {
  _watch.look();
}

void MyProfileController::componentComplete() {
  // Services given to the constructor win. The lookup waits until now because a QML object has no
  // context yet while it is being constructed.
  if (!_s) _s = MyProfileServices::of(this);
  start();
}

void MyProfileController::start() {
  // A second call must not connect the signals again, or each change would reload twice.
  if (_started || !_s) return;
  _started = true;
  connect(&_s->phoneHidden, &ProfilePhoneHiddenNotifier::valueChanged, this,
          [this] { _watch.signalChanges(); });
  connect(&_s->account, &AccountNotifier::accountChanged, this, &MyProfileController::reload);
  connect(&_s->form, &ProfileFormServices::ownProfileSaved, this, &MyProfileController::reload);
  connect(&_s->session, &MessagingSession::changed, this, &MyProfileController::reload);
  reload();
}

// A loading or failed profile counts as none; a reply of an older reload is dropped.
void MyProfileController::reload() {
  if (!_s) return;
  // Two quick reloads take runs 1 and 2; if the reply to run 1 arrives last, it no longer equals
  // _run and can't overwrite the newer profile.
  const quint64 run = ++_run;
  QPointer<MyProfileController> self(this);
  _s->profile->myProfile([self, run](MessagingResult<std::optional<Profile>> r) {
    if (!self || run != self->_run) return;
    self->_profile = r ? *r : std::nullopt;
    self->_watch.signalChanges();
  });
  // Handle and account may already differ, so they are signalled without waiting for the reply.
  // _profile is not cleared here: the previous name and avatar stay until the reply replaces them.
  _watch.signalChanges();
}

QString MyProfileController::name() const {
  return _profile ? _profile->name.value_or(QString()).trimmed() : QString();
}
QString MyProfileController::handle() const {
  return _s ? _s->people->myHandle() : QString();
}
bool MyProfileController::hasAccount() const {
  return _s && _s->account.signedIn();
}
bool MyProfileController::phoneHidden() const {
  return _s && _s->phoneHidden.value();
}

QString MyProfileController::phone() const {
  if (!hasAccount()) return {};
  // account() is dereferenced, hence the hasAccount() check above. Formatting precedes masking
  // because maskPhone keeps the grouping it finds and looks for the calling code at the very
  // front.
  const QString formatted = formatPhone(_s->account.account()->phone);
  const bool rtl = QGuiApplication::layoutDirection() == Qt::RightToLeft;
  return bidiPhone(rtl, phoneHidden() ? maskPhone(formatted) : formatted);
}

QString MyProfileController::avatarUrl() const {
  return _profile ? jpegDataUrl(_profile->avatar) : QString();
}

void MyProfileController::toggle() {
  if (_s) _s->phoneHidden.toggle();
}

void MyProfileController::edit() {
  if (_s) _s->router.go("/profile/edit");
}

void MyProfileController::openHandle() {
  if (_s) _s->router.go("/profile/handle");
}

}  // namespace orlind::app
