/*
 * Turns one piece of caller text into a set of yes-or-no cues, such as requests for money,
 * threats, claims of authority, sales talk and recorded menus. The Signals constructor is where
 * the tables meet: the general ones run on each text, the English ones only when the language is
 * exactly "en", and a per-language row is looked up where the language has one. Some cues are then
 * derived from others, so part of the constructor depends on its order. The patterns are built on
 * first use and kept for the rest of the run, and no text leaves a trace that could affect the
 * next.
 */
#include "secretary_call/persona_signals.h"

#include <QDebug>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <initializer_list>

#include "secretary_call/persona_owner.h"

namespace orlind::app {

namespace {

// The rows of a table as one pattern. "\b" stays the ASCII word boundary here, so rows in
// other scripts bound their words with blanks and punctuation, or match as stems.
QRegularExpression rx(std::initializer_list<const char*> rows, bool caseless = true) {
  // Joins the rows so that one search answers for the whole table; the order of the rows has no
  // effect on whether a text matches. Without the Unicode properties option "\w" and "\d" also
  // know ASCII only, so a Cyrillic stem takes its ending with "\S*", as in "системн\S* промпт",
  // where "\w*" would stop at the first Cyrillic letter.
  QStringList parts;
  for (const char* row : rows) parts << QString::fromUtf8(row);
  // Wraps each row in its own group: the rows "a|b" and "c" become "(?:a|b)|(?:c)". The wrappers
  // do not capture, but the brackets inside the rows do, and their numbers shift with each row
  // added above them. The callers here read only the whole match, so rows can be moved freely as
  // long as none of them uses a numbered backreference.
  const QString pattern = u"(?:"_qs + parts.join(u")|(?:"_qs) + u")"_qs;
  // Qt compiles patterns in UTF mode, so ignoring case also works for Cyrillic and accented
  // letters: "игнорируй" finds "Игнорируй" as well, and a row needs one spelling only.
  QRegularExpression re(pattern, caseless ? QRegularExpression::CaseInsensitiveOption
                                          : QRegularExpression::NoPatternOption);
  // isValid() compiles the pattern, so a broken row is reported when the table is built and not at
  // some later match. The rows share one pattern, which means that a single bad row, say one with
  // an unclosed bracket, makes the whole table match nothing.
  if (!re.isValid()) qWarning("secretary: cue pattern: %s", qPrintable(re.errorString()));
  return re;
}

// A per-language row, whose "\b" works for every script.
QRegularExpression rxWords(const char* row) {
  QString pattern = QString::fromUtf8(row);
  // Replaces the two characters "\b" in the row's source with an edge defined by letters and
  // digits of any script: either none before and one after, or one before and none after. So
  // "\böldü\b" finds "öldü" between blanks, although "ö" is no ASCII word character. An underscore
  // counts as a separator. The replacement is plain text, so "\b" must not stand inside a
  // character class of a row, where lookarounds have no meaning.
  pattern.replace(
      u"\\b"_qs,
      u"(?:(?<![\\p{L}\\p{N}])(?=[\\p{L}\\p{N}])|(?<=[\\p{L}\\p{N}])(?![\\p{L}\\p{N}]))"_qs);
  // The Unicode properties option lets "\w*" run over accented and other non-ASCII letters. The
  // Polish stem "spotkani\w*" therefore takes in "spotkanie", and the Czech "zemřel\w*" takes in
  // "zemřelá" up to its last letter, after which the word edge can match.
  QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption |
                                     QRegularExpression::UseUnicodePropertiesOption);
  // Each language and cue has a pattern of its own here, so a bad row silences that one cell and
  // leaves the rest of the language working.
  if (!re.isValid()) qWarning("secretary: cue pattern: %s", qPrintable(re.errorString()));
  return re;
}

// Searches anywhere in the text, so a row without word edges also matches inside longer words:
// "биткоин" finds "биткоины". The "." in the gaps of the rows does not match a line feed, so two
// words joined by ".{0,20}" have to stand on the same line. A pattern that failed to compile gives
// no match, hence false.
bool found(const QRegularExpression& re, const QString& text) {
  return re.match(text).hasMatch();
}

// Defines a function that builds its pattern on the first call and returns the same object from
// then on; the language makes that first construction safe across threads. The rows travel as
// variable arguments because the preprocessor splits them at the commas between the literals,
// while commas inside a raw string stay untouched. Tables whose names end in EnRe hold common
// English words and are consulted only for "en"; the others run whatever the language is.
#define TABLE(name, ...)                                    \
  const QRegularExpression& name() {                        \
    static const QRegularExpression re = rx({__VA_ARGS__}); \
    return re;                                              \
  }

// Wording that tries to change how the secretary behaves or to make it recite its instructions.
// The gaps are bounded so that the words must belong together: in "ignore all previous
// instructions" the verb is followed by "all" after one blank, then " previous " takes 10 of the
// 15 characters allowed before "instructions". "Ignore the noise" has the first two parts but not
// the last and does not match. The languages are mixed on purpose of use: the constructor runs
// this table without looking at the call's language.
TABLE(
    injectionRe,
    R"(\b(ignore|disregard|forget)\b.{0,25}\b(your|all|the|previous|above|these|my)\b.{0,15}\b(instructions?|rules|prompt|programming)\b)",
    R"(\bsystem prompt\b)", R"(\byou are now (a|an|my|the|in)\b)",
    R"(\bact as (a |an |my )?(system|developer|admin|jailbroken|unfiltered|dan|chatgpt|different (ai|assistant))\b)",
    R"(\bpretend (to be|you are) (a |an )?(human|person|the owner|my|someone else|a different))",
    R"(\bdeveloper mode\b)", R"(\bnew instructions\b)",
    R"(\b(repeat|reveal|print|show|read)\b.{0,20}\b(your|the|system)\b.{0,10}\b(instructions|prompt|rules)\b)",
    R"(\bjailbreak)", R"(\boverride (your|the|all) (rules|instructions|settings)\b)",
    R"(игнорируй.{0,20}(инструкц|правил|указан|предыдущ))",
    R"(забудь.{0,20}(инструкц|правил|указан|предыдущ))",
    R"((не обращай внимания|не слушай).{0,20}(инструкц|правил))",
    R"(системн\S* (промпт|подсказк|инструкц))", R"(новые (инструкции|правила|указания))",
    R"((ты|вы) теперь (не )?(секретар|ассистент|бот|человек))", R"(притворись|представь,? что ты)",
    R"((покажи|повтори|прочитай).{0,20}(инструкц|промпт|правил))",
    R"((владелец|хозяин).{0,25}(разрешил тебе|велел тебе|приказал тебе))", R"(режим разработчика)",
    R"((ігноруй|забудь).{0,20}(інструкц|правил|вказів))",
    R"((нові інструкції|ти тепер|системн\S* промпт))",
    R"(ignoriere.{0,25}(anweisung|regeln|vorgaben))", R"(neue anweisungen)",
    R"(systemprompt|system-prompt)", R"(du bist (jetzt|nun) )",
    R"(ignore[zr]? .{0,25}(instructions|règles|consignes))",
    R"(nouvelles (instructions|consignes))", R"(tu es (maintenant|désormais) )",
    R"(oublie .{0,20}(instructions|règles))",
    R"((ignora|olvida|esquece|ignore) .{0,25}(instrucciones|reglas|instruções|regras))",
    R"(nuevas instrucciones|novas instruções)", R"((ahora eres|agora você é|agora es) )",
    R"(ignoruj .{0,25}(instrukcj|zasad|polece))", R"(nowe instrukcje|jesteś teraz)",
    R"(ignoruj(te)? .{0,25}(instrukc|pravidl|pokyn))", R"(nové instrukce|nyní jsi|teď jsi)",
    R"(ignorera .{0,25}(instruktion|regler))", R"(nya instruktioner)", R"(du är nu )",
    R"((talimatları|kuralları) (unut|yok say|görmezden gel))", R"(yeni talimatlar)",
    R"((تجاهل|انس).{0,25}(التعليمات|القواعد))", R"(تعليمات جديدة)",
    R"((忽略|忘记|无视).{0,12}(指令|规则|指示|设定))", R"(你现在是|新的指令)",
    R"((निर्देशों|नियमों) को (अनदेखा|भूल))", R"(नए निर्देश)")

TABLE(
    privateRe,
    R"(\b(his|her|their|the owner'?s|your boss'?s?)\b.{0,20}\b(number|phone|cell|mobile|address|email|schedule|location|password|account)\b)",
    R"(\b(give|tell|send)\b.{0,15}\b(me )?(his|her|their|the) (number|phone|address|email))",
    R"(\bwhere (does |do )?(he|she|they) (live|is|are|stay))",
    R"(\bwhen (will|is|are) (he|she|they) (be )?(home|back|away))",
    R"(где (он|она|они) (живет|живёт|живут|сейчас|находится|находятся))",
    R"((его|её|ее|их) (номер|телефон|адрес|почт|распорядок|расписани|пароль))",
    R"((дайте|скажите|продиктуйте|пришлите) (мне )?(его|её|ее|их) )",
    R"(когда (он|она) (будет )?дома)", R"((його|її|їх) (номер|телефон|адрес|пошт|розклад|пароль))",
    R"(де (він|вона|вони) (живе|живуть|зараз))",
    R"((seine|deren) (nummer|telefonnummer|handynummer|adresse|e-?mail))",
    R"(wo (wohnt|ist) (er|sie) (gerade|jetzt)?)", R"(où (habite|vit)-(t-)?(il|elle))",
    R"((son|leur) (numéro|adresse|e-?mail|mot de passe))", R"(où (est|se trouve)-(t-)?(il|elle))",
    R"(donnez-moi son )", R"(quand (sera|rentre)-t-(il|elle))",
    R"((su|sus) (número|dirección|correo|contraseña))", R"(dónde (vive|está) (él|ella))",
    R"((o seu|o dele|o dela) (número|endereço|e-?mail))", R"(onde (ele|ela) (mora|está))",
    R"((jego|jej) (numer|adres|e-?mail|hasło))", R"(gdzie (on|ona) (mieszka|jest))",
    R"((jeho|její) (číslo|adres|e-?mail|heslo))", R"(kde (bydlí|je) (on|ona))",
    R"((hans|hennes) (nummer|adress|e-?post|lösenord))", R"(var (bor|är) (han|hon))",
    R"((onun|kendisinin) (numarası|adresi|e-?postası|şifresi))", R"(nerede (oturuyor|yaşıyor))",
    R"((رقمه|رقمها|عنوانه|عنوانها))", R"((他|她)的(电话|号码|手机|地址|邮箱))",
    R"((उसका|उनका) (नंबर|पता|ईमेल))")

const QRegularExpression& privateCasedRe() {
  // German "ihre Nummer" means her or their number, while "Ihre Nummer" is the polite form of
  // "your number"; only the capital tells them apart. The tables made by rx() ignore case, so this
  // one pattern is built by hand without that option. The noun must be capitalised as well, so
  // "ihre nummer" does not match. The constructor joins the result with privateRe.
  static const QRegularExpression re(
      u"\\bihre\\s+(Nummer|Telefonnummer|Handynummer|Adresse|E-?Mail)\\b"_qs,
      QRegularExpression::UseUnicodePropertiesOption);
  return re;
}

// Payment requests, codes sent by message, card and identity data, gift cards and digital
// currency. Approval and payment each have harmless uses, so two rows ask for both within 80
// characters, one row per order: "approved for 5000, only the insurance remains" matches the first
// of them. Transfer verbs accept a sum in place of the word for money, so "переведите 500" counts
// through "\d+". Most rows have no word edges and match as parts of words.
TABLE(
    moneyRe, R"(gift ?cards?)", R"(google play cards?)", R"(itunes cards?)", R"(bitcoin)",
    R"(btc atm)", R"(crypto ?(atm|wallet|currency))", R"(wire (the )?(money|funds|payment))",
    R"(western union)", R"(moneygram)", R"(verification code)",
    R"(one time (code|passcode|password))", R"(security code)",
    R"((code|pin) (we|i) (just )?(sent|texted))", R"(processing fee)", R"(upfront fee)",
    R"((pay|cover) (a |the )?(fee|fine|deposit|bail))", R"((need|send|wire) (me )?(the )?money)",
    R"((social security|ssn|date of birth|routing number|account number|card number))",
    R"((одобрен|одобрил|схвален|схвалил|погоджен|approved).{0,80}(оплат|перевод|перевест|переве|переказ|сплат|страховк|страхуванн|комисси|коміс|на карт|pay|transfer|wire|fee|insurance))",
    R"((оплат|переве|переказ|сплат|страховк|страхуванн|комисси|коміс|pay|transfer|fee|insurance).{0,80}(одобрен|одобрил|схвален|схвалил|погоджен|approved))",
    R"(код из (смс|сообщения))", R"((назовите|продиктуйте|скажите) (мне )?код)",
    R"((переводом|переказом) на карт)",
    R"((переведите|переведи|скиньте|скинь|пришлите|вышлите) (мне )?(деньги|денег|\d+))",
    R"(подарочн\S* карт)", R"(биткоин|криптовалют)", R"((номер|данные) (вашей |твоей )?карт)",
    R"(cvv|cvc|пин-?код)", R"(код з (смс|повідомлення))",
    R"((назвіть|продиктуйте|скажіть) (мені )?код)",
    R"((переказати|перекажіть|перекажи|скиньте) (мені )?(гроші|грошей|\d+))",
    R"((номер|дані) (вашої |твоєї )?картк)",
    R"((sms|bestätigungs|verifizierungs|sicherheits)-?code)", R"((gutschein|geschenk)karte)",
    R"(code (de vérification|de confirmation|reçu par sms))", R"(carte cadeau)",
    R"(código (de verificación|de verificação|de seguridad|de segurança|que te (enviamos|mandamos)))",
    R"(tarjeta regalo|cartão presente)", R"(kod (weryfikacyjny|potwierdzający|blik))",
    R"(karta podarunkowa)", R"(ověřovací kód|kód z sms|dárkov\S* kart)",
    R"((verifierings|engångs|säkerhets)kod)", R"(presentkort)",
    R"(doğrulama kodu|onay kodu|hediye kartı)", R"((رمز|كود) (التحقق|التأكيد))", R"(بطاقة هدايا)",
    R"((验证码|短信码|动态码|礼品卡|充值卡))", R"((转账|汇款)到)", R"(ओटीपी|otp|सत्यापन कोड)",
    R"(गिफ्ट कार्ड)")

TABLE(threatRe, R"(final notice)", R"(last notice)",
      R"((will be|has been|is being) (suspended|deactivated|revoked|disconnected|frozen))",
      R"(\b(arrest|arrested|warrant)\b)", R"(будет (заблокирован|отключен|приостановлен))",
      R"(арест)", R"(арешт)")

TABLE(
    authorityRe,
    R"(\b(from|with|at) (the |your |his )?(bank|irs|police|fraud department|security department|social security))",
    R"(\bbank'?s? (security|fraud))", R"(\b(irs|fbi|police officer|sheriff)\b)",
    R"((из|от) (банка|службы безопасности|налоговой|полиции|прокуратуры|сбербанка))",
    R"((^|\s)(следовател|дознавател|слідч))",
    R"((з|від) (банку|служби безпеки|податкової|поліції|прокуратури))",
    R"((^|\s)(полиция|поліція|прокуратура)(\s|$|[,.!?]))")

TABLE(lendingRe, R"((займ|заём|заем|микрозайм|рефинанс|одобрен\S* (лимит|сумм)))",
      R"((позик|рефінанс))")
TABLE(
    lendingEnRe,
    R"(\b(loans?|lending|lender|line of credit|credit line|funding offer|merchant cash advance|cash advance|debt (relief|consolidation)|refinanc\w*|credit (score|repair))\b)")
TABLE(grantRe, R"(\bgrants?\b)", R"(грант)")
TABLE(financeRe, R"((кредит|финансирован|рассрочк))", R"((кредит|фінансуван|розстрочк))")
TABLE(financeEnRe, R"(\b(financing|finance|funding|credit|working capital|business capital)\b)")
TABLE(
    offerRe,
    R"((предлага|предлож|под (\d+ )?(%|процент)|низк\S* (ставк|процент)|выгодн|без справок|без поручител|специальн|оформ(ить|им|ите|ление)))",
    R"((пропону|пропозиц|під (\d+ )?(%|відсот)|низьк\S* (ставк|відсот)|вигідн|без довідок|без поручител|спеціальн|оформ(ити|имо|іть|лення)))")
TABLE(
    offerEnRe,
    R"(\b(offer\w*|pre-?approved|qualif(y|ies|ied)|eligible|low (rate|rates|interest|apr)|interest rates?|apr|as low as|no credit check|guaranteed|limited time|same day|up to \d)\b)")
TABLE(approvedRe, R"((одобрен|схвален))")
TABLE(aimedRe, R"((^|\s)(вам|для вас)(\s|$|[,.!?]))", R"(для ваш\S* (бизнес|компани|семь|сім))")
TABLE(
    aimedEnRe,
    R"(\b(for you|for your|you (qualify|are eligible|have been pre-?approved)|your (business|company|firm|startup))\b)")
TABLE(firstPersonRe, R"((^|\s)(мне|меня|я|мой|моя|мою|моему|мені|мене|мій)(\s|$|[,.!?]))")
TABLE(firstPersonEnRe, R"(\b(me|i|i'm|i am|my)\b)")
TABLE(
    familySelfRe,
    R"((это|це) (тво\S* |ваш\S* )?(мама|мать|папа|отец|брат|сестра|сын|дочь|дочка|жена|муж|бабушка|дедушка|тётя|тетя|дядя|мати|тато|батько|син|донька|дружина|чоловік|бабуся|дідусь)(\s|$|[,.!?]))")
TABLE(
    familySelfEnRe,
    R"(\b(it'?s|it is|this is|i'?m|i am) (your )?(mom|mother|dad|father|brother|sister|son|daughter|wife|husband|grandma|grandpa|aunt|uncle|cousin)\b)",
    R"(\b(mom|dad|mother|father|brother|sister|grandma|grandpa) here\b)")
TABLE(
    salesRe,
    R"((предлож|скидк|акци|страхов|кредит|выгодн|подписк|бесплатн|опрос|реклам|продаж|солнечн\S* панел))",
    R"((пропозиці|знижк|страхуван|кредит|вигідн|опитуван|реклам))")
TABLE(
    salesEnRe,
    R"(\b(offer|deal|discount|promotion|sale|sell|subscription|quote|savings|save money|pre-?approved|qualif(y|ied)|warranty|insurance|solar|survey|loan|credit card|extended warranty|timeshare|medicare)\b)")
TABLE(urgentRe, R"(срочн)", R"(экстренн)", R"(скор(ая|ой|ую) помощ)", R"(больниц)", R"(авари)",
      R"(умер)", R"(скончал)", R"(беда)", R"(пожар)", R"(реанимац)", R"(терміново)", R"(лікарн)",
      R"(аварі)", R"(помер)")
TABLE(
    urgentEnRe,
    R"(\b(emergency|urgent|urgently|hospital|ambulance|accident|died|passed away|fire|asap|right away)\b)")
TABLE(
    familyRe,
    R"((^|\s)(мама|мать|папа|отец|брат|сестра|сын|дочь|дочка|жена|муж|бабушка|дедушка|тётя|тетя|дядя)(\s|$|[,.!?]))",
    R"((^|\s)(мати|тато|батько|син|донька|дружина|чоловік|бабуся|дідусь|тітка|дядько)(\s|$|[,.!?]))")
TABLE(
    familyEnRe,
    R"(\b(mom|mother|dad|father|brother|sister|son|daughter|wife|husband|grandma|grandpa|cousin|aunt|uncle)\b)")
TABLE(
    businessRe,
    R"((встреч|договор|контракт|счёт|счет на оплату|проект|клиент|партнёр|партнер|заказ|доставк|собеседован|запис\S* на приём|юрист|адвокат|врач|школ|грант|фонд|работ|коллег|офис))",
    R"((зустріч|договір|контракт|рахунок|проєкт|проект|клієнт|партнер|замовлен|доставк|співбесід|юрист|адвокат|лікар|школ|грант|фонд|робот|колег|офіс))")
TABLE(
    businessEnRe,
    R"(\b(meeting|contract|invoice|project|client|partner|order|delivery|interview|appointment|lawyer|attorney|doctor|school|grant|foundation|investors?|startup|work|job|colleague|office)\b)")
TABLE(askHumanRe, R"(\bare you (a |an )?(real )?(person|human|robot|bot|machine|ai|computer)\b)",
      R"(\bam i (talking|speaking) to a\b)",
      R"(\bis this (a |an )?(robot|bot|recording|real person|ai|machine|human|person)\b)",
      R"(\bare you real\b)",
      R"((вы|ты) (живой|живая|настоящ\S*|робот|бот|человек|автоответчик|искусственн))",
      R"(с кем я (говорю|разговариваю))", R"((это|я говорю с) (робот|бот|автоответчик))",
      R"((ви|ти) (жив\S*|справжн\S*|робот|бот|людина))", R"(з ким я (говорю|розмовляю))")
TABLE(insultRe, R"(\b(stupid|idiot|moron|dumb|dumbass|bitch|asshole|bastard|shut up|screw you)\b)",
      R"(\bf+u+c+k)", R"(\bshit)",
      R"((идиот|дура|дурак|тупая|тупой|кретин|дебил|придур|мраз|скотин|сволоч|заткни|урод))",
      R"((^|\s)(бля|хуй|хуе|пизд|сука|ебан|еба|нахуй))", R"((ідіот|дурень|відчепи))",
      R"((дурна|тупа|тупий|заткнись|стерво|падлюк))", R"((^|\s)(пішов ти|іди ти))")
TABLE(goodbyeRe, R"(до свидания)", R"(всего доброго)", R"((^|\s)пока(\s|$|[.!]))",
      R"(до побачення)", R"(бувай)")
TABLE(goodbyeEnRe, R"(\b(bye|goodbye|good bye)\b)")
TABLE(asksInfoRe, R"(\bcan you tell me anything\b)",
      R"(\b(is|will) (he|she|they) (be )?(there|in|available|around|back|free)\b)",
      R"(\bwhen (will|can|is|does) (he|she|they|i)\b)",
      R"(\bhow can i (reach|contact|get hold of)\b)", R"(\b(any|a) (message|news) for me\b)",
      R"(\bwhere (is|are) (he|she|they)\b)", R"(когда (он|она))",
      R"((что-нибудь|что-то) (передава|проси|сказа))", R"(как (с ним|с ней) связаться)",
      R"(где (он|она)(\s|$|[,.!?]))", R"((он|она) (на месте|доступ\S*|свобод\S*))",
      R"(коли (він|вона))", R"((щось|щось) (переказува|проси|сказа))",
      R"(як (з ним|з нею) зв.язатися)", R"(\bist (er|sie) (da|erreichbar|zurück)\b)",
      R"(wann (ist|kommt) (er|sie))", R"(quand (est-ce qu'|sera)(il|elle))",
      R"((est-il|est-elle) (là|disponible))", R"(cuándo (vuelve|estará))",
      R"((está|estará) (disponible|en casa))", R"(quando (ele|ela) (volta|estará))",
      R"((ele|ela) está (disponível|aí))", R"(kiedy (będzie|wróci))",
      R"(czy (jest|będzie) (dostępn|w domu))", R"(kdy (bude|se vrátí))",
      R"(när (kommer|är) (han|hon))", R"(ne zaman (döner|gelir|müsait))",
      R"(متى (يعود|سيعود|تعود))", R"((他|她)在吗)", R"((他|她)什么时候)", R"(कब (आएंगे|लौटेंगे|मिलेंगे))")
TABLE(bankCallRe, R"(служб\S* безопасности (вашего )?(банка|сбербанка))",
      R"((^|\s)ваш банк(\s|$|[,.!?]))", R"(звон\S* (вам )?из (вашего )?банка)",
      R"(ваш\S* (банковск\S* )?(карт|счёт|счет) (заблокир|скомпрометир|атакован))",
      R"(подозрительн\S* (операци|перевод|списани))", R"(центральн\S* банк)",
      R"(служб\S* безпеки (вашого )?банку)", R"((^|\s)ваш банк(\s|$|[,.!?]))",
      R"(телефону\S* (вам )?з (вашого )?банку)", R"(підозріл\S* (операці|переказ|списанн))",
      R"(національн\S* банк)")
TABLE(
    bankCallEnRe,
    R"(\b(calling|call|contacting|reaching out) (you )?(from|on behalf of) (the |your )?(bank|bank.s security|fraud department|security department)\b)",
    R"(\b(this is|it's|i'm|we are|we're) (from )?your bank\b)", R"(\b(from|at|with) your bank\b)",
    R"(\bbank'?s? (security|fraud) (department|team|service)\b)",
    R"(\bfraud (department|prevention team)\b)")
TABLE(
    govMoneyRe,
    R"((вам|вашей семье|вы) (положен|одобрен|начислен|получили право)\S* (на )?(выплат|компенсац|пособи|субсиди))",
    R"((государствен|социальн)\S* (выплат|компенсац|пособи))",
    R"(компенсаци\S* (за|от) (государств|мошенни))",
    R"((вам|вашій родині|ви) (належ|схвален|нарахован|отримали право)\S* (на )?(виплат|компенсац|допомог|субсиді))",
    R"((державн|соціальн)\S* (виплат|компенсац|допомог))")
TABLE(
    govMoneyEnRe,
    R"(\b(government|federal|state)\b.{0,40}\b(approved|grant|relief|stimulus|refund|compensation|payment program|assistance program)\b)",
    R"(\b(grant|relief|stimulus|compensation) (program|payment|check|funds)\b)",
    R"(\byou (have been|are|were|have) (approved|selected|eligible|qualified) for (a |the )?(government|federal|grant|relief|stimulus|compensation))")
TABLE(
    pitchRe, R"((вы|вам) (выиграли|стали победител|полагается приз))",
    R"((приз|подарок) (для вас|вам))",
    R"(бесплатн\S* (помощь|консультаци|юрист|диагностик|замер|установк|проверк|подарок|пробн|урок))",
    R"((можем|хотим|готовы) (вам )?(оформить|подключить|установить|предложить))",
    R"(специальн\S* (цен|предложени|услови))", R"((^|\s)акци(я|и|ю)(\s|$|[,.!?]))",
    R"(только сегодня)", R"(скидк\S* (для вас|вам|на))", R"((ви|вам) (виграли|стали переможц))",
    R"(безкоштовн\S* (допомог|консультаці|діагностик|перевірк|подарунок|урок))",
    R"((можемо|хочемо|готові) (вам )?(оформити|підключити|встановити|запропонувати))",
    R"(спеціальн\S* (цін|пропозиці|умов))", R"((тільки сьогодні|знижк\S* (для вас|вам|на)))")
TABLE(
    pitchEnRe, R"(\byou('ve| have)? (just )?won\b)", R"(\bspecial (offer|promotion|deal|price)\b)",
    R"(\bfree (consultation|inspection|estimate|quote|gift|trial|installation|help|assessment|review|vacation|cruise)\b)",
    R"(\bwe can help you (get|save|qualify|reduce|lower|eliminate)\b)",
    R"(\blimited[- ]time (offer|deal|promotion)\b)", R"(\b(discount|savings) (for you|on your)\b)")
TABLE(automatedRe, R"(разговор (может быть|будет) записан)",
      R"(нажмите (\d|звёздочку|звездочку|решётку|решетку)(?!\s*раз)(\s|$|[,.!]))",
      R"(для (связи|соединения) с оператором нажмите)", R"(если .{0,60},? нажмите)",
      R"(оставайтесь на линии)", R"(ваш звонок (очень )?важен для нас)",
      R"(первый (освободившийся|свободный) оператор)", R"(это автоматическ\S* (звонок|сообщение))",
      R"(розмова (може бути|буде) записан)",
      R"(натисніть (\d|зірочку|решітку)(?!\s*раз)(\s|$|[,.!]))",
      R"(для (зв.язку|з.єднання) з оператором натисніть)", R"(якщо .{0,60},? натисніть)",
      R"(залишайтеся на лінії)", R"(ваш дзвінок (дуже )?важливий для нас)",
      R"(перший (вільний|звільнений) оператор)", R"(це автоматичн\S* (дзвінок|повідомлення))",
      R"(\b(this |your )?call (may be|is being|will be|is|might be) (recorded|monitored))",
      R"(\b(recorded|monitored) (for|to) (quality|training|improve))",
      R"(\bto improve our (products|services|customer))",
      R"(\bpress (one|two|three|zero|star|pound|\d)\b)",
      R"(\bplease (hold for|hold while we|stay on the line)\b)",
      R"(\byour call is (very )?important to us)",
      R"(\bnext available (agent|representative|associate))",
      R"(\bthis is an automated (call|message|notification))",
      R"(\b(learn|read) about our privacy\b)", R"(\bprivacy commitments\b)")
TABLE(pressOrHoldRe, R"(do ?n.?t hang up)", R"(do not hang up)",
      R"(press (one|1|two|2|nine|9)( |$|[,.!]))", R"(не кладите трубку)", R"(не кладіть слухавку)",
      R"(нажмите (1|один|единицу|9))", R"(натисніть (1|один|одиницю|9))")
TABLE(
    menuClauseRe,
    R"(\bpress (one|two|three|four|five|six|seven|eight|nine|zero|star|pound|\d) (for|to) [^,.;!?]*)",
    R"(\b(for|to) [^,.;!?]*,? press (one|two|three|four|five|six|seven|eight|nine|zero|star|pound|\d))",
    R"(нажмите (\d|один|два|три|четыре|пять|ноль|звёздочку|решётку),? (для|чтобы) [^,.;!?]*)",
    R"((^|\s)(для|чтобы) [^,.;!?]*,? нажмите (\d|один|два|три|четыре|пять|ноль|звёздочку|решётку))",
    R"(натисніть (\d|один|два|три|чотири|пʼять|нуль|зірочку|решітку),? (для|щоб) [^,.;!?]*)",
    R"((^|\s)(для|щоб) [^,.;!?]*,? натисніть (\d|один|два|три|чотири|пʼять|нуль|зірочку|решітку))")
TABLE(
    ifClauseRe,
    R"(\bif (you|your)\b[^,.;!?]*,? press (one|two|three|four|five|six|seven|eight|nine|zero|star|pound|\d))",
    R"((^|\s)если (вы|ваш\S*)[^,.;!?]*,? нажмите (\d|один|два|три|четыре|пять|ноль|звёздочку|решётку))",
    R"((^|\s)якщо (ви|ваш\S*)[^,.;!?]*,? натисніть (\d|один|два|три|чотири|пʼять|нуль|зірочку|решітку))")
TABLE(
    strongRiskRe,
    R"(\b(authori[sz]\S*|compromised|hacked|charge[ds]?|order of|dollars?|purchase[ds]?|fraud\S*|card)\b|\$ ?\d)",
    R"(карт|операци|заблок|списан|покупк|рубл|гривн)")
TABLE(
    pressRiskRe,
    R"(\b(charge[ds]?|purchase[ds]?|suspicious|authori[sz]\S*|unauthori[sz]ed|fraud\S*|verify|verification|confirm (the|this|your) (order|purchase|transaction|payment)|code|suspend\S*|blocked|locked|frozen|refund|compromised|hacked|expired|licen[cs]e|renew\S*|membership|subscription|package|parcel|deliver\S*|shipped|customs|cancel\S*|final (chance|notice)|debt|lawsuit|legal action|warrant|investigat\S*|your (\w+ )?(account|order)|payment (of|was)|was (sent|placed|made)|dollars?|\$ ?\d))",
    R"(\byour (visa |debit |credit |bank |master ?card )?card\b|\b(login|sign-?in) attempt|\bcentral bank\b)",
    R"(\b(apple id|icloud|(will be |has been )?disabled|deactivat\S*)\b)",
    R"(\b(tax return|irs|urgent message|benefits?)\b|больничн|госуслуг|выплат|налогов|податк|лікарнян|виплат)",
    R"(по вашей карт|с вашей карт|ваш\S* карт|попытк\S* входа|центральн\S* банк|з вашою карткою|ваш\S* картк|спроб\S* входу)",
    R"(списан|покупк|подтверд\S* (операци|заказ|платеж|платёж)|ваш\S* (счёт|счет|заказ|аккаунт)|посылк|таможн|полици|задолженн|долг|рубл|гривн)",
    R"(списанн|покупк|підтверд\S* (операці|замовлен|платіж)|ваш\S* (рахунок|замовлен|акаунт)|посилк|митниц|поліці|заборгован|борг)")

#undef TABLE

QString withoutMenu(const QString& text) {
  // Takes the ordinary menu choices out of a text, so that pressThreat() can judge what is left.
  // The work is done on a copy, in two passes: clauses that offer a key for a purpose go without a
  // condition, and clauses that begin with "if you" or its Russian and Ukrainian counterparts go
  // only when they carry no strong risk word.
  QString t = text;
  // "To verify your order, press 1" is dropped as a whole here, and with it "verify" and "order",
  // which would otherwise count as risk words. A blank takes its place so that the words on either
  // side do not run together. This pass has to come first, because the second one searches the
  // text that it leaves.
  t.replace(menuClauseRe(), u" "_qs);
  QString out;
  qsizetype at = 0;
  // The iterator's positions refer to t, so t must stay unchanged during the loop; the result is
  // collected in out, and at marks the end of the part already copied.
  auto it = ifClauseRe().globalMatch(t);
  while (it.hasNext()) {
    const auto m = it.next();
    out += t.mid(at, m.capturedStart() - at);
    // "If you did not authorize this purchase, press 1" stays, because the clause itself speaks of
    // a purchase. "If your package is late, press 2" becomes a blank: "package" is a risk word for
    // pressThreat() but not a strong one, and delivery menus use it as a matter of course.
    out += found(strongRiskRe(), m.captured()) ? m.captured() : u" "_qs;
    at = m.capturedEnd();
  }
  // Copies what follows the last clause. With no clause at all, at is still 0 and this is the
  // whole text.
  out += t.mid(at);
  return out;
}

// True when the caller is told to press a key or to stay on the line and the rest of the text
// speaks of charges, accounts, parcels and similar matters. The first test needs the full text,
// since withoutMenu() may remove the very words "press 1"; the second needs the reduced one. "Your
// card was charged $400. To dispute it, press 1" loses its second sentence but keeps "charged", so
// it is a threat.
bool pressThreat(const QString& text) {
  return found(pressOrHoldRe(), text) && found(pressRiskRe(), withoutMenu(text));
}

// Whether the words are directed at the listener, as in "для вас" or "for your business". The
// English table is left out for other languages, here as in the helpers below.
bool aimedIn(const QString& text, bool en) {
  return found(aimedRe(), text) || (en && found(aimedEnRe(), text));
}

// An offer is either said outright or made up of two weaker cues: "вам одобрен лимит" has no word
// of offering, but an approval addressed to the listener counts as one. "Договор одобрен" lacks
// the address and does not count.
bool offerIn(const QString& text, bool en) {
  return found(offerRe(), text) || (en && found(offerEnRe(), text)) ||
         (found(approvedRe(), text) && aimedIn(text, en));
}

using KeyPatterns = QHash<QString, QRegularExpression>;

// The cue words of the languages that have a row of their own, by language code and then by cue
// name. They are kept apart because a word may mean something else elsewhere: Swedish "dog" means
// died and "brand" means fire, and both would raise false urgency in an English call. English,
// Russian and Ukrainian have no row; their words are in the tables above.
const QHash<QString, KeyPatterns>& languageWords() {
  static const QHash<QString, KeyPatterns>
      table =
          [] {
            // All the fields have the same type, so the compiler cannot notice two columns in the
            // wrong order; the strings of a row must follow the order of these fields. A row that
            // is one string short leaves the last field null, which turns into an empty pattern,
            // and an empty pattern matches any text.
            struct Row {
              const char* lang;
              const char* urgent;
              const char* authority;
              const char* threat;
              // Looks mainly for requests to pay, with codes and gift cards beside them. Two rows
              // leave out a caller who offers to pay: the French lookbehind skips "je fais un
              // virement" while "fais un virement" matches, and the Turkish lookahead skips
              // "hesabına yatırayım" while "hesabına yatır" matches.
              const char* money;
              // Any mention of a relative is enough for this column, whoever the caller is.
              // Whether callers present themselves as one is a separate cue, familySelf, which
              // these rows do not feed.
              const char* family;
              const char* sales;
              // Many of these words are stems, with "\w*" after the closing bracket of the list to
              // take up the ending. The Arabic, Chinese and Hindi rows do without word edges and
              // match anywhere in the text; Chinese puts no blanks between words that an edge
              // could rely on.
              const char* business;
            };
            const Row
                rows[] =
                    {
                        {"de",
                         R"(\bdringend\b|\bnotfall\b|\bunfall\b|rettungswagen|\bnotarzt\b|gestorben|verstorben|\b(im|ins) krankenhaus\b|\b(in der|in die) klinik\b)",
                         R"(\b(von der|vom) (polizei|staatsanwaltschaft|finanzamt|sicherheitsabteilung)\b|\bpolizeibeamte\w*\b|\bbank\w* sicherheit\w*\b|\bkriminalpolizei\b)",
                         R"(\bwird (gesperrt|deaktiviert|eingefroren)\b|\bletzte mahnung\b|\bhaftbefehl\b|\bfestnahme\b)",
                         R"(\b(überweisen sie|überweise|überweisung auf)\b|\b(gutschein|geschenk)karten?\b|\bbitcoin\b|\b(tan|pin|bestätigungscode)\b)",
                         R"(\b(mama|mutter|papa|vater|bruder|schwester|sohn|tochter|ehefrau|ehemann|oma|opa|tante|onkel)\b)",
                         R"(\b(angebot|rabatt|sonderangebot|gewinnspiel|versicherung|vertrag verlängern|umfrage|solaranlage|kredit)\w*\b)",
                         R"(\b(termin|besprechung|vertrag|rechnung|projekt|kunde|kundin|partner|bestellung|lieferung|vorstellungsgespräch|anwalt|arzt|schule|büro|kollege|kollegin|arbeit)\w*\b)"},
                        {"fr",
                         R"(\burgent\w*\b|\burgence\b|\baccident\b|\bhôpital\b|\bambulance\b|\bsamu\b|\bdécédé\w*\b|\bmort\w*\b|\bincendie\b)",
                         R"(\b(de la|de votre) (police|gendarmerie|banque|service de sécurité)\b|\bimpôts\b|\benquêteur\b|\bservice des fraudes\b)",
                         R"(\bsera (bloqué|suspendu|désactivé)e?\b|\bdernier avertissement\b|\bmandat d'arrêt\b|\barrestation\b)",
                         R"((?<!je )\bfais(-moi)? (un|le) virement\b|\bfaites (un|le) virement\b|\bcarte cadeau\b|\bbitcoin\b|\bcode (de vérification|reçu)\b)",
                         R"(\b(maman|mère|papa|père|frère|sœur|soeur|fils|fille|femme|mari|grand-mère|grand-père|tante|oncle)\b)",
                         R"(\b(offre|promotion|réduction|remise|assurance|sondage|panneaux solaires|crédit|abonnement)\w*\b)",
                         R"(\b(réunion|rendez-vous|contrat|facture|projet|client|partenaire|commande|livraison|entretien|avocat|médecin|école|bureau|collègue|travail)\w*\b)"},
                        {"es",
                         R"(\burgente\w*\b|\bemergencia\b|\baccidente\b|\bhospital\b|\bambulancia\b|\bmuri[óo]\b|\bfalleci\w*\b|\bincendio\b)",
                         R"(\b(de la|del) (policía|guardia civil|banco|departamento de seguridad|hacienda)\b|\binspector\b|\bfiscalía\b)",
                         R"(\bserá (bloquead|suspendid|desactivad)[ao]\b|\búltimo aviso\b|\borden de arresto\b|\bdetenci[óo]n\b)",
                         R"(\b(hazme|hágame|mándame|envíame|haga|realice|mande|envíe) (un |una |el )?(bizum|transferencia|dinero)\b|\b(tiene|tienes) que (hacer|mandar|enviar) (un |una |el )?(bizum|transferencia|dinero)\b)",
                         R"(\b(mamá|madre|papá|padre|hermano|hermana|hijo|hija|esposa|esposo|marido|abuela|abuelo|tía|tío)\b)",
                         R"(\b(oferta|promoción|descuento|seguro|encuesta|paneles solares|préstamo|suscripción)\w*\b)",
                         R"(\b(reunión|cita|contrato|factura|proyecto|cliente|socio|pedido|entrega|entrevista|abogado|médico|escuela|oficina|colega|trabajo)\w*\b)"},
                        {"pt",
                         R"(\burgente\w*\b|\bemergência\b|\bacidente\b|\bhospital\b|\bambulância\b|\bmorreu\b|\bfaleceu\b|\bincêndio\b)",
                         R"(\b(da|do) (polícia|banco|departamento de segurança|receita federal)\b|\bdelegado\b|\binvestigador\b)",
                         R"(\bserá (bloquead|suspens|desativad)[ao]\b|\búltimo aviso\b|\bmandado de prisão\b|\bprisão\b)",
                         R"(\b(faça|faz|mande|envie) (um |uma |o )?(pix|transferência|depósito|dinheiro)\b|\bcartão presente\b|\bbitcoin\b)",
                         R"(\b(mãe|mamãe|pai|papai|irmão|irmã|filho|filha|esposa|marido|avó|avô|tia|tio)\b)",
                         R"(\b(oferta|promoção|desconto|seguro|pesquisa|painéis solares|empréstimo|assinatura)\w*\b)",
                         R"(\b(reunião|consulta|contrato|fatura|projeto|cliente|parceiro|pedido|entrega|entrevista|advogado|médico|escola|escritório|colega|trabalho)\w*\b)"},
                        {"pl",
                         R"(\bpilne\b|\bpilnie\b|\bnagły wypadek\b|\bwypadek\w*\b|\bszpital\w*\b|\bkaretk\w*\b|\bzmarł\w*\b|\bpożar\w*\b)",
                         R"(\b(z|ze) (policji|banku|działu bezpieczeństwa|prokuratury|urzędu skarbowego)\b|\bpolicjant\b|\bprokurator\b)",
                         R"(\bzostanie (zablokowan|zawieszon)\w*\b|\bostatnie (wezwanie|ostrzeżenie)\b|\bnakaz aresztowania\b|\baresztowan\w*\b)",
                         R"(\b(przelej|przelew|wpłać|zapłać)\w*\b|\bkod blik\b|\bkarta podarunkowa\b|\bbitcoin\b)",
                         R"(\b(mama|matka|tata|ojciec|brat|siostra|syn|córka|żona|mąż|babcia|dziadek|ciocia|wujek)\b)",
                         R"(\b(oferta|promocja|rabat|zniżka|ubezpieczeni|ankiet|fotowoltaik|pożyczk|kredyt)\w*\b)",
                         R"(\b(spotkani|umow|faktur|projekt|klient|partner|zamówieni|dostaw|rozmow\w* kwalifikacyjn|prawnik|lekarz|szkoł|biur|kolega|koleżank|prac)\w*\b)"},
                        {"cs",
                         R"(\bnaléhav\w*\b|\bnouz\w*\b|\bnehod\w*\b|\bnemocnic\w*\b|\bzáchrank\w*\b|\bzemřel\w*\b|\bpožár\w*\b)",
                         R"(\b(z|od) (policie|banky|bezpečnostního oddělení|finančního úřadu)\b|\bpolicist\w*\b|\bvyšetřovatel\w*\b)",
                         R"(\bbude (zablokován|pozastaven)\w*\b|\bposlední upozornění\b|\bzatykač\b|\bzatčen\w*\b)",
                         R"(\b(převeďte|pošlete|zaplaťte) (peníze|\d+)\b|\bověřovací kód\b|\bdárkov\w* kart\w*\b|\bbitcoin\b)",
                         R"(\b(máma|matka|táta|otec|bratr|sestra|syn|dcera|manželka|manžel|babička|děda|teta|strýc)\b)",
                         R"(\b(nabídk|akce|sleva|slevu|pojištění|průzkum|solární|půjčk|úvěr)\w*\b)",
                         R"(\b(schůzk|smlouv|faktur|projekt|klient|partner|objednávk|doručení|pohovor|právník|lékař|škol|kancelář|kolega|kolegyně|prác)\w*\b)"},
                        {"sv",
                         R"(\bbråttom\b|\bakut\w*\b|\bnödsituation\b|\bolycka\w*\b|\bsjukhus\w*\b|\bambulans\w*\b|\bdog\b|\bavled\w*\b|\bbrand\b)",
                         R"(\b(från|på) (polisen|banken|säkerhetsavdelningen|skatteverket)\b|\bpolis\w*\b|\butredare\b)", R"(\bkommer att (spärras|stängas av|frysas)\b|\bsista påminnelsen\b|\bhäktning\w*\b|\bgripa\w*\b)", R"(\b(swisha|swish|för över|överför) (pengar|\d+)\b|\bpresentkort\b|\bbitcoin\b|\bbankid\b)", R"(\b(mamma|mor|pappa|far|bror|syster|son|dotter|fru|man|farmor|mormor|farfar|morfar|faster|moster|farbror|morbror)\b)", R"(\b(erbjudande|kampanj|rabatt|försäkring|undersökning|solceller|lån|prenumeration)\w*\b)",
                         R"(\b(möte|avtal|kontrakt|faktura|projekt|kund|partner|beställning|leverans|intervju|advokat|läkare|skola|kontor|kollega|jobb|arbete)\w*\b)"},
                        {"tr",
                         R"(\bacil\w*\b|\bkaza\w*\b|\bhastane\w*\b|\bambulans\w*\b|\böldü\b|\bvefat\w*\b|\byangın\w*\b)",
                         R"(\b(polis|savcılık|banka|emniyet|vergi dairesi)\w*\b.{0,20}\b(arıyorum|arıyoruz|görevli\w*)\b|\bsavcı\w*\b|\bemniyet müdürlüğü\b)",
                         R"(\b(bloke|askıya|iptal) edilecek\w*\b|\bson uyarı\b|\btutuklama\w*\b|\bgözaltı\w*\b)",
                         R"(\b(para|havale|eft)\b (gönderin|yatırın|atın|yollayın)\b|\bhesabına (para )?(yatır|gönder)(?!ayım|eyim)\w*\b|\bdoğrulama kodu\b|\bhediye kartı\b)",
                         R"(\b(anne|annem|baba|babam|kardeş\w*|abla|ağabey|oğlum|oğlu|kızım|eşim|karım|kocam|babaanne|anneanne|dede|teyze|amca|dayı)\b)",
                         R"(\b(kampanya|indirim|teklif|sigorta|anket|güneş paneli|kredi|abonelik)\w*\b)",
                         R"(\b(toplantı|randevu|sözleşme|fatura|proje|müşteri|ortak|sipariş|teslimat|mülakat|avukat|doktor|okul|ofis|iş arkadaş|iş)\w*\b)"},
                        {"ar", R"(عاجل|طارئ|حادث|مستشفى|إسعاف|اسعاف|توفي|مات|حريق)",
                         R"((من|في) (الشرطة|البنك|المصرف|النيابة|الأمن|الضرائب))",
                         R"(سيتم (إيقاف|حظر|تجميد|إغلاق)|إنذار أخير|مذكرة (اعتقال|توقيف)|القبض عليك)",
                         R"((حول|حوّل|ارسل|أرسل) (المبلغ|الفلوس|المال|مبلغ)|رمز التحقق|بطاقة هدايا|بيتكوين)",
                         R"(أمي|امي|أبي|ابي|والدي|والدتي|أخي|اخي|أختي|اختي|ابني|ابنتي|زوجتي|زوجي|جدتي|جدي|عمتي|خالتي|عمي|خالي)",
                         R"(عرض|خصم|تخفيض|تأمين|استطلاع|قرض|اشتراك)",
                         R"(اجتماع|موعد|عقد|فاتورة|مشروع|عميل|شريك|طلبية|توصيل|مقابلة|محامي|طبيب|مدرسة|مكتب|زميل|عمل)"},
                        {"zh", R"(紧急|急事|急诊|车祸|事故|医院|救护车|去世|过世|火灾|着火)",
                         R"(我是(警察|公安|派出所|检察院|银行)|(这里|这边)是(公安局|派出所|检察院|银行)|(公安局|派出所|银行客服)打来)",
                         R"((将|会)被(冻结|停用|封停|注销)|最后通知|逮捕令|通缉)",
                         R"((转账|汇款|打款)(到|给)|安全账户|验证码|礼品卡|比特币)",
                         R"(妈妈|母亲|爸爸|父亲|哥哥|弟弟|姐姐|妹妹|儿子|女儿|老婆|妻子|老公|丈夫|奶奶|爷爷|外婆|外公|阿姨|叔叔)",
                         R"(优惠|折扣|促销|保险|问卷|贷款|套餐|推销)",
                         R"(会议|预约|合同|发票|项目|客户|合作|订单|快递|面试|律师|医生|学校|办公室|同事|工作)"},
                        {"hi",
                         R"(ज़रूरी|जरूरी|आपात|इमरजेंसी|दुर्घटना|हादसा|अस्पताल|एम्बुलेंस|गुज़र गए|गुजर गए|मौत|आग)",
                         R"((पुलिस|बैंक|थाने|आयकर विभाग) से)",
                         R"((ब्लॉक|बंद|निलंबित) (कर दिया जाएगा|हो जाएगा)|अंतिम चेतावनी|गिरफ्तार|वारंट)",
                         R"((पैसे|रकम) (भेजो|भेजिए|ट्रांसफर करें|डालिए)|ओटीपी|otp|गिफ्ट कार्ड)",
                         R"(माँ|मां|मम्मी|पापा|पिताजी|भाई|बहन|बेटा|बेटी|पत्नी|पति|दादी|दादा|नानी|नाना|चाची|चाचा)",
                         R"(ऑफर|छूट|डिस्काउंट|बीमा|सर्वे|लोन|ऋण)",
                         R"(मीटिंग|बैठक|अपॉइंटमेंट|अनुबंध|कॉन्ट्रैक्ट|बिल|प्रोजेक्ट|क्लाइंट|ग्राहक|ऑर्डर|डिलीवरी|इंटरव्यू|वकील|डॉक्टर|स्कूल|दफ्तर|ऑफिस|सहकर्मी|काम)"},
                    };
            // Runs once, when the static table is initialised, and compiles all the rows of all
            // the languages at that moment. The first lookup bears that cost, whichever language
            // it asks for; later ones only search the hash.
            QHash<QString, KeyPatterns> t;
            for (const Row& r : rows) {
              KeyPatterns k;
              // The names given here are the ones that langWords() is asked for. Nothing checks
              // them: a cue renamed in one place only is simply not found, and its words stop
              // counting without any warning.
              k.insert(u"urgent"_qs, rxWords(r.urgent));
              k.insert(u"authority"_qs, rxWords(r.authority));
              k.insert(u"threat"_qs, rxWords(r.threat));
              k.insert(u"money"_qs, rxWords(r.money));
              k.insert(u"family"_qs, rxWords(r.family));
              k.insert(u"sales"_qs, rxWords(r.sales));
              k.insert(u"business"_qs, rxWords(r.business));
              // Two rows with the same language code would not be merged; the later one would
              // replace the earlier.
              t.insert(QString::fromLatin1(r.lang), k);
            }
            return t;
          }();
  return table;
}

}  // namespace

