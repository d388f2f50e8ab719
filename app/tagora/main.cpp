// The window host: a main window with the control on it.
#include "control/maincard.h"
#include "platform/settingsstore.h"
#include "platform/translations.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMainWindow>
#include <cstdio>
#include <cstring>

namespace {

// Built by a function so that describe and main each get an equal option; the parser matches the
// two by name, so isSet below sees the one that describe added.
QCommandLineOption settingsOption()
{
    return QCommandLineOption(QStringLiteral("settings"), QStringLiteral("Settings file (INI) instead of the user's own."),
                              QStringLiteral("file"));
}

// Shared by the help path and the windowed path, so both list the same options.
void describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Tagora: labels for the items of an ERP, printed from its item lists and documents.\n"
                       "Without a screen, tagora-cli drives the same control from a script."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(settingsOption());
}

// Any argument equal to one of these, wherever it stands, sends main down the help path before any
// display check.
bool asked(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        for (const char* option : {"-h", "-?", "--help", "--help-all", "-v", "--version"})
            if (std::strcmp(argv[i], option) == 0)
                return true;
    return false;
}

// Which window system Qt would use, as it chooses it: -platform, then
// QT_QPA_PLATFORM, then X11 or Wayland from the session.
QByteArray platformAsked(int argc, char** argv)
{
    // The bound i + 1 < argc makes sure the option has a value; the first one found wins, and a
    // trailing -platform with no value falls back to the environment.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return argv[i + 1];
    return qgetenv("QT_QPA_PLATFORM");
}

// Qt aborts when it cannot reach a display; a user should read why instead.
bool displayReachable(int argc, char** argv)
{
    const QByteArray platform = platformAsked(argc, argv);
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // For example, with no platform asked and only WAYLAND_DISPLAY set, this returns true.
    if (platform.isEmpty())
        return x11 || wayland;
    if (platform.startsWith("xcb"))
        return x11;
    if (platform.startsWith("wayland"))
        return wayland;
    return true; // offscreen, vnc, eglfs…: they need no session
}

} // namespace

int main(int argc, char** argv)
{
    // Help and version need no window system: answered before one is sought.
    if (asked(argc, argv)) {
        // A core application needs no window system; parser.process prints the help or version
        // text and ends the process there.
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("tagora"));
        QCoreApplication::setApplicationVersion(QStringLiteral(TAGORA_VERSION));
        QCommandLineParser parser;
        describe(parser);
        parser.process(core);
        return 0;
    }
    // Checked before QApplication is made, since that constructor is where Qt would abort.
    if (!displayReachable(argc, argv)) {
        std::fputs("tagora: אין תצוגה גרפית (DISPLAY אינו מוגדר); בלי מסך יש להשתמש ב־tagora-cli\n"
                   "tagora: no display (DISPLAY is not set); without a screen, use tagora-cli\n",
                   stderr);
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tagora"));
    QApplication::setApplicationVersion(QStringLiteral(TAGORA_VERSION));
    QApplication::setLayoutDirection(Qt::RightToLeft);
    tagora::LoadQtTranslations();

    QCommandLineParser parser;
    describe(parser);
    const QCommandLineOption settings = settingsOption();
    parser.process(app);

    tagora::Services services;
    // Without --settings, services.settings is left unset.
    if (parser.isSet(settings))
        services.settings = std::make_shared<tagora::IniSettingsStore>(parser.value(settings));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tagora"));
    // Parented to the window, which owns and deletes it; the window is declared after app, so it
    // goes away before the application does.
    auto* card = new tagora::MainCard(&window, services);
    window.setCentralWidget(card);
    // At least 1280 by 640: a size hint of 900 by 700 gives 1280 by 700.
    window.resize(card->sizeHint().expandedTo(QSize(1280, 640)));
    window.show();
    return app.exec();
}
