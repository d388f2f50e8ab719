#pragma once

// The headless host as a real process, its home, settings and job folder in
// the folder of its settings file.
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

struct CliRun {
    bool crashed = false;
    int exitCode = -1;
    QStringList out;
    QStringList err;
};

// The process inherits the ODBC sandbox, so a demo company registers its data
// source there; the user's own folders stay out of reach. extra: names and
// values of more variables.
inline void startCli(QProcess& p, const QString& settings, const QStringList& args, const QStringList& extra = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = QFileInfo(settings).absolutePath();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("Temp"), home + QStringLiteral("/temp"));
    env.remove(QStringLiteral("TAGORA_SETTINGS"));
    for (int i = 0; i + 1 < extra.size(); i += 2)
        env.insert(extra[i], extra[i + 1]);
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("TAGORA_CLI"), QStringList{QStringLiteral("--settings"), settings} + args);
}

inline CliRun runCli(const QString& settings, const QStringList& args, const QByteArray& input = {},
                     const QStringList& extra = {})
{
    QProcess p;
    startCli(p, settings, args, extra);
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    CliRun r;
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    r.exitCode = r.crashed ? -1 : p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    r.err = QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return r;
}
