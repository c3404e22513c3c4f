#pragma once

// The emoji the person used, most used first, at most 32, kept in the
// preferences under "emoji_recent" as a JSON object of emoji to use count.

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <vector>

#include "shell/state/provider.h"

namespace orlind::app {

class SharedPreferences;

class EmojiRecents : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QStringList items READ items NOTIFY changed)
 public:
  static constexpr int kMax = 32;
  explicit EmojiRecents(std::shared_ptr<SharedPreferences> prefs, QObject* parent = nullptr);
  QStringList items() const;
  Q_INVOKABLE void record(const QString& emoji);

 signals:
  void changed();

 private:
  struct Entry {
    QString emoji;
    qint64 count;
    qint64 last;  // order of the latest use, breaking ties
  };
  void save() const;
  std::shared_ptr<SharedPreferences> _prefs;
  std::vector<Entry> _entries;
  qint64 _tick = 0;
};

// The app profile's record of used emoji, shared by every emoji panel.
extern const Provider<EmojiRecents> emojiRecentsProvider;

}  // namespace orlind::app
