pragma ComponentBehavior: Bound
import QtQuick

// A page of one of the router's stacks (its `pages` or `shellPages`), as their
// views' delegate: the row's roles are typed properties, copied into the page
// the host shows, so the page keeps what it was given while its row goes away.
PageHost {
    required property int index
    required property string location
    required property string screen
    required property string key
    required property bool inShell
    required property var args

    page: ({ location: location, screen: screen, key: key, inShell: inShell, args: args })
}
