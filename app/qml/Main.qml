import QtQuick
import "shell"
import "calls"
import "profile"
import "safety"

// The root view: the application frame around every screen. The app-wide
// hosts wrap the router's pages, the first outermost.
Rectangle {
    id: root
    objectName: "app-root"

    readonly property bool dark: orlindApp.dark
    readonly property var colors: ShellPalette {}

    // The theme itself blends its colours over 200 ms when the mode changes; a second
    // animation here would lag behind the pages and bars drawn over this one.
    color: colors.background
    Component.onCompleted: orlindApp.installScope(root)

    LayoutMirroring.enabled: orlindApp.rightToLeft
    LayoutMirroring.childrenInherit: true

    AppHost {
        objectName: "UpdateRequiredHost"
        anchors.fill: parent
        AgeGateHost {
            CallHost {
                simpleMode: orlindApp.simpleMode
                AppHost {
                    objectName: "GroupCallHost"
                    AppLockHost {
                        AppHost {
                            objectName: "SecretaryLiveHost"
                            InAppBannerHost {
                                AppHost {
                                    objectName: "AccountSecurityHost"
                                    RouterView {
                                        anchors.fill: parent
                                        colors: root.colors
                                        textScale: orlindApp.textScaleFactor
                                        simpleMode: orlindApp.simpleMode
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

    Shortcut {
        sequences: [StandardKey.Back]
        // A call on the full page takes the back action first.
        onActivated: if (!callHostProvider.back()) routerProvider.back()
    }
    Keys.onBackPressed: if (!callHostProvider.back()) routerProvider.back()
}
