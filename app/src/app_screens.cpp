/*
 * Builds the table that maps a screen's name to the address of its QML page. buildRootView passes
 * it to the router before the router starts, so a screen has to be entered here before a route can
 * show it. The addresses point into the program's compiled-in resources, and nothing is loaded
 * while the table is built.
 */
#include "app_screens.h"

#include <initializer_list>
#include <utility>

namespace orlind::app {

// The reference stays valid until the program ends, and callers cannot change the table through
// it.
const ScreenTable& appScreens() {
  // The lambda runs once, at the first call, and later calls return the same table. The language
  // guards this first run even if two threads arrive together.
  static const ScreenTable table = [] {
    ScreenTable t;
    // Set before the screens because ShareAppPage copies it below; moved after that line, the
    // entry would hold an empty address.
    t.unavailable = QUrl(QStringLiteral("qrc:/Orlind/Shell/UnavailablePage.qml"));
    // The names are matched as text. screenTextScale in app.cpp spells out ten of them, from
    // WelcomePage to ProfileSetupPage, to hold their scale at 1.2, so a rename here has to be made
    // there too. The folder is the module that holds the file, which is not always the feature's:
    // ChatPage lies in App, ChatListPage in Chats.
    const std::initializer_list<std::pair<const char*, const char*>> screens = {
        // the start and the sign-up
        {"WelcomePage", "qrc:/Orlind/Onboarding/WelcomePage.qml"},
        {"PermissionsPage", "qrc:/Orlind/Onboarding/PermissionsPage.qml"},
        {"PhonePage", "qrc:/Orlind/Onboarding/PhonePage.qml"},
        {"CodePage", "qrc:/Orlind/Onboarding/CodePage.qml"},
        {"RecoveryPage", "qrc:/Orlind/Onboarding/RecoveryPage.qml"},
        {"RegisterStartPage", "qrc:/Orlind/Onboarding/RegisterStartPage.qml"},
        {"BackupRestorePage", "qrc:/Orlind/App/BackupRestorePage.qml"},
        {"BackupGivePage", "qrc:/Orlind/App/BackupGivePage.qml"},
        {"KeyringPage", "qrc:/Orlind/App/KeyringPage.qml"},
        // the chats
        {"ChatListPage", "qrc:/Orlind/Chats/ChatListPage.qml"},
        {"ChatPage", "qrc:/Orlind/App/ChatPage.qml"},
        {"NewChatPage", "qrc:/Orlind/Groups/NewChatPage.qml"},
        {"ContactsPage", "qrc:/Orlind/Chats/ContactsPage.qml"},
        {"ContactProfilePage", "qrc:/Orlind/App/ContactProfilePage.qml"},
        {"SafetyNumberPage", "qrc:/Orlind/Safety/SafetyNumberPage.qml"},
        {"ChatFoldersPage", "qrc:/Orlind/Chats/ChatFoldersPage.qml"},
        {"SecretaryHomePage", "qrc:/Orlind/App/SecretaryHomePage.qml"},
        {"ClaudeAgentPage", "qrc:/Orlind/Settings/ClaudeAgentPage.qml"},
        // the groups
        {"NewGroupPage", "qrc:/Orlind/Groups/NewGroupPage.qml"},
        {"JoinGroupPage", "qrc:/Orlind/Groups/JoinGroupPage.qml"},
        {"TopicChatPage", "qrc:/Orlind/Groups/TopicChatPage.qml"},
        {"AddGroupMembersPage", "qrc:/Orlind/Groups/AddGroupMembersPage.qml"},
        {"GroupInfoPage", "qrc:/Orlind/Groups/GroupInfoPage.qml"},
        // the calls and meetings
        {"CallsPage", "qrc:/Orlind/App/CallsPage.qml"},
        {"CallTestPage", "qrc:/Orlind/App/CallTestPage.qml"},
        {"NewConferencePage", "qrc:/Orlind/Meetings/NewConferencePage.qml"},
        // the profile
        {"MyProfilePage", "qrc:/Orlind/Profile/MyProfilePage.qml"},
        {"ProfileSetupPage", "qrc:/Orlind/Profile/ProfileSetupPage.qml"},
        {"ProfileEditPage", "qrc:/Orlind/Profile/ProfileEditPage.qml"},
        // the settings
        {"SettingsPage", "qrc:/Orlind/App/SettingsPage.qml"},
        {"AccountSecurityPage", "qrc:/Orlind/Settings/AccountSecurityPage.qml"},
        {"PinSetupPage", "qrc:/Orlind/Settings/PinSetupPage.qml"},
        {"BlockedContactsPage", "qrc:/Orlind/App/BlockedContactsPage.qml"},
        {"ReportPage", "qrc:/Orlind/Safety/ReportPage.qml"},
        {"DeleteAccountPage", "qrc:/Orlind/Safety/DeleteAccountPage.qml"},
        {"AppearancePage", "qrc:/Orlind/Settings/AppearancePage.qml"},
        {"HandlePage", "qrc:/Orlind/Settings/HandlePage.qml"},
        {"MediaSettingsPage", "qrc:/Orlind/Settings/MediaSettingsPage.qml"},
        {"LicencesPage", "qrc:/Orlind/Settings/LicencesPage.qml"},
        {"AppLockPage", "qrc:/Orlind/Safety/AppLockPage.qml"},
        {"SecretarySettingsPage", "qrc:/Orlind/Secretary/SecretarySettingsPage.qml"},
        {"DevicesPage", "qrc:/Orlind/Devices/DevicesPage.qml"},
        {"LinkPage", "qrc:/Orlind/Devices/LinkPage.qml"},
        {"ScanLinkPage", "qrc:/Orlind/Devices/ScanLinkPage.qml"},
    };
    // Names and addresses are read as Latin-1, so entries should stay plain ASCII. The address is
    // not checked against the resources: a mistyped path is stored like any other and shows only
    // when its page is loaded.
    for (const auto& [name, url] : screens)
      t.screens.insert(QString::fromLatin1(name), QUrl(QString::fromLatin1(url)));
    // No page to share the app in this build: its entry shows the page that says so.
    t.screens.insert(QStringLiteral("ShareAppPage"), t.unavailable);
    return t;
  }();
  return table;
}

}  // namespace orlind::app
