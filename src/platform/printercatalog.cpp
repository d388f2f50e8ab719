#include "platform/printercatalog.h"

#include "platform/prompt.h"
#include "platform/settingsstore.h"
#include "platform/testhooks.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>

#include <cups/cups.h>

namespace tagora {

namespace {
QString destName(const cups_dest_t& d)
{
    QString name = QString::fromUtf8(d.name);
    if (d.instance)
        name += QLatin1Char('/') + QString::fromUtf8(d.instance);
    return name;
}
} // namespace

std::shared_ptr<PrinterCatalog> systemPrinterCatalog()
{
    return std::make_shared<CupsPrinterCatalog>();
}

QStringList CupsPrinterCatalog::printerNames() const
{
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    QStringList names;
    for (int i = 0; i < n; ++i)
        names << destName(dests[i]);
    cupsFreeDests(n, dests);
    return names;
}

QString CupsPrinterCatalog::defaultPrinter() const
{
    // The user's own choice (lpoptions -d) first, then the server's.
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    QString name;
    if (cups_dest_t* d = cupsGetDest(nullptr, nullptr, n, dests))
        name = destName(*d);
    cupsFreeDests(n, dests);
    return name;
}

bool SetDefaultPrinter(const QString& printer, QString* error)
{
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    bool found = false;
    for (int i = 0; i < n; ++i) {
        const bool match = destName(dests[i]) == printer;
        dests[i].is_default = match ? 1 : 0;
        found = found || match;
    }
    bool ok = found;
    if (!found)
        *error = QStringLiteral("המדפסת %1 אינה מוכרת במחשב זה").arg(Isolated(printer));
    else if (cupsSetDests2(CUPS_HTTP_DEFAULT, n, dests) != 0) {
        *error = WithOriginal(QStringLiteral("לא ניתן לקבוע את המדפסת %1 כברירת מחדל").arg(Isolated(printer)),
                              QString::fromUtf8(cupsLastErrorString()));
        ok = false;
    }
    cupsFreeDests(n, dests);
    return ok;
}

void SetBrowserPrinter(const QString& printer, SettingsStore& store)
{
    const QString section = QStringLiteral("PageSetup");
    const QString key = QStringLiteral("printer");
    if (store.value(kSettingsApp, section, key).value_or(QString()) != printer) {
        store.setValue(kSettingsApp, section, key, printer);
        store.flush();
    }
}

} // namespace tagora

namespace tagora {

namespace {
// One deadline for the whole submission: libcups asks again after each idle
// second, and the answer is "give up" once the time is spent, however the
// server dribbles its replies.
int keepWaiting(http_t*, void* deadline)
{
    return static_cast<QDeadlineTimer*>(deadline)->hasExpired() ? 0 : 1;
}

// The CUPS server a call talks to: its name for messages and a connection.
struct Server {
    QString name;
    http_t* http = nullptr;
};

// Connects to the user's CUPS server (CUPS_SERVER, the client settings, or
// the local socket) so that every wait gives up once the deadline has passed.
// No connection when the server cannot be reached in time.

Server connectServer(QDeadlineTimer* deadline)
{
    Server server;
    const char* host = cupsServer();
    server.name = host[0] == '/' ? QStringLiteral("CUPS") : QStringLiteral("%1:%2").arg(QString::fromUtf8(host)).arg(ippPort());
    // At least a millisecond: libcups reads 0 as "do not connect yet" and
    // would connect later on its own, without the deadline.
    const qint64 left = deadline->isForever() ? INT_MAX : std::clamp<qint64>(deadline->remainingTime(), 1, INT_MAX);
    server.http = httpConnect2(host, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, int(left), nullptr);
    if (server.http)
        httpSetTimeout(server.http, 1.0, keepWaiting, deadline);
    return server;
}

// A request about one queue, addressed as CUPS expects it.
ipp_t* queueRequest(ipp_op_t operation, const QByteArray& queue)
{
    ipp_t* request = ippNewRequest(operation);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     queue.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// The job's id, or 0 with cupsLastErrorString() telling why.
int printJob(http_t* http, const QByteArray& queue, const QString& path, bool raw, const QString& title)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    ipp_t* request = queueRequest(IPP_OP_PRINT_JOB, queue);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.toUtf8().constData());
    // Raw bytes go to the printer untouched; anything else is typed by CUPS.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 raw ? CUPS_FORMAT_RAW : CUPS_FORMAT_AUTO);
    const QByteArray resource = "/printers/" + queue;
    // The length is the whole body: the request and the document after it.
    http_status_t status = cupsSendRequest(http, request, resource.constData(), ippLength(request) + size_t(file.size()));
    while (status == HTTP_STATUS_CONTINUE && !file.atEnd()) {
        const QByteArray chunk = file.read(65536);
        if (chunk.isEmpty())
            break;
        status = cupsWriteRequestData(http, chunk.constData(), size_t(chunk.size()));
    }
    ipp_t* response = cupsGetResponse(http, resource.constData());
    int job = 0;
    if (response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING) {
        if (ipp_attribute_t* id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER))
            job = ippGetInteger(id, 0);
    }
    ippDelete(response);
    ippDelete(request);
    return job;
}
} // namespace

