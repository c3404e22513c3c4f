/*
 * Checks and tidies link codes, folds the bridge's failures into one device error type, and
 * answers device requests from two backends. FakeDevicesApi works on lists in memory and replies
 * before the call returns. CoreDevicesApi waits for the messenger, makes one bridge call and
 * converts its result. On that path a request passes through withMessenger and then answer, both
 * tied to _context, and a failure at either step reaches the caller as a DeviceApiError in the
 * reply.
 */
#include "data/devices/devices_api.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <utility>

#include "orlind_bridge_gen/api.h"

namespace orlind::app {

QString deviceApiErrorKindName(DeviceApiErrorKind kind) {
  switch (kind) {
    case DeviceApiErrorKind::network: return "network";
    case DeviceApiErrorKind::expired: return "expired";
    case DeviceApiErrorKind::invalidQr: return "invalidQr";
    case DeviceApiErrorKind::tooManyDevices: return "tooManyDevices";
    case DeviceApiErrorKind::unauthorized: return "unauthorized";
    case DeviceApiErrorKind::server: return "server";
  }
  // Reached by a value outside the enumerators. With no default label in the switch, a compiler
  // can still warn about a kind left out.
  return "server";
}

QString DeviceApiError::toString() const {
  return "DeviceApiError(DeviceApiErrorKind." + deviceApiErrorKindName(kind) + ", " + message + ")";
}

namespace {

// A code is short; anything far longer is not one and is not parsed at all.
constexpr int kMaxCodeLength = 4096;

// Gives nothing for a text that is blank after trimming, too long or not a valid URL. `parsed` is
// written on success alone, so check the result before using the URL.
std::optional<QUrlQuery> queryOf(const QString& text, QUrl* parsed = nullptr) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty() || trimmed.size() > kMaxCodeLength) return std::nullopt;
  // Strict mode refuses a malformed URL, where the tolerant default would try to repair it.
  QUrl url(trimmed, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  if (parsed) *parsed = url;
  return QUrlQuery(url);
}

bool paramMatches(const QUrlQuery& q, const QString& key, const QRegularExpression& re) {
  if (!q.hasQueryItem(key)) return false;
  // A key given twice is ambiguous: which one the core reads is not ours to guess.
  if (q.allQueryItemValues(key).size() != 1) return false;
  // The pattern sees the decoded value, so a trailing %3D counts as the = of padding.
  const QString value = q.queryItemValue(key, QUrl::FullyDecoded);
  return re.match(value).hasMatch();
}

}  // namespace

bool looksLikeLinkQr(const QString& text) {
  QUrl url;
  const auto q = queryOf(text, &url);
  if (!q) return false;
  if (url.scheme().toLower() != "orlind" || url.host() != "link") return false;
  // Base64url with up to two = of padding: "ab_-" and "YQ==" match, while "a+b" and an empty value
  // do not.
  static const QRegularExpression part("^[A-Za-z0-9_-]+={0,2}$");
  return paramMatches(*q, "id", part) && paramMatches(*q, "pk", part);
}

// Scheme, host and the other parameters are not looked at, so a true here does not make the text a
// link code; looksLikeLinkQr answers that.
bool linkQrHasIdentity(const QString& text) {
  const auto q = queryOf(text);
  if (!q) return false;
  // 43 characters is what 32 bytes take in base64url (256 bits at 6 a character, rounded up), with
  // one = if padded.
  static const QRegularExpression key("^[A-Za-z0-9_-]{43}=?$");
  return paramMatches(*q, "ik", key);
}

QString visibleLinkCode(const QString& text) {
  const QString trimmed = text.trimmed();
  static const QString scheme = "orlind://";
  if (trimmed.startsWith(scheme, Qt::CaseInsensitive)) return scheme + trimmed.mid(scheme.size());
  return trimmed;
}

DeviceApiErrorKind deviceErrorKindFor(bridge::MessengerErrorKind kind) {
  using K = bridge::MessengerErrorKind;
  switch (kind) {
    case K::network:
    case K::closed: return DeviceApiErrorKind::network;
    case K::expired:
    case K::notFound: return DeviceApiErrorKind::expired;
    case K::invalidQr:
    case K::invalid:
    case K::notAvailable: return DeviceApiErrorKind::invalidQr;  // as when it came as invalid
    case K::tooManyDevices: return DeviceApiErrorKind::tooManyDevices;
    case K::unauthorized: return DeviceApiErrorKind::unauthorized;
    // A kind not listed above lands here without a compiler warning, so one added to the bridge
    // has to be placed in this table by hand.
    default: return DeviceApiErrorKind::server;
  }
}

// The messenger's own error goes through the kind table. The other alternatives are failures of
// the call itself, and of those CoreStateError alone becomes a network error.
DeviceApiError deviceErrorFrom(const bridge::CallError<bridge::MessengerError>& e) {
  if (const auto* m = std::get_if<bridge::MessengerError>(&e)) {
    return {deviceErrorKindFor(m->kind), m->message};
  }
  // A call refused before it was sent (a messenger closed meanwhile, at sign-out) may work again.
  const bool refused = std::holds_alternative<bridge::CoreStateError>(e);
  return {refused ? DeviceApiErrorKind::network : DeviceApiErrorKind::server, bridge::errorText(e)};
}

