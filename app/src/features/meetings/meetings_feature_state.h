#pragma once

// The meetings' holders as QML sees them: one singleton of typed properties in
// Orlind.Meetings, so the feature's screens read them without the top module.
//
//   import Orlind.Meetings
//   property var view: MeetingsState.meetingAssistants
//
// A property is the holder the engine's scope has made, or null until the scope makes it;
// its signal follows the holder's making and disposal. Reading a property never makes a
// holder.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>

class QQmlEngine;
class QJSEngine;

Q_MOC_INCLUDE("features/meetings/meeting_assistants_view.h")

namespace orlind::app {

class ScopeAnchor;
class MeetingAssistantsView;

class MeetingsFeatureState : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(MeetingsState)
  QML_SINGLETON

  Q_PROPERTY(orlind::app::MeetingAssistantsView* meetingAssistants READ meetingAssistants NOTIFY
                 meetingAssistantsChanged)

 public:
  // The holders of the scope exposed to the anchor's engine, whichever it is now.
  explicit MeetingsFeatureState(ScopeAnchor& anchor, QObject* parent = nullptr);
  // The engine's instance, following the scope exposed to it; every property is null
  // while none is.
  static MeetingsFeatureState* create(QQmlEngine* engine, QJSEngine*);

  MeetingAssistantsView* meetingAssistants() const;

 signals:
  void meetingAssistantsChanged();

 private:
  QPointer<ScopeAnchor> _anchor;
};

}  // namespace orlind::app
