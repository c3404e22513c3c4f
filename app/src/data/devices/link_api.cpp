/*
 * Opens link sessions through the bridge and turns their results and errors into the app's own
 * types. A start waits for the core to load, then asks the port for a session and hands it on in a
 * wrapper, which later reports the approval. Replies are registered with a context object owned by
 * the api or the session that waits for them. At the end, a holder keeps the api for the current
 * server address and replaces it when that address changes.
 */
#include "data/devices/link_api.h"

#include "bridge/core_loader.h"
#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "data/account/server_urls.h"
#include "orlind_bridge_gen/api.h"

namespace orlind::app {

QString LinkStartError::text() const {
  if (const auto* d = std::get_if<DeviceApiError>(&error)) return d->toString();
  return std::get<QString>(error);
}

// A rate limit counts as a network failure. A cancelled session counts as expired, so whoever
// waits cannot tell the two apart by kind.
DeviceApiErrorKind linkErrorKindFor(bridge::LinkErrorKind kind) {
  using K = bridge::LinkErrorKind;
  switch (kind) {
    case K::network:
    case K::rateLimited: return DeviceApiErrorKind::network;
    case K::expired:
    case K::cancelled: return DeviceApiErrorKind::expired;
    case K::badProvision:
    case K::server: return DeviceApiErrorKind::server;
  }
  return DeviceApiErrorKind::server;
}

// Only a link error has a kind to map. Any other failure of the bridge call is reported as a
// server error with the bridge's text.
DeviceApiError linkErrorFrom(const bridge::CallError<bridge::LinkError>& e) {
  if (const auto* l = std::get_if<bridge::LinkError>(&e)) return {linkErrorKindFor(l->kind), l->message};
  return {DeviceApiErrorKind::server, bridge::errorText(e)};
}

namespace {

class BridgeLinkPort : public LinkPort {
 public:
  bridge::Pending<bridge::Unit, bridge::CoreLoadError> ensureCore() override {
    return bridge::ensureCore();
  }
  bridge::Pending<std::shared_ptr<bridge::LinkSession>, bridge::LinkError> linkStart(
      const QString& baseUrl, const QStringList& fallbackUrls) override {
    return bridge::linking::linkStart(baseUrl, fallbackUrls);
  }
};

class CoreLinkSession : public LinkSession {
 public:
  explicit CoreLinkSession(std::shared_ptr<bridge::LinkSession> handle)
      : _handle(std::move(handle)), _context(std::make_unique<QObject>()) {}
  ~CoreLinkSession() override = default;

  QString qrText() const override {
    auto r = _handle->qrText();
    return r ? *r : QString();
  }
  QDateTime expiresAt() const override {
    auto r = _handle->expiresAtMs();
    // A failed read gives the epoch, so the session looks long expired rather than open-ended.
    return QDateTime::fromMSecsSinceEpoch(r ? *r : 0);
  }
  void waitForApproval(DeviceReply<LinkedCredentials> done) override {
    _handle->wait().then(_context.get(), [done](const auto& r) {
      if (!r) {
        done(std::unexpected(linkErrorFrom(r.error())));
        return;
      }
      // The provision first: the account's first messenger open imports it.
      pendingProvision() = r->provision;
      done(LinkedCredentials{r->userId, static_cast<qint64>(r->deviceId), r->deviceToken, r->phone});
    });
  }
  void cancel() override { (void)_handle->cancel(); }

 private:
  std::shared_ptr<bridge::LinkSession> _handle;
  // Declared after the handle and so destroyed before it: the reply's context goes first, then
  // this object's hold on the session.
  std::unique_ptr<QObject> _context;
};

}  // namespace

std::shared_ptr<LinkPort> bridgeLinkPort() { return std::make_shared<BridgeLinkPort>(); }

CoreLinkApi::CoreLinkApi(QString serverUrl, std::function<QStringList()> fallbacks,
                         std::shared_ptr<LinkPort> port)
    : _serverUrl(std::move(serverUrl)),
      _fallbacks(std::move(fallbacks)),
      _port(std::move(port)),
      _context(std::make_unique<QObject>()) {}
CoreLinkApi::~CoreLinkApi() = default;

void CoreLinkApi::start(
    std::function<void(std::expected<std::shared_ptr<LinkSession>, LinkStartError>)> done) {
  QObject* ctx = _context.get();
  _port->ensureCore().then(ctx, [this, ctx, done](const auto& loaded) {
    if (!loaded) {
      done(std::unexpected(LinkStartError{bridge::errorText(loaded.error())}));
      return;
    }
    // Asked at each start and only once the core has loaded, so the list is current. An empty
    // function means no fallbacks.
    const QStringList fallbacks = _fallbacks ? _fallbacks() : QStringList();
    _port->linkStart(_serverUrl, fallbacks).then(ctx, [done](const auto& r) {
      if (!r) {
        done(std::unexpected(LinkStartError{linkErrorFrom(r.error())}));
        return;
      }
      // The session brings its own context, so a wait on it is not bound to the context of this
      // api.
      done(std::shared_ptr<LinkSession>(std::make_shared<CoreLinkSession>(*r)));
    });
  });
}

LinkApiHolder::LinkApiHolder(Factory factory, QObject* parent)
    : QObject(parent), _factory(std::move(factory)), _api(_factory()) {}

void LinkApiHolder::rebuild() {
  // The assignment destroys the former api before the signal goes out, so a reference taken from
  // api() must be fetched again on apiChanged.
  _api = _factory();
  emit apiChanged();
}

const Provider<LinkApiHolder> linkApiProvider{
    "linkApiProvider", [](ProviderScope& s) {
      auto& server = s.read(serverUrlProvider);
      // Runs at construction and again at each rebuild, reading the address anew. It holds
      // references to the scope and the server notifier, so both must outlive the holder.
      auto factory = [&s, &server] {
        const QString url = server.url();
        return std::make_unique<CoreLinkApi>(url, [prefs = preferencesIfSet(s), url] {
          return prefs ? fallbackServerUrls(*prefs, url) : QStringList();
        });
      };
      auto holder = std::make_unique<LinkApiHolder>(factory);
      // The holder is also the context, so the connection ends with it. The raw pointer stays good
      // when the unique_ptr is returned, since the object itself does not move.
      QObject::connect(&server, &ServerUrlNotifier::urlChanged, holder.get(),
                       [h = holder.get()] { h->rebuild(); });
      return holder;
    }};

}  // namespace orlind::app
