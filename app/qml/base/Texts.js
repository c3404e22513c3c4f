.pragma library

// Words from the catalogue that screens of every module compose.

function text(l10n, key) {
    if (!l10n) return ""
    const t = l10n[key]
    return typeof t === "string" ? t : ""
}

// The trimmed name, else the phone, else "Unknown number".
function displayName(l10n, name, phone) {
    const n = (name || "").trim()
    if (n.length > 0) return n
    if (phone && phone.length > 0) return phone
    return text(l10n, "unknownNumber")
}

function oneLine(s) { return (s || "").replace(/\r\n|\n|\r/g, " ") }

// A copy of a theme font with another weight or slant.
function font(f, weight, italic) {
    const o = { family: f.family, weight: weight === undefined || weight < 0 ? f.weight : weight,
                italic: !!italic }
    if (f.pixelSize > 0) o.pixelSize = f.pixelSize
    else o.pointSize = f.pointSize
    return Qt.font(o)
}
