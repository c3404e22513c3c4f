#pragma once

// What a poll, checklist or contact-card bubble shows of its message, for the
// viewer with `viewer` as user id (empty when nobody is signed in). The maps
// are the list's "rich" role; QML draws them as they are. Where nothing may be sent from
// the chat (`sendable` false) no vote, close or tick is offered.

#include <QString>
#include <QVariantMap>

#include "data/messaging/message_models.h"

namespace orlind::app {

// A share of all votes as a whole percentage, rounded half away from zero; 0
// without votes.
int votePercent(int votes, int total);

// {kind: "poll", question, closed, own, total, voted, resultsShown, canVote,
//  canClose, options: [{text, count, share, percent, mine}]}
QVariantMap pollFace(const ChatMessage& m, const QString& viewer, bool sendable = true);
// {kind: "checklist", title, own, canTick, done, total, items: [{text, done}]}
QVariantMap checklistFace(const ChatMessage& m, bool sendable = true);
// {kind: "contact", name, phone, userId, onOrlind, canWrite}
QVariantMap contactFace(const ChatMessage& m, const QString& viewer);
// The face of the message's payload: a poll, else a checklist, else a card;
// empty for a deleted message or one without any.
QVariantMap richFace(const ChatMessage& m, const QString& viewer, bool sendable = true);

}  // namespace orlind::app
