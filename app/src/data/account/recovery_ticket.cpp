#include "data/account/recovery_ticket.h"

#include <map>

#include "shell/json_quote.h"
#include "shell/profile.h"

namespace orlind::app {
namespace {

// Stored tickets are a few hundred characters; anything far larger is not one.
constexpr qsizetype kMaxTicketText = 16 * 1024;
constexpr int kMaxDepth = 16;

// One top-level member's value as the reader saw it.
struct JsonValue {
  enum class Kind { string, number, boolean, null, composite } kind = Kind::null;
  QString text;  // the decoded string, or the number as written
  bool flag = false;
};

// A strict reader of one JSON object (RFC 8259): no trailing text, no
// repeated member, no control character in a string, no lone surrogate.
// Nested values are checked and skipped; only top-level members are kept.
class StrictObjectReader {
 public:
  explicit StrictObjectReader(const QString& text) : _s(text) {}

  std::expected<std::map<QString, JsonValue>, QString> read() {
    std::map<QString, JsonValue> members;
    skipSpace();
    if (!take('{')) return fail("not a JSON object");
    skipSpace();
    if (take('}')) return finish(std::move(members));
    for (;;) {
      skipSpace();
      QString name;
      if (!readString(name))
        return fail(_error.isEmpty() ? "a member name is not a string" : _error);
      skipSpace();
      if (!take(':')) return fail("a member name is not followed by ':'");
      JsonValue value;
      if (!readValue(value, 1)) return fail(_error);
      if (!members.emplace(name, std::move(value)).second)
        return fail(QStringLiteral("member \"%1\" is repeated").arg(name));
      skipSpace();
      if (take('}')) return finish(std::move(members));
      if (!take(',')) return fail("members are not separated by ','");
    }
  }

 private:
  std::expected<std::map<QString, JsonValue>, QString> finish(std::map<QString, JsonValue> m) {
    skipSpace();
    if (_i != _s.size()) return fail("text follows the object");
    return m;
  }
  std::unexpected<QString> fail(const QString& why) { return std::unexpected(why); }
  bool setError(const QString& why) {
    if (_error.isEmpty()) _error = why;
    return false;
  }

  bool atEnd() const { return _i >= _s.size(); }
  QChar peek() const { return atEnd() ? QChar() : _s[_i]; }
  bool take(char c) {
    if (atEnd() || _s[_i] != QLatin1Char(c)) return false;
    ++_i;
    return true;
  }
  void skipSpace() {
    while (!atEnd() && (_s[_i] == ' ' || _s[_i] == '\t' || _s[_i] == '\n' || _s[_i] == '\r')) ++_i;
  }

  bool readLiteral(const char* word) {
    for (const char* p = word; *p; ++p) {
      if (!take(*p)) return setError("not a JSON value");
    }
    return true;
  }

  bool readValue(JsonValue& out, int depth) {
    skipSpace();
    if (depth > kMaxDepth) return setError("nested too deeply");
    const QChar c = peek();
    if (c == '"') {
      out.kind = JsonValue::Kind::string;
      return readString(out.text);
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      out.kind = JsonValue::Kind::number;
      return readNumber(out.text);
    }
    if (c == 't' || c == 'f') {
      out.kind = JsonValue::Kind::boolean;
      out.flag = c == 't';
      return readLiteral(out.flag ? "true" : "false");
    }
    if (c == 'n') {
      out.kind = JsonValue::Kind::null;
      return readLiteral("null");
    }
    if (c == '[' || c == '{') {
      out.kind = JsonValue::Kind::composite;
      return skipComposite(depth);
    }
    return setError(atEnd() ? "the text ends early" : "not a JSON value");
  }

  bool skipComposite(int depth) {
    const bool object = take('{');
    if (!object) take('[');
    const char close = object ? '}' : ']';
    skipSpace();
    if (take(close)) return true;
    for (;;) {
      skipSpace();
      if (object) {
        QString name;
        if (!readString(name)) return setError("a member name is not a string");
        skipSpace();
        if (!take(':')) return setError("a member name is not followed by ':'");
      }
      JsonValue ignored;
      if (!readValue(ignored, depth + 1)) return false;
      skipSpace();
      if (take(close)) return true;
      if (!take(',')) return setError("values are not separated by ','");
    }
  }

