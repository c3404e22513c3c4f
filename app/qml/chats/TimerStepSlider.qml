import QtQuick
import QtQuick.Templates as T
import Orlind.Design
import Orlind.Controls

// The timer sheet's slider over the offered steps: a thin track filled up to
// a round handle.
T.Slider {
    id: slider
    height: 40
    from: 0
    stepSize: 1
    snapMode: T.Slider.SnapAlways
    background: Rectangle {
        x: slider.leftPadding
        y: slider.topPadding + slider.availableHeight / 2 - height / 2
        width: slider.availableWidth
        height: 4
        radius: 2
        color: Theme.scheme.surfaceVariant
        Rectangle {
            width: slider.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: Theme.scheme.primary
        }
    }
    handle: Rectangle {
        x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
        y: slider.topPadding + slider.availableHeight / 2 - height / 2
        width: 20; height: 20; radius: 10
        color: Theme.scheme.primary
        FocusMark { control: slider; offset: 4 }
    }
}
