#pragma once

// Phone numbers as the screens show and read them. Stored numbers are E.164;
// the display form is "+", the calling code, a space and the region's usual
// grouping. Nothing here fails: text that is no number comes back unchanged
// (formatting) or as none (reading).

#include <QObject>
#include <QString>
#include <optional>

namespace orlind::app {

// "+49 30 1234567" for "+49301234567"; anything unparsable or of a length the
// region does not use is returned as it came.
QString formatPhone(const QString& phone);
// The ASCII digits of a text, in order (what a typed number and a stored one are compared by).
QString phoneDigits(const QString& text);
// In right-to-left text a phone-like text (digits, "•", blanks, "()-.", an
// optional leading "+") is wrapped in a left-to-right isolate so its digits
// keep their order; everything else is returned as it came.
QString bidiPhone(bool rightToLeft, const QString& text);
// The strict E.164 form of what a person typed; else, with a region, a
// national number of that region in its international form; else none.
std::optional<QString> toE164(const QString& text, const std::optional<QString>& region);
// The ISO region of an international number; none for none, "" or no number.
std::optional<QString> countryOfPhone(const std::optional<QString>& phone);

// The same for QML ("Orlind.Chats" singleton PhoneFormat); "" stands for none.
class PhoneFormat : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE QString format(const QString& phone) const { return formatPhone(phone); }
  Q_INVOKABLE QString bidi(const QString& text, bool rightToLeft) const {
    return bidiPhone(rightToLeft, text);
  }
  Q_INVOKABLE QString shown(const QString& phone, bool rightToLeft) const {
    return bidiPhone(rightToLeft, formatPhone(phone));
  }
};

}  // namespace orlind::app
