import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Profile

// The own profile's edit page; `args.returnTo` is where saving and the back
// button lead. Leaving by the back button drops unsaved changes.
Rectangle {
    id: page
    objectName: "profile-edit-page"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    readonly property string back: args.returnTo || "/profile"
    function t(key) { return Texts.text(L10n, key) }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: page.t("profileTitle")
        leading: [
            BackButton {
                id: profileBackButton
                objectName: "profile-back"
                onClicked: AppWide.router.go(page.back)
            }
        ]
    }
    Flickable {
        objectName: "profile-edit-list"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 480)
        contentHeight: column.implicitHeight + 48
        clip: true
        ColumnLayout {
            id: column
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 0
            Text {
                Layout.fillWidth: true
                text: page.t("profileSetupHint")
                font: Theme.text.bodyLarge
                color: Theme.scheme.onSurface
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            ProfileForm {
                id: form
                Layout.fillWidth: true
                Layout.topMargin: 24
                withAbout: true
                onSaved: {
                    ProfileState.profileFormServices.announceSaved()
                    AppWide.router.go(page.back)
                }
            }
        }
    }
}
