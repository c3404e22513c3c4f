#pragma once

// Reads the QR code of a picture with an outside reader (zbarimg of Debian's zbar-tools),
// so a test checks what a scanner reads, not what the app meant to draw.

#include <QProcess>
#include <QString>
#include <optional>

namespace orlind::testing {

// The text of the one QR code in the PNG at `path`; none when the reader finds none.
inline std::optional<QString> readQr(const QString& path) {
  QProcess zbar;
  zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
  if (!zbar.waitForFinished(30000) || zbar.exitStatus() != QProcess::NormalExit ||
      zbar.exitCode() != 0)
    return std::nullopt;
  QByteArray out = zbar.readAllStandardOutput();
  if (out.endsWith('\n')) out.chop(1);
  return QString::fromUtf8(out);
}

}  // namespace orlind::testing
