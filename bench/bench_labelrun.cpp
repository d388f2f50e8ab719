// A label run through the journal: 20,000 marked items with every one of the
// 38 label fields sent. Five runs; prints the median, least and most records
// per second, with and without the journal's own writing, against a floor
// measured in the same process: the same query's records read, every column
// of every row, with no label calls. Ends with the process's peak memory.
// "Without the journal's writing" is the same run through objects that take
// every call and answer it as the journal does (the line's number) but format
// and write nothing: the run's own cost, its calls into the program included.
// "With the screen" is the journal's run reporting to the control's own
// progress bar and status line, shown (offscreen), as a user's run does: what
// the screen costs can never hide behind the bench again.
// "ZPL to a local socket" is the same run through the ZPL bridge with the
// sample template and its four variables, to a listener in this process that reads and drops every
// byte: the bridge's own cost, with the socket's acknowledgements waited for.
#include "control/maincard.h"
#include "labels/bridges.h"
#include "labels/itemquery.h"
#include "labels/labelfields.h"
#include "labels/labelrun.h"
#include "labels/programautomation.h"
#include "localdb/database.h"
#include "platform/prompt.h"
#include "platform/services.h"
#include "platform/settingsstore.h"
#include "benchdata.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tagora;

namespace {

constexpr int Runs = 5;

struct Spread {
    double median, least, most;
};

Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

// Seconds to step through the query and read every column of every row.
double readFloor(const QString& docs, const QString& sql)
{
    Database db;
    if (db.open(docs, Database::OpenMode::ReadOnly))
        return -1;
    QElapsedTimer t;
    t.start();
    DbError e;
    Statement s = db.prepare(sql, &e);
    if (e)
        return -1;
    const int columns = s.columnCount();
    qsizetype sink = 0;
    while (s.step() == Statement::Step::Row)
        for (int i = 0; i < columns; ++i)
            sink += s.value(i).toString().size();
    const double seconds = t.nsecsElapsed() / 1e9;
    return sink > 0 ? seconds : -1;
}

// Takes every call and answers it with the number the journal's line would
// have, without formatting or writing a line.
struct Counter {
    qint64 line = 0;
};

class CountingObject : public AutomationObject {
public:
    explicit CountingObject(std::shared_ptr<Counter> counter)
        : m_counter(std::move(counter))
    {
    }
    bool call(const QString&, const QVariantList&, QVariant* result, QString*) override
    {
        const qint64 line = ++m_counter->line;
        if (result)
            *result = QVariant(qlonglong(line));
        return true;
    }
    std::shared_ptr<AutomationObject> object(const QString&, const QVariantList&, QString*) override
    {
        ++m_counter->line;
        return std::make_shared<CountingObject>(m_counter);
    }
    bool setProperty(const QString&, const QVariant&, QString*) override
    {
        ++m_counter->line;
        return true;
    }

private:
    std::shared_ptr<Counter> m_counter;
};

class CountingProvider : public AutomationProvider {
public:
    std::shared_ptr<AutomationObject> create(const QString&, QString*) override
    {
        auto counter = std::make_shared<Counter>();
        counter->line = 1;
        return std::make_shared<CountingObject>(counter);
    }
};

// Seconds for one run through the provider.
double timeRun(const LabelRunRequest& r, std::shared_ptr<AutomationProvider> provider, ProgressSink* progress = nullptr)
{
    AutomationRegistry registry;
    registry.setFallback(std::move(provider));
    QElapsedTimer t;
    t.start();
    const LabelRunResult result = RunLabelProgram(r, registry, progress, [] { QCoreApplication::processEvents(); });
    const double seconds = t.nsecsElapsed() / 1e9;
    if (result.status != LabelRunResult::Status::Done) {
        std::fprintf(stderr, "run failed: %s\n", qPrintable(result.message));
        return -1;
    }
    return seconds;
}

// A printer on the loopback that takes every connection and drops what it
// reads, on its own thread so that the run never waits on our reading.
class DroppingPrinter {
public:
    DroppingPrinter()
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(m_listen, 4) != 0
            || getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] {
            static char buffer[1 << 16];
            for (;;) {
                const int c = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                    return; // the listening socket was shut down
                while (read(c, buffer, sizeof buffer) > 0) {
                }
                close(c);
            }
        });
    }
    ~DroppingPrinter()
    {
        if (m_listen >= 0)
            shutdown(m_listen, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            close(m_listen);
    }
    int port() const { return m_port; }

private:
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int items = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20000;
    QTemporaryDir dir;
    Services services;
    services.settings = std::make_shared<IniSettingsStore>(dir.filePath(QStringLiteral("Tagora.ini")));
    services.prompt = std::make_shared<ScriptedPrompt>(nullptr);
    MainCard card(nullptr, services);
    card.resize(1000, 700);
    card.show();
    const QString docs = benchDataFolder(dir, items, QStringLiteral(
        "INSERT INTO tItems (ItemKey, ItemName, ItemSort, BarCode, Unit, Price, Coin, Copies, PrintLabel, VNItemName)"
        " SELECT printf('IT%06d', i), 'פריט ' || i, '10', printf('729%010d', i), 'יח''', i * 1.25, 'ILS', 1 + i % 3, 1,"
        " 'x' FROM n"));
    if (docs.isEmpty())
        return 1;

    LabelQuerySettings q;
    LabelRunRequest r;
    for (int row = 0; row < LabelFieldCount; ++row) {
        q.sent[size_t(row)] = true;
        if (row >= FirstExpressionRow)
            q.expressions[size_t(row)] = QStringLiteral("tItems.ItemKey || \"-%1\"").arg(row);
        const LabelField& f = labelField(row);
        r.fields.push_back({QLatin1String(f.name), QLatin1String(f.column), f.kind == '2'});
    }
    q.companyName = QStringLiteral("Acme");
    r.defaultLabel = QStringLiteral("/labels/item.lbl");
    r.programCode = 5;
    r.dbPath = docs;
    r.sql = BuildItemQuery(q, QueryByItems, OrderAscending);
    r.priceFormat = QStringLiteral("#,##0.00");

    DroppingPrinter printer;
    if (!printer.port()) {
        std::fprintf(stderr, "no listening socket on the loopback\n");
        return 1;
    }
    BridgeOptions zplOptions;
    zplOptions.jobFolder = dir.path();
    zplOptions.zplHost = QStringLiteral("127.0.0.1:%1").arg(printer.port());
    LabelRunRequest zplRun = r;
    zplRun.defaultLabel = QStringLiteral(TAGORA_SOURCE_DIR "/share/labels/demo-item.zpl");
    // The bridge refuses a variable its template does not hold, as a program
    // does: the run sends the sample label's four.
    zplRun.fields.clear();
    for (const SentField& f : r.fields)
        if (QStringList{"ItemName", "ItemKey", "Price", "BarCode"}.contains(f.name))
            zplRun.fields.push_back(f);
    // The same run with every record kept in the print log first.
    LabelRunRequest logged = r;
    logged.log.logPath = dir.filePath(QStringLiteral("tgrplog.tdb"));
    std::vector<double> whole, own, floor, screen, zpl, withLog;
    for (int run = 0; run < Runs; ++run) {
        const double f = readFloor(docs, r.sql);
        if (f <= 0) {
            std::fprintf(stderr, "floor: the query could not be read\n");
            return 1;
        }
        floor.push_back(f);

        const QString journalPath = dir.filePath(QStringLiteral("journal.txt"));
        QFile::remove(journalPath);
        const double seconds = timeRun(r, std::make_shared<JournalProvider>(journalPath));
        const double ownSeconds = timeRun(r, std::make_shared<CountingProvider>());
        QFile::remove(journalPath);
        QFile::remove(logged.log.logPath);
        const double logSeconds = timeRun(logged, std::make_shared<JournalProvider>(journalPath));
        QFile::remove(journalPath);
        const double screenSeconds = timeRun(r, std::make_shared<JournalProvider>(journalPath), &card);
        card.setProgress(0);
        const double zplSeconds = timeRun(zplRun, MakeBridgeProvider(QStringLiteral("zpl"), zplOptions));
        if (seconds <= 0 || ownSeconds <= 0 || screenSeconds <= 0 || zplSeconds <= 0 || logSeconds <= 0)
            return 1;
        withLog.push_back(logSeconds);
        zpl.push_back(zplSeconds);
        whole.push_back(seconds);
        own.push_back(ownSeconds);
        screen.push_back(screenSeconds);
    }

    const auto rate = [items](std::vector<double> secs) {
        for (double& s : secs)
            s = items / s;
        return spread(secs);
    };
    const Spread withJournal = rate(whole), withoutJournal = rate(own), reading = rate(floor), withScreen = rate(screen);
    // A record goes out as one label format, its copies in ^PQ: formats per
    // second is what the bridge's cost follows, so that is the figure.
    const Spread toSocket = rate(zpl);
    const Spread withLogRate = rate(withLog), logSecs = spread(withLog);
    const Spread secs = spread(whole), ownSecs = spread(own), floorSecs = spread(floor), screenSecs = spread(screen);
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("label run: %d records x %d fields, median of %d runs (least..most), load %.2f\n", items,
                LabelFieldCount, Runs, load[0]);
    std::printf("  with the journal's writing:    %8.0f records/s (%.0f..%.0f), %.3f s\n", withJournal.median,
                withJournal.least, withJournal.most, secs.median);
    std::printf("  with the journal and the log:  %8.0f records/s (%.0f..%.0f), %.3f s, %.2f x the journal's run\n",
                withLogRate.median, withLogRate.least, withLogRate.most, logSecs.median, logSecs.median / secs.median);
    std::printf("  with the screen's progress:    %8.0f records/s (%.0f..%.0f), %.3f s, %.2f x the journal's run\n",
                withScreen.median, withScreen.least, withScreen.most, screenSecs.median,
                screenSecs.median / secs.median);
    std::printf("  ZPL to a local socket:         %8.0f labels/s (%.0f..%.0f), one format per record\n",
                toSocket.median, toSocket.least, toSocket.most);
    std::printf("  without the journal's writing: %8.0f records/s (%.0f..%.0f), %.3f s\n", withoutJournal.median,
                withoutJournal.least, withoutJournal.most, ownSecs.median);
    std::printf("  floor, the query's rows read with no label calls: %.0f records/s (%.0f..%.0f), %.3f s\n",
                reading.median, reading.least, reading.most, floorSecs.median);
    std::printf("  run / floor: %.2f with the journal, %.2f without\n", secs.median / floorSecs.median,
                ownSecs.median / floorSecs.median);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("  peak RSS: %ld KiB\n", usage.ru_maxrss);
    // One line for scripts (bench/acceptance.sh): medians, records per second.
    std::printf("RESULT bench=labelrun records=%d with_journal_rps=%.0f with_screen_rps=%.0f without_journal_rps=%.0f "
                "with_log_rps=%.0f zpl_socket_lps=%.0f floor_rps=%.0f rss_kib=%ld load=%.2f\n",
                items, withJournal.median, withScreen.median, withoutJournal.median, withLogRate.median, toSocket.median, reading.median, usage.ru_maxrss,
                load[0]);
    return 0;
}
