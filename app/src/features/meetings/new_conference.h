#pragma once

// "/calls/conference": up to four people and the AI assistants, then a group call
// now or a scheduled conference, both in a new group chat made for them.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

#include "features/groups/group_screens.h"
#include "features/meetings/conference_when.h"

namespace orlind::app {

class MeetingAssistants;

// The group's name from the chosen people's labels (an empty label is an unknown
// number): the first word of each, joined by ", ", at most 60 UTF-16 units.
QString conferenceGroupName(const QStringList& labels, const QString& unknownNumber);
// The name of a scheduled conference's group chat: its topic on one line, at most 60
// characters.
QString conferenceGroupTitle(const QString& topic);

class NewConferenceController : public orlind::app::MemberPickerController {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool tooMany READ tooMany NOTIFY tooManyChanged)
  Q_PROPERTY(bool canGo READ canGo NOTIFY canGoChanged)
  Q_PROPERTY(bool assistantsAvailable READ assistantsAvailable NOTIFY assistantsAvailableChanged)
  Q_PROPERTY(bool secretary READ secretary NOTIFY secretaryChanged)
  Q_PROPERTY(QStringList experts READ experts NOTIFY expertsChanged)
  Q_PROPERTY(bool expertsFull READ expertsFull NOTIFY expertsFullChanged)
  // The chips: {id, emoji, label, selected}, the secretary first.
  Q_PROPERTY(QVariantList assistantChips READ assistantChips NOTIFY assistantChipsChanged)
  // "Secretary · Lawyer · ..." while any assistant is chosen, else empty.
  Q_PROPERTY(QString chosenLine READ chosenLine NOTIFY chosenLineChanged)
  // The catalogue key of the last failure; empty when none.
  Q_PROPERTY(QString error READ error NOTIFY errorChanged)
  // The time page while it is open, else null.
  Q_PROPERTY(orlind::app::ConferenceWhenController* whenPage READ whenPage NOTIFY whenPageChanged)

 public:
  static constexpr int kMaxPeople = 4;
  static constexpr int kNameMax = 60;

  using MemberPickerController::MemberPickerController;
  ~NewConferenceController() override;

  bool tooMany() const { return _selected.size() > kMaxPeople; }
  bool canGo() const { return !_busy && !_selected.isEmpty() && !tooMany(); }
  bool assistantsAvailable() const;
  bool secretary() const { return _secretary; }
  QStringList experts() const { return _experts; }
  bool expertsFull() const { return _experts.size() >= 3; }
  QVariantList assistantChips() const;
  QString chosenLine() const;
  QString error() const { return _error; }
  ConferenceWhenController* whenPage() const { return _when; }
  std::optional<QString> createdChat() const { return _chatId; }
  QString groupName() const;

  // Picks a chip (or unpicks it); a fourth expert is refused with a snack.
  Q_INVOKABLE void toggleAssistant(const QString& id);
  // Opens the time page for a call with or without video.
  Q_INVOKABLE void call(bool video);
  // The time page closed without an answer.
  Q_INVOKABLE void closeWhen();
  Q_INVOKABLE void back();

  // The meeting clock, for the time page; the system clock when none.
  ConferenceWhenController::Now now;

 signals:
  void tooManyChanged();
  void canGoChanged();
  void assistantsAvailableChanged();
  void secretaryChanged();
  void expertsChanged();
  void expertsFullChanged();
  void assistantChipsChanged();
  void chosenLineChanged();
  void errorChanged();
  void whenPageChanged();
  void snack(const QString& key);

 protected:
  void started() override;

 private:
  void answered(ConferenceWhen when, bool video);
  void start(bool video);
  void schedule(const MeetingCard& card, bool video);
  // The remembered group chat, or a new one; `fail` on an error.
  // The remembered group chat, else a new one named `name` (the people's names when none).
  void withChat(std::function<void(const QString&)> then, std::function<void()> fail,
                const std::optional<QString>& name = std::nullopt);
  void finish(const QString& error);
  // A one-to-one call, or a group call other than this page's own ringing one.
  bool anotherCallRuns() const;
  MeetingAssistants* assistants() const;
  std::shared_ptr<const L10n> l10n() const;

  bool _secretary = false;
  QStringList _experts;
  QString _error;
  std::optional<QString> _chatId;
  QStringList _lastSelected;
  QPointer<ConferenceWhenController> _when;
  std::optional<int> _backHandler;
};

}  // namespace orlind::app