  bool readHex4(char16_t& unit) {
    if (_i + 4 > _s.size()) return setError("a \\u escape is cut short");
    unit = 0;
    for (int k = 0; k < 4; ++k) {
      const char16_t h = _s[_i++].unicode();
      int v = -1;
      if (h >= '0' && h <= '9') v = h - '0';
      if (h >= 'a' && h <= 'f') v = h - 'a' + 10;
      if (h >= 'A' && h <= 'F') v = h - 'A' + 10;
      if (v < 0) return setError("a \\u escape is not hexadecimal");
      unit = char16_t(unit * 16 + v);
    }
    return true;
  }

  bool readString(QString& out) {
    if (!take('"')) return false;
    out.clear();
    for (;;) {
      if (atEnd()) return setError("a string is not closed");
      const char16_t c = _s[_i++].unicode();
      if (c == '"') return true;
      if (c < 0x20) return setError("a string holds a control character");
      if (QChar::isSurrogate(c)) {
        // Raw surrogates must come as a valid pair.
        if (QChar::isHighSurrogate(c) && !atEnd() && _s[_i].isLowSurrogate()) {
          out += QChar(c);
          out += _s[_i++];
          continue;
        }
        return setError("a string holds a lone surrogate");
      }
      if (c != '\\') {
        out += QChar(c);
        continue;
      }
      if (atEnd()) return setError("a string is not closed");
      const char16_t e = _s[_i++].unicode();
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          char16_t unit = 0;
          if (!readHex4(unit)) return false;
          if (QChar::isHighSurrogate(unit)) {
            char16_t low = 0;
            if (!take('\\') || !take('u') || !readHex4(low) || !QChar::isLowSurrogate(low))
              return setError("a string holds a lone surrogate");
            out += QChar(unit);
            out += QChar(low);
          } else if (QChar::isLowSurrogate(unit)) {
            return setError("a string holds a lone surrogate");
          } else {
            out += QChar(unit);
          }
          break;
        }
        default:
          return setError("a string holds an unknown escape");
      }
    }
  }

  bool digits() {
    const qsizetype start = _i;
    while (!atEnd() && _s[_i] >= '0' && _s[_i] <= '9') ++_i;
    return _i > start;
  }

  bool readNumber(QString& out) {
    const qsizetype start = _i;
    take('-');
    if (take('0')) {
      if (!atEnd() && _s[_i] >= '0' && _s[_i] <= '9')
        return setError("a number has a leading zero");
    } else if (!digits()) {
      return setError("not a JSON number");
    }
    if (take('.') && !digits()) return setError("not a JSON number");
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!digits()) return setError("not a JSON number");
    }
    out = _s.mid(start, _i - start);
    return true;
  }

  const QString& _s;
  qsizetype _i = 0;
  QString _error;
};

std::expected<QString, QString> textMember(const std::map<QString, JsonValue>& m,
                                           const QString& name) {
  const auto it = m.find(name);
  if (it == m.end()) return std::unexpected(QStringLiteral("\"%1\" is missing").arg(name));
  if (it->second.kind != JsonValue::Kind::string)
    return std::unexpected(QStringLiteral("\"%1\" is not a text").arg(name));
  return it->second.text;
}

std::expected<QByteArray, QString> bytesMember(const std::map<QString, JsonValue>& m,
                                               const QString& name) {
  auto text = textMember(m, name);
  if (!text) return std::unexpected(text.error());
  const QString& b64 = *text;
  const QString bad = QStringLiteral("\"%1\" is not standard base64 with padding").arg(name);
  if (b64.size() % 4 != 0) return std::unexpected(bad);
  for (const QChar c : b64) {
    if (c.unicode() > 0x7f) return std::unexpected(bad);
  }
  const QByteArray ascii = b64.toLatin1();
  auto decoded = QByteArray::fromBase64Encoding(
      ascii, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  // Only the canonical form: no stray padding bits, no missing padding.
  if (!decoded || decoded.decoded.toBase64() != ascii) return std::unexpected(bad);
  return decoded.decoded;
}

std::expected<qint64, QString> integerMember(const std::map<QString, JsonValue>& m,
                                             const QString& name) {
  const auto it = m.find(name);
  if (it == m.end()) return std::unexpected(QStringLiteral("\"%1\" is missing").arg(name));
  const QString bad = QStringLiteral("\"%1\" is not a whole number").arg(name);
  if (it->second.kind != JsonValue::Kind::number) return std::unexpected(bad);
  const QString& raw = it->second.text;
  if (raw.contains('.') || raw.contains('e') || raw.contains('E')) return std::unexpected(bad);
  bool ok = false;
  const qint64 v = raw.toLongLong(&ok);
  if (!ok) return std::unexpected(QStringLiteral("\"%1\" is out of range").arg(name));
  return v;
}

}  // namespace

