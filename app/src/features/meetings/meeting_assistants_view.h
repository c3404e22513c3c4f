#pragma once

// The meeting assistants as their screens show them: the strip's chips and notes, the
// consent card, the expert's answer, the panel's rows and the summary card. The state is
// composed by `meetingScreenState` whenever the present `MeetingAssistants` changes or the
// screen's language does (`screenLocale`, the locale name the screen's catalogue has); the
// properties only read it, and `changed` follows. A rebuilt controller (a new account) is
// picked up on the next turn of the event loop.
//
// Fixed labels stay with the screens. The panel's refusal text and custom form belong to
// the panel: the operations that can be refused answer through `answered`.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>

#include "shell/state/provider.h"
#include "features/meetings/meeting_screen_state.h"

namespace orlind::app {

class L10n;
class MeetingAssistants;
enum class AssistantRefusal;

struct MeetingAssistantsViewParts {
  // The present controller; null when there is none.
  std::function<MeetingAssistants*()> controller;
  // A user's display name among the members of a chat.
  std::function<QString(const QString& chat, const QString& user)> nameOf;
};

class MeetingAssistantsView : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString screenLocale READ screenLocale WRITE setScreenLocale NOTIFY changed)
  // The strip.
  Q_PROPERTY(bool secretaryChip READ secretaryChip NOTIFY changed)
  Q_PROPERTY(bool assistantsChip READ assistantsChip NOTIFY changed)
  Q_PROPERTY(bool consentShown READ consentShown NOTIFY changed)
  Q_PROPERTY(QString consentText READ consentText NOTIFY changed)
  Q_PROPERTY(bool noTranscriber READ noTranscriber NOTIFY changed)
  Q_PROPERTY(bool errorShown READ errorShown NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool answerShown READ answerShown NOTIFY changed)
  Q_PROPERTY(QString answerTitle READ answerTitle NOTIFY changed)
  Q_PROPERTY(QString answerText READ answerText NOTIFY changed)
  // One line per source: its title, " — " and its url.
  Q_PROPERTY(QStringList answerSources READ answerSources NOTIFY changed)
  // The panel.
  Q_PROPERTY(bool organizer READ organizer NOTIFY changed)
  Q_PROPERTY(bool locked READ locked NOTIFY changed)
  Q_PROPERTY(bool full READ full NOTIFY changed)
  Q_PROPERTY(bool secretaryEnabled READ secretaryEnabled NOTIFY changed)
  Q_PROPERTY(bool secretaryRunning READ secretaryRunning NOTIFY changed)
  Q_PROPERTY(QString lockedText READ lockedText NOTIFY changed)
  Q_PROPERTY(QString expertsHint READ expertsHint NOTIFY changed)
  // The seats in seat order, each {role, emoji, name, subtitle, joined, thinking, badge,
  // tappable}: `badge` is the expert tile's state text (empty when none), `tappable`
  // whether its tile gives the floor.
  Q_PROPERTY(QVariantList seats READ seats NOTIFY changed)
  // The table's roles that have no seat, in table order, each {id, emoji, name}.
  Q_PROPERTY(QVariantList roles READ roles NOTIFY changed)
  // The summary card.
  Q_PROPERTY(bool summaryShown READ summaryShown NOTIFY changed)
  Q_PROPERTY(QString summaryState READ summaryState NOTIFY changed)
  Q_PROPERTY(QString summaryTitle READ summaryTitle NOTIFY changed)
  Q_PROPERTY(QString summaryText READ summaryText NOTIFY changed)

 public:
  explicit MeetingAssistantsView(MeetingAssistantsViewParts parts, QObject* parent = nullptr);

  QString screenLocale() const { return _locale; }
  void setScreenLocale(const QString& locale);

  bool secretaryChip() const { return _state.secretaryChip; }
  bool assistantsChip() const { return _state.assistantsChip; }
  bool consentShown() const { return _state.consentShown; }
  QString consentText() const { return _state.consentText; }
  bool noTranscriber() const { return _state.noTranscriber; }
  bool errorShown() const { return _state.errorShown; }
  QString errorText() const { return _state.errorText; }
  bool answerShown() const { return _state.answerShown; }
  QString answerTitle() const { return _state.answerTitle; }
  QString answerText() const { return _state.answerText; }
  QStringList answerSources() const { return _state.answerSources; }
  bool organizer() const { return _state.organizer; }
  bool locked() const { return _state.locked; }
  bool full() const { return _state.full; }
  bool secretaryEnabled() const { return _state.secretaryEnabled; }
  bool secretaryRunning() const { return _state.secretaryRunning; }
  QString lockedText() const { return _state.lockedText; }
  QString expertsHint() const { return _state.expertsHint; }
  QVariantList seats() const { return _state.seats; }
  QVariantList roles() const { return _state.roles; }
  bool summaryShown() const { return _state.summaryShown; }
  QString summaryState() const { return _state.summaryState; }
  QString summaryTitle() const { return _state.summaryTitle; }
  QString summaryText() const { return _state.summaryText; }

  // The organizer's display name in the call's chat; empty without either.
  QString organizerName() const { return _state.organizerName; }
  const MeetingScreenState& state() const { return _state; }

  Q_INVOKABLE void startSecretary();
  Q_INVOKABLE void addExpert(const QString& role);
  // Trims both texts; false (and nothing asked) when either is empty.
  Q_INVOKABLE bool addCustomExpert(const QString& name, const QString& about);
  Q_INVOKABLE void answerConsent(bool agree);
  Q_INVOKABLE void giveFloor(const QString& role);
  Q_INVOKABLE void dismissExpert(const QString& role);
  Q_INVOKABLE void clearError();
  Q_INVOKABLE void closeAnswer();
  Q_INVOKABLE void dismissSummary();
  Q_INVOKABLE void publishSummary();

 signals:
  void changed();
  // The answer to startSecretary ("secretary"), addExpert ("expert") or addCustomExpert
  // ("custom"): `started` when nothing refused it; `refusal` the refusal's text, empty
  // when there was none.
  void answered(const QString& action, bool started, const QString& refusal);

 private:
  MeetingAssistants* c() const;
  void bind();
  // Composes the state anew and tells the screens.
  void refresh();
  void ask(const QString& action, const QString& role, const QString& name, const QString& about);
  std::shared_ptr<const L10n> l10n() const;
  QString language() const;

  MeetingAssistantsViewParts _p;
  QPointer<MeetingAssistants> _c;
  QMetaObject::Connection _sub, _callSub;
  QString _locale = QStringLiteral("en");
  MeetingScreenState _state;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

extern const Provider<MeetingAssistantsView> meetingAssistantsViewProvider;

}  // namespace orlind::app
