#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace orlind::app {

// The swipe gestures of a chat row: towards the reading end the pin and mute
// buttons are uncovered and the row may rest open; towards the start, far or
// fast enough, the chat is archived. Distances and speeds are in reading
// direction (already multiplied by -1 in right-to-left layouts).
namespace swipe {
inline constexpr double kOpenWidth = 152;
inline constexpr double kButtonWidth = 76;
inline constexpr double kMaxReveal = 212;
inline constexpr double kResistance = 0.3;
inline constexpr double kOpenSpeed = 300;
inline constexpr double kCloseSpeed = -300;
inline constexpr double kArchiveShare = 0.4;
inline constexpr double kArchiveSpeed = -700;
inline constexpr double kFallbackWidth = 400;

enum class Release { Open, Close, Archive };

// The slide after a movement `d`; a drag that began open cannot archive.
double drag(double slide, double d, bool startedOpen, double width);
// Where a released row goes, given its slide and the fling speed.
Release release(double slide, double speed, double width);
}  // namespace swipe

// The rules for QML ("Orlind.Chats" singleton SwipeRules), and the one row
// of the window that is open.
class SwipeRules : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QObject* openRow READ openRow WRITE setOpenRow NOTIFY openRowChanged)
  Q_PROPERTY(double openWidth READ openWidth CONSTANT)
  Q_PROPERTY(double fallbackWidth READ fallbackWidth CONSTANT)
 public:
  using QObject::QObject;

  QObject* openRow() const { return _open; }
  void setOpenRow(QObject* row);
  double openWidth() const { return swipe::kOpenWidth; }
  double fallbackWidth() const { return swipe::kFallbackWidth; }
  Q_INVOKABLE double drag(double slide, double d, bool startedOpen, double width) const {
    return swipe::drag(slide, d, startedOpen, width);
  }
  // "open", "close" or "archive".
  Q_INVOKABLE QString release(double slide, double speed, double width) const;

 signals:
  void openRowChanged();

 private:
  QPointer<QObject> _open;
};

}  // namespace orlind::app
