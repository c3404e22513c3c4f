.pragma library
.import QtQuick 2.15 as Q
.import Orlind.Base 1.0 as Base

// Words of the account protection screens, composed from the catalogue.

// The device's name as the other phone gave it; blanks read "unknown device".
function device(l10n, name) {
    const n = (name || "").trim()
    return n.length > 0 ? n : Base.Texts.text(l10n, "g1UnknownDevice")
}

// The full date and the time of day, as this language writes them.
function date(l10n, ms) {
    const locale = Qt.locale(l10n ? l10n.localeName : "en")
    const d = new Date(ms)
    return d.toLocaleDateString(locale, Q.Locale.LongFormat) + ", " + d.toLocaleTimeString(locale, Q.Locale.ShortFormat)
}

// The line of one notice of the recent attempts.
function noticeText(l10n, notice) {
    if (!l10n) return ""
    const who = device(l10n, notice.device)
    switch (notice.kind) {
    case "registrationAttempt": return l10n.live.format("g1LogAttempt", [who])
    case "pinWrong": return l10n.live.format("g1LogPinWrong", [who])
    case "recoveryRequested": return l10n.live.format("g1LogRecovery", [who])
    case "recoveryCancelled": return Base.Texts.text(l10n, "g1LogCancelled")
    case "newLogin": return l10n.live.format("g1LogNewLogin", [who])
    case "loginApproval": return l10n.live.format("g1LogLoginApproval", [who])
    case "loginApproved": return l10n.live.format("g1LogLoginApproved", [who])
    }
    return Base.Texts.text(l10n, "g1LogPinChanged")
}

// The icon of a notice's row.
function noticeIcon(kind) {
    switch (kind) {
    case "recoveryRequested": return "security_update_warning"
    case "pinWrong": return "lock_outline"
    case "registrationAttempt": return "phone"
    case "newLogin": return "devices"
    }
    return "shield"
}
