.pragma library

// The corner the own preview rests in, for the whole app run: -1 left or top, +1 right or bottom.
var corner = { x: 1, y: -1 }
