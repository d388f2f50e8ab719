// Document import speed: customer orders, delivery notes and tax invoices of
// the demo company (every one of the three joins its customer and takes the
// customer's consolidating account), drafts included and the dates open to
// the far future, read through the SQLite ODBC driver into the temporary
// documents database as the import does it, against two floors measured in
// the same run: the sqlite3 shell copying the same header and line rows from
// the same file (INSERT ... SELECT through ATTACH) into tables without keys,
// and into tables with the keys and collations of the local documents file.
//
// A fourth child sends the import's ERP queries alone (each type's headers
// and its lines, every row fetched, nothing written), to tell the ERP reads
// from the rest. Each figure is printed with the load average of its runs.
//
// With BENCH_IMPORT_CHILD naming another build's bench_docimport, its
// --import child is timed in place of this one's, against the same floors:
// how figures before and after a change are taken in the same conditions.
//
//   bench_docimport [ITEMS]           the benchmark (133,000 items: about 10,000 documents)
//   bench_docimport --make-demo DIR ITEMS
//   bench_docimport --import DIR
//   bench_docimport --reads DIR       the steps it runs as child processes
#include "erp/connparams.h"
#include "erp/democompany.h"
#include "erp/docimport.h"
#include "erp/odbc.h"
#include "localdb/database.h"
#include "localdb/schema.h"
#include "benchchild.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>


using namespace tagora;
using namespace benchchild;

