#pragma once

#include <QtQml/qqmlregistration.h>
// The phone number page: registers at once when the service lets a new
// number in, else asks for a code and goes to the code page. It also keeps
// the optional install-source code field.

#include "features/onboarding/onboarding_page.h"

namespace orlind::app::onboarding {

// The base by its full name: the QML type registration looks it up so.
class PhonePageController : public orlind::app::onboarding::OnboardingPage {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY phoneChanged)
  Q_PROPERTY(QString srcCode READ srcCode WRITE setSrcCode NOTIFY srcChanged)
  Q_PROPERTY(bool srcExpanded READ srcExpanded WRITE setSrcExpanded NOTIFY srcChanged)

 public:
  using OnboardingPage::OnboardingPage;

  QString phone() const { return _phone; }
  // The person typed: a shown error goes away.
  void setPhone(const QString& phone);
  QString srcCode() const { return _src; }
  // Lower-cased as typed; kept as pending only when it is a valid code.
  void setSrcCode(const QString& text);
  bool srcExpanded() const { return _srcExpanded; }
  void setSrcExpanded(bool expanded);

  Q_INVOKABLE void submit();
  Q_INVOKABLE void back();
  Q_INVOKABLE void linkInstead();

 signals:
  void phoneChanged();
  void srcChanged();

 protected:
  void started() override;

 private:
  void registerNumber(const QString& number, const std::optional<PreviousDevice>& previous);
  void requestCode(const QString& number);
  void takePendingSrc();

  QString _phone;
  QString _src;
  bool _srcExpanded = false;
  std::optional<QString> _region;
};

}  // namespace orlind::app::onboarding