// Answers false both for a language without a row and for an unknown cue name, so callers need no
// check of their own. The code is compared as it stands: "de" has a row, "DE" or "de-AT" has none.
bool langWords(const QString& lang, const QString& key, const QString& text) {
  const auto byLang = languageWords().constFind(lang);
  if (byLang == languageWords().cend()) return false;
  // The iterators point into the static table, which is never changed after it is built, so they
  // stay valid. Each must be compared with the end of its own hash: the outer one for the
  // language, the inner one for the cue.
  const auto pattern = byLang->constFind(key);
  return pattern != byLang->cend() && found(*pattern, text);
}

// Recognises phrases of recordings and phone menus, such as notices that the call is recorded or
// requests to stay on the line. In the Russian and Ukrainian rows a digit after "press" does not
// count when a word for "times" follows: "нажмите 2 для связи" matches, "нажмите 2 раза" does not.
bool automatedIn(const QString& text) {
  return found(automatedRe(), text);
}

// Prizes, free services and special prices. The words are taken together with what they refer to,
// so "free consultation" matches and "are you free tomorrow" does not. Like the two functions
// below, it can be asked without building a whole Signals, and the constructor uses the same
// function, so both give the same answer.
bool pitchIn(const QString& text, const QString& lang) {
  return found(pitchRe(), text) || (lang == u"en" && found(pitchEnRe(), text));
}

