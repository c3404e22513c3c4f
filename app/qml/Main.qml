import QtQuick
import Orlind.Base
import Orlind.Shell
import Orlind.Secretary
import Orlind.Update
import Orlind.Calls
import Orlind.Chats
import Orlind.Meetings
import Orlind.Design
import Orlind.Controls
import Orlind.Profile
import Orlind.Safety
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
                call: AppState.callHost
                GroupCallHost {
                    anchors.fill: parent
                    call: AppState.groupCall
                    locked: AppWide.appLock ? AppWide.appLock.locked : false
                    motion: AppWide.motionEnabled ? AppWide.motionEnabled.on : true
                    // The meeting assistants' parts of the call's page, and the summary of the
                    // meeting this device organized over the screens once it ended.
                    assistantsStrip: MeetingAssistantsStrip {}
                    expertLayer: MeetingExpertTile {}
                    MeetingSummaryLayer {
                        anchors.fill: parent
                        locked: AppWide.appLock ? AppWide.appLock.locked : false
                        AppLockHost {
                            callAbove: AppState.callHost ? AppState.callHost.present && !AppState.callHost.minimised : false
                            SecretaryLiveHost {
                                InAppBannerHost {
                                    AccountSecurityHost {
                                        RouterView {
                                            anchors.fill: parent
                                            colors: root.colors
                                            textScale: AppState.app.textScaleFactor
                                            simpleMode: AppState.app.simpleMode
                                            shellRules: AppState.shellRules
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // The messages and hosts over every screen are made when they first have something to
    // show, not with the window, and kept from then on. A snack asked for by a signal is
    // shown by its slot the first time, before its own connection exists.
    LazySlot {
        wanted: AppWide.appPermissions ? AppWide.appPermissions.offShown : false
        component: PermissionOffSnack {}
    }
    LazySlot {
        id: profileSaved
        component: ProfileSavedSnack {}
        Connections {
            target: profileSaved.item ? null : ProfileState.profileFormServices
            function onSavedNotice() { (profileSaved.make() as ProfileSavedSnack).show() }
        }
    }
    // The avatar crop page and its photo-source sheet.
    LazySlot {
        anchors.fill: parent
        wanted: ProfileState.avatarCropHost
                ? ProfileState.avatarCropHost.serial > 0 || ProfileState.avatarCropHost.sheetSerial > 0 : false
        component: AvatarCropHost {}
    }
    LazySlot {
        id: safetySnack
        component: SafetySnack {}
        Connections {
            target: safetySnack.item ? null : SafetyState.safetyScreenServices
            function onSnackShown() { (safetySnack.make() as SafetySnack).show() }
        }
    }
    // The secretary's connecting page and its switch's outcome, over every screen.
    SecretaryConnectingPage {}
    SecretaryToggleSnack {}
    // The meetings' parts of the chats' rows: a meeting's card in a conversation, a listed
    // conference's badge in the chat list.
    Binding { target: ChatCards; property: "meetingCard"; value: meetingCardPart }
    Binding { target: ChatCards; property: "conferenceBadge"; value: conferenceBadgePart }
    Component {
        id: meetingCardPart
        MeetingCardBubble { onCallAsked: (chatId) => AppState.callHost.place(chatId, false) }
    }
    Component {
        id: conferenceBadgePart
        ConferenceBadge {}
    }
    // What the new conference page says as it sends the person on.
    LandingNoticeSnack {}
    // A meeting reminder, where the desktop shows no notifications.
    MeetingReminderBar {}

    Shortcut {
        sequences: ShortcutKeys.back
        // A call on the full page takes the back action first.
        onActivated: if (!AppState.callHost.back()) AppWide.router.back()
    }
    Keys.onBackPressed: if (!AppState.callHost.back()) AppWide.router.back()
}
