pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// Blur and darkening of an own photo; every movement is stored at once.
Column {
    id: sliders
    // {id, path, blur, dim}
    property var choice: ({})
    signal blurMoved(real value)
    signal dimMoved(real value)
    function t(key) { return Texts.text(L10n, key) }

    component SliderRow: Item {
        id: sliderRow
        property string title
        property real from: 0
        property real to: 1
        property real step: 1
        property real value: 0
        signal moved(real value)
        width: sliders.width
        height: 56
        Text {
            id: label
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 96
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Theme.text.bodyLarge
            color: Theme.scheme.onSurface
            text: sliderRow.title
        }
        TimerStepSlider {
            id: bar
            objectName: sliderRow.objectName + "-slider"
            anchors.left: label.right
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            from: sliderRow.from
            to: sliderRow.to
            stepSize: sliderRow.step
            value: sliderRow.value
            onMoved: sliderRow.moved(value)
        }
    }

    SliderRow {
        objectName: "wallpaper-blur"
        title: sliders.t("wallpaperBlur")
        to: 20
        value: Math.max(0, Math.min(20, sliders.choice.blur || 0))
        onMoved: (v) => sliders.blurMoved(v)
    }
    SliderRow {
        objectName: "wallpaper-dim"
        title: sliders.t("wallpaperDim")
        to: 0.7
        step: 0.05
        value: Math.max(0, Math.min(0.7, sliders.choice.dim || 0))
        onMoved: (v) => sliders.dimMoved(Math.round(v * 20) / 20)
    }
}
