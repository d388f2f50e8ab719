/*
 * Renders a label page to PDF by running a headless Chromium-family browser with a throwaway
 * profile, writing to a ".part" file and renaming it to the final name only after the process
 * exits cleanly and PdfProblem finds the file whole. findHeadlessBrowser picks the browser and
 * HeadlessBrowserArguments builds the switches every run shares. Both RenderPageToPdf overloads
 * lead into renderPage: the seconds form builds its own deadline and names the timeout in seconds,
 * while the deadline form passes 0 so the message speaks of the job's time. Every failure returns
 * Hebrew text and removes the partial file.
 */
#include "labels/pagepdf.h"

#include "labels/wholefile.h"
#include "platform/prompt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <climits>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace tagora {

QString findHeadlessBrowser()
{
    // The order is the preference: when several are installed, chromium wins over google-chrome.
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

QStringList HeadlessBrowserArguments(const QString& profile)
{
    QStringList args{QStringLiteral("--headless")};
#ifdef Q_OS_UNIX
    if (::geteuid() == 0)
        args << QStringLiteral("--no-sandbox");
#endif
    args << QStringLiteral("--disable-gpu") << QStringLiteral("--disable-quic") << QStringLiteral("--no-first-run")
         << QStringLiteral("--disable-background-networking") << QStringLiteral("--disable-component-update")
         << QStringLiteral("--disable-sync") << QStringLiteral("--user-data-dir=") + profile;
    return args;
}

namespace {
// timeoutSeconds: what the message tells the user; 0 when the deadline is a
// share of a longer job's.
QString renderPage(const QString& page, const QString& pdf, QDeadlineTimer deadline, int timeoutSeconds, int pages,
                   const QString& browser)
{
    const QString program = browser.isEmpty() ? findHeadlessBrowser() : browser;
    if (program.isEmpty())
        return QStringLiteral("הדפדפן Chromium אינו מותקן, ולכן לא ניתן להפיק את דף המדבקות כ-PDF");
    if (!QFileInfo(page).isFile())
        return QStringLiteral("דף המדבקות '%1' אינו קיים").arg(QDir::toNativeSeparators(page));
    // A profile of its own each time: no user's browser state, no lock held
    // by a browser the user has open.
    QTemporaryDir profile;
    if (!profile.isValid())
        return QStringLiteral("לא ניתן ליצור תיקייה זמנית לדפדפן");
    // The stale part and the stale PDF are removed before the run, so a failure leaves nothing at
    // the final name.
    const QString aside = pdf + QStringLiteral(".part");
    QFile::remove(aside);
    QFile::remove(pdf);

    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(program, HeadlessBrowserArguments(profile.path())
                           << QStringLiteral("--no-pdf-header-footer") << QStringLiteral("--print-to-pdf=") + aside
                           << QUrl::fromLocalFile(QFileInfo(page).absoluteFilePath()).toString());
    if (!run.waitForStarted(30000))
        return WithOriginal(QStringLiteral("לא ניתן להפעיל את הדפדפן %1").arg(Isolated(program)), run.errorString());
    // waitForFinished takes int milliseconds, so the remaining time is clamped: an expired
    // deadline still gets 1 ms and a huge remainder is capped at INT_MAX.
    if (!run.waitForFinished(int(std::clamp<qint64>(deadline.remainingTime(), 1, INT_MAX)))) {
        // Waiting after the kill lets the process end before its part file is removed.
        run.kill();
        run.waitForFinished(5000);
        QFile::remove(aside);
        if (timeoutSeconds > 0)
            return QStringLiteral("הדפדפן לא סיים להפיק את דף המדבקות כ-PDF בתוך %1 שניות").arg(timeoutSeconds);
        return QStringLiteral("הדפדפן לא סיים להפיק את דף המדבקות כ-PDF עד תום הזמן שנקבע לעבודה");
    }
    // The browser can end well and still write nothing (a page that calls
    // print on load), or a PDF the disk cut short: only a whole PDF counts.
    const QString tail = QString::fromLocal8Bit(run.readAll()).trimmed().right(300);
    const QString failed = QStringLiteral("הדפדפן לא הפיק את דף המדבקות כ-PDF");
    QString problem;
    // A bad exit status, a non-zero exit code or a missing file is reported with the last 300
    // characters of the browser's merged output.
    if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0 || !QFileInfo(aside).isFile())
        problem = tail.isEmpty() ? failed + QStringLiteral(": לא נוצר קובץ PDF") : WithOriginal(failed, tail);
    else if (const QString whole = PdfProblem(aside, pages, deadline); !whole.isEmpty())
        problem = failed + QStringLiteral(": ") + whole;
    if (!problem.isEmpty()) {
        QFile::remove(aside);
        return problem;
    }
    // QFile::rename does not overwrite, and the PDF was removed before the run, so only a disk or
    // permission problem fails here.
    if (!QFile::rename(aside, pdf)) {
        QFile::remove(aside);
        return QStringLiteral("לא ניתן לשמור את הקובץ '%1'").arg(QDir::toNativeSeparators(pdf));
    }
    return {};
}
} // namespace

QString RenderPageToPdf(const QString& page, const QString& pdf, int timeoutSeconds, int pages, const QString& browser)
{
    // A zero or negative timeout becomes 1 second, so the message never reports 0 seconds.
    timeoutSeconds = std::max(1, timeoutSeconds);
    return renderPage(page, pdf, QDeadlineTimer(std::chrono::seconds{timeoutSeconds}), timeoutSeconds, pages, browser);
}

QString RenderPageToPdf(const QString& page, const QString& pdf, QDeadlineTimer deadline, int pages,
                        const QString& browser)
{
    // A timeoutSeconds of 0 selects the timeout message about the job's shared deadline.
    return renderPage(page, pdf, deadline, 0, pages, browser);
}

} // namespace tagora
