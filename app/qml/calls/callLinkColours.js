.pragma library
// The colour each side's link bar last showed, for the app's lifetime, so that a new bar of
// that side fades from it (also across calls).
var last = ({})
