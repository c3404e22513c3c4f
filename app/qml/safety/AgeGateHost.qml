pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Safety

// Around every screen: while the age gate is not open, a panel covers the
// application instead of its screens. Each return of the application to the
// foreground checks again.
Item {
    id: host
    objectName: "AgeGateHost"
    anchors.fill: parent
    default property alias content: inner.data
    // The gate's state; a test may set its own.
    property string gateState: controller.state
    readonly property bool closed: gateState === "verify" || gateState === "minor"

    AgeGateHostController { id: controller }

    Item {
        id: inner
        anchors.fill: parent
        visible: !host.closed
    }

    // The panel is made only while the gate is closed.
    ComponentSlot {
        anchors.fill: parent
        fill: true
        active: host.closed
        component: Component {
            Rectangle {
                objectName: "age-gate"
                color: Theme.scheme.surface
                Flickable {
                    anchors.fill: parent
                    anchors.margins: 24
                    contentHeight: Math.max(height, column.implicitHeight)
                    clip: true
                    ColumnLayout {
                        id: column
                        width: Math.min(420, parent.width)
                        x: (parent.width - width) / 2
                        y: Math.max(0, (parent.height - implicitHeight) / 2)
                        spacing: 0
                        SafetyIcon {
                            Layout.alignment: Qt.AlignHCenter
                            size: 56
                            name: host.gateState === "minor" ? "safety/no_accounts" : "safety/verified"
                            tint: Theme.scheme.primary
                        }
                        Text {
                            textFormat: Text.PlainText
                            objectName: "age-gate-title"
                            Layout.topMargin: 16
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: Texts.text(L10n, host.gateState === "minor" ? "ageGateMinorTitle" : "ageGateVerifyTitle")
                            font: Theme.text.headlineSmall
                            color: Theme.scheme.onSurface
                        }
                        Text {
                            textFormat: Text.PlainText
                            objectName: "age-gate-body"
                            Layout.topMargin: 12
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: Texts.text(L10n, host.gateState === "minor" ? "ageGateMinorBody" : "ageGateVerifyBody")
                            font: Theme.text.bodyLarge
                            color: Theme.scheme.onSurfaceVariant
                        }
                        FilledButton {
                            objectName: "age-gate-open-play"
                            visible: host.gateState === "verify"
                            Layout.topMargin: 24
                            Layout.alignment: Qt.AlignHCenter
                            text: Texts.text(L10n, "ageGateOpenPlay")
                            onClicked: controller.openStore()
                        }
                        TextButton {
                            objectName: "age-gate-recheck"
                            Layout.topMargin: host.gateState === "verify" ? 8 : 24
                            Layout.alignment: Qt.AlignHCenter
                            text: Texts.text(L10n, "ageGateCheckAgain")
                            onClicked: controller.recheck()
                        }
                    }
                }
            }
        }
    }
}