namespace {
// timeoutSeconds: what the message tells the user; 0 when the deadline is a
// share of a longer run's.
bool printFile(const QString& printer, const QString& path, bool raw, const QString& title, QDeadlineTimer deadline,
               int timeoutSeconds, QString* error, int* jobId)
{
    if (!QFileInfo(path).isFile() || !QFileInfo(path).isReadable()) {
        *error = QStringLiteral("הקובץ '%1' להדפסה אינו קיים או אינו קריא").arg(QDir::toNativeSeparators(path));
        return false;
    }
    // A destination instance ("queue/instance") is printed on its queue.
    const QByteArray queue = printer.section(QLatin1Char('/'), 0, 0).toUtf8();
    if (queue.isEmpty()) {
        *error = QStringLiteral("לא נבחרה מדפסת");
        return false;
    }
    if (deadline.hasExpired()) {
        *error = QStringLiteral("הזמן שנקבע לעבודה תם לפני שנשלחה למדפסת %1").arg(Isolated(printer));
        return false;
    }
    const Server server = connectServer(&deadline);
    if (!server.http) {
        *error = QStringLiteral("שרת ההדפסה %1 אינו זמין, והעבודה למדפסת %2 לא נשלחה").arg(Isolated(server.name), Isolated(printer));
        return false;
    }
    // One Print-Job request on this connection only: cupsPrintFile2 asks
    // the default connection for more when a step fails, and that one has
    // none of our deadline.
    const int job = printJob(server.http, queue, path, raw, title);
    const QString reason = QString::fromUtf8(cupsLastErrorString());
    httpClose(server.http);
    if (job > 0) {
        if (jobId)
            *jobId = job;
        KillPointReached("accepted");
        return true;
    }
    if (deadline.hasExpired() && timeoutSeconds > 0)
        *error = QStringLiteral("שרת ההדפסה %1 לא ענה בתוך %2 שניות, והעבודה למדפסת %3 לא הודפסה")
                     .arg(Isolated(server.name)).arg(timeoutSeconds).arg(Isolated(printer));
    else if (deadline.hasExpired())
        *error = QStringLiteral("שרת ההדפסה %1 לא ענה עד תום הזמן שנקבע לעבודה, והעבודה למדפסת %2 לא הודפסה")
                     .arg(Isolated(server.name), Isolated(printer));
    else
        *error = WithOriginal(QStringLiteral("המדפסת %1 דחתה את העבודה").arg(Isolated(printer)), reason);
    return false;
}
} // namespace

namespace {
// The attributes of the jobs in a response, one entry for each job group.
QList<CupsJobEntry> jobEntries(ipp_t* response)
{
    QList<CupsJobEntry> jobs;
    CupsJobEntry entry;
    bool inJob = false;
    auto flush = [&] {
        if (inJob && entry.id > 0)
            jobs.push_back(entry);
        entry = CupsJobEntry();
        inJob = false;
    };
    for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
        if (!ippGetName(a) || ippGetGroupTag(a) != IPP_TAG_JOB) {
            flush();
            continue;
        }
        inJob = true;
        const QByteArray name = ippGetName(a);
        if (name == "job-id")
            entry.id = ippGetInteger(a, 0);
        else if (name == "job-name")
            entry.title = QString::fromUtf8(ippGetString(a, 0, nullptr));
        else if (name == "job-state")
            entry.state = ippGetInteger(a, 0);
        else if (name == "time-at-completed")
            entry.completedAt = ippGetInteger(a, 0);
    }
    flush();
    return jobs;
}
} // namespace

