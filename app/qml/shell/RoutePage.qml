pragma ComponentBehavior: Bound
import QtQuick

// A page of one of the router's stacks (its `pages` or `shellPages`), as their
// views' delegate. The page is the row's whole record, taken as one value: a
// changed row never shows a new key with the old arguments, and the page keeps
// what it was given while its row goes away.
PageHost {
    required property int index
    required property var route

    page: route
}
