import QtQuick
import Orlind.Design

// A label that shrinks its text, rather than break a word, when its widest
// word is wider than `maxWidth`. Set `style` instead of `font`.
Text {
    id: root
    textFormat: Text.PlainText
    property real maxWidth: Infinity
    property font style: Theme.text.bodyMedium
    readonly property real wordScale: Design.wholeWordsScale(text, style, maxWidth, 1)
    readonly property real baseSize: style.pixelSize > 0 ? style.pixelSize : style.pointSize / 0.75
    wrapMode: Text.WordWrap
    width: Math.min(implicitWidth, maxWidth)
    font.family: style.family
    font.pixelSize: Math.max(1, Math.round(baseSize * wordScale))
    font.weight: style.weight
    font.letterSpacing: style.letterSpacing
}
