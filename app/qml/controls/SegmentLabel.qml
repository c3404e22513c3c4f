import QtQuick
import QtQuick.Window
import Orlind.Design

// Label of a segmented control: on two lines on windows narrower than 600.
Text {
    id: root
    textFormat: Text.PlainText
    property string label: ""
    readonly property bool narrow: Window.window ? Window.window.width < 600 : false
    text: narrow ? Design.segmentTwoLines(label) : label
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    fontSizeMode: Text.Fit
    minimumPixelSize: 8
    font: Theme.text.labelLarge
    color: Theme.scheme.onSurface
    Accessible.name: label
}
