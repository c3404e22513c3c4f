#include "design/link_text.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>

#include "design/design_tools.h"

namespace orlind::app {
namespace {

QStringList linksOf(const QString& text) {
  QStringList out;
  for (const auto& l : findLinks(text)) out << l.text;
  return out;
}

TEST(LinkText, DetectsLinksInATableOfTexts) {
  struct Case {
    QString text;
    QStringList links;
  };
  const Case cases[] = {
      {"no links here", {}},
      {"see https://example.org/a?b=1&c=2#x now", {"https://example.org/a?b=1&c=2#x"}},
      {"(see https://example.org/page).", {"https://example.org/page"}},
      {"https://en.example.org/wiki/A_(b)_c and more", {"https://en.example.org/wiki/A_(b)_c"}},
      {"ends with punctuation https://x.org/a.,;:!?)]}", {"https://x.org/a"}},
      {"www.example.com, then HTTP://LOUD.EXAMPLE", {"www.example.com", "HTTP://LOUD.EXAMPLE"}},
      {"two: http://a.b http://c.d", {"http://a.b", "http://c.d"}},
      {"quoted \"https://q.example/x\" <https://angle.example/y>",
       {"https://q.example/x", "https://angle.example/y"}},
      {"bare prefix https:// alone", {}},
      {"https://.", {}},
      {"not a link: ftp://files.example javascript:alert(1) file:///etc/passwd", {}},
      {"mailto:someone@example.org", {}},
      {QString::fromUtf8("unicode https://例え.jp/パス end"),
       {QString::fromUtf8("https://例え.jp/パス")}},
      {"wwwx.example", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(linksOf(c.text), c.links) << c.text.toStdString();
}

TEST(LinkText, OpenTargetAddsHttpsOnlyWhenMissing) {
  EXPECT_EQ(linkOpenTarget("www.example.com"), "https://www.example.com");
  EXPECT_EQ(linkOpenTarget("HTTP://LOUD.EXAMPLE"), "HTTP://LOUD.EXAMPLE");
  EXPECT_EQ(linkOpenTarget("hTtPs://x.y"), "hTtPs://x.y");
}

TEST(LinkText, OpensOnlyAllowedSchemes) {
  struct Case {
    const char* url;
    bool open;
  };
  const Case cases[] = {
      {"https://example.org", true},
      {"HTTP://EXAMPLE.ORG/x", true},
      {"mailto:a@example.org", true},
      {"tel:+15551234", true},
      {"orlind://src/abc", true},
      {"ORLIND://chats", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"data:text/html,<b>x</b>", false},
      {"ftp://example.org", false},
      {"smb://host/share", false},
      {"https:///nohost", false},
      {"", false},
      {"example.org", false},
      {"vbscript:msgbox", false},
      {"intent://x#Intent;end", false},
  };
  DesignTools tools;
  for (const Case& c : cases) {
    EXPECT_EQ(isOpenableUrl(QUrl(c.url, QUrl::StrictMode)), c.open) << c.url;
    EXPECT_EQ(tools.isOpenableUrl(c.url), c.open) << c.url;
    if (!c.open) {
      EXPECT_FALSE(tools.openLink(c.url)) << c.url;
    }
  }
}

std::vector<QString> mentionTexts(const QString& text, const QStringList& names) {
  std::vector<QString> out;
  for (const auto& r : mentionRanges(text, names))
    out.push_back(text.mid(r.start, r.end - r.start));
  return out;
}

TEST(LinkText, MentionsOfMemberNames) {
  const QStringList names{"Red", "Red Team", " Ann ", "", "Ann", "a.b"};
  EXPECT_EQ(mentionTexts("(@Red Team)", names), (std::vector<QString>{"@Red Team"}));
  EXPECT_TRUE(mentionTexts("@Redder", names).empty());
  EXPECT_TRUE(mentionTexts("mail@Red", names).empty());
  EXPECT_TRUE(mentionTexts("@red", names).empty());
  EXPECT_EQ(mentionTexts("@Red, @Ann and [@Ann]", names),
            (std::vector<QString>{"@Red", "@Ann", "@Ann"}));
  EXPECT_TRUE(mentionTexts("@Ann_x @Ann2", names).empty());
  EXPECT_EQ(mentionTexts("@Ann!", names), (std::vector<QString>{"@Ann"}));
  // Literal names: "." matches only a dot.
  EXPECT_TRUE(mentionTexts("@aXb", names).empty());
  EXPECT_EQ(mentionTexts("@a.b", names), (std::vector<QString>{"@a.b"}));
  EXPECT_TRUE(mentionRanges("no at sign", names).empty());
  EXPECT_TRUE(mentionRanges("@Red", {}).empty());
  // UTF-16 positions.
  const QString t = QString::fromUtf8("😀 @Ann");
  ASSERT_EQ(mentionRanges(t, names).size(), 1u);
  EXPECT_EQ(mentionRanges(t, names)[0], (TextRange{3, 7}));
}

TEST(LinkText, SpansPutLinksOverMentions) {
  const auto spans = linkTextSpans("hi @Red see www.x.org/@Red ok", {"Red"});
  ASSERT_EQ(spans.size(), 5u);
  EXPECT_EQ(spans[0].kind, TextSpan::plain);
  EXPECT_EQ(spans[0].text, "hi ");
  EXPECT_EQ(spans[1].kind, TextSpan::mention);
  EXPECT_EQ(spans[1].text, "@Red");
  EXPECT_EQ(spans[2].text, " see ");
  EXPECT_EQ(spans[3].kind, TextSpan::link);
  EXPECT_EQ(spans[3].text, "www.x.org/@Red");
  EXPECT_EQ(spans[3].target, "https://www.x.org/@Red");
  EXPECT_EQ(spans[4].text, " ok");
  const auto plain = linkTextSpans("just words", {"Red"});
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].kind, TextSpan::plain);
}

TEST(LinkText, MarkupEscapesPeerText) {
  const QString hostile =
      "<img src=\"https://tracker.example/p.png\"> &amp; <b>bold</b> <a "
      "href=\"javascript:x\">y</a>\n"
      "https://ok.example/?q=<script>";
  const auto spans = linkTextSpans(hostile, {});
  const QString markup = linkTextMarkup(spans, 0xFF1D6FD1);
  QTextDocument doc;
  doc.setHtml(markup);
  // Whatever the text held comes back as the same characters, not markup.
  EXPECT_EQ(doc.toPlainText(), hostile);
  EXPECT_FALSE(markup.contains("<img"));
  EXPECT_FALSE(markup.contains("<b>"));
  EXPECT_FALSE(markup.contains("javascript:x\""));
  // Anchors are indexes, and each resolves to a link found in the text.
  DesignTools tools;
  QStringList targets;
  int anchors = 0;
  for (auto block = doc.begin(); block != doc.end(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      if (!f.isAnchor()) continue;
      ++anchors;
      const QString target = tools.linkTarget(hostile, {}, f.anchorHref().toInt());
      if (!targets.contains(target)) targets << target;
    }
  }
  EXPECT_GE(anchors, 2);
  EXPECT_EQ(targets, (QStringList{"https://tracker.example/p.png", "https://ok.example/?q="}));
  EXPECT_EQ(tools.linkTarget(hostile, {}, 0), "");
  EXPECT_EQ(tools.linkTarget(hostile, {}, 99), "");
  EXPECT_EQ(tools.linkTarget(hostile, {}, -1), "");
}

}  // namespace
}  // namespace orlind::app

