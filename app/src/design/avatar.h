#pragma once

#include <QByteArray>
#include <QString>
#include <QtGui/QRgb>
#include <array>
#include <optional>

namespace orlind::app {

// Corner radius of an avatar of half-side `r`: 0.3 of the side.
inline double avatarCorners(double r) {
  return r * 0.6;
}

// Up to two initials: the first grapheme of the first two words that start
// with a letter, upper-cased. Empty when the name has none.
QString avatarInitials(const QString& name);

// Top and bottom colour of the gradient for a (trimmed) name.
std::array<QRgb, 2> avatarGradientFor(const QString& text);

// Number 0..11 of the drawn background for a (trimmed) name.
int avatarBackgroundIndex(const QString& text);

// Diameter of the online dot of an avatar of half-side `radius`.
double avatarOnlineDotSize(double radius);

// Width in pixels at which a photo is decoded for an avatar of half-side `radius`.
int avatarDecodeWidth(double radius, double devicePixelRatio);

// A 192 x 192 PNG of the avatar look for system notifications; nothing on
// any failure.
std::optional<QByteArray> renderInitialsAvatarPng(const QString& name, bool isGroup);

// The chat's photo when it has one, else the cached or newly rendered picture.
std::optional<QByteArray> systemChatPicture(const std::optional<QByteArray>& photo,
                                            const QString& name, bool isGroup);
// The same without waiting: the photo, else the cached picture, else nothing
// after queueing the rendering on the event loop so that a later call finds it.
std::optional<QByteArray> systemChatPictureNow(const std::optional<QByteArray>& photo,
                                               const QString& name, bool isGroup);
// Number of cached notification pictures (at most 64).
int systemChatPictureCacheSize();

}  // namespace orlind::app
