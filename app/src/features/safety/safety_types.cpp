/*
 * Registers the safety screens' C++ types for QML under Orlind.Safety 1.0, once per process
 * however often it is called.
 */
#include <QQmlEngine>
#include <mutex>

#include "features/safety/delete_account.h"
#include "features/safety/report_page.h"
#include "features/safety/safety_screens.h"

namespace orlind::app {

void registerSafetyScreenTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    qmlRegisterType<SafetyBlocker>("Orlind.Safety", 1, 0, "SafetyBlocker");
    // The QML name differs from the class name and matches the QML_NAMED_ELEMENT in its
    // declaration.
    qmlRegisterType<BlockedWatchItem>("Orlind.Safety", 1, 0, "BlockedWatch");
    qmlRegisterType<BlockedContactsController>("Orlind.Safety", 1, 0, "BlockedContactsController");
    qmlRegisterType<ReportPageController>("Orlind.Safety", 1, 0, "ReportPageController");
    qmlRegisterType<DeleteAccountController>("Orlind.Safety", 1, 0, "DeleteAccountController");
    qmlRegisterType<AgeGateHostController>("Orlind.Safety", 1, 0, "AgeGateHostController");
  });
}

}  // namespace orlind::app
