#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

namespace tagora {

// The browser that renders pages to PDF: "chromium" (or "chromium-browser",
// "google-chrome") on the PATH. Empty when there is none.
QString findHeadlessBrowser();

// The switches every headless run of the browser takes, with its own profile
// folder: no network at start (a closed network would make it wait), no GPU.
// The sandbox is switched off only for root, where the browser refuses to
// start with it; every other user keeps it.
QStringList HeadlessBrowserArguments(const QString& profile);

// Renders a page on disk to a PDF as the browser would print it (its pictures
// included, no header or footer lines) with headless Chromium, within
// timeoutSeconds. The PDF is written aside and renamed into place only when
// whole (see PdfProblem: a browser that ran out of disk still ends well) and
// of pages pages (0: at least one), so a failure leaves no PDF at the name.
// The page must not call window.print() on load: headless Chromium then
// writes nothing. Empty text on success, otherwise the reason in Hebrew.
// browser: the program to run; empty: found.
QString RenderPageToPdf(const QString& page, const QString& pdf, int timeoutSeconds, int pages = 0,
                        const QString& browser = {});
// The same within what is left of a deadline the rest of the job shares
// (sending the PDF to the printer after it).
QString RenderPageToPdf(const QString& page, const QString& pdf, QDeadlineTimer deadline, int pages = 0,
                        const QString& browser = {});

} // namespace tagora
