import QtQuick
import "shell"
import "secretary"
import "update"
import "calls"
import Orlind.Design
import Orlind.Profile
import "safety"
import Orlind.App

// The root view: the application frame around every screen. The app-wide
// hosts wrap the router's pages, the first outermost.
Rectangle {
    id: root
    objectName: "app-root"

    readonly property bool dark: AppState.app.dark
    readonly property var colors: ShellPalette {}

    // The theme itself blends its colours over 200 ms when the mode changes; a second
    // animation here would lag behind the pages and bars drawn over this one.
    color: colors.background
    Component.onCompleted: AppState.app.installScope(root)

    LayoutMirroring.enabled: AppState.app.rightToLeft
    LayoutMirroring.childrenInherit: true

    UpdateRequiredHost {
        AgeGateHost {
            CallHost {
                GroupCallHost {
                    anchors.fill: parent
                    call: AppState.groupCall
                    locked: AppState.appLock ? AppState.appLock.locked : false
                    motion: AppState.motionEnabled ? AppState.motionEnabled.on : true
                    AppLockHost {
                        SecretaryLiveHost {
                            InAppBannerHost {
                                AccountSecurityHost {
                                    RouterView {
                                        anchors.fill: parent
                                        colors: root.colors
                                        textScale: AppState.app.textScaleFactor
                                        simpleMode: AppState.app.simpleMode
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    PermissionOffSnack {}
    ProfileSavedSnack {}
    // The avatar crop page and its photo-source sheet, over every screen.
    AvatarCropHost {}
    SafetySnack {}
    // The secretary's connecting page and its switch's outcome, over every screen.
    SecretaryConnectingPage {}
    SecretaryToggleSnack {}

    Shortcut {
        sequences: ShortcutKeys.back
        // A call on the full page takes the back action first.
        onActivated: if (!AppState.callHost.back()) AppState.router.back()
    }
    Keys.onBackPressed: if (!AppState.callHost.back()) AppState.router.back()
}
