// Tabrine: editor and librarian for E-mu Proteus family sound modules.
#include "app/Application.h"
#include "app/TestGeometry.h"
#include "editors/EditorPopups.h"
#include "ui/framework/Popup.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv)
{
    // An end asked for by a signal from here on goes through the normal
    // shutdown: the signals are caught before anything starts a thread.
    Application::CatchEndSignals();
    // The application object is made first thing, before the process-wide
    // objects start-up makes (BuildStartupGlobals and everything they use are
    // made on first use, after this line); being a static made before them,
    // it is also destroyed after them, once main has returned.
    static Application theApp;
    SetTheApp(&theApp);
    QApplication app(argc, argv);
    // Tests that drive the program from outside read its windows' places from
    // here; without TABRINE_TEST_GEOMETRY this does nothing.
    InstallTestGeometryReport();
    BuildStartupGlobals();
    Application::Options options;
    options.editorPopups = EditorPopupRows();
    options.endOnSignals = true;
    theApp.SetOptions(std::move(options));

    // The whole command line names the configuration; QApplication has taken
    // its own options out of it.
    if (!theApp.InitInstance(QApplication::arguments().mid(1).join(u' ')))
        return theApp.ExitInstance();
    // A signal that came during start-up has ended it already.
    if (!theApp.EndRequested())
        app.exec();
    return theApp.ExitInstance();
}
