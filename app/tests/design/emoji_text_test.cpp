#include "design/emoji_text.h"

#include <gtest/gtest.h>

namespace orlind::app {
namespace {

TEST(EmojiText, BigEmojiCount) {
  const QString thumbs = QString::fromUtf8("\U0001F44D");
  const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");  // one ZWJ cluster
  const QString keycap = QString::fromUtf8("1\uFE0F\u20E3");
  const QString flag = QString::fromUtf8("\U0001F1E9\U0001F1EA");
  const QString toned = QString::fromUtf8("\U0001F44B\U0001F3FD");
  struct Case {
    QString text;
    int count;
  };
  const std::vector<Case> cases = {
      {thumbs, 1},
      {" " + thumbs + " \n" + thumbs + "\t", 2},
      {thumbs + thumbs + thumbs, 3},
      {thumbs + thumbs + thumbs + thumbs, 0},
      {thumbs + "a", 0},
      {keycap, 1},
      {flag, 1},
      {flag + flag, 2},
      {QString::fromUtf8("\U0001F1E9"), 0},  // a lone regional indicator
      {family, 1},
      {toned + toned, 2},
      {"1", 0},
      {":)", 0},
      {QString::fromUtf8("\u00A9"), 1},   // pictographic, no letter
      {QString::fromUtf8("\u2139\uFE0F"), 1},  // a letter-like pictograph in emoji presentation
      {QString::fromUtf8("\u2139"), 0},          // and as the letter it is by default
      {QString(41, QChar(0x263A)), 0},     // too long, however emoji it is
      {QString(40, QChar(0x263A)), 0},     // 40 emoji is still more than 3
      {"", 0},
      {"   \n", 0},
      {QString(QChar(0xD83D)), 0},         // a lone surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(bigEmojiCount(c.text), c.count) << c.text.toStdString();
  EXPECT_FALSE(isEmojiGrapheme(u"A\u20DD"));  // an enclosing circle is no keycap
}

}  // namespace
}  // namespace orlind::app
