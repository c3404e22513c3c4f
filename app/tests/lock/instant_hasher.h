#pragma once

#include <QMetaObject>
#include <QObject>

#include "shell/passcode_hash.h"

namespace orlind::app::testing {

// Hashes at once (a marked copy of the passcode) and answers on the next turn of
// the event loop, as the real hasher's background thread does.
class InstantHasher final : public PasscodeHasher {
 public:
  void hashInBackground(const QString& p, QObject* ctx, std::function<void(QString)> done) const override {
    QMetaObject::invokeMethod(ctx, [p, done] { done("quick$" + p); }, Qt::QueuedConnection);
  }
  void matchesInBackground(const QString& p, const QString& stored, QObject* ctx,
                           std::function<void(bool)> done) const override {
    QMetaObject::invokeMethod(ctx, [p, stored, done] { done(stored == "quick$" + p); }, Qt::QueuedConnection);
  }
};

}  // namespace orlind::app::testing
