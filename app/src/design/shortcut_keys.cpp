#include "design/shortcut_keys.h"

#include <QKeySequence>

namespace orlind::app {

namespace {
// The form a StandardKey value takes in QML: its number.
QVariantList standard(QKeySequence::StandardKey key) { return {static_cast<int>(key)}; }
}  // namespace

QVariantList ShortcutKeys::back() const { return standard(QKeySequence::Back); }
QVariantList ShortcutKeys::find() const { return standard(QKeySequence::Find); }

}  // namespace orlind::app