// Unlike deviceErrorFrom, this singles out no CoreStateError: whatever is not a MessagingError
// reads as a server error.
DeviceApiError deviceErrorFromOpening(const bridge::CallError<MessagingError>& e) {
  if (const auto* m = std::get_if<MessagingError>(&e)) {
    const auto kind = m->kind == MessagingError::Kind::Closed ? DeviceApiErrorKind::network
                                                              : DeviceApiErrorKind::server;
    return {kind, m->message};
  }
  return {DeviceApiErrorKind::server, bridge::errorText(e)};
}

// ---- FakeDevicesApi ---------------------------------------------------------

FakeDevicesApi::FakeDevicesApi(std::function<QDateTime()> now) : _now(std::move(now)) {
  // The default argument is an empty function, and calling one throws std::bad_function_call, so
  // approveLink needs this clock.
  if (!_now) _now = [] { return QDateTime::currentDateTime(); };
  _devices.append(DeviceInfo{1, "Android", std::nullopt, true});
}

// The reply runs before this returns, so callers must be ready for it by then.
void FakeDevicesApi::list(DeviceReply<QList<DeviceInfo>> done) { done(_devices); }

void FakeDevicesApi::revoke(qint64 deviceId, DeviceReply<DeviceDone> done) {
  // Reading the flag also clears it, so one request fails and the next works. Revoke and
  // confirmOwnDevice share it; whichever comes first uses it up.
  if (std::exchange(failNext, false)) {
    done(std::unexpected(DeviceApiError{DeviceApiErrorKind::network, {}}));
    return;
  }
  // An unknown id removes nothing and is still answered with success.
  _devices.removeIf([&](const DeviceInfo& d) { return d.id == deviceId; });
  done(DeviceDone{});
}

void FakeDevicesApi::approveLink(const QString& code, const QString& deviceName, bool history,
                                 DeviceReply<qint64> done) {
  // The code is checked before the limit, so a bad code on a full list reports invalidQr.
  if (!looksLikeLinkQr(code)) {
    done(std::unexpected(DeviceApiError{DeviceApiErrorKind::invalidQr, {}}));
    return;
  }
  // The limit counts this computer too: with 5, four more devices can join.
  if (_devices.size() >= kLimit) {
    done(std::unexpected(DeviceApiError{DeviceApiErrorKind::tooManyDevices, {}}));
    return;
  }
  // One above the highest id, not the count plus one: with 1, 2, 3 and 2 revoked, the count would
  // give 3 again, while this gives 4.
  qint64 id = 1;
  if (!_devices.isEmpty()) {
    id = std::max_element(_devices.begin(), _devices.end(), [](const auto& a, const auto& b) {
           return a.id < b.id;
         })->id + 1;
  }
  _devices.append(DeviceInfo{id, deviceName, _now(), false});
  _approvals.append({code, deviceName, history});
  done(id);
}

// Clearing both lists first keeps an id in one of them at most. Trusted has no list: it means
// being in neither.
void FakeDevicesApi::setOwnDeviceState(qint64 deviceId, OwnDeviceState state) {
  _unconfirmed.removeAll(deviceId);
  _suspected.removeAll(deviceId);
  if (state == OwnDeviceState::unconfirmed) _unconfirmed.append(deviceId);
  if (state == OwnDeviceState::suspected) _suspected.append(deviceId);
}

// An id that is not in the list leaves no device current.
void FakeDevicesApi::setCurrent(qint64 deviceId) {
  for (DeviceInfo& d : _devices) d.isCurrent = d.id == deviceId;
}

void FakeDevicesApi::confirmOwnDevice(qint64 deviceId, DeviceReply<bool> done) {
  if (std::exchange(failNext, false)) {
    done(std::unexpected(DeviceApiError{DeviceApiErrorKind::network, {}}));
    return;
  }
  // A suspected device cannot be confirmed. That is a successful reply of false, not an error, and
  // it is not recorded.
  if (_suspected.contains(deviceId)) {
    done(false);
    return;
  }
  _confirmed.append(deviceId);
  // True means an unconfirmed entry was cleared; confirming the same device again records it once
  // more but answers false.
  done(_unconfirmed.removeAll(deviceId) > 0);
}

void FakeDevicesApi::ownDeviceTrust(DeviceReply<QList<QPair<qint64, OwnDeviceState>>> done) {
  QList<QPair<qint64, OwnDeviceState>> out;
  for (const auto& d : _devices) {
    if (d.isCurrent) continue;
    OwnDeviceState s = OwnDeviceState::trusted;
    if (_suspected.contains(d.id)) {
      s = OwnDeviceState::suspected;
    } else if (_unconfirmed.contains(d.id)) {
      s = OwnDeviceState::unconfirmed;
    }
    out.append({d.id, s});
  }
  done(out);
}

