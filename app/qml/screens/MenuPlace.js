.pragma library

// Where a message's menu stands so that it leaves the message in sight: below the
// message when the whole menu fits there, else above it when it fits there. When it fits
// on neither side it is moved over the message, from the roomier side, as far as it takes
// to show the whole menu: a menu cut to the room beside a message in the middle of the
// window would hide its last actions. Only a menu taller than the whole area is cut (and
// then scrolls). `around` is the message's rectangle and `room` the height of the area the
// menu lies in, both in that area's coordinates; `gap` is kept from the message and `edge`
// from the area's edges. Answers {y, height, below}.
function beside(around, wanted, room, gap, edge) {
    const under = around.y + around.height + gap
    const below = room - edge - under
    const above = around.y - gap - edge
    const fitsBelow = wanted <= below
    const fitsAbove = wanted <= above
    const useBelow = fitsBelow || (!fitsAbove && below >= above)
    if (fitsBelow || fitsAbove)
        return { y: useBelow ? under : around.y - gap - wanted, height: wanted, below: useBelow }
    const height = Math.max(0, Math.min(wanted, room - 2 * edge))
    return { y: useBelow ? room - edge - height : edge, height: height, below: useBelow }
}

// Whether `around` names a message's place (an empty rectangle does not).
function known(around) {
    return !!around && around.width > 0 && around.height > 0
}
