// The desktop host: starts the application, opens the main window, runs the
// App module inside it and registers the platform plug-ins.
#include "main.h"

#include "shell/guarded_application.h"
#include "shell/profile.h"
#include "shell/quit_farewells.h"
#include "shell/state/provider.h"
#include "generated_plugin_registrant.h"
#include "graceful_quit.h"
#include "main_window.h"

int main(int argc, char** argv) {
  orlind::app::GuardedApplication application(argc, argv);
  // Closing the main window quits the program, as a termination signal does, once the app
  // has said its farewells.
  application.setQuitOnLastWindowClosed(false);
  orlind::host::GracefulQuit quit(
      orlind::app::ProviderScope::app().read(orlind::app::quitFarewellsProvider));
  quit.takeSignals();
  QObject::connect(&application, &QGuiApplication::lastWindowClosed, &quit,
                   [&quit] { quit.request(); });

  orlind::host::MainWindow window(nullptr, orlind::app::appProfile());
  orlind::host::registerGeneratedPlugins(orlind::app::PluginRegistry::instance(),
                                         orlind::app::ProviderScope::app());
  // The screens are made in steps while the start's other work goes on; the window shows
  // once they are there, so its first frame is the whole shell.
  orlind::app::appMain(window, [&window] { window.showRestored(); });
  return application.exec();
}
