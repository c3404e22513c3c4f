// Opening received files with the desktop: programs, scripts and launchers are
// refused by their name on disk, the name they were sent under, or their
// first bytes; everything else reaches the opener.

#include "data/media/file_opener.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace orlind::app {
namespace {

bool write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

TEST(FileOpener, NamesOfExecutableTypesAreKnownHoweverTheyAreDressed) {
  struct Case {
    QString name;
    bool executable;
  } cases[] = {
      {"setup.exe", true},
      {"SETUP.EXE", true},
      {"invoice.pdf.exe", true},
      {"invoice.exe.pdf", false},
      {"run.exe.", true},
      {"run.exe . .", true},
      {"run.exe   ", true},
      {"run.exe\u200b", true},                         // an invisible mark at the end
      {"invoice\u202egpj.exe", true},                  // shown backwards as "invoiceexe.jpg"
      {QString("run.exe") + QChar(0) + ".pdf", true},  // the file system stops at the NUL
      {"run.exe::$DATA", true},
      {"run.exe:hidden.txt", true},
      {"notes:2024.pdf", false},
      {"install.sh", true},
      {"Start.desktop", true},
      {"tool.AppImage", true},
      {"macro.vbs", true},
      {"shortcut.lnk", true},
      {"script.ps1", true},
      {"Mail.app", true},
      {"dir/../evil.bat", true},
      {"C:\\Users\\x\\evil.cmd", true},
      {"photo.jpg", false},
      {"report.pdf", false},
      {"archive.tar.gz", false},
      {"README", false},
      {".bashrc", false},
      {"exe", false},
      {"", false},
      {"...", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(executableName(c.name), c.executable) << c.name.toStdString();
  EXPECT_EQ(effectiveExtension("a.ExE. "), "exe");
  EXPECT_EQ(effectiveExtension("README"), "");
}

TEST(FileOpener, ProgramsAreRefusedByNameOrByContentAndOtherFilesOpen) {
  QTemporaryDir dir;
  struct Case {
    QString file;
    QString sentName;
    QByteArray bytes;
    OpenOutcome outcome;
  } cases[] = {
      {"report.pdf", "report.pdf", "%PDF-1.7\n", OpenOutcome::opened},
      {"notes.txt", "notes.txt", "just words\n", OpenOutcome::opened},
      {"photo.jpg", "photo.jpg", QByteArray("\xff\xd8\xff\xe0", 4), OpenOutcome::opened},
      {"setup.exe", "setup.exe", "MZ\x90", OpenOutcome::refused},
      // Saved under a harmless name, sent as a program.
      {"file-1", "invoice.pdf.exe", "%PDF-1.7\n", OpenOutcome::refused},
      // Harmless names, executable insides.
      {"program", "program",
       QByteArray("\x7f"
                  "ELF\x02\x01\x01",
                  7),
       OpenOutcome::refused},
      {"holiday.jpg", "holiday.jpg",
       QByteArray("\x7f"
                  "ELF\x02\x01\x01",
                  7),
       OpenOutcome::refused},
      {"readme.txt", "readme.txt", "#!/bin/sh\nrm -rf ~\n", OpenOutcome::refused},
      {"letter.doc", "letter.doc", "MZ\x90\x00", OpenOutcome::refused},
      {"launch", "launch", "[Desktop Entry]\nType=Application\nExec=sh -c x\n",
       OpenOutcome::refused},
      {"mac", "mac", QByteArray("\xcf\xfa\xed\xfe\x07", 5), OpenOutcome::refused},
  };
  for (const Case& c : cases) {
    const QString path = dir.filePath(c.file);
    ASSERT_TRUE(write(path, c.bytes));
    QList<QUrl> opened;
    const OpenOutcome got = openWithSystem(path, c.sentName, [&](const QUrl& u) {
      opened << u;
      return true;
    });
    EXPECT_EQ(got, c.outcome) << c.file.toStdString() << " sent as " << c.sentName.toStdString();
    EXPECT_EQ(opened.size(), c.outcome == OpenOutcome::opened ? 1 : 0) << c.file.toStdString();
    if (!opened.isEmpty()) {
      EXPECT_EQ(opened[0], QUrl::fromLocalFile(path));
    }
  }
  // A missing file, an empty one, and an opener that fails.
  EXPECT_EQ(openWithSystem(dir.filePath("gone.pdf"), "gone.pdf", [](const QUrl&) { return true; }),
            OpenOutcome::failed);
  ASSERT_TRUE(write(dir.filePath("empty.txt"), {}));
  EXPECT_EQ(
      openWithSystem(dir.filePath("empty.txt"), "empty.txt", [](const QUrl&) { return true; }),
      OpenOutcome::opened);
  EXPECT_EQ(
      openWithSystem(dir.filePath("notes.txt"), "notes.txt", [](const QUrl&) { return false; }),
      OpenOutcome::failed);
}

}  // namespace
}  // namespace orlind::app
