import QtQuick

// Wraps a view whose dust may play when it goes away: `Vanish.play(boundary)`
// captures the one child here (its view, sized) and crumbles it in the window's
// top layer. The view is the boundary's own child: no item stands between them.
Item {
    id: boundary
    // Sized by its user, not by what it holds.
}
