#pragma once

// The meeting assistants as their screens show them: the strip's chips and notes, the
// consent card, the expert's answer, the panel's rows and the summary card. Every value
// follows the present `MeetingAssistants`; `changed` follows its `changed`, and a rebuilt
// controller (a new account) is picked up on the next turn of the event loop.
//
// Texts that depend on the state are made here in the screen's language (`screenLocale`,
// the locale name the screen's catalogue has); fixed labels stay with the screens. The
// panel's refusal text and custom form belong to the panel: the operations that can be
// refused answer through `answered`.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>

#include "core/state/provider.h"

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

// The note's text for an error the controller shows: "too_many" and "no_bot" by their
// texts, anything else as the expert's failure with that reason.
QString meetingErrorText(const L10n& l10n, const QString& error);
QString meetingRefusalText(const L10n& l10n, AssistantRefusal refusal);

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

  bool secretaryChip() const;
  bool assistantsChip() const;
  bool consentShown() const;
  QString consentText() const;
  bool noTranscriber() const;
  bool errorShown() const;
  QString errorText() const;
  bool answerShown() const;
  QString answerTitle() const;
  QString answerText() const;
  QStringList answerSources() const;
  bool organizer() const;
  bool locked() const;
  bool full() const;
  bool secretaryEnabled() const;
  bool secretaryRunning() const;
  QString lockedText() const;
  QString expertsHint() const;
  QVariantList seats() const;
  QVariantList roles() const;
  bool summaryShown() const;
  QString summaryState() const;
  QString summaryTitle() const;
  QString summaryText() const;

  // The organizer's display name in the call's chat; empty without either.
  QString organizerName() const;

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
  void ask(const QString& action, const QString& role, const QString& name, const QString& about);
  std::shared_ptr<const L10n> l10n() const;
  QString language() const;

  MeetingAssistantsViewParts _p;
  QPointer<MeetingAssistants> _c;
  QMetaObject::Connection _sub;
  QString _locale = QStringLiteral("en");
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

extern const Provider<MeetingAssistantsView> meetingAssistantsViewProvider;

}  // namespace orlind::app