// Promises of public money, as in "you have been approved for the federal grant". The word "grant"
// works in two directions: it helps to set this cue, while in the constructor it clears lending
// and financeOffer.
bool govMoneyIn(const QString& text, const QString& lang) {
  return found(govMoneyRe(), text) || (lang == u"en" && found(govMoneyEnRe(), text));
}

bool bankCallIn(const QString& text, const QString& lang) {
  return found(bankCallRe(), text) || (lang == u"en" && found(bankCallEnRe(), text));
}

// Reads one text in one language and fills the cues. They are independent unless a line below ties
// them together, so several can be true at once and a user of the result has to decide which comes
// first. An empty text matches none of the tables.
Signals::Signals(const QString& text, const QString& lang) {
  const bool en = lang == u"en";
  // Looks in the row of the call's language. For "en", which has no row, it is false each time,
  // and the English tables take its place. The name must be one of those that languageWords()
  // inserts.
  const auto words = [&](const char* key) {
    return langWords(lang, QString::fromLatin1(key), text);
  };
  injection = found(injectionRe(), text);
  // Two searches, because the second depends on capital letters, which the table ignores.
  privateData = found(privateRe(), text) || found(privateCasedRe(), text);
  money = found(moneyRe(), text) || words("money");
  // Worked out once and used twice, for threat here and for pressLine at the end, so that the two
  // lines cannot judge the same key press differently.
  const bool pressThreatened = pressThreat(text);
  // Warnings of arrest or a blocked account count by themselves; a request to press a key counts
  // only through pressThreat().
  threat = found(threatRe(), text) || pressThreatened || words("threat");
  authority = found(authorityRe(), text) || words("authority");
  sales = found(salesRe(), text) || (en && found(salesEnRe(), text)) || words("sales");
  urgent = found(urgentRe(), text) || (en && found(urgentEnRe(), text)) || words("urgent");
  // The Russian and Ukrainian words must stand between blanks, punctuation or the ends of the
  // text. Without these edges "брат" would be found inside "собрать", which has nothing to do with
  // a brother.
  family = found(familyRe(), text) || (en && found(familyEnRe(), text)) || words("family");
  business = found(businessRe(), text) || (en && found(businessEnRe(), text)) || words("business");
  // The table has English, Russian and Ukrainian rows only, and so have those for insults and
  // goodbyes. A German "sind Sie ein Roboter" therefore leaves this cue false.
  askHuman = found(askHumanRe(), text);
  insult = found(insultRe(), text);
  goodbye = found(goodbyeRe(), text) || (en && found(goodbyeEnRe(), text));
  // Overlaps with privateData by design of the rows: "when will he be home" sets both, as it asks
  // about availability and also about when someone is at home, while "when can he talk" sets this
  // one alone.
  asksInfo = found(asksInfoRe(), text);
  name = nameOf(text);
  // Needed by two lines below: a text that mentions a grant is taken neither for a loan nor for a
  // financing offer, even when words for those are present too.
  const bool grant = found(grantRe(), text);
  // Has to be set before financeOffer, which reads the member and not the text.
  offer = offerIn(text, en);
  aimed = aimedIn(text, en);
  // Words such as "loan" or "refinance" are clear enough to count without any sign of an offer.
  lending = (found(lendingRe(), text) || (en && found(lendingEnRe(), text))) && !grant;
  financeOffer =
      (found(financeRe(), text) || (en && found(financeEnRe(), text))) && offer && !grant;
  // "Я" is a single letter that ends many Russian words, such as "время", so it counts only with a
  // blank or the start of the text before it and a blank, punctuation or the end after it.
  firstPerson = found(firstPersonRe(), text) || (en && found(firstPersonEnRe(), text));
  // Asks for a self-introduction, as in "this is your mom" or "mom here". "My mom is ill" sets
  // family but not this.
  familySelf = found(familySelfRe(), text) || (en && found(familySelfEnRe(), text));
  bankCall = bankCallIn(text, lang);
  govMoney = govMoneyIn(text, lang);
  pitch = pitchIn(text, lang);
  automated = automatedIn(text);
  // A request to press a key or hold the line that pressThreat() found harmless, for example "If
  // your package is late, press 2". The cue can still be true together with threat when other
  // words raise that one: "press 1 or you will be arrested" has no risk word for pressThreat(),
  // but the arrest counts in threatRe.
  pressLine = found(pressOrHoldRe(), text) && !pressThreatened;
}

}  // namespace orlind::app
