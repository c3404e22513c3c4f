import QtQuick
import QtQuick.Templates as T
import Orlind.Design

T.Dialog {
    id: control
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    padding: 24
    topPadding: 16
    implicitWidth: Math.min(560, Math.max(280, implicitContentWidth + leftPadding + rightPadding))
    // The header's own height, not the dialog's copy of it: that copy is written back while
    // a wrapping title and a wrapping text take their width. The height is taken a turn later:
    // when the width changes, setting it lays the header out at the new width, so a title that
    // wraps anew there would change the height while it is being set.
    Binding on implicitHeight {
        delayed: true
        value: (control.header ? control.header.implicitHeight : 0) + control.implicitContentHeight
               + control.implicitFooterHeight + control.topPadding + control.bottomPadding
    }

    background: Rectangle {
        radius: Theme.tokens.dialogRadius
        color: Theme.tokens.dialogBackground
    }
    header: Text {
        textFormat: Text.PlainText
        visible: control.title.length > 0
        text: control.title
        font: Theme.tokens.dialogTitle
        color: Theme.tokens.dialogTitleColor
        padding: 24
        bottomPadding: 0
        wrapMode: Text.Wrap
    }
    T.Overlay.modal: Rectangle { color: Design.alpha(Theme.scheme.scrim, 0.32) }
}
