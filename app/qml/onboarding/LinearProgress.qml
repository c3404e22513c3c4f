import QtQuick
import QtQuick.Templates as T
import Orlind.Design

// A thin bar in the theme's colours: filled to `value`, or a running segment while
// `indeterminate`.
T.ProgressBar {
    id: control
    implicitWidth: 240
    implicitHeight: 4
    background: Rectangle {
        radius: 2
        color: Theme.scheme.surfaceVariant
    }
    contentItem: Item {
        clip: true
        Rectangle {
            visible: !control.indeterminate
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: Theme.scheme.primary
        }
        Rectangle {
            visible: control.indeterminate
            width: control.width * 0.3
            height: parent.height
            radius: 2
            color: Theme.scheme.primary
            XAnimator on x {
                running: control.indeterminate && control.visible
                from: -control.width * 0.3
                to: control.width
                duration: 1200
                loops: Animation.Infinite
            }
        }
    }
}
