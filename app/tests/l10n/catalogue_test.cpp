// The generated catalogue: lookup by locale, argument insertion and plural messages through
// the typed members.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "l10n/l10n_delegate.h"
#include "l10n_catalogue.h"
#include "qstring_print.h"

namespace orlind::app {
namespace {

std::shared_ptr<const L10n> catalogue(const char* tag) {
  auto found = lookupL10n(L10nLocale::fromTag(QString::fromLatin1(tag)));
  EXPECT_TRUE(found.has_value()) << tag;
  return found ? *found : nullptr;
}

TEST(L10nLookup, OnlyTheLanguageCodeCounts) {
  struct Case {
    const char* tag;
    const char* localeName;
  };
  for (const Case& c :
       {Case{"pt_BR", "pt"}, Case{"pt-PT", "pt"}, Case{"zh_Hant", "zh"}, Case{"zh-Hant-TW", "zh"},
        Case{"en_GB", "en"}, Case{"ru", "ru"}, Case{"uk_UA", "uk"}, Case{"ar_EG", "ar"}}) {
    const auto l10n = catalogue(c.tag);
    ASSERT_TRUE(l10n) << c.tag;
    EXPECT_EQ(l10n->localeName(), QString::fromLatin1(c.localeName)) << c.tag;
  }
  EXPECT_EQ(lookupL10n(L10nLocale::fromQLocale(QLocale("pt_BR"))).value()->localeName(), "pt");
  EXPECT_EQ(lookupL10n(L10nLocale::fromQLocale(QLocale("zh_TW"))).value()->localeName(), "zh");
  // Each lookup is a new, independent instance.
  EXPECT_NE(catalogue("en").get(), catalogue("en").get());
}

TEST(L10nLookup, UnsupportedLocaleIsAnErrorThatNamesIt) {
  const auto ja = lookupL10n(L10nLocale::fromTag(u"ja_JP"));
  ASSERT_FALSE(ja.has_value());
  EXPECT_EQ(ja.error().kind, L10nError::Kind::UnsupportedLocale);
  EXPECT_TRUE(ja.error().message.startsWith(
      "L10n.delegate failed to load unsupported locale \"ja_JP\". This is likely an issue with "
      "the localizations generation tool. "))
      << ja.error().message.toStdString();
  EXPECT_EQ(lookupL10n(L10nLocale::fromTag(u"zh_Hant_TW")).value()->localeName(), "zh");
  EXPECT_FALSE(lookupL10n(L10nLocale::fromTag(u"EN")).has_value());  // codes compare exactly
  // Outside the interface an unsupported device language reads English.
  EXPECT_EQ(lookupL10nOrEnglish(L10nLocale::fromTag(u"ja"))->localeName(), "en");
  EXPECT_EQ(lookupL10nOrEnglish(L10nLocale::fromTag(u"de_AT"))->localeName(), "de");
}

TEST(L10nLookup, DelegateSupportsExactlyTheFourteenLanguages) {
  const L10nDelegate delegate;
  for (const QString& code : supportedLanguageCodes())
    EXPECT_TRUE(delegate.isSupported(L10nLocale(code))) << code.toStdString();
  // Retired codes become their successors first, which have no catalogue.
  for (const char* tag : {"mo", "iw", "in", "nb", "ja", "", "xx_YY"})
    EXPECT_FALSE(delegate.isSupported(L10nLocale::fromTag(QString::fromLatin1(tag)))) << tag;
  EXPECT_EQ(L10nLocale::fromTag(u"iw_IL").toString(), "he_IL");
  EXPECT_TRUE(lookupL10n(L10nLocale::fromTag(u"iw")).error().message.contains("\"he\""));

  auto loaded = delegate.load(L10nLocale::fromTag(u"uk"));
  ASSERT_TRUE(loaded.isFinished());
  ASSERT_TRUE(loaded.result());
  EXPECT_EQ(loaded.result()->localeName(), "uk");
  EXPECT_EQ(delegate.load(L10nLocale::fromTag(u"ja")).result(), nullptr);
  const L10nDelegate other;
  EXPECT_FALSE(delegate.shouldReload(other));
  EXPECT_FALSE(delegate.shouldReload(delegate));
}

TEST(L10nLookup, InterfaceLanguageResolution) {
  struct Case {
    std::optional<QString> chosen;
    QStringList device;
    const char* expected;
  };
  const Case cases[] = {
      {QString("uk"), {"de"}, "uk"}, {std::nullopt, {"ja", "de_CH"}, "de"},
      {std::nullopt, {"ja"}, "en"},  // nothing supported: English
      {std::nullopt, {"it_IT", "ko"}, "en"},
      {std::nullopt, {}, "en"},      {std::nullopt, {"iw", "pt_BR"}, "pt"},
      {QString("xx"), {"ru"}, "ru"},  // a stored code without a catalogue follows the device
  };
  for (const auto& c : cases) {
    QList<L10nLocale> device;
    for (const QString& tag : c.device) device << L10nLocale::fromTag(tag);
    EXPECT_EQ(resolveInterfaceLanguage(c.chosen, device), QString::fromLatin1(c.expected))
        << c.device.join(',').toStdString();
  }
}

TEST(L10nMessages, ArgumentsAreInsertedAsGiven) {
  const auto en = catalogue("en");
  const auto de = catalogue("de");
  const auto ru = catalogue("ru");
  const auto uk = catalogue("uk");
  EXPECT_EQ(en->callLinkYours(en->callLinkPoor()), "Your connection: poor");
  EXPECT_EQ(ru->callLinkYours(ru->callLinkPoor()),
            ru->callLinkYours(QString()) + ru->callLinkPoor());
  EXPECT_EQ(en->callVideoPeerOld(QString()), "Video is not available:  needs to update Orlind");
  EXPECT_EQ(en->callsTabPickHint(4), "Choose who to call. Up to 4 people.");
  EXPECT_EQ(en->callRemoteVideo("Mira"), "Video from Mira");
  EXPECT_EQ(ru->callRemoteVideo("Mira"), "Видео: Mira");
  EXPECT_EQ(uk->callRemoteVideo("Mira"), "Відео: Mira");
  // Whole numbers: plain ASCII digits, no grouping, a minus sign for negatives.
  for (const auto& l10n : {en, de, ru, uk, catalogue("ar"), catalogue("hi")}) {
    EXPECT_EQ(l10n->selectedCount(1234).count("1234"), 1) << l10n->localeName().toStdString();
    EXPECT_TRUE(l10n->searchPosition(1000, -5).contains("1000"))
        << l10n->localeName().toStdString();
    EXPECT_TRUE(l10n->searchPosition(1000, -5).contains("-5")) << l10n->localeName().toStdString();
  }
  EXPECT_EQ(en->contactPhotoOf(1, 3), "1 of 3");
  EXPECT_EQ(en->appLockWait(1), "Too many tries. Wait 1 s");
  EXPECT_EQ(en->safetyNumberDevices(2, 1), "Your devices: 2 · Theirs: 1");
  EXPECT_EQ(en->inviteTextWithLink("https://x.example", QString()).right(13), "write to me: ");
  // A slot may stand twice; an argument of any kind goes in by its text.
  EXPECT_EQ(en->meetingConsentBanner(QVariant(42)).count("42"), 2);
  // Arguments that no language shows.
  for (const auto& l10n : {en, ru, uk}) {
    EXPECT_EQ(l10n->profilePhotosFull(7), l10n->profilePhotosFull(10));
    EXPECT_TRUE(l10n->kindVoice("x").endsWith(' '));
    EXPECT_FALSE(l10n->kindVoice("x").contains('x'));
  }
  EXPECT_EQ(en->profilePhotosFull(3), "At most 10 photos");
  EXPECT_EQ(en->kindVoice(QString()).trimmed(), "Voice message");
  // A template handed to the caller keeps its marker.
  EXPECT_EQ(en->meetingIncomplete("{names}"), "The transcript may be incomplete for: {names}");
  EXPECT_EQ(ru->meetingDeclined("{names}").count("{names}"), 1);
  EXPECT_EQ(en->meetingFallback("Plan", "May 2, 10:00", "UTC+2"),
            "📅 Meeting: Plan\nMay 2, 10:00 (UTC+2)");
}

TEST(L10nMessages, PluralMessagesFollowTheirLanguage) {
  const auto en = catalogue("en");
  const auto ru = catalogue("ru");
  const auto uk = catalogue("uk");
  const auto zh = catalogue("zh");
  EXPECT_EQ(en->groupMemberCount(1), "1 member");
  EXPECT_EQ(en->groupMemberCount(0), "0 members");
  EXPECT_EQ(en->unreadMessages(0), "0 unread messages");
  EXPECT_EQ(en->forwardDone(1), "Forwarded");
  EXPECT_EQ(en->forwardDone(3), "Forwarded to 3 chats");
  EXPECT_EQ(en->timerSeconds(0), "0 seconds");
  EXPECT_EQ(en->g1PinWrong(0), "Wrong PIN. The next try has to wait a little.");
  EXPECT_EQ(en->g1PinWrong(1), "Wrong PIN. 1 more try before a pause.");
  EXPECT_EQ(en->g1PinWrong(3), "Wrong PIN. 3 more tries before a pause.");
  EXPECT_EQ(en->callSecretaryCallback(10), "Call back in 10 minutes");
  EXPECT_EQ(en->secretaryStatsHeader("Yesterday", 1), "Yesterday: 1 call.");
  EXPECT_EQ(en->secretaryStatsHeader("Yesterday", 3), "Yesterday: 3 calls.");
  EXPECT_EQ(en->g1WaitDays(1), "1 day");
  EXPECT_EQ(en->pollVotes(2), "2 votes");
  // No plural forms: the same wording for every number.
  EXPECT_EQ(en->groupCallInCall(2), "2 in call");
  EXPECT_EQ(en->meetingDurationMinutes(90), "90 min");

  const std::pair<qint64, const char*> members[] = {{21, "21 участник"},   {22, "22 участника"},
                                                    {25, "25 участников"}, {11, "11 участников"},
                                                    {1, "1 участник"},     {0, "0 участников"}};
  for (const auto& [n, text] : members)
    EXPECT_EQ(ru->groupMemberCount(n), QString::fromUtf8(text)) << n;
  EXPECT_EQ(ru->unreadMessages(21), "21 непрочитанное сообщение");
  EXPECT_EQ(ru->unreadMessages(22), "22 непрочитанных сообщения");
  EXPECT_EQ(ru->unreadMessages(11), "11 непрочитанных сообщений");
  EXPECT_EQ(ru->forwardDone(1), "Переслано в 1 чат");
  EXPECT_EQ(ru->callSecretaryCallback(1), "Перезвоню через 1 минуту");
  EXPECT_EQ(ru->callSecretaryCallback(3), "Перезвоню через 3 минуты");
  EXPECT_EQ(ru->callSecretaryCallback(5), "Перезвоню через 5 минут");
  EXPECT_EQ(ru->callSecretaryCallback(21), "Перезвоню через 21 минуту");
  EXPECT_EQ(ru->g1PinWrong(21), "Неверный PIN-код. Ещё 21 попытка до паузы.");
  EXPECT_EQ(ru->g1PinWrong(5), "Неверный PIN-код. Ещё 5 попыток до паузы.");
  EXPECT_EQ(ru->g1PinWrong(11), "Неверный PIN-код. Ещё 11 попыток до паузы.");
  // The tries left take the form of their count, with the count in every form but zero.
  struct Tries {
    qint64 n;
    const char* ru;
    const char* uk;
  };
  for (const Tries& t : {Tries{0, "Следующую попытку придётся немного подождать.",
                               "Наступну спробу доведеться трохи зачекати."},
                         Tries{1, "Ещё 1 попытка до паузы.", "Ще 1 спроба до паузи."},
                         Tries{3, "Ещё 3 попытки до паузы.", "Ще 3 спроби до паузи."},
                         Tries{22, "Ещё 22 попытки до паузы.", "Ще 22 спроби до паузи."},
                         Tries{5, "Ещё 5 попыток до паузы.", "Ще 5 спроб до паузи."},
                         Tries{12, "Ещё 12 попыток до паузы.", "Ще 12 спроб до паузи."}}) {
    EXPECT_EQ(ru->g1PinWrong(t.n), "Неверный PIN-код. " + QString::fromUtf8(t.ru)) << t.n;
    EXPECT_EQ(uk->g1PinWrong(t.n), "Неправильний PIN-код. " + QString::fromUtf8(t.uk)) << t.n;
  }
  // Russian and Ukrainian name the contact once, after the word for a contact.
  EXPECT_EQ(ru->safetyNumberExplain("Мира"),
            "Сверьте эти цифры с контактом Мира при встрече или во время звонка. Если они совпали, "
            "этот чат читают только ваши устройства и устройства собеседника.");
  EXPECT_EQ(uk->safetyNumberExplain("Міра"),
            "Звірте ці цифри з контактом Міра під час зустрічі або дзвінка. Якщо вони збігаються, "
            "цей чат читають лише ваші пристрої та пристрої співрозмовника.");
  EXPECT_EQ(ru->timerSeconds(2), "2 секунды");
  EXPECT_EQ(ru->timerSeconds(5), "5 секунд");
  const std::pair<qint64, const char*> votes[] = {
      {1, "1 голос"}, {21, "21 голос"}, {3, "3 голоса"}, {11, "11 голосов"}};
  for (const auto& [n, text] : votes) EXPECT_EQ(ru->pollVotes(n), QString::fromUtf8(text)) << n;
  EXPECT_EQ(uk->pollVotes(22), "22 голоси");
  EXPECT_EQ(uk->pollVotes(25), "25 голосів");
  EXPECT_EQ(uk->groupMemberCount(22), "22 учасники");
  EXPECT_EQ(uk->forwardFailed(5), "Не вдалося переслати в 5 чатів");
  const std::pair<qint64, const char*> calls[] = {{1, "Вчера: 1 звонок."},
                                                  {3, "Вчера: 3 звонка."},
                                                  {5, "Вчера: 5 звонков."},
                                                  {21, "Вчера: 21 звонок."}};
  for (const auto& [n, text] : calls)
    EXPECT_EQ(ru->secretaryStatsHeader(ru->secretaryPeriodYesterday(), n), QString::fromUtf8(text))
        << n;

  // The newer screens' counts in the other languages, each by its own rule: Chinese has one
  // form, Hindi's one form takes 0, French's many form takes a million.
  EXPECT_EQ(zh->gv2CommentsCount(1), "1 条评论");
  EXPECT_EQ(catalogue("hi")->gv2CommentsCount(0), "0 टिप्पणी");
  EXPECT_EQ(catalogue("fr")->gv2SubscriberCount(1000000), "1000000 d'abonnés");
  EXPECT_EQ(catalogue("fr")->gv2SubscriberCount(2), "2 abonnés");
}

// Languages whose categories or word order differ most from English.
TEST(L10nMessages, PluralsAndOrderAcrossLanguages) {
  const auto ar = catalogue("ar");
  const auto cs = catalogue("cs");
  const auto pl = catalogue("pl");
  const auto zh = catalogue("zh");
  const auto hi = catalogue("hi");
  const auto tr = catalogue("tr");
  const auto fr = catalogue("fr");
  const std::pair<qint64, const char*> arMembers[] = {{0, "لا أعضاء"}, {1, "عضو واحد"},
                                                      {2, "عضوان"},    {3, "3 أعضاء"},
                                                      {11, "11 عضوًا"}, {100, "100 عضو"}};
  for (const auto& [n, text] : arMembers)
    EXPECT_EQ(ar->groupMemberCount(n), QString::fromUtf8(text)) << n;
  EXPECT_EQ(ar->callSecretaryCallback(1), "سأعاود الاتصال بعد دقيقة");
  EXPECT_EQ(ar->callSecretaryCallback(2), "سأعاود الاتصال بعد دقيقتين");
  EXPECT_EQ(ar->callSecretaryCallback(0), "سأعاود الاتصال بعد 0 دقيقة");    // no zero form
  EXPECT_EQ(ar->callSecretaryCallback(11), "سأعاود الاتصال بعد 11 دقيقة");  // no many form
  EXPECT_EQ(ar->g1PinWrong(11), "رمز PIN خاطئ. 11 محاولة أخرى قبل التوقف.");
  EXPECT_EQ(ar->unreadMessages(0), "لا رسائل غير مقروءة");
  EXPECT_EQ(ar->unreadMessages(10), "10 رسائل غير مقروءة");
  EXPECT_EQ(ar->unreadMessages(99), "99 رسالة غير مقروءة");
  EXPECT_EQ(ar->pollVotes(0), "لا أصوات");
  EXPECT_EQ(ar->pollVotes(1), "صوت واحد");
  EXPECT_EQ(ar->pollVotes(2), "صوتان");
  EXPECT_EQ(ar->pollVotes(3), "3 أصوات");
  EXPECT_EQ(ar->pollVotes(11), "11 صوتًا");
  EXPECT_EQ(ar->pollVotes(99), "99 صوتًا");
  EXPECT_EQ(ar->pollVotes(100), "100 صوت");
  EXPECT_EQ(ar->timerSeconds(1), "ثانية واحدة");
  EXPECT_EQ(ar->timerSeconds(2), "ثانيتان");
  EXPECT_TRUE(ar->groupMemberCount(1000).contains("1000"));  // ASCII digits in Arabic too

  EXPECT_EQ(cs->unreadMessages(5), "5 nepřečtených zpráv");
  EXPECT_EQ(cs->pollVotes(4), "4 hlasy");
  EXPECT_EQ(cs->pollVotes(5), "5 hlasů");
  EXPECT_EQ(pl->pollVotes(22), "22 głosy");
  EXPECT_EQ(pl->pollVotes(25), "25 głosów");
  EXPECT_EQ(pl->unreadCount(7), "Nieprzeczytane: 7");
  EXPECT_EQ(pl->groupMemberCount(21), "21 osób");

  EXPECT_EQ(zh->groupMemberCount(1), "1 位成员");
  EXPECT_EQ(zh->unreadCount(1), "1 条未读");
  EXPECT_EQ(zh->pollVotes(1), "1 票");
  EXPECT_EQ(zh->callSecretaryCallback(1), "1 分钟后回电");
  EXPECT_EQ(zh->g1PinWrong(1), "PIN 错误。还可再试 1 次，之后需等待。");
  EXPECT_EQ(zh->timerSeconds(0), "0 秒");

  EXPECT_EQ(hi->contactPhotoOf(1, 3), "3 में से 1");
  EXPECT_EQ(hi->searchPosition(3, 10), "10 में से 3");
  EXPECT_EQ(hi->checklistProgress(2, 5), "5 में से 2 पूरे");
  EXPECT_EQ(tr->checklistProgress(2, 5), "5 maddeden 2 tamam");
  EXPECT_EQ(catalogue("en")->checklistProgress(2, 5), "2 of 5 done");
  EXPECT_EQ(fr->unreadMessages(0), "0 message non lu");
  EXPECT_EQ(fr->sizeMb("1.5"), "1.5 Mo");
  EXPECT_EQ(catalogue("ru")->sizeMb("1.5"), "1.5 МБ");
}

// One real message per language, one count per category its rule gives whole numbers (and
// the exact 0 where a form exists for it): the timer units, whose forms are fixed in every
// language. A language whose file still reads English is left out unless the build demands
// a complete catalogue.
TEST(L10nMessages, EveryLanguagesTimerFormsByCategory) {
  struct Case {
    const char* lang;
    const char* key;
    qint64 n;
    const char* text;
  };
  const Case cases[] = {
      {"ar", "timerDays", 0, "0 يوم"},
      {"ar", "timerDays", 1, "يوم واحد"},
      {"ar", "timerDays", 2, "يومان"},
      {"ar", "timerDays", 3, "3 أيام"},
      {"ar", "timerDays", 11, "11 يومًا"},
      {"ar", "timerDays", 100, "100 يوم"},
      {"ar", "timerDays", 103, "103 أيام"},
      {"cs", "timerHours", 1, "1 hodina"},
      {"cs", "timerHours", 3, "3 hodiny"},
      {"cs", "timerHours", 5, "5 hodin"},
      {"cs", "timerHours", 0, "0 hodin"},
      {"de", "timerHours", 1, "1 Stunde"},
      {"de", "timerHours", 8, "8 Stunden"},
      {"en", "timerHours", 0, "0 hours"},
      {"en", "timerHours", 1, "1 hour"},
      {"en", "timerHours", 8, "8 hours"},
      {"es", "timerHours", 1, "1 hora"},
      {"es", "timerHours", 2, "2 horas"},
      {"es", "timerHours", 1000000, "1000000 de horas"},
      {"fr", "timerHours", 0, "0 heure"},
      {"fr", "timerHours", 1, "1 heure"},
      {"fr", "timerHours", 2, "2 heures"},
      {"fr", "timerHours", 2000000, "2000000 d'heures"},
      {"fr", "timerMonths", 5, "5 mois"},
      {"hi", "timerHours", 0, "0 घंटा"},
      {"hi", "timerHours", 1, "1 घंटा"},
      {"hi", "timerHours", 2, "2 घंटे"},
      {"pl", "timerHours", 1, "1 godzina"},
      {"pl", "timerHours", 2, "2 godziny"},
      {"pl", "timerHours", 5, "5 godzin"},
      {"pl", "timerHours", 12, "12 godzin"},
      {"pl", "timerHours", 22, "22 godziny"},
      {"pl", "timerDays", 22, "22 dni"},
      {"pt", "timerHours", 0, "0 hora"},
      {"pt", "timerHours", 2, "2 horas"},
      {"pt", "timerHours", 1000000, "1000000 de horas"},
      {"ru", "timerHours", 1, "1 час"},
      {"ru", "timerHours", 2, "2 часа"},
      {"ru", "timerHours", 5, "5 часов"},
      {"ru", "timerHours", 12, "12 часов"},
      {"ru", "timerHours", 21, "21 час"},
      {"sv", "timerHours", 1, "1 timme"},
      {"sv", "timerHours", 2, "2 timmar"},
      {"tr", "timerHours", 1, "1 saat"},
      {"tr", "timerHours", 2, "2 saat"},
      {"uk", "timerHours", 1, "1 година"},
      {"uk", "timerHours", 3, "3 години"},
      {"uk", "timerHours", 11, "11 годин"},
      {"uk", "timerHours", 31, "31 година"},
      {"zh", "timerHours", 0, "0 小时"},
      {"zh", "timerHours", 1, "1 小时"},
      {"zh", "timerHours", 8, "8 小时"},
  };
  // The keys each language's file gives; the others read English in a build that allows it.
  const auto fileHas = [](const char* lang, const char* key) {
    QFile file(QStringLiteral(ORLIND_L10N_CATALOGUE_DIR "/%1.json").arg(QLatin1String(lang)));
    return file.open(QIODevice::ReadOnly) &&
           QJsonDocument::fromJson(file.readAll()).object().contains(QLatin1String(key));
  };
  for (const Case& c : cases) {
    if (!ORLIND_L10N_REQUIRE_COMPLETE && !fileHas(c.lang, c.key)) continue;
    const auto l10n = catalogue(c.lang);
    ASSERT_TRUE(l10n) << c.lang;
    EXPECT_EQ(l10n->message(QString::fromLatin1(c.key), {c.n}).value(), QString::fromUtf8(c.text))
        << c.lang << " " << c.key << " " << c.n;
  }
}

TEST(L10nMessages, LanguageCoverageFollowsTheKey) {
  // The secretary, the newer group screens and login approval speak every language.
  const struct {
    const char* tag;
    const char* secretary;
    const char* channel;
    const char* approved;
  } own[] = {
      {"de", "Sekretärin", "Kanal", "Anmeldung erlaubt: „Pixel“"},
      {"zh", "秘书", "频道", "已允许登录：“Pixel”"},
      {"ar", "السكرتيرة", "قناة", "سُمح بتسجيل الدخول: «Pixel»"},
  };
  for (const auto& c : own) {
    const auto l10n = catalogue(c.tag);
    EXPECT_EQ(l10n->secretaryTitle(), QString::fromUtf8(c.secretary)) << c.tag;
    EXPECT_EQ(l10n->gv2KindChannel(), QString::fromUtf8(c.channel)) << c.tag;
    EXPECT_EQ(l10n->g1LogLoginApproved("Pixel"), QString::fromUtf8(c.approved)) << c.tag;
  }
  for (const char* tag : {"ar", "cs", "de", "es", "fr", "hi", "pl", "pt", "ru", "sv", "tr", "uk", "zh"})
    EXPECT_NE(catalogue(tag)->back(), "Back") << tag;
  const auto ru = catalogue("ru");
  const auto uk = catalogue("uk");
  EXPECT_EQ(ru->gv2KindChannel(), "Канал");
  EXPECT_EQ(uk->gv2KindChannel(), "Канал");
  EXPECT_NE(ru->secretaryTitle(), "Secretary");
  EXPECT_NE(uk->loginApprovalNotMe(), "It's not me");
  // Keys that take another key's texts in every language.
  for (const auto& l10n : {catalogue("en"), ru, uk}) {
    EXPECT_EQ(l10n->attachFile(), l10n->kindFile());
    EXPECT_EQ(l10n->bannerClose(), l10n->meetingClose());
    EXPECT_EQ(l10n->attachmentSave(), l10n->save());
    EXPECT_EQ(l10n->claudeAutostartMinutes(5), l10n->meetingDurationMinutes(5));
  }
  EXPECT_EQ(ru->swipePin(), ru->pin());
  EXPECT_EQ(catalogue("en")->swipePin(), catalogue("en")->actionPin());
  EXPECT_EQ(ru->sectionAppearance(), "Внешний вид");
  EXPECT_EQ(uk->sectionAppearance(), "Вигляд");
  // The product name is never translated, nor the version title and the agent card's name
  // (Arabic puts its invisible right-to-left mark in front).
  for (const QString& code : supportedLanguageCodes()) {
    const auto l10n = lookupL10n(L10nLocale(code)).value();
    const auto shown = [](QString t) { return t.remove(QChar(0x200F)); };
    EXPECT_EQ(shown(l10n->appTitle()), "Orlind") << code.toStdString();
    EXPECT_EQ(shown(l10n->updateDialogTitle("2.0.1")), "Orlind 2.0.1") << code.toStdString();
    EXPECT_EQ(shown(l10n->settingsClaudeShort()), "Claude Code") << code.toStdString();
  }
}

TEST(L10nMessages, SettingsAboutTitleIsAboutTheApp) {
  // The settings section names the app, never the person's own "about me" line.
  const struct {
    const char* tag;
    const char* title;
  } own[] = {{"ar", "حول التطبيق"}, {"cs", "O aplikaci"}, {"es", "Acerca de"},
             {"fr", "À propos"},    {"pl", "O aplikacji"}, {"pt", "Sobre"},
             {"ru", "О приложении"}, {"uk", "Про застосунок"}, {"zh", "关于"}};
  for (const auto& c : own) {
    const auto l10n = catalogue(c.tag);
    EXPECT_EQ(l10n->sectionAbout(), QString::fromUtf8(c.title)) << c.tag;
    EXPECT_NE(l10n->sectionAbout(), l10n->profileAboutLabel()) << c.tag;
  }
  for (const char* tag : {"en", "sv", "tr"})
    EXPECT_EQ(catalogue(tag)->sectionAbout(), catalogue(tag)->profileAboutLabel()) << tag;
  for (const char* tag : {"de", "hi"})
    EXPECT_EQ(catalogue(tag)->sectionAbout(), catalogue(tag)->contactInfoTitle()) << tag;
}

TEST(L10nMessages, ByNameForQml) {
  const auto ru = catalogue("ru");
  EXPECT_EQ(ru->message(u"callCalling", {}).value(), ru->callCalling());
  EXPECT_EQ(ru->message(u"groupMemberCount", {22}).value(), "22 участника");
  EXPECT_EQ(ru->message(u"groupMemberCount", {QStringLiteral("5")}).value(), "5 участников");
  EXPECT_EQ(ru->message(u"callRemoteVideo", {"Ян"}).value(), "Видео: Ян");
  EXPECT_EQ(ru->message(u"noSuchKey", {}).error().kind, L10nError::Kind::UnknownKey);
  EXPECT_EQ(ru->message(u"callRemoteVideo", {}).error().kind, L10nError::Kind::WrongArguments);
  EXPECT_EQ(ru->message(u"groupMemberCount", {"many"}).error().kind,
            L10nError::Kind::WrongArguments);
  EXPECT_EQ(L10nBase::keyName(L10nBase::keyIndex(u"delete")), "delete");
  EXPECT_EQ(ru->delete_(), ru->message(u"delete", {}).value());
}

}  // namespace
}  // namespace orlind::app