namespace {

constexpr int kRuns = 5;
const char* const kDsn = "BenchErp";
// Orders, delivery notes, invoices: the customer types, each 8 + items/40 documents.
const char* const kTypes = "1, 3, 5";
const QString kFromDate = QStringLiteral("1/1/2000");
const QString kToDate = QStringLiteral("31/12/2079");

// The processor time this process has used so far, user and system.
double cpuNow()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The machine's one-minute load average now (-1 when unknown).
double loadNow()
{
    double load[1] = {-1};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

QString connString()
{
    return BuildConnString(QLatin1String(kDsn), QStringLiteral("sa"), QVariant(), QString(), 2);
}

// A data folder with the supplied configuration, the three types included
// with their drafts and every range at its start.
bool makeDataFolder(const QString& folder)
{
    DbError e = PrepareDataFolder(folder);
    Database config;
    if (!e)
        e = config.open(QDir(folder).filePath(dbfiles::Config));
    if (!e)
        e = config.exec(QStringLiteral("UPDATE tDocTypes SET Include = (DocType IN (%1)), IncludeDraft = (DocType IN (%1))")
                            .arg(QLatin1String(kTypes)));
    if (e) {
        std::fprintf(stderr, "data folder: %s\n", qPrintable(e.message));
        return false;
    }
    return true;
}

// The included types' recipes, through a temporary documents database of the folder.
QVector<DocTypeRecipe> recipes(const QString& folder)
{
    const QDir d(folder);
    DbError e;
    const QString temp = CreateTempDocsDB(d.filePath(dbfiles::Config), d.filePath(dbfiles::Items),
                                          d.filePath(dbfiles::TempDocs), &e);
    Database db;
    if (!temp.isEmpty())
        e = db.open(temp);
    QVector<DocTypeRecipe> types;
    if (!e)
        types = ReadDocTypes(db, &e);
    if (e)
        std::fprintf(stderr, "document types: %s\n", qPrintable(e.message));
    return types;
}

// The header selection of a type as the import makes it on a fresh folder.
ErpQuery criteriaOf(const DocTypeRecipe& r)
{
    return BuildDocRangeCriteria(r, QDate(2000, 1, 1), QDate(2079, 12, 31), QString(), QString(), 0, r.includeDraft,
                                 QStringLiteral("%"), 2);
}

// ------------------------------------------------------------- the children

// --import DIR: the whole import into a new data folder under DIR, removed
// after. Prints one line for the parent:
// IMPORT seconds=... cpu_s=... headers=... lines=...
int importOnce(const QString& dir)
{
    qputenv("ODBCSYSINI", QFile::encodeName(dir));
    QTemporaryDir run(dir + QStringLiteral("/run-XXXXXX"));
    const QString folder = run.filePath(QStringLiteral("data"));
    if (!makeDataFolder(folder))
        return 1;
    DocImportOptions o;
    o.dataFolder = folder;
    o.fromDate = kFromDate;
    o.toDate = kToDate;
    const ErpReadContext ctx{connString()};
    QElapsedTimer t;
    const double cpu = cpuNow();
    t.start();
    const DocImportResult r = ImportDocuments(ctx, o, nullptr);
    const double seconds = t.nsecsElapsed() / 1e9;
    const double cpuSeconds = cpuNow() - cpu;
    if (!r.completed || !r.errors.isEmpty()) {
        const ReadError e = r.errors.value(0);
        std::fprintf(stderr, "import failed: %s %s\n", qPrintable(e.title), qPrintable(e.message));
        return 1;
    }
    Database docs;
    if (docs.open(r.tempDocsPath, Database::OpenMode::ReadOnly))
        return 1;
    std::printf("IMPORT seconds=%.6f cpu_s=%.6f headers=%lld lines=%lld\n", seconds, cpuSeconds,
                docs.scalar(QStringLiteral("SELECT count(*) FROM tTempDocHeaders")).toLongLong(),
                docs.scalar(QStringLiteral("SELECT count(*) FROM tTempDocLines")).toLongLong());
    return 0;
}

// --reads DIR: the import's ERP queries alone, nothing written: each type's
// header query and its line query, through the two connections the import
// uses, every row fetched. Prints READS seconds=... headers=... lines=...
int readsOnce(const QString& dir)
{
    qputenv("ODBCSYSINI", QFile::encodeName(dir));
    QTemporaryDir run(dir + QStringLiteral("/reads-XXXXXX"));
    const QString folder = run.filePath(QStringLiteral("data"));
    if (!makeDataFolder(folder))
        return 1;
    const QVector<DocTypeRecipe> types = recipes(folder);
    if (types.isEmpty())
        return 1;
    QString error;
    ErpConnection erp, erpLines;
    if (!erp.open(connString(), 60, &error) || !erpLines.open(connString(), 60, &error)) {
        std::fprintf(stderr, "connection: %s\n", qPrintable(error));
        return 1;
    }
    long long headers = 0, lines = 0;
    auto drain = [&](std::unique_ptr<ErpRecordset> rs, long long* rows) {
        if (!rs)
            return false;
        while (rs->next())
            ++*rows;
        if (rs->failed())
            error = rs->error();
        return !rs->failed();
    };
    QElapsedTimer t;
    t.start();
    for (const DocTypeRecipe& r : types) {
        const ErpQuery criteria = criteriaOf(r);
        if (!drain(erp.query(docHeaderSql(r, QtyLine, criteria), &error), &headers)
            || !drain(erpLines.query(docLineSql(r, QtyLine, criteria), &error), &lines))
            break;
    }
    const double seconds = t.nsecsElapsed() / 1e9;
    if (!error.isEmpty()) {
        std::fprintf(stderr, "reads failed: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("READS seconds=%.6f headers=%lld lines=%lld\n", seconds, headers, lines);
    return 0;
}

// --------------------------------------------------------------- the parent

// A child's one line of figures, or empty when it failed.
QString runForLine(const QString& self, const QStringList& args, const QString& outFile, Child* child)
{
    *child = runChild(self, args, {}, outFile);
    QFile out(outFile);
    const QString line = out.open(QIODevice::ReadOnly) ? QString::fromUtf8(out.readAll()).trimmed() : QString();
    return child->ok && field(line, QStringLiteral("seconds")).toDouble() > 0 ? line : QString();
}

// A type's line query for the floors: the lines of the headers the floor
// copied (headerIds, a query over its table), in place of the import's
// selection of the documents.
QString floorLineSql(const DocTypeRecipe& r, const QString& headerIds)
{
    const ErpQuery q = docLineSql(r, QtyLine, criteriaOf(r));
    QString sql = ErpConnection::inlineSqliteValues(q.sql, q.params);
    const qsizetype from = sql.indexOf(QStringLiteral(" IN (SELECT "));
    const qsizetype to = sql.lastIndexOf(QStringLiteral(") ORDER BY "));
    if (from < 0 || to < from)
        return QString();
    return sql.left(from) + QStringLiteral(" IN (") + headerIds + sql.mid(to);
}

// The floors' scripts for the sqlite3 shell, which takes no bound values (the
// bench's own values go in as literals). Unkeyed: each type's header rows
// into a table made from the query, then its lines. Keyed: the same rows into
// tables declared as the local documents file declares them, its keys and
// collations (a repeated key is passed over, as the import passes it over).
bool writeFloorScripts(const QVector<DocTypeRecipe>& types, const QString& erpFile, const QString& unkeyed,
                       const QString& keyed)
{
    QString plain, withKeys;
    for (const TableDef& t : tempDocsTables())
        if (qstrcmp(t.name, "tTempDocHeaders") == 0 || qstrcmp(t.name, "tTempDocLines") == 0)
            withKeys += createTableSql(t) + QStringLiteral(";\n");
    for (const DocTypeRecipe& r : types) {
        const ErpQuery h = docHeaderSql(r, QtyLine, criteriaOf(r));
        const QString head = ErpConnection::inlineSqliteValues(h.sql, h.params);
        const QString line = floorLineSql(r, QStringLiteral("SELECT ID FROM h%1").arg(r.docType));
        const QString keyedLine = floorLineSql(
            r, QStringLiteral("SELECT Number FROM tTempDocHeaders WHERE WizFileID = %1").arg(r.wizFileId));
        if (head.isEmpty() || line.isEmpty() || keyedLine.isEmpty()) {
            std::fprintf(stderr, "floor: no query for type %d\n", r.docType);
            return false;
        }
        plain += QStringLiteral("CREATE TABLE h%1 AS %2 LIMIT 0;\nINSERT INTO h%1 %2;\n"
                                "CREATE TABLE l%1 AS %3 LIMIT 0;\nINSERT INTO l%1 %3;\n")
                     .arg(r.docType)
                     .arg(head, line);
        withKeys += QStringLiteral("INSERT OR IGNORE INTO tTempDocHeaders (WizFileID, Number, DocType, Reference1,"
                                   " DocDate, AccountKey, CardName, Address, Phone1, NumAtCard, OrigAccountKey)"
                                   " SELECT %1, ID, %2, DocNumber, ValueDate, AssignKey, AccountName, Address, Phone,"
                                   " Reference, AccountKey FROM (%3);\n"
                                   "INSERT OR IGNORE INTO tTempDocLines (WizFileID, Number, HeadNumber, LineNum,"
                                   " ItemKey, ItemKeySon, ItemName, ItemNameSon, Quantity)"
                                   " SELECT %1, ID, StockID, LINE, ItemKey, ItemKey, ItemName, ItemName, Quantity"
                                   " FROM (%4);\n")
                        .arg(r.wizFileId)
                        .arg(r.docType)
                        .arg(head, keyedLine);
    }
    return writeFloorScript(unkeyed, erpFile, plain) && writeFloorScript(keyed, erpFile, withKeys);
}

// Median [min-max] of a figure's runs, and the load average they ran under.
QString figure(const std::vector<double>& v, const std::vector<double>& load, const char* format,
               const char* unit = "")
{
    const Spread s = spread(v), l = spread(load);
    return QString::asprintf(format, s.median) + QStringLiteral(" [") + QString::asprintf(format, s.min)
        + QLatin1Char('-') + QString::asprintf(format, s.max) + QStringLiteral("]") + QLatin1String(unit)
        + QStringLiteral(", load %1 [%2-%3]").arg(l.median, 0, 'f', 1).arg(l.min, 0, 'f', 1).arg(l.max, 0, 'f', 1);
}

int bench(int items)
{
    const QString self = QCoreApplication::applicationFilePath();
    const QString importer = qEnvironmentVariableIsEmpty("BENCH_IMPORT_CHILD")
        ? self
        : qEnvironmentVariable("BENCH_IMPORT_CHILD");
    QTemporaryDir tmp;
    if (!tmp.isValid()) {
        std::fprintf(stderr, "no temporary folder: %s\n", qPrintable(tmp.errorString()));
        return 1;
    }
    const QString dir = tmp.path();
    const Child demo = prepareDemo(self, dir, kDsn, items);
    if (!demo.ok)
        return 1;
    std::printf("document import: demo company of %d items, types %s with drafts, dates %s-%s\n", items, kTypes,
                qPrintable(kFromDate), qPrintable(kToDate));
    if (importer != self)
        std::printf("  the import timed is that of %s\n", qPrintable(importer));
    std::printf("  demo company made beforehand: %.2f s, peak RSS %s MiB (its own process)\n", demo.seconds,
                qPrintable(mib(demo.maxRssKiB)));

    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) {
        std::fprintf(stderr, "no sqlite3 shell on the PATH\n");
        return 1;
    }
    const QString floorDb = dir + QStringLiteral("/floor.db");
    const QString floorScript = dir + QStringLiteral("/floor.sql");
    const QString keyedScript = dir + QStringLiteral("/floor-keyed.sql");
    const QString recipeFolder = dir + QStringLiteral("/recipes");
    if (!makeDataFolder(recipeFolder))
        return 1;
    const QVector<DocTypeRecipe> types = recipes(recipeFolder);
    if (types.isEmpty() || !writeFloorScripts(types, erpPath(dir), floorScript, keyedScript))
        return 1;

    // Five rounds, each child in a process of its own, one after the other:
    // the import, the two floors, the reads alone.
    const QString out = dir + QStringLiteral("/child.out");
    struct Runs {
        std::vector<double> seconds, cpu, load;
    } imports, floors, keyedFloors, reads;
    std::vector<double> ratios, keyedRatios, cpuRatios, rss, floorRss, shares, ratioLoads;
    long long headers = 0, lines = 0, floorHeaders = 0, floorLines = 0, keyedHeaders = 0, keyedLines = 0;
    auto floorRun = [&](const QString& script, Runs* runs, int run) {
        QFile::remove(floorDb);
        runs->load.push_back(loadNow());
        const Child fl = runChild(shell, {floorDb}, script);
        if (!fl.ok) {
            std::fprintf(stderr, "sqlite3 shell failed in run %d (%s)\n", run + 1, qPrintable(script));
            return Child{};
        }
        runs->seconds.push_back(fl.seconds);
        runs->cpu.push_back(fl.cpuSeconds);
        return fl;
    };
    for (int run = 0; run < kRuns; ++run) {
        Child im;
        imports.load.push_back(loadNow());
        const QString line = runForLine(importer, {QStringLiteral("--import"), dir}, out, &im);
        if (line.isEmpty()) {
            std::fprintf(stderr, "import run %d failed\n", run + 1);
            return 1;
        }
        imports.seconds.push_back(field(line, QStringLiteral("seconds")).toDouble());
        imports.cpu.push_back(field(line, QStringLiteral("cpu_s")).toDouble());
        headers = field(line, QStringLiteral("headers")).toLongLong();
        lines = field(line, QStringLiteral("lines")).toLongLong();

        const Child fl = floorRun(floorScript, &floors, run);
        if (!fl.ok)
            return 1;
        if (run == 0) {
            Database d;
            d.open(floorDb, Database::OpenMode::ReadOnly);
            for (const DocTypeRecipe& r : types) {
                floorHeaders += d.scalar(QStringLiteral("SELECT count(*) FROM h%1").arg(r.docType)).toLongLong();
                floorLines += d.scalar(QStringLiteral("SELECT count(*) FROM l%1").arg(r.docType)).toLongLong();
            }
        }
        const Child kf = floorRun(keyedScript, &keyedFloors, run);
        if (!kf.ok)
            return 1;
        if (run == 0) {
            Database d;
            d.open(floorDb, Database::OpenMode::ReadOnly);
            keyedHeaders = d.scalar(QStringLiteral("SELECT count(*) FROM tTempDocHeaders")).toLongLong();
            keyedLines = d.scalar(QStringLiteral("SELECT count(*) FROM tTempDocLines")).toLongLong();
        }

        Child rd;
        reads.load.push_back(loadNow());
        const QString readLine = runForLine(self, {QStringLiteral("--reads"), dir}, out, &rd);
        if (readLine.isEmpty()) {
            std::fprintf(stderr, "reads run %d failed\n", run + 1);
            return 1;
        }
        reads.seconds.push_back(field(readLine, QStringLiteral("seconds")).toDouble());

        const double importSeconds = imports.seconds.back();
        ratios.push_back(importSeconds / fl.seconds);
        keyedRatios.push_back(importSeconds / kf.seconds);
        // An import child of an earlier build may not tell its processor time.
        if (imports.cpu.back() > 0)
            cpuRatios.push_back(imports.cpu.back() / kf.cpuSeconds);
        ratioLoads.push_back((imports.load.back() + keyedFloors.load.back()) / 2);
        rss.push_back(double(im.maxRssKiB));
        floorRss.push_back(double(fl.maxRssKiB));
        shares.push_back(reads.seconds.back() / importSeconds);
    }

    const Spread im = spread(imports.seconds), kr = spread(keyedRatios), m = spread(rss), fm = spread(floorRss);
    std::printf("  %lld documents, %lld lines imported (the floors copy %lld and %lld rows, %lld and %lld with keys);"
                " median [min-max] of %d, with the one-minute load average before each:\n",
                headers, lines, floorHeaders, floorLines, keyedHeaders, keyedLines, kRuns);
    std::printf("  import through ODBC            %s, %.0f documents/s\n",
                qPrintable(figure(imports.seconds, imports.load, "%.2f", " s")), headers / im.median);
    std::printf("  floor, no keys                 %s\n", qPrintable(figure(floors.seconds, floors.load, "%.3f", " s")));
    std::printf("  floor with keys                %s\n",
                qPrintable(figure(keyedFloors.seconds, keyedFloors.load, "%.3f", " s")));
    std::printf("  ratio to the floor, no keys    %s (run by run)\n", qPrintable(figure(ratios, ratioLoads, "%.2f")));
    std::printf("  ratio to the floor with keys   %s (run by run)\n", qPrintable(figure(keyedRatios, ratioLoads, "%.2f")));
    if (cpuRatios.size() == imports.seconds.size())
        std::printf("  processor time, import / floor with keys  %s; %.2f s against %.3f s\n",
                    qPrintable(figure(cpuRatios, ratioLoads, "%.2f")), spread(imports.cpu).median,
                    spread(keyedFloors.cpu).median);
    std::printf("  the import's ERP reads alone, nothing written: %s, %.0f%% of the import\n",
                qPrintable(figure(reads.seconds, reads.load, "%.2f", " s")), spread(shares).median * 100);
    std::printf("  peak RSS, the import alone: %s MiB [%s-%s]  (the shell's: %s MiB)\n", qPrintable(mib(m.median)),
                qPrintable(mib(m.min)), qPrintable(mib(m.max)), qPrintable(mib(fm.median)));
    std::printf("RESULT bench=docimport items=%d documents=%lld lines=%lld import_s=%.3f floor_s=%.3f "
                "keyed_floor_s=%.3f ratio=%.3f ratio_min=%.3f ratio_max=%.3f keyed_ratio=%.3f keyed_ratio_min=%.3f "
                "keyed_ratio_max=%.3f cpu_ratio=%.3f reads_s=%.3f reads_share=%.3f load=%.2f import_rss_kib=%.0f "
                "import_rss_max_kib=%.0f demo_s=%.2f demo_rss_kib=%ld\n",
                items, headers, lines, im.median, spread(floors.seconds).median, spread(keyedFloors.seconds).median,
                spread(ratios).median, spread(ratios).min, spread(ratios).max, kr.median, kr.min, kr.max,
                cpuRatios.empty() ? 0.0 : spread(cpuRatios).median, spread(reads.seconds).median, spread(shares).median,
                spread(ratioLoads).median, m.median, m.max, demo.seconds, demo.maxRssKiB);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--make-demo"))
        return makeDemo(args[2], args[3].toInt());
    if (args.size() == 3 && args[1] == QLatin1String("--import"))
        return importOnce(args[2]);
    if (args.size() == 3 && args[1] == QLatin1String("--reads"))
        return readsOnce(args[2]);
    const int items = args.size() > 1 ? args[1].toInt() : 133000;
    if (items < 10) {
        std::fprintf(stderr, "usage: bench_docimport [ITEMS (10 or more)]\n");
        return 2;
    }
    return bench(items);
}
