#pragma once
// Call forwarding to the secretary number: the codes a person dials on their line for each
// kind of carrier, the carrier kind of a SIM, the "tel:" form of a code, which numbers the
// app accepts as the secretary number, and the reading of the service's forwarding facts
// (whether calls arrive through forward-all since the last dial). Pure functions.
#include <QDateTime>
#include <QString>
#include <optional>

#include "data/secretary/secretary_switch.h"

namespace orlind::app::secretary {

enum class CarrierKind { verizon, gsm };

struct ForwardingCodes {
  QString forwardOn;   // conditional forwarding to the number
  QString forwardOff;  // every forwarding off
  QString forwardAll;  // unconditional forwarding to the number
  bool operator==(const ForwardingCodes&) const = default;
};

enum class ForwardAllProof { unknown, confirmed, notYet, conditional };
QString forwardAllProofName(ForwardAllProof proof);

// None when the number has too few digits for the carrier (GSM: more than 7; Verizon: a
// "+1" number of 11 digits).
std::optional<ForwardingCodes> forwardingCodes(CarrierKind kind, const QString& number);
CarrierKind carrierKindOf(const std::optional<QString>& name, const std::optional<QString>& mccMnc);
// "tel:" and the code, every "#" written "%23".
QString dialUri(const QString& code);

// The service's secretary number (a deployment setting); under the test runner also the
// fictional numbers "+1", three digits and "55501" with two more.
bool allowedForwardNumber(const QString& number);
// The same with the number and the test-run flag given.
bool allowedForwardNumber(const QString& number, const QString& serviceNumber, bool testRun);
// The process runs under the test runner (ORLIND_TEST_MODE is set).
bool secretaryTestRun();

// Whether the reply proves forward-all since the dial at `lastDial`; every time is UTC.
ForwardAllProof forwardAllProof(const SecretarySwitchReply* reply,
                                const std::optional<QDateTime>& lastDial);

}  // namespace orlind::app::secretary
