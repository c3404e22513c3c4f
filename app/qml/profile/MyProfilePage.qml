pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Profile

// The own profile tab: photos, name, username, phone (which can be hidden on
// this page only) and about text. Every editable row leads to the edit page.
Rectangle {
    id: page
    objectName: "my-profile-page"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    function t(key) { return Texts.text(L10n, key) }
    function hex(c) { return c.toString().substring(1) }
    function icon(name, c) { return "image://icon/chats/icons/" + name + "?color=" + hex(c) }
    readonly property bool rtl: Application.layoutDirection === Qt.RightToLeft

    MyProfileController { id: controller }
    // The full own profile: about text, photos, and the avatar when the own profile has none.
    UserProfileValue { id: full; userId: "" }
    readonly property string about: (full.about || "").trim()

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: page.t("profileTitle")
        actions: [
            IconButton {
                id: profileTabEditButton
                objectName: "profile-tab-edit"
                icon.source: page.icon("edit", Theme.scheme.onSurfaceVariant)
                Accessible.name: page.t("profileEdit")
                AppToolTip { visible: profileTabEditButton.hovered; text: page.t("profileEdit") }
                onClicked: controller.edit()
            }
        ]
    }

    Flickable {
        id: list
        objectName: "profile-tab"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 640)
        contentHeight: column.implicitHeight + 48
        clip: true
        ColumnLayout {
            id: column
            y: 24
            width: parent.width
            spacing: 0

            T.AbstractButton {
                id: photoArea
                objectName: "profile-tab-photo"
                readonly property real w: Math.min(list.width - 32, 480)
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: w
                implicitHeight: Math.max(96, Math.min(1.4 * w, page.height / 2))
                Accessible.role: Accessible.Button
                Accessible.name: page.t("profileEdit")
                onClicked: controller.edit()
                contentItem: Item {}
                background: Rectangle {
                    radius: 16
                    clip: true
                    color: Theme.scheme.surfaceContainerHigh
                    // Tapping a photo edits the profile here, it does not open the viewer.
                    ProfilePhotoHeader {
                        anchors.fill: parent
                        userId: ""
                        name: controller.name
                        avatar: controller.avatarUrl.length > 0 ? controller.avatarUrl : (full.avatar || "")
                        photos: full.photos
                        online: false
                        openAction: function() { controller.edit() }
                    }
                }
            }

            T.AbstractButton {
                id: nameButton
                objectName: "profile-tab-name"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 16
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                padding: 4
                implicitWidth: Math.min(implicitContentWidth + leftPadding + rightPadding, list.width - 32)
                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                onClicked: controller.edit()
                Accessible.role: Accessible.Button
                Accessible.name: nameText.text
                // Made with the button rather than deferred: the accessible name reads it.
                contentItem: nameText
                Text {
                    id: nameText
                    textFormat: Text.PlainText
                    objectName: "profile-tab-name-text"
                    text: controller.name.length > 0 ? controller.name : page.t("profileAdd")
                    font.family: Theme.text.headlineSmall.family
                    font.pixelSize: Theme.text.headlineSmall.pixelSize
                    font.weight: Font.Bold
                    color: controller.name.length > 0 ? Theme.scheme.onSurface : Theme.scheme.primary
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                }
                background: Rectangle {
                    radius: 8
                    color: nameButton.pressed ? Design.alpha(Theme.scheme.onSurface, 0.08)
                         : nameButton.hovered ? Theme.tokens.hoverColor : "transparent"
                }
            }

            ListTile {
                objectName: "profile-tab-handle"
                Layout.fillWidth: true
                Layout.topMargin: 16
                text: controller.handle.length > 0 ? "@" + controller.handle : page.t("handleNone")
                subtitle: page.t("handleTitle")
                leading: Component { Image { sourceSize.width: 24; sourceSize.height: 24; source: page.icon("tag", Theme.scheme.onSurfaceVariant) } }
                trailing: Component { Image { sourceSize.width: 24; sourceSize.height: 24; source: page.icon("chevron_right", Theme.scheme.onSurfaceVariant) } }
                onClicked: controller.openHandle()
            }

            ListTile {
                id: phoneRow
                objectName: "profile-tab-phone"
                visible: controller.hasAccount
                Layout.fillWidth: true
                onClicked: controller.toggle()
                // Made with the row rather than deferred: the toggle's tool tip follows it.
                contentItem: phoneRowContent
                RowLayout {
                    id: phoneRowContent
                    spacing: 16
                    Image { sourceSize.width: 24; sourceSize.height: 24; source: page.icon("phone", Theme.scheme.onSurfaceVariant) }
                    Column {
                        Layout.fillWidth: true
                        Text {
                            textFormat: Text.PlainText
                            objectName: "profile-tab-phone-text"
                            width: parent.width
                            text: controller.phone
                            font: Theme.tokens.listTileTitle
                            color: Theme.tokens.listTileTitleColor
                            elide: Text.ElideRight
                        }
                        Text {
                            width: parent.width
                            text: page.t("phoneLabel")
                            font: Theme.text.bodyMedium
                            color: Theme.scheme.onSurfaceVariant
                        }
                    }
                    IconButton {
                        id: profileTabPhoneToggleButton
                        objectName: "profile-tab-phone-toggle"
                        readonly property string tip: page.t(controller.phoneHidden ? "profilePhoneShow" : "profilePhoneHide")
                        icon.source: page.icon(controller.phoneHidden ? "visibility" : "visibility_off", Theme.scheme.onSurfaceVariant)
                        Accessible.name: tip
                        AppToolTip { visible: profileTabPhoneToggleButton.hovered; text: profileTabPhoneToggleButton.tip }
                        onClicked: controller.toggle()
                    }
                }
            }

            ListTile {
                objectName: "profile-tab-about"
                Layout.fillWidth: true
                onClicked: controller.edit()
                contentItem: RowLayout {
                    spacing: 16
                    Image { sourceSize.width: 24; sourceSize.height: 24; source: page.icon("info_outline", Theme.scheme.onSurfaceVariant) }
                    Column {
                        Layout.fillWidth: true
                        Text {
                            textFormat: Text.PlainText
                            objectName: "profile-tab-about-text"
                            width: parent.width
                            text: page.about.length > 0 ? page.about : page.t("profileAboutHint")
                            font: Theme.tokens.listTileTitle
                            color: page.about.length > 0 ? Theme.tokens.listTileTitleColor : Theme.scheme.primary
                            wrapMode: Text.Wrap
                        }
                        Text {
                            width: parent.width
                            text: page.t("profileAboutLabel")
                            font: Theme.text.bodyMedium
                            color: Theme.scheme.onSurfaceVariant
                        }
                    }
                    Image { sourceSize.width: 24; sourceSize.height: 24; source: page.icon("chevron_right", Theme.scheme.onSurfaceVariant) }
                }
            }

            FilledButton {
                objectName: "profile-tab-edit-button"
                tonal: true
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 24
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                text: page.t("profileEdit")
                onClicked: controller.edit()
            }
        }
    }
}
