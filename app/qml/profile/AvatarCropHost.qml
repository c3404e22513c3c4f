pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Profile

// Shows what `ProfileState.avatarCropHost` asks for, above every screen: the
// photo-source sheet and the avatar crop page as a full-screen dialog, and
// hands their answers back.
Item {
    id: host
    objectName: "AvatarCropHost"
    anchors.fill: parent
    property var crops: ProfileState.avatarCropHost
    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }

    T.Popup {
        id: dialog
        parent: T.Overlay.overlay
        property int serial: 0
        x: 0
        y: 0
        z: 1000
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        padding: 0
        modal: true
        closePolicy: T.Popup.NoAutoClose
        visible: serial > 0
        contentItem: ComponentSlot {
            active: dialog.serial > 0
            fill: true
            component: AvatarCropPage {
                bytes: host.crops.bytes
                side: host.crops.side
                onClosed: (png) => host.crops.finish(dialog.serial, png)
            }
        }
        Connections {
            target: host.crops
            function onCropChanged() { dialog.serial = host.crops.serial }
        }
        // Made while a crop is asked for (the app makes this host at the first ask).
        Component.onCompleted: dialog.serial = host.crops ? host.crops.serial : 0
    }

    BottomSheet {
        id: sheet
        objectName: "photo-source-sheet"
        parent: T.Overlay.overlay
        height: parent ? Math.min(implicitHeight, parent.height) : implicitHeight
        enter: Transition { NumberAnimation { property: "position"; to: 1; duration: 150 } }
        exit: Transition { NumberAnimation { property: "position"; to: 0; duration: 150 } }
        property int serial: 0
        property string chosen: ""
        onClosed: {
            const s = serial
            serial = 0
            if (s > 0) host.crops.sheetChosen(s, chosen)
        }
        contentItem: Column {
            Repeater {
                model: sheet.serial > 0 ? host.crops.sheetRows : []
                ListTile {
                    required property var model
                    objectName: model.key
                    width: parent.width
                    text: host.t(model.text)
                    onClicked: { sheet.chosen = model.key; sheet.close() }
                }
            }
        }
        function follow() {
            if (host.crops.sheetSerial > 0) {
                sheet.chosen = ""
                sheet.serial = host.crops.sheetSerial
                sheet.open()
            } else if (sheet.serial > 0) {
                // Answered from elsewhere (its asker is gone): nothing to report.
                sheet.serial = 0
                sheet.close()
            }
        }
        Connections {
            target: host.crops
            function onSheetChanged() { sheet.follow() }
        }
        Component.onCompleted: if (host.crops) sheet.follow()
    }
}
