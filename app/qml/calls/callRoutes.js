.pragma library

// The label key and icon of each audio route.
const keys = { earpiece: "callRouteEarpiece", speaker: "callRouteSpeaker", wired: "callRouteHeadset", bluetooth: "callRouteBluetooth" }
const icons = { earpiece: "calls/icons/phone_in_talk", speaker: "chats/icons/volume_up", wired: "calls/icons/headset",
                bluetooth: "calls/icons/bluetooth_audio" }

function label(l10n, route) {
    const key = keys[route]
    return l10n && key && typeof l10n[key] === "string" ? l10n[key] : ""
}

function icon(route, colour) {
    return "image://icon/" + (icons[route] || icons.speaker) + "?color=" + String(colour).substring(1)
}
