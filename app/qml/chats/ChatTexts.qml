pragma Singleton
import QtQml
import Orlind.Base
import Orlind.Chats

// Words of the chat screens, composed from the catalogue.
QtObject {
    id: root

    function kindWord(l10n, key) {
        if (!key) return ""
        if (key === "kindVoice") return l10n.live.format("kindVoice", [""]).trim()
        return Texts.text(l10n, key)
    }

    // The words of a chat notice. `own`: the person did it on this account (the notice has no
    // acting user). The name is the notice's own, else `peerName`, else "Someone": a peer whose
    // name is not known yet still is a peer. The device is the notice's label, else `deviceName`;
    // `earlier`: that own device was on the account before this one, so it is not the new one.
    function noticeText(l10n, kind, actor, seconds, own, peerName, device, deviceName, earlier) {
        const trimmed = actor ? actor.trim() : ""
        const name = trimmed.length > 0 ? trimmed
                   : peerName && peerName.length > 0 ? peerName : Texts.text(l10n, "noticeSomeone")
        const label = device && device.trim().length > 0 ? device.trim() : deviceName ? deviceName.trim() : ""
        switch (kind) {
        case "timerChanged": {
            if (!(seconds >= 1))
                return own ? Texts.text(l10n, "noticeTimerOffYou") : l10n.live.format("noticeTimerOffOther", [name])
            const timer = TimerTexts.label(l10n, seconds)
            // A timer of up to a minute counts from reading, and the line says so.
            if (TimerTexts.mode(seconds) === "afterReading")
                return own ? l10n.live.format("noticeTimerReadYou", [timer])
                           : l10n.live.format("noticeTimerReadOther", [name, timer])
            return own ? l10n.live.format("noticeTimerYou", [timer])
                       : l10n.live.format("noticeTimerOther", [name, timer])
        }
        case "screenCaptured":
            return own ? Texts.text(l10n, "noticeScreenshotYou") : l10n.live.format("noticeScreenshotOther", [name])
        case "accountDeleted":
            return Texts.text(l10n, "safetyNoticeAccountDeleted")
        case "identityChanged":
            return own ? Texts.text(l10n, "noticeOwnIdentityChanged") : l10n.live.format("noticeIdentityChanged", [name])
        case "chatRestored":
            return Texts.text(l10n, "noticeChatRestored")
        case "deviceAdded":
            if (own && earlier)
                return label.length > 0 ? l10n.live.format("noticeOwnDeviceEarlierNamed", [label])
                                        : Texts.text(l10n, "noticeOwnDeviceEarlier")
            if (label.length > 0)
                return own ? l10n.live.format("noticeOwnDeviceAddedNamed", [label])
                           : l10n.live.format("noticeDeviceAddedNamed", [name, label])
            return own ? Texts.text(l10n, "noticeOwnDeviceAdded") : l10n.live.format("noticeDeviceAdded", [name])
        case "verificationBroken":
            return l10n.live.format("noticeVerificationBroken", [name])
        case "unknownDeviceRejected":
            return own ? Texts.text(l10n, "noticeOwnUnknownDeviceRejected")
                       : l10n.live.format("noticeUnknownDeviceRejected", [name])
        default:
            return ""
        }
    }

    // The icon of a notice kind (a name under chats/icons).
    function noticeIcon(kind, seconds) {
        switch (kind) {
        case "timerChanged": return seconds >= 1 ? "timer" : "timer_off"
        case "screenCaptured": return "screenshot"
        case "accountDeleted": return "person_off"
        case "identityChanged": return "shield"
        case "chatRestored": return "restore"
        case "deviceAdded": return "devices_other"
        case "verificationBroken": return "gpp_maybe"
        case "unknownDeviceRejected": return "warning"
        }
        return ""
    }

    function statusLabel(l10n, status) {
        switch (status) {
        case "sending": return Texts.text(l10n, "statusSending")
        case "sent": return Texts.text(l10n, "statusSent")
        case "delivered": return Texts.text(l10n, "statusDelivered")
        case "read": return Texts.text(l10n, "statusRead")
        case "failed": return Texts.text(l10n, "statusFailedDesktop")
        }
        return ""
    }

    // The row's second line for the kinds that are plain text.
    function rowSubtitle(l10n, row) {
        if (!row) return ""
        switch (row.subtitleKind) {
        case "typing": return Texts.text(l10n, "typing")
        case "draft": return Texts.text(l10n, "draft") + ": " + row.subtitleBody
        // In a one-to-one chat the peer is the chat's title; in a group only the notice names.
        case "notice": return root.noticeText(l10n, row.noticeKind, row.noticeActor, row.noticeSeconds, row.noticeOwn,
                                              row.group ? "" : row.name, row.noticeDevice)
        case "deleted": return Texts.text(l10n, "messageDeleted")
        case "needsUpdate": return Texts.text(l10n, "messageNeedsUpdate")
        case "members": return l10n.live.format("groupMemberCount", [row.memberCount])
        case "system": return row.groupEvent ? GroupTexts.eventText(l10n, row.groupEvent) : ""
        case "call": return row.callLine && row.callLine.titleKey ? Texts.text(l10n, row.callLine.titleKey) + " · " + row.callLine.detail : ""
        case "text": {
            const label = root.kindWord(l10n, row.kindKey)
            let line = label.length > 0 ? (row.subtitleBody.length > 0 ? label + ": " + row.subtitleBody : label)
                                        : row.subtitleBody
            if (row.sender.length > 0) line = row.sender + ": " + line
            return line
        }
        }
        return ""
    }

    // "/chats/" and the id as one path segment, whatever the id holds.
    function chatLocation(id) { return "/chats/" + encodeURIComponent(id) }
}
