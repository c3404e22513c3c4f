/*
 * Extracts install-source codes from links, store referrers and typed text, and keeps one pending
 * code in preferences and in memory. Whatever the origin, a text must pass cleanSrc to become a
 * code. After construction both copies change only through store, which signals when the code in
 * memory changes. An offered code yields to a pending one, while a typed one replaces it.
 */
#include "data/account/src_code.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include "shell/deployment_config.h"
#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "data/account/secure_storage.h"

namespace orlind::app {
namespace {
const QString kPending = QStringLiteral("src_pending");
const QString kReferrerChecked = QStringLiteral("src_referrer_checked");
}  // namespace

std::optional<QString> cleanSrc(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  // Each hyphen needs a group on both sides: "ab-12" passes, "-ab" and "ab--12" do not. The
  // pattern sets no length, so the size is checked separately.
  static const QRegularExpression codeRe("^[a-z0-9]+(-[a-z0-9]+)*$");
  const QString code = text->trimmed().toLower();
  if (code.size() < 2 || code.size() > 32 || !codeRe.match(code).hasMatch()) return std::nullopt;
  return code;
}

std::optional<QString> srcFromLink(const QUrl& link) {
  if (link.scheme().toLower() != deployment::kLinkScheme) return std::nullopt;
  QStringList parts;
  // With "//" the word "src" parses as the host, without it as the first path segment; joining
  // both gives the same two parts. A further segment makes three and the link is refused.
  if (!link.host().isEmpty()) parts << link.host();
  parts << link.path().split('/', Qt::SkipEmptyParts);
  if (parts.size() != 2 || parts[0].toLower() != "src") return std::nullopt;
  return cleanSrc(parts[1]);
}

std::optional<QString> srcFromReferrer(const std::optional<QString>& referrer) {
  if (!referrer || referrer->isEmpty()) return std::nullopt;
  const QUrlQuery query(*referrer);
  if (!query.hasQueryItem(QStringLiteral("utm_source"))) return std::nullopt;
  // Full decoding comes before the check, so "ab%2D12" is read as "ab-12".
  return cleanSrc(query.queryItemValue(QStringLiteral("utm_source"), QUrl::FullyDecoded));
}

QString withSrc(const QString& page) {
  QUrl url(page, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return page;
  QUrlQuery query(url);
  // Removing each earlier "src" first leaves exactly one in the result, even when the page had
  // several.
  query.removeAllQueryItems(QStringLiteral("src"));
  query.addQueryItem(QStringLiteral("src"), QStringLiteral("inv"));
  url.setQuery(query);
  return url.toString(QUrl::FullyEncoded);
}

void PlatformInstallReferrer::read(QObject* context,
                                   std::function<void(std::optional<QString>)> done) {
  // Going through the event loop keeps `done` from running inside this call; it is dropped if
  // `context` is destroyed first.
  later(context, [done = std::move(done)] { done(std::nullopt); });
}

PendingSrcNotifier::PendingSrcNotifier(std::shared_ptr<SharedPreferences> prefs,
                                       AppDistribution distribution,
                                       std::shared_ptr<InstallReferrer> referrer, QObject* parent)
    : QObject(parent),
      _prefs(std::move(prefs)),
      _distribution(distribution),
      _referrer(referrer ? std::move(referrer) : std::make_shared<PlatformInstallReferrer>()),
      _code(cleanSrc(_prefs->getString(kPending))) {}

void PendingSrcNotifier::store(std::optional<QString> code) {
  if (code) {
    _prefs->setString(kPending, *code);
  } else {
    _prefs->remove(kPending);
  }
  // The check follows the write on purpose: stored text that failed cleaning reads as no code in
  // memory, yet clear() still removes it, without a signal.
  if (_code == code) return;
  _code = std::move(code);
  emit codeChanged();
}

void PendingSrcNotifier::offer(const std::optional<QString>& text) {
  const auto code = cleanSrc(text);
  if (!code || _code) return;
  store(code);
}

void PendingSrcNotifier::setTyped(const QString& text) {
  // Text that is not a valid code becomes none here, so it erases the pending code instead of
  // leaving it.
  store(cleanSrc(text));
}

void PendingSrcNotifier::clear() {
  store(std::nullopt);
}

void PendingSrcNotifier::checkInstallReferrer(std::function<void()> done) {
  auto finish = [done] {
    if (done) done();
  };
  if (_distribution != AppDistribution::play || _prefs->getBool(kReferrerChecked) == true) {
    return later(this, finish);
  }
  _referrer->read(this, [this, finish](std::optional<QString> referrer) {
    // Set once the answer arrives, whether or not it holds a code: an empty referrer is not read
    // again, but a run that ends before the answer leaves the check open.
    _prefs->setBool(kReferrerChecked, true);
    offer(srcFromReferrer(referrer));
    finish();
  });
}

const Provider<PendingSrcNotifier> pendingSrcProvider{
    "pendingSrcProvider", [](ProviderScope& s) {
      return std::make_unique<PendingSrcNotifier>(preferencesOf(s));
    }};

}  // namespace orlind::app
