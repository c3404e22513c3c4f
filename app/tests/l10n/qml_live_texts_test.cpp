// A QML binding that hands the catalogue to a C++ function is evaluated again only when
// something it read changed: given L10n itself, the text stays in the language it was first
// made in until the page is made again. Every such call takes L10n.live, whose change is the
// catalogue's. Calls into the screens' JavaScript helpers read the texts as properties and
// follow on their own: the scripts a file imports by path, and those a module holds and
// other files reach by the module's name (Texts, ChatTexts), as its qmldir lists them.

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {

TEST(QmlLiveTexts, EveryCallThatHandsTheCatalogueToCppTakesItsLiveForm) {
  static const QRegularExpression jsImport(R"re(^\s*import\s+"[^"]+\.js"\s+as\s+(\w+))re",
                                           QRegularExpression::MultilineOption);
  static const QRegularExpression call(R"re(\b([A-Za-z_][\w.]*)\.(\w+)\(\s*L10n\s*[,)])re");
  // A module's scripts ("Texts 1.0 Texts.js") and its singletons of QML functions
  // ("singleton ChatTexts 1.0 ChatTexts.qml").
  QSet<QString> moduleHelpers;
  QDirIterator dirs(QStringLiteral(":/Orlind"), {QStringLiteral("qmldir")}, QDir::Files,
                    QDirIterator::Subdirectories);
  while (dirs.hasNext()) {
    QFile f(dirs.next());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n')) {
      const QStringList parts = line.split(' ', Qt::SkipEmptyParts);
      if (parts.size() == 3 && parts[2].endsWith(QStringLiteral(".js"))) moduleHelpers.insert(parts[0]);
      if (parts.size() == 4 && parts[0] == QStringLiteral("singleton") && parts[3].endsWith(QStringLiteral(".qml")))
        moduleHelpers.insert(parts[1]);
    }
  }
  EXPECT_TRUE(moduleHelpers.contains(QStringLiteral("Texts")));
  QStringList wrong;
  int files = 0;
  QDirIterator it(QStringLiteral(":/"), {QStringLiteral("*.qml")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    const QString text = QString::fromUtf8(f.readAll());
    ++files;
    QSet<QString> helpers = moduleHelpers;
    for (auto m = jsImport.globalMatch(text); m.hasNext();) helpers.insert(m.next().captured(1));
    for (auto m = call.globalMatch(text); m.hasNext();) {
      const auto hit = m.next();
      const QString object = hit.captured(1).section('.', 0, 0);
      if (!helpers.contains(object)) wrong << path + ": " + hit.captured(0);
    }
  }
  EXPECT_GT(files, 100);  // the app's screens are in the resources
  EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
}

}  // namespace
