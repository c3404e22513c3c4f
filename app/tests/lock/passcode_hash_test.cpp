/*
 * Checks how a passcode becomes a stored text and how that text is read back. The key derivation
 * is pinned to fixed outputs first, because hashing and matching could still agree with each other
 * if both derived the same wrong key. After that come the stored form with its four fields split
 * by '$', texts that must be refused, and the rule for what counts as a passcode.
 */
#include <gtest/gtest.h>

#include "shell/passcode_hash.h"

namespace orlind::app {
namespace {

TEST(PasscodeHash, Pbkdf2ReproducesPublishedVectors) {
  QString error;
  // 64 bytes are two SHA-256 outputs of 32, so the second block of the derivation is compared as
  // well as the first.
  auto a = pbkdf2Sha256("passwd", "salt", 1, 64, &error);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->toHex(),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  auto b = pbkdf2Sha256("Password", "NaCl", 80000, 64);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->toHex(),
            "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
            "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
  // A key longer than a block is first reduced by the MAC.
  EXPECT_EQ(pbkdf2Sha256(QByteArray(100, 'k'), "s", 2, 7)->size(), 7);
  EXPECT_FALSE(pbkdf2Sha256("p", "s", 0, 32, &error));
  EXPECT_EQ(error, "iterations and length must be positive");
  EXPECT_FALSE(pbkdf2Sha256("p", "s", 1, 0));
}

TEST(PasscodeHash, FreshSaltEachTimeAndBothMatch) {
  const QString a = hashPasscode("4711");
  const QString b = hashPasscode("4711");
  EXPECT_NE(a, b);
  const QStringList f = a.split('$');
  ASSERT_EQ(f.size(), 4);
  EXPECT_EQ(f[0], "pbkdf2-sha256");
  EXPECT_EQ(f[1], "100000");
  // Padded Base64 writes 4 characters for each started group of 3 bytes: a 16-byte salt gives 24
  // characters and a 32-byte key gives 44.
  EXPECT_EQ(f[2].size(), 24);
  EXPECT_EQ(f[3].size(), 44);
  EXPECT_TRUE(passcodeMatches("4711", a));
  EXPECT_TRUE(passcodeMatches("4711", b));
  EXPECT_FALSE(passcodeMatches("4712", a));
}

TEST(PasscodeHash, MalformedStoredTextsNeverMatch) {
  const QByteArray salt = "0123456789abcdef";
  auto text = [&](const QString& count, int iterations) {
    return "pbkdf2-sha256$" + count + "$" + QString::fromLatin1(salt.toBase64()) + "$" +
           QString::fromLatin1(pbkdf2Sha256("1234", salt, iterations, 32)->toBase64());
  };
  const QString good = text("3", 3);
  ASSERT_TRUE(passcodeMatches("1234", good));  // another count is still read
  const QString s64 = QString::fromLatin1(salt.toBase64());
  // Two of these would match under lenient parsing. " 3" still reads as 3, the count the key was
  // made with, and the chopped key loses only its padding sign, since 32 bytes encode to 43
  // characters and one '='.
  for (const QString& bad : {
           QString("pbkdf2-sha256$3$") + s64,                   // 3 fields
           good + "$x",                                          // 5 fields
           QString(good).replace("pbkdf2-sha256", "pbkdf2-sha1"),
           "pbkdf2-sha256$0$" + good.section('$', 2),
           "pbkdf2-sha256$10000001$" + good.section('$', 2),
           "pbkdf2-sha256$-3$" + good.section('$', 2),
           "pbkdf2-sha256$ 3$" + good.section('$', 2),
           "pbkdf2-sha256$three$" + good.section('$', 2),
           "pbkdf2-sha256$3$" + s64 + "$",                       // empty key
           "pbkdf2-sha256$3$" + s64 + "$====",
           "pbkdf2-sha256$3$%%%%$" + good.section('$', 3),       // broken salt
           "pbkdf2-sha256$3$" + s64 + "$" + good.section('$', 3).chopped(1),
           QString(), QString("$$$")}) {
    EXPECT_FALSE(passcodeMatches("1234", bad)) << bad.toStdString();
  }
}

TEST(PasscodeHash, PasscodeForm) {
  for (const char* ok : {"1234", "12345", "123456", "0000"}) EXPECT_TRUE(isValidPasscode(ok)) << ok;
  // QChar::isDigit accepts digits of other scripts, and $ in a regular expression can match before
  // a final newline, so these inputs catch a check built on either.
  for (const QString& bad : {QString("123"), QString("1234567"), QString("12a4"), QString(""),
                             QString(" 1234"), QString("1234\n"),
                             QString::fromUtf8("\u0661\u0662\u0663\u0664"),   // Arabic-Indic digits
                             QString::fromUtf8("\uff11\uff12\uff13\uff14")}) {  // full-width digits
    EXPECT_FALSE(isValidPasscode(bad)) << bad.toStdString();
  }
}

}  // namespace
}  // namespace orlind::app
