/*
 * Builds the dial codes that switch call forwarding for a carrier kind, and judges from a
 * SecretarySwitchReply whether forward-all took effect. carrierKindOf picks the kind,
 * forwardingCodes turns it and a number into codes, and dialUri puts a code into a link.
 * allowedForwardNumber is a separate check that forwardingCodes does not make itself.
 */
#include "data/secretary/forwarding.h"

#include <QRegularExpression>

#include "bridge/core_loader.h"
#include "shell/deployment_config.h"

namespace orlind::app::secretary {

QString forwardAllProofName(ForwardAllProof proof) {
  switch (proof) {
    case ForwardAllProof::unknown:
      return QStringLiteral("unknown");
    case ForwardAllProof::confirmed:
      return QStringLiteral("confirmed");
    case ForwardAllProof::notYet:
      return QStringLiteral("notYet");
    case ForwardAllProof::conditional:
      return QStringLiteral("conditional");
  }
  return {};
}

std::optional<ForwardingCodes> forwardingCodes(CarrierKind kind, const QString& number) {
  QString digits;
  for (const QChar c : number)
    if (c >= u'0' && c <= u'9') digits += c;
  switch (kind) {
    case CarrierKind::gsm:
      if (digits.size() <= 7) return std::nullopt;
      return ForwardingCodes{u"**004*+"_qs + digits + u'#', u"##002#"_qs,
                             u"**21*+"_qs + digits + u'#'};
    case CarrierKind::verizon: {
      // `digits` still holds the country code, so 11 digits leave 10 for `local`; a number written
      // without "+1" is refused even with 11 digits.
      if (!number.trimmed().startsWith(u"+1"_qs) || digits.size() != 11) return std::nullopt;
      const QString local = digits.mid(1);
      return ForwardingCodes{u"*71"_qs + local, u"*73"_qs, u"*72"_qs + local};
    }
  }
  return std::nullopt;
}

CarrierKind carrierKindOf(const std::optional<QString>& name,
                          const std::optional<QString>& mccMnc) {
  if (name && name->toLower().contains(u"verizon"_qs)) return CarrierKind::verizon;
  if (mccMnc) {
    static const QStringList kVerizon{u"310004"_qs, u"310005"_qs, u"310006"_qs,
                                      u"310010"_qs, u"310012"_qs, u"310013"_qs};
    const QString m = mccMnc->trimmed();
    if (kVerizon.contains(m)) return CarrierKind::verizon;
    bool ok = false;
    const int n = m.toInt(&ok);
    // The length check keeps out forms such as 0311480, which toInt would also read as 311480.
    if (ok && m.size() == 6 && n >= 311480 && n <= 311489) return CarrierKind::verizon;
  }
  return CarrierKind::gsm;
}

QString dialUri(const QString& code) {
  QString c = code;
  // A bare "#" would start a URI fragment and cut the code short: ##002# becomes tel:%23%23002%23.
  return u"tel:"_qs + c.replace(u'#', u"%23"_qs);
}

bool secretaryTestRun() {
  return qEnvironmentVariableIsSet(bridge::kTestModeVariable);
}

bool allowedForwardNumber(const QString& number, const QString& serviceNumber, bool testRun) {
  if (number.isEmpty()) return false;
  if (!serviceNumber.isEmpty() && number == serviceNumber) return true;
  static const QRegularExpression test(QStringLiteral("^\\+1\\d{3}55501\\d\\d$"));
  return testRun && test.match(number).hasMatch();
}

bool allowedForwardNumber(const QString& number) {
  return allowedForwardNumber(number, QString::fromLatin1(deployment::kSecretaryNumber),
                              secretaryTestRun());
}

ForwardAllProof forwardAllProof(const SecretarySwitchReply* reply,
                                const std::optional<QDateTime>& lastDial) {
  if (!reply || reply->statusCode < 200 || reply->statusCode > 299 || !reply->forwardAllKnown)
    return ForwardAllProof::unknown;
  const std::optional<QDateTime>& seen = reply->forwardAllSeenAt;
  const std::optional<QDateTime>& at = reply->lastDiversionAt;
  const QString& reason = reply->lastDiversionReason;
  static const QStringList kConditional{u"no-answer"_qs, u"user-busy"_qs, u"unavailable"_qs,
                                        u"out-of-service"_qs, u"deflection"_qs};
  // Tested before `lastDial`, so a newer conditional diversion outweighs an earlier forward-all
  // sighting: no-answer at 12:05 with `seen` at 12:01 gives conditional, while with `seen` at
  // 12:10 the later rules decide.
  if (kConditional.contains(reason) && at && (!seen || *at > *seen))
    return ForwardAllProof::conditional;
  if (!lastDial) return ForwardAllProof::notYet;
  // For a dial at 12:00:00 the window opens at 11:59:50. An unconditional diversion counts at any
  // time from then on, while a sighting counts only up to 12:01:30.
  const QDateTime from = lastDial->addSecs(-10);
  if (reason == u"unconditional"_qs && at && *at >= from) return ForwardAllProof::confirmed;
  if (!seen) return ForwardAllProof::notYet;
  if (*seen >= from && *seen <= lastDial->addSecs(90)) return ForwardAllProof::confirmed;
  return ForwardAllProof::notYet;
}

}  // namespace orlind::app::secretary
