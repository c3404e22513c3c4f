import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Profile

// The first-run step after sign-in: a name and a photo, or "Later". Either
// way the set-up flag is cleared and the app's redirect moves on.
Rectangle {
    id: page
    objectName: "profile-setup-page"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    function t(key) { return Texts.text(L10n, key) }
    function done() { AppWide.profileSetupPending.set(false) }

    Item {
        anchors.fill: parent
        Flickable {
            anchors.fill: parent
            contentHeight: Math.max(height, column.implicitHeight + 48)
            clip: true
            ColumnLayout {
                id: column
                width: Math.min(parent.width, 480) - 48
                x: (parent.width - width) / 2
                y: Math.max(24, (parent.height - implicitHeight) / 2)
                spacing: 0
                Text {
                    objectName: "profile-setup-title"
                    Layout.fillWidth: true
                    text: page.t("profileSetupTitle")
                    font: Theme.text.titleLarge
                    color: Theme.scheme.onSurface
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                }
                Text {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    text: page.t("profileSetupHint")
                    font: Theme.text.bodyLarge
                    color: Theme.scheme.onSurfaceVariant
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                }
                ProfileForm {
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    withAbout: false
                    skippable: true
                    onSaved: page.done()
                    onSkip: page.done()
                }
            }
        }
    }
}