namespace orlind::app {
namespace {

// Hostile message texts: random mixes of link starts, mention signs, brackets,
// markup, surrogate halves and spaces. Whatever comes in, the spans give the
// text back unchanged and the markup shows exactly that text.
TEST(LinkText, RandomTextsRoundTripThroughSpansAndMarkup) {
  const QStringList pieces{"http://",
                           "https://",
                           "www.",
                           "HTTP://",
                           "@",
                           "@Red",
                           "@Red Team",
                           "(",
                           ")",
                           "[",
                           "]",
                           "<",
                           ">",
                           "&",
                           "\"",
                           "'",
                           ".",
                           ",",
                           "!",
                           "?",
                           " ",
                           "\n",
                           "\t",
                           "a",
                           "Z",
                           "_",
                           "9",
                           QString::fromUtf8("é"),
                           QString::fromUtf8("😀"),
                           QString(QChar(0xD800)),
                           QString(QChar(0xDC00)),
                           "<script>",
                           "&amp;",
                           "javascript:",
                           "x.org/",
                           "\u202E"};
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 400; ++round) {
    QString text;
    const int n = static_cast<int>(next() % 24);
    for (int i = 0; i < n; ++i) text += pieces[static_cast<int>(next() % pieces.size())];
    const auto spans = linkTextSpans(text, {"Red", "Red Team"});
    QString joined;
    int previousEnd = 0;
    for (const auto& s : spans) {
      joined += s.text;
      // A link target is always a web address; whether it may open (a host,
      // a valid form) is judged again when it is tapped.
      if (s.kind == TextSpan::link) {
        EXPECT_TRUE(s.target.startsWith("http", Qt::CaseInsensitive));
      }
      previousEnd += static_cast<int>(s.text.size());
    }
    ASSERT_EQ(joined, text) << round;
    QTextDocument doc;
    doc.setHtml(linkTextMarkup(spans, 0xFF000000));
    // Rich text turns line breaks into its own separators; compare without them.
    // Lone surrogate halves come back replaced, so those texts skip this check.
    QString shown = doc.toPlainText();
    QString want = text;
    for (QString* s : {&shown, &want}) {
      s->replace(QChar::LineSeparator, '\n').replace(QChar::ParagraphSeparator, '\n');
    }
    if (!text.contains(QChar(0xD800)) && !text.contains(QChar(0xDC00))) {
      EXPECT_EQ(shown, want) << round << " " << text.toStdString();
    }
    EXPECT_EQ(previousEnd, text.size());
  }
}

}  // namespace
}  // namespace orlind::app
