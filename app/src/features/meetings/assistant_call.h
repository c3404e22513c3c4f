#pragma once

// What the meeting assistants see of the group call: whether it is active, its meeting
// identifier (the call id in lower-case hex), its chat, the local participant, the people in
// it and who started it, and the one thing they change, the assistants' tiles of the grid.
// `changed` follows every change of the call controller.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <optional>
#include <vector>

#include "calls/group/group_call_tiles.h"

namespace orlind::app {

namespace calls {
class GroupCallController;
}

class AssistantCall : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual bool inCall() const = 0;
  virtual std::optional<QString> meetingId() const = 0;
  virtual std::optional<QString> chatId() const = 0;
  // The local participant's user id, and its tile id ("user:device").
  virtual std::optional<QString> me() const = 0;
  virtual std::optional<QString> localTileId() const = 0;
  // The user ids of the roster, in its order, each once.
  virtual QStringList people() const = 0;
  // The user id of the member who started the call; none while this device does not know.
  virtual std::optional<QString> organizer() const = 0;
  virtual void setAssistants(const std::vector<calls::MeetingTile>& tiles) = 0;

 signals:
  void changed();
};

class GroupCallAssistantCall : public AssistantCall {
  Q_OBJECT
 public:
  explicit GroupCallAssistantCall(calls::GroupCallController& call, QObject* parent = nullptr);

  bool inCall() const override;
  std::optional<QString> meetingId() const override;
  std::optional<QString> chatId() const override;
  std::optional<QString> me() const override;
  std::optional<QString> localTileId() const override;
  QStringList people() const override;
  std::optional<QString> organizer() const override;
  void setAssistants(const std::vector<calls::MeetingTile>& tiles) override;

 private:
  QPointer<calls::GroupCallController> _call;
};

}  // namespace orlind::app
