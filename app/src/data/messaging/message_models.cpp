#include "data/messaging/message_models.h"

#include <cmath>

namespace orlind::app {

QString messageStatusName(MessageStatus s) {
  switch (s) {
    case MessageStatus::Sending:
      return "sending";
    case MessageStatus::Sent:
      return "sent";
    case MessageStatus::Delivered:
      return "delivered";
    case MessageStatus::Failed:
      return "failed";
    case MessageStatus::Read:
      return "read";
  }
  return "sending";
}

QString chatNoticeKindName(ChatNoticeKind k) {
  static const char* const names[] = {"timerChanged",    "screenCaptured",     "accountDeleted",
                                      "identityChanged", "chatRestored",       "deviceAdded",
                                      "verificationBroken", "unknownDeviceRejected"};
  return QString::fromLatin1(names[static_cast<int>(k)]);
}

bool isGroupChatId(const QString& chatId) { return chatId.startsWith(QLatin1String("g:")); }

bool isSavedChatId(const QString& chatId, const std::optional<QString>& myUserId) {
  return myUserId && !myUserId->isEmpty() && *myUserId == chatId;
}

int nearestTimerStep(const std::vector<int>& steps, int seconds) {
  if (steps.empty()) return 0;
  const double target = std::log(static_cast<double>(std::max(seconds, 1)));
  int best = 0;
  double bestDistance = std::abs(std::log(static_cast<double>(steps[0])) - target);
  for (size_t i = 1; i < steps.size(); ++i) {
    const double d = std::abs(std::log(static_cast<double>(steps[i])) - target);
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

const std::vector<int>& timerStepsAfterSending() {
  static const std::vector<int> steps{60,    120,   180,   300,   600,   900,   1200,
                                      1800,  2700,  3600,  7200,  10800, 14400, 18000,
                                      21600, 28800, 36000, 43200, 57600, 72000, 86400};
  return steps;
}

const std::vector<int>& timerStepsAfterReading() {
  static const std::vector<int> steps{5, 10, 15, 20, 30, 45, 60};
  return steps;
}

ReplyPreview replyPreviewOf(const ChatMessage& m) {
  ReplyPreview p;
  p.messageId = m.id;
  p.outgoing = m.outgoing;
  if (!m.deleted && !m.viewOnce) p.text = m.text.left(100);
  if (!m.deleted && m.attachment) p.kind = m.attachment->kind;
  return p;
}

bool canEditGroup(const GroupInfo& g) {
  if (g.left) return false;
  if (!g.onlyAdminsCanEdit) return true;
  return g.myRole == GroupRole::Admin || g.myRole == GroupRole::Owner;
}

}  // namespace orlind::app
