#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace orlind::app {

// Plain text work with no feature behind it, so the router (deep links) and the
// repositories read links as the group screens do.

// Finds a group invite link in any text (typed, pasted, inside an invitation)
// and writes it in its one normal form: https://<web domain>/j/<id>[#<key>].
std::optional<QString> parseInviteLink(const QString& text);

// The normal form of a link the core made, or the text unchanged.
QString publicInviteLink(const QString& link);

// For a URI the app was opened with: the join screen's location, or none.
std::optional<QString> inviteLocationFor(const QUrl& uri);

// "/chats/new/join?link=<link as a query component>".
QString joinLocation(const QString& normalisedLink);

}  // namespace orlind::app