QString encodeRecoveryTicket(const RecoveryTicket& t) {
  QString out = QStringLiteral("{\"phone\":") + jsonQuoted(t.phone);
  out += QStringLiteral(",\"id\":\"") + QString::fromLatin1(t.recoveryId.toBase64()) + '"';
  out += QStringLiteral(",\"secret\":\"") + QString::fromLatin1(t.recoverySecret.toBase64()) + '"';
  out += QStringLiteral(",\"ready\":") + QString::number(t.readyAtMs);
  out += QStringLiteral(",\"expires\":") + QString::number(t.expiresAtMs);
  if (t.approval) out += QStringLiteral(",\"approval\":true");
  return out + '}';
}

std::expected<RecoveryTicket, QString> parseRecoveryTicket(const QString& text) {
  if (text.size() > kMaxTicketText) return std::unexpected(QStringLiteral("the text is too long"));
  auto members = StrictObjectReader(text).read();
  if (!members) return std::unexpected(members.error());
  const auto& m = *members;
  auto phone = textMember(m, QStringLiteral("phone"));
  if (!phone) return std::unexpected(phone.error());
  auto id = bytesMember(m, QStringLiteral("id"));
  if (!id) return std::unexpected(id.error());
  auto secret = bytesMember(m, QStringLiteral("secret"));
  if (!secret) return std::unexpected(secret.error());
  auto ready = integerMember(m, QStringLiteral("ready"));
  if (!ready) return std::unexpected(ready.error());
  auto expires = integerMember(m, QStringLiteral("expires"));
  if (!expires) return std::unexpected(expires.error());
  const auto approval = m.find(QStringLiteral("approval"));
  return RecoveryTicket{
      .phone = *phone,
      .recoveryId = *id,
      .recoverySecret = *secret,
      .readyAtMs = *ready,
      .expiresAtMs = *expires,
      .approval = approval != m.end() && approval->second.kind == JsonValue::Kind::boolean &&
                  approval->second.flag,
  };
}

std::optional<RecoveryTicket> decodeRecoveryTicket(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  auto ticket = parseRecoveryTicket(*text);
  if (!ticket) return std::nullopt;
  return *ticket;
}

RecoveryTicket approvalTicket(const QString& phone, const bridge::AccountError& error) {
  return RecoveryTicket{
      .phone = phone,
      .recoveryId = error.approvalId,
      .recoverySecret = error.approvalSecret,
      .readyAtMs = error.approvalReadyAtMs,
      .expiresAtMs = error.approvalExpiresAtMs,
      .approval = true,
  };
}

SecureRecoveryTicketStore::SecureRecoveryTicketStore(Keychain& keychain, QString suffix,
                                                     QObject* parent)
    : RecoveryTicketStore(parent),
      _keychain(keychain),
      _key(QStringLiteral("recovery_ticket") + suffix) {}

void SecureRecoveryTicketStore::read(SecureReply<std::optional<RecoveryTicket>> done) {
  _keychain.read(_key, this, [done = std::move(done)](const KeychainResult& r) {
    if (!r.ok) return done(std::unexpected(SecureStorageError::of(r)));
    if (r.value.isEmpty()) return done(std::optional<RecoveryTicket>());
    done(decodeRecoveryTicket(r.value));
  });
}

void SecureRecoveryTicketStore::write(const RecoveryTicket& ticket, SecureReply<void> done) {
  writeSecureText(_keychain, _key, encodeRecoveryTicket(ticket), this, std::move(done));
}

void SecureRecoveryTicketStore::remove(SecureReply<void> done) {
  removeSecureText(_keychain, _key, this, std::move(done));
}

const Provider<RecoveryTicketStore> recoveryTicketStoreProvider{
    "recoveryTicketStoreProvider", [](ProviderScope& s) -> std::unique_ptr<RecoveryTicketStore> {
      return std::make_unique<SecureRecoveryTicketStore>(s.read(secureStorageProvider).keychain(),
                                                         profileSuffix());
    }};

}  // namespace orlind::app
