#pragma once
// The service call that switches the secretary duty on or off, or only asks for its state,
// on "/v1/pstn/secretary" of the first server in the list that answers (any status): GET
// without a body, POST {"enabled":true|false}. Each server gets 8 s to connect, 8 s for the
// answer's head and 8 s for its body; the status is judged by the caller.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "data/secretary/pstn_link.h"

namespace orlind::app {
class ModelTransport;
}

namespace orlind::app::secretary {

struct SecretarySwitchReply {
  int statusCode = 0;
  QString number;  // "+" and 8 to 15 digits, or empty
  bool available = false;
  bool forwardAllKnown = false;  // the reply carried "forward_all_seen_at"
  std::optional<QDateTime> forwardAllSeenAt;
  QString lastDiversionReason;  // lower-case letters and "-", 1 to 24, or empty
  std::optional<QDateTime> lastDiversionAt;
  bool operator==(const SecretarySwitchReply&) const = default;
};

enum class SwitchOutcome { on, off, notReady, unavailable, serverFailed, superseded };

SecretarySwitchReply parseSwitchReply(int statusCode, const QString& body);
// An ISO-8601 date-time in UTC; without a zone it is taken as UTC. None when it does not parse.
std::optional<QDateTime> parseServiceTime(const QString& text);

using SwitchResult = std::expected<SecretarySwitchReply, PstnError>;
// `transports` makes one transport a server (tests pass their own); default: the app's.
void secretarySwitch(const QStringList& servers, const QString& token, std::optional<bool> enabled,
                     std::function<void(SwitchResult)> done,
                     std::function<std::shared_ptr<ModelTransport>()> transports = {});

}  // namespace orlind::app::secretary