// ---- CoreDevicesApi ---------------------------------------------------------

CoreDevicesApi::CoreDevicesApi(MessengerReady ready)
    : _ready(std::move(ready)), _context(std::make_unique<QObject>()) {}
CoreDevicesApi::~CoreDevicesApi() = default;

// Runs at most one of `call` and `fail`, and neither once _context is gone. The callback holds
// copies of both and no pointer to this api.
void CoreDevicesApi::withMessenger(
    std::function<void(const std::shared_ptr<bridge::Messenger>&)> call,
    std::function<void(DeviceApiError)> fail) {
  _ready().then(_context.get(), [call, fail](const auto& r) {
    if (!r) {
      fail(deviceErrorFromOpening(r.error()));
      return;
    }
    // An opening can succeed with a null pointer; stopping here lets each `call` dereference its
    // messenger unchecked.
    if (!*r) {
      fail(DeviceApiError{DeviceApiErrorKind::server, "no messenger"});
      return;
    }
    call(*r);
  });
}

namespace {
// Second half of a core request: `convert` sees a successful value only, and an error skips it.
template <class T, class U, class F>
void answer(QObject* context, const bridge::Pending<U, bridge::MessengerError>& p,
            DeviceReply<T> done, F convert) {
  p.then(context, [done, convert](const auto& r) {
    if (!r) {
      done(std::unexpected(deviceErrorFrom(r.error())));
      return;
    }
    done(convert(*r));
  });
}
}  // namespace

void CoreDevicesApi::list(DeviceReply<QList<DeviceInfo>> done) {
  // The callback takes the context pointer rather than `this`. It runs under that same context, so
  // the object is still there when the pointer is used.
  QObject* ctx = _context.get();
  withMessenger(
      [ctx, done](const auto& m) {
        answer<QList<DeviceInfo>>(ctx, m->listDevices(), done, [](const QList<bridge::DeviceInfo>& in) {
          QList<DeviceInfo> out;
          for (const auto& d : in) {
            out.append(DeviceInfo{d.deviceId, d.name, QDateTime::fromMSecsSinceEpoch(d.lastSeenMs),
                                  d.current});
          }
          return out;
        });
      },
      [done](DeviceApiError e) { done(std::unexpected(e)); });
}

void CoreDevicesApi::revoke(qint64 deviceId, DeviceReply<DeviceDone> done) {
  QObject* ctx = _context.get();
  withMessenger(
      [ctx, done, deviceId](const auto& m) {
        answer<DeviceDone>(ctx, m->revokeDevice(static_cast<std::uint32_t>(deviceId)), done,
                           [](const auto&) { return DeviceDone{}; });
      },
      [done](DeviceApiError e) { done(std::unexpected(e)); });
}

// The history flag is ignored. The code's form is not checked here either, so a bad one is left to
// the core to refuse.
void CoreDevicesApi::approveLink(const QString& code, const QString& deviceName, bool,
                                 DeviceReply<qint64> done) {
  // The core's call always sends the history along.
  QObject* ctx = _context.get();
  const QString visible = visibleLinkCode(code);
  withMessenger(
      [ctx, done, visible, deviceName](const auto& m) {
        answer<qint64>(ctx, bridge::history::approveLinkWithHistory(*m, visible, deviceName), done,
                       [](std::uint32_t id) { return static_cast<qint64>(id); });
      },
      [done](DeviceApiError e) { done(std::unexpected(e)); });
}

void CoreDevicesApi::confirmOwnDevice(qint64 deviceId, DeviceReply<bool> done) {
  QObject* ctx = _context.get();
  withMessenger(
      [ctx, done, deviceId](const auto& m) {
        answer<bool>(ctx, m->confirmOwnDevice(static_cast<std::uint32_t>(deviceId)), done,
                     [](bool b) { return b; });
      },
      [done](DeviceApiError e) { done(std::unexpected(e)); });
}

void CoreDevicesApi::ownDeviceTrust(DeviceReply<QList<QPair<qint64, OwnDeviceState>>> done) {
  QObject* ctx = _context.get();
  withMessenger(
      [ctx, done](const auto& m) {
        answer<QList<QPair<qint64, OwnDeviceState>>>(
            ctx, m->ownDeviceTrust(), done, [](const QList<bridge::OwnDeviceTrust>& in) {
              QList<QPair<qint64, OwnDeviceState>> out;
              for (const auto& t : in) {
                // Trusted wins if both flags are set; with neither set the device is unconfirmed.
                const OwnDeviceState s = t.trusted     ? OwnDeviceState::trusted
                                         : t.suspected ? OwnDeviceState::suspected
                                                       : OwnDeviceState::unconfirmed;
                out.append({static_cast<qint64>(t.deviceId), s});
              }
              return out;
            });
      },
      [done](DeviceApiError e) { done(std::unexpected(e)); });
}

}  // namespace orlind::app
