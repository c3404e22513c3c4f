.pragma library

// Where a message's menu stands so that it leaves the message in sight: below the
// message when the whole menu fits there, else above it when it fits there, else on the
// roomier side, only as tall as that side allows (the menu then scrolls). `around` is the
// message's rectangle and `room` the height of the area the menu lies in, both in that
// area's coordinates; `gap` is kept from the message and `edge` from the area's edges.
// Answers {y, height, below}.
function beside(around, wanted, room, gap, edge) {
    const under = around.y + around.height + gap
    const below = room - edge - under
    const above = around.y - gap - edge
    const fitsBelow = wanted <= below
    const useBelow = fitsBelow || (wanted > above && below >= above)
    const height = Math.max(0, Math.min(wanted, useBelow ? below : above))
    return { y: useBelow ? under : around.y - gap - height, height: height, below: useBelow }
}

// Whether `around` names a message's place (an empty rectangle does not).
function known(around) {
    return !!around && around.width > 0 && around.height > 0
}
