#pragma once

// The group call as the system sees it. `GroupCallSystem` follows the controller: while a
// group call rings or runs here it raises the call-elsewhere flag that one-to-one calls
// respect, shows and removes the incoming notice with its ringtone and the ongoing notice,
// and turns the platform's call actions into controller operations. The chat entry
// (`startGroupCall`, `joinGroupCall`) is what screens call to start or join the call of a
// chat: it refuses while another call goes on and writes the notice text of a new call.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

#include "calls/call_platform.h"
#include "calls/group/group_call_controller.h"
#include "calls/peer_identity.h"
#include "data/messaging/message_models.h"

namespace orlind::app {
class L10n;
}

namespace orlind::app::calls {

struct GroupCallSystemParts {
  std::shared_ptr<CallPlatform> platform;
  std::shared_ptr<CallSounds> sounds;
  // The catalogue of the person's language, asked each time a text is written (the language
  // may change while the app runs). None, or none answered: English.
  std::function<std::shared_ptr<const L10n>()> l10n;
  // A one-to-one call state exists and has not ended.
  std::function<bool()> oneToOne;
  // The group info of a chat, or none when it failed or took longer than 2 seconds.
  std::function<void(const QString& chatId, std::function<void(std::optional<GroupInfo>)>)> groupInfo;
  std::function<PeerIdentity(const QString& userId)> identity;
  // Whether the calls' camera permission allows the camera.
  std::function<bool()> cameraAllowed;
  // Whether the app may use the microphone (false) or the camera (true) at all: the app
  // permission's status is granted. None: it may.
  std::function<bool(bool camera)> mediaPermitted;
  // The own name in the group, for the notice of a new call (used by the chat entry).
  std::function<QString(const QString& chatId)> myName;
};

class GroupCallSystem : public QObject {
  Q_OBJECT
 public:
  explicit GroupCallSystem(GroupCallSystemParts parts, QObject* parent = nullptr);
  ~GroupCallSystem() override;

  // Follows this controller from now on (a rebuilt controller replaces the last one).
  void follow(GroupCallController* controller);
  // A group call rings or runs here.
  bool callElsewhere() const { return _elsewhere; }
  void dispose();

 signals:
  void callElsewhereChanged();

 private:
  void schedule();
  void step();
  void showIncoming(const QString& id);
  void startOngoing();
  void onAction(CallAction a);
  QString groupName(const std::optional<GroupInfo>& info) const;
  QString memberName(const std::optional<GroupInfo>& info, const QString& userId) const;
  std::shared_ptr<const L10n> texts() const;

  GroupCallSystemParts _p;
  QPointer<GroupCallController> _controller;
  QMetaObject::Connection _watch;
  bool _disposed = false;
  bool _elsewhere = false;
  bool _scheduled = false;
  std::optional<QString> _shownCall;
  bool _ringing = false;
  bool _ongoing = false;
  bool _ongoingVideo = false;
};

struct GroupCallEntry {
  GroupCallController* controller = nullptr;
  // A one-to-one call state exists, in any phase.
  std::function<bool()> oneToOneExists;
  std::function<bool()> cameraAllowed;
  // The own name in the group, for the notice of a new call.
  std::function<QString(const QString& chatId)> myName;
  // A short message on the screen, by its catalogue key ("callBusyNow", "groupCallFull"): the
  // screen that asked words it in its own language.
  std::function<void(const QString& key)> say;
  // The catalogue for the notice sent to the group, as in `GroupCallSystemParts`.
  std::function<std::shared_ptr<const L10n>()> l10n;
};

void startGroupCall(const GroupCallEntry& entry, const QString& chatId, bool video = false);
void joinGroupCall(const GroupCallEntry& entry, const GroupCallHeard& heard, bool video = false);
// The catalogue `l10n` answers, or English.
std::shared_ptr<const L10n> groupCallTexts(const std::function<std::shared_ptr<const L10n>()>& l10n);
// The own member entry's name, else its (or the account's) phone number formatted, else "Orlind".
QString groupCallMyName(const std::optional<GroupInfo>& info, const QString& accountPhone);

}  // namespace orlind::app::calls