bool CupsJobsOf(const QString& printer, qint64 since, int timeoutSeconds, QList<CupsJobEntry>* jobs, QString* error)
{
    jobs->clear();
    const QByteArray queue = printer.section(QLatin1Char('/'), 0, 0).toUtf8();
    QDeadlineTimer deadline(std::chrono::seconds(std::max(1, timeoutSeconds)));
    const Server server = connectServer(&deadline);
    if (!server.http) {
        *error = QStringLiteral("שרת ההדפסה %1 אינו זמין").arg(Isolated(server.name));
        return false;
    }
    auto refused = [&] {
        *error = WithOriginal(QStringLiteral("שרת ההדפסה %1 לא מסר את העבודות של המדפסת %2").arg(Isolated(server.name), Isolated(printer)),
                              QString::fromUtf8(cupsLastErrorString()));
        httpClose(server.http);
        return false;
    };
    // Every job, finished or not, of every user. A finished job CUPS has put
    // away is listed without its name: the name is asked for job by job.
    ipp_t* request = queueRequest(IPP_OP_GET_JOBS, queue);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    static const char* const listed[] = {"job-id", "job-state", "time-at-completed"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, listed);
    ipp_t* response = cupsDoRequest(server.http, request, "/");
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        ippDelete(response);
        return refused();
    }
    const QList<CupsJobEntry> all = jobEntries(response);
    ippDelete(response);
    constexpr int kCanceled = 7;
    for (const CupsJobEntry& listedJob : all) {
        // A job finished before `since` cannot be one sent after it.
        if (listedJob.state >= kCanceled && listedJob.completedAt > 0 && listedJob.completedAt < since)
            continue;
        ipp_t* ask = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        char uri[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/jobs/%d",
                         listedJob.id);
        ippAddString(ask, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
        ippAddString(ask, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        static const char* const wanted[] = {"job-id", "job-name", "job-state", "time-at-completed"};
        ippAddStrings(ask, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr, wanted);
        ipp_t* answer = cupsDoRequest(server.http, ask, "/");
        if (!answer || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
            ippDelete(answer);
            return refused();
        }
        const QList<CupsJobEntry> one = jobEntries(answer);
        ippDelete(answer);
        jobs->push_back(one.isEmpty() ? listedJob : one.first());
    }
    httpClose(server.http);
    return true;
}

bool PrintFileOnCups(const QString& printer, const QString& path, bool raw, const QString& title,
                     int timeoutSeconds, QString* error, int* jobId)
{
    timeoutSeconds = std::max(1, timeoutSeconds);
    return printFile(printer, path, raw, title, QDeadlineTimer(std::chrono::seconds(timeoutSeconds)), timeoutSeconds,
                     error, jobId);
}

bool PrintFileOnCups(const QString& printer, const QString& path, bool raw, const QString& title,
                     QDeadlineTimer deadline, QString* error, int* jobId)
{
    return printFile(printer, path, raw, title, deadline, 0, error, jobId);
}

namespace {
// A media name as CUPS knows it: a PWG self-describing name
// (iso_a4_210x297mm, na_letter_8.5x11in), an older IPP name (iso-a4) or a
// PPD's (A4, Letter). Null for "unknown" and anything else.
pwg_media_t* mediaNamed(const char* name)
{
    if (pwg_media_t* media = pwgMediaForPWG(name))
        return media;
    if (pwg_media_t* media = pwgMediaForLegacy(name))
        return media;
    return pwgMediaForPPD(name);
}
} // namespace

bool QueryPrinterMedia(const QString& printer, int timeoutSeconds, PrinterMedia* out, QString* error)
{
    *out = PrinterMedia();
    const QByteArray queue = printer.section(QLatin1Char('/'), 0, 0).toUtf8();
    if (queue.isEmpty()) {
        *error = QStringLiteral("לא נבחרה מדפסת");
        return false;
    }
    QDeadlineTimer deadline(std::chrono::seconds(std::max(1, timeoutSeconds)));
    const Server server = connectServer(&deadline);
    if (!server.http) {
        *error = QStringLiteral("שרת ההדפסה %1 אינו זמין, ולא ניתן לברר את גודל הנייר במדפסת %2")
                     .arg(Isolated(server.name), Isolated(printer));
        return false;
    }
    ipp_t* request = queueRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, queue);
    static const char* const wanted[] = {"media-default", "printer-resolution-default"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
    // Sent and answered on this connection alone (cupsDoRequest may
    // reconnect with a wait of its own).
    const QByteArray resource = "/printers/" + queue;
    cupsSendRequest(server.http, request, resource.constData(), ippLength(request));
    ipp_t* response = cupsGetResponse(server.http, resource.constData());
    const bool ok = response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
    const QString reason = QString::fromUtf8(cupsLastErrorString());
    if (ok) {
        // A queue set up with lpadmin -o media-default=… answers with its
        // own value first and its driver's after it; the first one counts.
        ipp_attribute_t* media = ippFindAttribute(response, "media-default", IPP_TAG_ZERO);
        const char* name = media ? ippGetString(media, 0, nullptr) : nullptr;
        const pwg_media_t* size = name ? mediaNamed(name) : nullptr;
        if (size && size->width > 0 && size->length > 0)
            out->paper = QSizeF(size->width / 100.0, size->length / 100.0); // hundredths of a millimetre
        if (ipp_attribute_t* res = ippFindAttribute(response, "printer-resolution-default", IPP_TAG_RESOLUTION)) {
            int down = 0;
            ipp_res_t units = IPP_RES_PER_INCH;
            const int across = ippGetResolution(res, 0, &down, &units);
            out->dpi = units == IPP_RES_PER_CM ? qRound(across * 2.54) : across;
        }
    }
    ippDelete(response);
    ippDelete(request);
    httpClose(server.http);
    if (ok)
        return true;
    if (deadline.hasExpired())
        *error = QStringLiteral("שרת ההדפסה %1 לא ענה בתוך %2 שניות, ולא ניתן לברר את גודל הנייר במדפסת %3")
                     .arg(Isolated(server.name)).arg(timeoutSeconds).arg(Isolated(printer));
    else
        *error = WithOriginal(QStringLiteral("לא ניתן לברר את גודל הנייר במדפסת %1").arg(Isolated(printer)), reason);
    return false;
}

} // namespace tagora
