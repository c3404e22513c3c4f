// How the app feel benchmark prints its figures, and reads callgrind's counts of its children.
#pragma once

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <vector>

namespace orlind::bench::feel {

QTextStream& out();

double ms(qint64 ns);

// The median, or NaN for no values: a figure nothing measured prints as none, never as 0.
double median(std::vector<double> v);

// `v` with `decimals`, or "no figure" for NaN.
QString shown(double v, int decimals);

// One figure with its unit, and beside it its baseline and the ratio, where `baselineWhat` names
// one; a NaN value or baseline prints "no figure".
void line(const QString& what, double value, const QString& unit, double baseline = 0,
          const QString& baselineWhat = {});

// The instructions callgrind counted in one process's record `name` in `dir`: its first
// thread's (the main thread's) and all its threads', -1 where there is no record.
struct Counted {
  qint64 main = -1, all = -1;
};
Counted callgrindTotals(const QDir& dir, const QString& name);

// valgrind's arguments for a record `name` in `dir`, a file per thread, counting from the spawn
// (`fromStart`) or only where the program turns the counting on; the old record is removed.
QStringList callgrindArgs(const QString& dir, const QString& name, bool fromStart);

}  // namespace orlind::bench::feel
