/*
 * Prints aligned figures through one shared stdout stream and sums the instruction counts found in
 * callgrind's output files. NaN marks a missing figure from median through to shown and line.
 * callgrindArgs and callgrindTotals depend on the same file name pattern, so change them together.
 */
#include "feel/figures.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <limits>

namespace orlind::bench::feel {

QTextStream& out() {
  static QTextStream s(stdout);
  return s;
}

double ms(qint64 ns) {
  return static_cast<double>(ns) / 1e6;
}

// Sorts its own copy, so the caller's order stays; 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> v) {
  if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
}

QString shown(double v, int decimals) {
  return std::isnan(v) ? QStringLiteral("no figure") : QString::number(v, 'f', decimals);
}

void line(const QString& what, double value, const QString& unit, double baseline,
          const QString& baselineWhat) {
  // The extra 4 covers the space and the unit padded to 3, keeping columns aligned.
  const auto figure = [&unit](double v, int width) {
    return std::isnan(v) ? QString("%1").arg("no figure", width + 4)
                         : QString("%1 %2").arg(v, width, 'f', 1).arg(unit, -3);
  };
  out() << QString("  %1 %2").arg(what, -44).arg(figure(value, 10));
  // A baseline of zero or less is left out, which also keeps the ratio from dividing by zero.
  if (!baselineWhat.isEmpty() && (std::isnan(baseline) || baseline > 0)) {
    out() << QString("  | %1 %2").arg(baselineWhat, -40).arg(figure(baseline, 9));
    if (!std::isnan(value) && !std::isnan(baseline))
      out() << QString("  = %1x").arg(value / baseline, 0, 'f', 2);
  }
  out() << Qt::endl;
}

Counted callgrindTotals(const QDir& dir, const QString& name) {
  Counted c;
  const QStringList files = dir.entryList({"callgrind-" + name + ".*-[0-9]*"}, QDir::Files);
  for (const QString& file : files) {
    QFile f(dir.filePath(file));
    if (!f.open(QIODevice::ReadOnly)) continue;
    while (!f.atEnd()) {
      const QByteArray l = f.readLine().trimmed();
      if (!l.startsWith("totals:")) continue;
      const qint64 n = l.mid(7).trimmed().toLongLong();
      // Lifts the initial -1 to 0 first: 70 then 30 makes 100, not 99.
      c.all = std::max<qint64>(c.all, 0) + n;
      if (file.endsWith("-01")) c.main = n;
      break;
    }
  }
  return c;
}

QStringList callgrindArgs(const QString& dir, const QString& name, bool fromStart) {
  QDir d(dir);
  // Names carry the process id, so a leftover record would not be overwritten but added to the
  // next totals.
  for (const QString& old : d.entryList({"callgrind-" + name + ".*"}, QDir::Files)) d.remove(old);
  return {"--tool=callgrind", fromStart ? "--instr-atstart=yes" : "--instr-atstart=no",
          "--separate-threads=yes", "--callgrind-out-file=" + dir + "/callgrind-" + name + ".%p"};
}

}  // namespace orlind::bench::feel
