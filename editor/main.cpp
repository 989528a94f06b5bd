// The editor: start-up, the event loop, and the end of the process.

#include "failure.h"
#include "mainwindow.h"
#include "platform.h"
#include "runsession.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>

namespace {

const QString StartupReport = QStringLiteral("traceback.txt");

bool starting_up = true;
QtMessageHandler qt_handler = nullptr;

void fail_startup(const Failure &failure)
{
    report_to_stderr(failure);
    write_failure_report(StartupReport, failure);
}

// Qt ends the process on a fatal error, such as having no display to
// connect to. While the editor is starting, that is a failed start-up.
void on_qt_message(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg && starting_up) {
        const QString where = context.file
            ? QStringLiteral("File %1, line %2, in %3")
                  .arg(QFileInfo(QString::fromUtf8(context.file)).fileName())
                  .arg(context.line)
                  .arg(QString::fromUtf8(context.function ? context.function : "?"))
            : QStringLiteral("in main, while Qt was starting");
        fail_startup(Failure{QStringLiteral("QtFatalError"), message, where});
        std::_Exit(1);
    }
    if (qt_handler)
        qt_handler(type, context, message);
}

QString type_name(const std::exception &e)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                                  std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : typeid(e).name());
}

} // namespace

int main(int argc, char *argv[])
{
    qt_handler = qInstallMessageHandler(on_qt_message);
    const QString exe_path = QString::fromLocal8Bit(argv[0]);

    try {
        QApplication app(argc, argv);
        Platform platform;
        MainWindow win(platform, exe_path);
        win.show();

        // From here a failure no longer ends the start: a document that
        // cannot be opened leaves the editor empty with no document.
        starting_up = false;
        win.openFromCommandLine(QApplication::arguments());

        // Until the last window, editor or run window, has closed. No
        // program started from here outlives the editor.
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &RunSession::stopAll);
        QApplication::exec();

        // The window's end closes the current document.
        return 0;
    } catch (const StartupError &e) {
        fail_startup(e.failure);
    } catch (const std::exception &e) {
        fail_startup(make_failure(type_name(e), QString::fromLocal8Bit(e.what())));
    }
    return 1;
}
