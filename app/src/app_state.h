#pragma once

// The holders of the app's frame and of the calls as QML sees them: one singleton of typed
// properties in the top module, for the root view and the top's screens. The app-wide
// holders (the router, the settings...) are AppWide's, in Orlind.Base; a feature's are its
// module's (ProfileState, SafetyState, SettingsState, SecretaryState, MeetingsState).
//
//   import Orlind.App
//   AppState.callHost.back()
//
// A property is the holder the engine's scope has made, or null until the scope
// makes it; its signal follows the holder's making and disposal. Reading a property
// never makes a holder: what makes the holders is the app's C++.

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

Q_MOC_INCLUDE("app.h")
Q_MOC_INCLUDE("shell/layout.h")
Q_MOC_INCLUDE("features/chats/contact_profile.h")
Q_MOC_INCLUDE("call_host.h")
Q_MOC_INCLUDE("calls/ui/call_debug_tools.h")
Q_MOC_INCLUDE("calls/ui/call_test.h")
Q_MOC_INCLUDE("calls/ui/group_call_view.h")
Q_MOC_INCLUDE("calls/ui/recent_calls.h")

namespace orlind::app {

class ProviderScope;
class ScopeAnchor;

class ChatSearchRequest;
class OrlindApp;
class ShellRules;
namespace calls {
class CallDebugTools;
class CallHostModel;
class CallTestModel;
class GroupCallViewModel;
class RecentCallsModel;
}  // namespace calls

class AppState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  Q_PROPERTY(orlind::app::OrlindApp* app READ app NOTIFY appChanged)
  Q_PROPERTY(orlind::app::ShellRules* shellRules READ shellRules NOTIFY shellRulesChanged)
  Q_PROPERTY(orlind::app::ChatSearchRequest* chatSearchRequest READ chatSearchRequest NOTIFY chatSearchRequestChanged)
  Q_PROPERTY(orlind::app::calls::CallHostModel* callHost READ callHost NOTIFY callHostChanged)
  Q_PROPERTY(orlind::app::calls::CallDebugTools* callDebugTools READ callDebugTools NOTIFY callDebugToolsChanged)
  Q_PROPERTY(orlind::app::calls::CallTestModel* callTest READ callTest NOTIFY callTestChanged)
  Q_PROPERTY(orlind::app::calls::RecentCallsModel* recentCalls READ recentCalls NOTIFY recentCallsChanged)
  // The group call as its host, page and banners read it.
  Q_PROPERTY(orlind::app::calls::GroupCallViewModel* groupCall READ groupCall NOTIFY groupCallChanged)

 public:
  // The holders of the scope exposed to the anchor's engine, whichever it is now.
  explicit AppState(ScopeAnchor& anchor, QObject* parent = nullptr);
  // The engine's instance, following the scope exposed to it (ProviderScope::exposeTo);
  // every property is null while none is.
  static AppState* create(QQmlEngine* engine, QJSEngine*);

  OrlindApp* app() const;
  ShellRules* shellRules() const;
  ChatSearchRequest* chatSearchRequest() const;
  calls::CallHostModel* callHost() const;
  calls::CallDebugTools* callDebugTools() const;
  calls::CallTestModel* callTest() const;
  calls::RecentCallsModel* recentCalls() const;
  calls::GroupCallViewModel* groupCall() const;

 signals:
  void appChanged();
  void shellRulesChanged();
  void chatSearchRequestChanged();
  void callHostChanged();
  void callDebugToolsChanged();
  void callTestChanged();
  void recentCallsChanged();
  void groupCallChanged();

 private:
  QPointer<ScopeAnchor> _anchor;
};

// Makes the App module's QML modules (Orlind.App with AppState, Orlind.Base with L10n and
// AppWide, and the features' Orlind.Design, Orlind.Controls, Orlind.Chats...) known to QML in this program. Their
// registrations are in static libraries, where the linker would drop them unless
// something refers to them: call this before QML first imports one of them.
void registerAppModule();

// Lets `engine` find the app's modules that hold QML files (Orlind.Controls,
// Orlind.Profile): their qmldir files sit in the resources at /<URI path>/.
void openAppModules(QQmlEngine& engine);

}  // namespace orlind::app
