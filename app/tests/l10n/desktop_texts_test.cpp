// The English texts the app's screens and services name must speak to a person at a computer:
// no tapping or swiping, no "this phone", no phone settings or mobile data. A text about the
// person's own phone (linking it, giving it the chats) may name it; those keys are listed below
// with the reason, and every other key the sources name is held to the rule.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include "catalogue_json.h"

namespace {

using orlind::app::testing::readCatalogueFile;
using orlind::app::testing::textsOf;

// The app's folder: the catalogue sits in app/src/l10n/catalogue.
QString appFolder() {
  return QDir(QStringLiteral(ORLIND_L10N_CATALOGUE_DIR "/../../..")).canonicalPath();
}

// Keys the sources name: a key as a string literal ("forwardHint", which QML and the key tables
// use) or as a member of the catalogue (l10n.forwardHint(), L10n.live.forwardHint).
QMap<QString, QString> keysNamedBySources(const QString& root, const QSet<QString>& keys) {
  static const QRegularExpression literal(QStringLiteral("\"([a-z][A-Za-z0-9]+)\""));
  static const QRegularExpression member(
      QStringLiteral("\\b(?:l|l10n|_l10n|L10n|live|tr)\\s*(?:\\.|->)\\s*([a-z][A-Za-z0-9]+)\\b"));
  QMap<QString, QString> named;  // key -> first file that names it
  for (const char* folder : {"qml", "src", "host"}) {
    QDirIterator it(root + "/" + folder, {"*.qml", "*.js", "*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      if (path.contains(QLatin1String("/src/l10n/"))) continue;  // the catalogue's own code
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) continue;
      const QString text = QString::fromUtf8(file.readAll());
      for (const QRegularExpression* rx : {&literal, &member})
        for (auto m = rx->globalMatch(text); m.hasNext();) {
          const QString key = m.next().captured(1);
          if (keys.contains(key) && !named.contains(key))
            named.insert(key, path.mid(root.size() + 1));
        }
    }
  }
  return named;
}

// Words that only make sense on a phone.
const QRegularExpression& phoneOnly() {
  static const QRegularExpression rx(
      QStringLiteral(
          "\\btap(s|ped|ping)?\\b|\\bswipe\\b|(?<!press and )\\bhold (a|an)\\b"
          "|\\b(this|the) phone\\b|\\bphone's\\b|\\bphones\\b|\\bmobile (data|network)\\b"
          "|\\b(android|ios|windows)\\b|\\bsign in on a new phone\\b"),
      QRegularExpression::CaseInsensitiveOption);
  return rx;
}

// Keys whose phone words are right on this computer, or that this computer never shows.
const QMap<QString, const char*>& allowed() {
  static const QMap<QString, const char*> keys = {
      {"backupGiveBody", "read on the person's new phone, where they tap"},
      {"linkStep3", "done on the person's phone"},
      {"groupQrHint", "for whoever joins, with their phone's camera"},
      {"historyReasonTimeout", "the person's phone sends the chats"},
      {"phoneDesktopWarning", "links this computer to the person's phone"},
      {"startLinkHint", "links this computer to the person's phone"},
      {"backupRestoreNoneLink", "links this computer to the person's phone"},
      {"secretaryConnectingHint", "the person's phone line shows the service call"},
      {"shareAppLinkText", "sent to a friend, who installs on their phone"},
      {"shareAppFileText", "sent to a friend, who installs on their phone"},
      {"networkMobile", "the kind of network this computer is on; a modem is a mobile one"},
      {"systemUpdateBanner", "the banner is never raised on this computer"},
      {"systemUpdateBannerIos", "the banner is never raised on this computer"},
      {"overlayTapSoftWarning", "only a phone reports windows drawn over the app"},
      {"overlayTapBlocked", "only a phone reports windows drawn over the app"},
      {"backgroundServiceText", "this computer runs no background service notice"},
      {"scanNoCamera", "the phone's scan page: no road on this computer leads there"},
  };
  return keys;
}

TEST(L10nDesktopTexts, ScreensSpeakOfAComputerNotAPhone) {
  const QJsonObject en = readCatalogueFile("en");
  QSet<QString> keys;
  for (auto it = en.begin(); it != en.end(); ++it)
    if (!it.key().startsWith('@')) keys.insert(it.key());
  const auto named = keysNamedBySources(appFolder(), keys);
  ASSERT_GT(named.size(), 900) << "the sources were not found under " << appFolder().toStdString();

  for (auto it = named.begin(); it != named.end(); ++it) {
    if (allowed().contains(it.key())) continue;
    for (const QString& text : textsOf(en[it.key()])) {
      const auto m = phoneOnly().match(text);
      EXPECT_FALSE(m.hasMatch()) << it.key().toStdString() << " (named in "
                                 << it.value().toStdString() << ") says \""
                                 << m.captured(0).toStdString() << "\": " << text.toStdString();
    }
  }
  // An allowance for a key nobody names any more, or whose text no longer needs it, is stale.
  for (auto it = allowed().begin(); it != allowed().end(); ++it) {
    EXPECT_TRUE(named.contains(it.key())) << it.key().toStdString() << " is no longer named";
    EXPECT_TRUE(phoneOnly().match(textsOf(en[it.key()]).join('\n')).hasMatch())
        << it.key().toStdString() << " no longer needs its allowance";
  }
}

// The rule itself: what it refuses and what it lets through.
TEST(L10nDesktopTexts, ThePhoneWordsRule) {
  const struct {
    const char* text;
    bool refused;
  } cases[] = {
      {"Tap a chat to send.", true},
      {"Not sent. Tap to try again", true},
      {"By tapping “Start” you accept the ", true},
      {"Hold a tab to change it.", true},
      {"Swipe down from the top", true},
      {"Allow it in the phone settings.", true},
      {"Update it only in the phone's own settings.", true},
      {"Save mobile data", true},
      {"On mobile network", true},
      {"Mail on the phone is coming soon", true},
      {"stay on other people's phones", true},
      {"when you sign in on a new phone", true},
      {"in Orlind on Android and Windows", true},
      {"Click a chat to send.", false},
      {"Press and hold a photo, then drag it", false},
      {"Open Orlind on your phone", false},
      {"Write to a phone number", false},
      {"Save data on mobile connections", false},
      {"Give chats to a new phone", false},
      {"Right-click a tab to change it.", false},
  };
  for (const auto& c : cases) EXPECT_EQ(phoneOnly().match(c.text).hasMatch(), c.refused) << c.text;
}

}  // namespace
