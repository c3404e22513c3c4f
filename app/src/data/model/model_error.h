#pragma once

// The one failure type of the model layer. A value, not a C++ exception: it is
// handed to the end callback of a reply. Its text never holds the secret the
// request was sent with (keys are masked, device tokens become "***") and is at
// most 160 characters when it comes from a server.

#include <QString>
#include <optional>

namespace orlind::app {

enum class ModelErrorKind {
  auth,         // the provider refused the credentials (401, 403)
  badRequest,   // 400, 404, 422
  noBalance,    // 402
  rateLimited,  // 429, or a stream error of the rate-limit type
  server,       // any other status, an error inside a stream, a broken stream
  unavailable,  // the service's relay cannot serve now
  unreachable,  // no answer at all: connection error, no usable server address
  timeout,      // no response head in time, or too long a silence in a stream
  cancelled,    // the caller's cancel signal fired
};

// "auth", "badRequest", ...: the kind's name as the text form uses it.
QString modelErrorKindName(ModelErrorKind kind);

struct ModelException {
  ModelErrorKind kind = ModelErrorKind::server;
  std::optional<int> status;  // the HTTP status when the failure came from an answer
  QString text;               // short detail, possibly empty
  // The service's relay said this account's free questions are spent (its codes
  // "assistant_limit" and "daily_limit", which `text` then holds).
  bool relayLimit = false;

  // "ModelException(auth 401: bad key)", "ModelException(timeout)".
  QString toString() const;
  bool operator==(const ModelException&) const = default;
};

}  // namespace orlind::app
