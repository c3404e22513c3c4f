pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Update

// The settings row "Check for updates": a check, then the dialog of a newer release or
// a short note. It shows only where this build can update itself.
ListTile {
    id: tile
    objectName: "update-check"
    property AppUpdateModel update: AppUpdateModel {}
    property bool checking: false
    // The note after a check that found nothing newer.
    signal noted(string text)
    function t(key) { return Texts.text(L10n, key) }

    visible: update.supported
    enabled: !checking
    text: t("updateCheck")
    subtitle: checking ? t("updateChecking")
              : !update.hasManifest ? (L10n ? L10n.live.format("updateCurrentVersion", [update.runningVersion]) : "")
              : (L10n ? L10n.live.format("updateBannerText", [update.version]) : "")
    leading: Component {
        Item {
            width: 24
            height: 24
            BusyIndicator {
                anchors.fill: parent
                visible: tile.checking
                running: visible
            }
            Image {
                anchors.fill: parent
                visible: !tile.checking
                sourceSize.width: 24
                sourceSize.height: 24
                source: "image://icon/update/icons/" + (tile.update.hasManifest ? "system_update" : "system_update_outlined")
                        + "?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
            }
        }
    }
    onClicked: {
        checking = true
        update.check()
    }
    Connections {
        target: tile.update
        function onChecked(known, failed) {
            if (!tile.visible) return
            tile.checking = false
            if (known) dialog.open()
            else tile.noted(tile.t(failed ? "updateCheckFailed" : "updateUpToDate"))
        }
    }
    UpdateDialog { id: dialog; update: tile.update }
}
