// The control's side of printing new documents by itself: a round reads the
// documents added since the last one into a documents file of its own,
// prints each as the documents tab prints, and keeps in the print log's file
// which documents it took up and what became of them.
#include "control/maincard.h"

#include "control/outputchoice.h"
#include "erp/connparams.h"
#include "erp/docimport.h"
#include "labels/bridges.h"
#include "labels/labelprograms.h"
#include "labels/printreceipt.h"
#include "localdb/printlog.h"
#include "localdb/schema.h"
#include "localdb/watchledger.h"
#include "platform/printercatalog.h"
#include "platform/prompt.h"
#include "platform/settingsstore.h"
#include "platform/testhooks.h"

#include "ui_maincard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace tagora {

namespace {
// The files of the round, beside the screen's: a person may be choosing
// documents in tgrrtdb.tmp meanwhile.
const QString kWatchDocs = QStringLiteral("tgrwatch.tmp");
const QString kWatchItems = QStringLiteral("tgrwatchi.tmp");

// IPP job states that mean CUPS dropped the job rather than printed it.
constexpr int kJobCanceled = 7;
constexpr int kJobAborted = 8;

enum class Fate { Printed, Again, Reported, Open };

QString docName(const WatchDoc& doc)
{
    return QStringLiteral("מסמך %1").arg(doc.reference.isEmpty() ? QString::number(doc.docId) : doc.reference);
}
} // namespace

QString MainCard::watchQueue(short code) const
{
    const QString printer = chosenPrinter();
    if (printer.isEmpty())
        return {};
    if (code == 6)
        return printer;
    const ProgramOutput output = ChosenOutput(*m_services.settings, LabelProgram::progId(code));
    if (output.kind == OutputKind::Glabels)
        return printer;
    if (output.kind == OutputKind::Zpl && ReadOutputSettings(*m_services.settings, code).zplHost.trimmed().isEmpty())
        return printer;
    return {};
}

WatchRoundReport MainCard::watchRound(const std::function<bool()>& stopRequested)
{
    WatchRoundReport report;
    const QString folder = ui->txtDBPath->text();
    if (const DbError e = PrepareDataFolder(folder)) {
        report.problems << e.message;
        return report;
    }
    WatchLedger ledger;
    if (const DbError e = ledger.open(PrintLog::pathIn(folder))) {
        report.problems << e.message;
        return report;
    }
    const int timeout = automationTimeout();

    // The job's fate as the log and CUPS tell it, written to the ledger.
    // fresh: the job ran in this round, and its receipt is on the status line.
    auto settle = [&](WatchDoc& doc, bool fresh) -> Fate {
        DbError e;
        const std::optional<WatchJob> job = ledger.jobOf(doc, &e);
        if (e) {
            report.problems << e.message;
            return Fate::Open;
        }
        auto keep = [&](WatchDocState state, long long jobId, const QString& line, Fate fate, bool problem) {
            if (const DbError w = ledger.settle(doc, state, jobId, line)) {
                report.problems << w.message;
                return Fate::Open;
            }
            (problem ? report.problems : report.printed) << line;
            return fate;
        };
        auto again = [&](const QString& why) {
            if (const DbError w = ledger.release(doc)) {
                report.problems << w.message;
                return Fate::Open;
            }
            if (fresh)
                report.problems << QStringLiteral("%1 לא הודפס: %2. הוא יודפס בסבב הבא").arg(docName(doc), why);
            return Fate::Again;
        };
        // No job reached the log: nothing went out.
        if (!job)
            return again(QStringLiteral("העבודה לא התחילה"));
        if (job->outcome == int(JobOutcome::Printed))
            return keep(WatchDocState::Printed, job->id,
                        fresh ? QStringLiteral("%1: %2").arg(docName(doc), message())
                              : QStringLiteral("%1: עבודה %2 ביומן ההדפסות הודפסה").arg(docName(doc)).arg(job->id),
                        Fate::Printed, false);
        if (job->outcome == int(JobOutcome::Failed)) {
            if (job->reached == 0)
                return again(job->message.isEmpty() ? QStringLiteral("העבודה נכשלה") : job->message);
            return keep(WatchDocState::PartlyOut, job->id,
                        QStringLiteral("%1: עבודה %2 נכשלה אחרי %3 רשומות שיצאו להדפסה. המסמך לא יודפס שוב מעצמו;"
                                       " את השאר אפשר להדפיס מהיסטוריית ההדפסות")
                            .arg(docName(doc)).arg(job->id).arg(job->reached),
                        Fate::Reported, true);
        }

        // Handed on, or about to be, when the program stopped: CUPS alone can
        // tell, by the jobs it took under this job's name.
        const QString uncertain = QStringLiteral("%1: לא ידוע אם עבודה %2 נמסרה להדפסה (%3). המסמך לא יודפס שוב מעצמו;"
                                                 " בדקו את המדבקות, ואם חסרות הדפיסו אותן מהיסטוריית ההדפסות");
        if (doc.printer.isEmpty())
            return keep(WatchDocState::Uncertain, job->id,
                        uncertain.arg(docName(doc)).arg(job->id).arg(QStringLiteral("הפלט אינו תור של CUPS")),
                        Fate::Reported, true);
        QList<CupsJobEntry> cups;
        QString why;
        // A few seconds' grace: CUPS's clock and this one are the machine's, but
        // a finished job's time is kept in whole seconds.
        if (!CupsJobsOf(doc.printer, doc.takenAt - 5, timeout, &cups, &why)) {
            report.problems << QStringLiteral("%1: לא ניתן לברר כעת אם עבודה %2 נמסרה: %3. ייבדק שוב בסבב הבא")
                                   .arg(docName(doc)).arg(job->id).arg(why);
            return Fate::Open;
        }
        QList<int> taken;
        bool dropped = false;
        bool untold = false; // a job of that time whose name CUPS keeps to itself
        for (const CupsJobEntry& c : cups) {
            // A job of ours that names no job of the log went out before the
            // log told its number: it may be this one.
            untold = untold || c.title.isEmpty()
                || (c.title.startsWith(QLatin1String("Tagora ")) && LogJobOfCupsTitle(c.title) == 0);
            if (LogJobOfCupsTitle(c.title) != job->id)
                continue;
            taken << c.id;
            dropped = dropped || c.state == kJobCanceled || c.state == kJobAborted;
        }
        if (taken.isEmpty() && untold)
            return keep(WatchDocState::Uncertain, job->id,
                        uncertain.arg(docName(doc)).arg(job->id).arg(QStringLiteral("CUPS אינו מוסר את שמות כל העבודות")),
                        Fate::Reported, true);
        std::sort(taken.begin(), taken.end());
        PrintLog log;
        LoggedJob logged;
        if (DbError le = log.open(PrintLog::pathIn(folder)); !le && !(le = log.read(job->id, &logged))) {
            logged.printer = doc.printer;
            logged.cupsJobs = taken;
            if (taken.isEmpty()) {
                logged.outcome = JobOutcome::Failed;
                logged.reached = 0;
                logged.message = QStringLiteral("התוכנה נעצרה לפני שמסרה את העבודה, ו-CUPS לא קיבל ממנה דבר");
            } else if (taken.size() == job->handOffs && !dropped) {
                logged.outcome = JobOutcome::Printed;
                logged.reached = static_cast<long long>(logged.records.size());
                logged.recordCount = logged.labelCount = 0;
                for (const LoggedRecord& r : logged.records)
                    if (!r.header) {
                        ++logged.recordCount;
                        logged.labelCount += std::max(0LL, r.copies);
                    }
            }
            if (logged.outcome != JobOutcome::HandingOff)
                le = log.finish(logged);
            if (le)
                report.problems << le.message;
        } else {
            report.problems << le.message;
        }
        if (taken.isEmpty())
            return again(QStringLiteral("ההדפסה נקטעה לפני שנמסרה"));
        if (taken.size() == job->handOffs && !dropped)
            return keep(WatchDocState::Printed, job->id,
                        QStringLiteral("%1: עבודה %2 נמסרה למדפסת %3 לפני שהתוכנה נעצרה").arg(docName(doc)).arg(job->id).arg(doc.printer),
                        Fate::Printed, false);
        return keep(WatchDocState::Uncertain, job->id,
                    uncertain.arg(docName(doc)).arg(job->id)
                        .arg(QStringLiteral("CUPS קיבל %1 מתוך %2 קבצים").arg(taken.size()).arg(job->handOffs)),
                    Fate::Reported, true);
    };

    // Documents taken up by a round that never ended.
    {
        DbError e;
        std::vector<WatchDoc> open = ledger.unsettled(&e);
        if (e)
            report.problems << e.message;
        for (WatchDoc& doc : open)
            settle(doc, false);
    }

    // Each included type is read from where this printing left it; a type
    // seen for the first time from where the screen's next scan would start,
    // so what was there before is not printed. A type never scanned has no
    // such place: started from its first document, the watch would print
    // every document the ERP ever held, so it waits for a first scan.
    DocImportOptions o = docImportOptions();
    o.fromDate.clear();
    o.toDate.clear();
    o.fromDocNum.clear();
    o.toDocNum.clear();
    o.tempDocsName = kWatchDocs;
    o.tempItemsName = kWatchItems;
    {
        Database config;
        DbError e = config.open(dataFile(dbfiles::Config), Database::OpenMode::ReadOnly);
        Statement types = config.prepare(QStringLiteral("SELECT t.DocType, coalesce(r.FromIndx, 0) FROM tDocTypes t"
                                                        " LEFT JOIN tWizFileRanges r ON r.WizFileID = t.DocType"
                                                        " WHERE t.Include"),
                                         &e);
        while (!e && types.step() == Statement::Step::Row) {
            const int type = types.value(0).toInt();
            std::optional<long long> next = ledger.nextIndex(type, &e);
            if (!e && !next && types.value(1).toLongLong() <= 0) {
                report.problems << QStringLiteral("סוג המסמך %1 לא נסרק עדיין: סרקו אותו פעם אחת במסך"
                                                  " (\"סריקת מסמכים ונתונים נוספים\"), וההדפסה האוטומטית תמשיך"
                                                  " מהמסמך שאחרי הסריקה")
                                       .arg(type);
                o.leaveOut.insert(type);
                continue;
            }
            if (!e && !next) {
                next = types.value(1).toLongLong();
                e = ledger.advance(type, *next);
            }
            if (!e)
                o.startAt.insert(type, *next);
        }
        if (!e && types.error())
            e = types.error();
        if (e) {
            report.problems << e.message;
            return report;
        }
    }

    const QString conn = currentConnString();
    const QString tempItems = dataFile(kWatchItems);
    const short copies = defaultCopies().value_or(0);
    const short foreign = ui->CmbItemNameType->currentIndex() == 1 ? -1 : 0;
    const DocItemsStep items = [&](const DocTypeRecipe&, const DocCriteriaState& state) {
        m_currentDocCriteria = state.currentDocCriteria.sql;
        m_currentItemByDocCriteria = state.currentItemByDocCriteria;
        return ImportItemsByDocs(conn, tempItems, ui->txtFromItemSort->text(), ui->txtToItemSort->text(), foreign,
                                 copies, priceListNumber(), true, true)
            != 0;
    };
    DocCriteriaState state;
    m_valuesCut = 0;
    const DocImportResult read = tagora::ImportDocuments(plainContext(conn), o, &state, items);
    for (const ReadError& e : read.errors)
        report.problems << e.message;
    if (!read.completed) {
        report.readFailed = true;
        return report;
    }
    KillPointReached("imported");

    const QString docsPath = dataFile(kWatchDocs);
    std::vector<WatchDoc> found;
    {
        Database db;
        DbError e = db.open(docsPath, Database::OpenMode::ReadOnly);
        Statement s = db.prepare(QStringLiteral("SELECT DocType, WizFileID, Number, Reference1 FROM tTempDocHeaders"
                                                " ORDER BY DocType, Number"),
                                 &e);
        while (!e && s.step() == Statement::Step::Row) {
            WatchDoc d;
            d.docType = s.value(0).toInt();
            d.wizFileId = s.value(1).toLongLong();
            d.docId = s.value(2).toLongLong();
            d.reference = s.text(3);
            found.push_back(d);
        }
        if (!e && s.error())
            e = s.error();
        if (e) {
            report.problems << e.message;
            return report;
        }
    }
    if (found.empty())
        return report;
    if (!prepareLabelData(2)) {
        report.problems << QStringLiteral("נתוני המדבקות אינם מוכנים להדפסה");
        return report;
    }

    const short code = GetOLEOption();
    const QString labelFile = control<QLabel>(QStringLiteral("lblLabelName(2)"))->text().trimmed();
    const bool header = ui->chkPrintHeadLabel->isChecked();
    const QString sql = BuildItemQuery(2, labelOrder()).toString();
    // A type's place moves past a document only once every document of the
    // type before it is settled: none is passed over for a later round.
    QHash<int, bool> held;
    for (WatchDoc& doc : found) {
        DbError e;
        const std::optional<WatchDoc> known = ledger.document(doc.wizFileId, doc.docId, &e);
        if (e) {
            report.problems << e.message;
            return report;
        }
        auto passed = [&]() {
            if (held.value(doc.docType))
                return true;
            if (const DbError w = ledger.advance(doc.docType, doc.docId + 1)) {
                report.problems << w.message;
                return false;
            }
            return true;
        };
        if (known) {
            if (known->state == WatchDocState::Printing)
                held[doc.docType] = true;
            else if (!passed())
                return report;
            continue;
        }
        if (stopRequested && stopRequested())
            return report;

        // This document alone is chosen, its lines as the import marked them.
        long long records = 0;
        {
            Database db;
            e = db.open(docsPath);
            Statement choose = db.prepare(
                QStringLiteral("UPDATE tTempDocHeaders SET Include = (WizFileID = ?1 AND Number = ?2)"), &e);
            if (!e) {
                choose.bind(1, doc.wizFileId);
                choose.bind(2, doc.docId);
                e = choose.run();
            }
            if (!e)
                records = db.scalar(QStringLiteral("SELECT count(*) FROM (%1)").arg(sql), &e).toLongLong();
            if (e) {
                report.problems << e.message;
                return report;
            }
        }
        if (records == 0) {
            doc.printer.clear();
            e = ledger.takeUp(doc);
            // Its lines may name items the items table lacks yet: that is worth
            // a look, and the tab's "לקרוא נתוני פריטים קשורים?" the cure.
            const QString line = QStringLiteral("%1: אין בו מדבקות להדפסה (שורה מודפסת רק כשהפריט שלה בטבלת הפריטים)")
                                     .arg(docName(doc));
            if (!e)
                e = ledger.settle(doc, WatchDocState::NothingToPrint, 0, line);
            if (e) {
                report.problems << e.message;
                return report;
            }
            report.problems << line;
            if (!passed())
                return report;
            continue;
        }

        doc.printer = watchQueue(code);
        if (const DbError t = ledger.takeUp(doc)) {
            report.problems << t.message;
            return report;
        }
        ClearMessage();
        if (code == 6) {
            const QString printer = chosenPrinter();
            QString error;
            if (!printer.isEmpty() && !SetDefaultPrinter(printer, &error))
                m_services.prompt->critical(titles::Fault, error);
            else {
                if (!printer.isEmpty())
                    SetBrowserPrinter(printer);
                PrintDirectLabels(2, docsPath);
            }
        } else {
            RunOLE(labelFile, 1, 2, code, docsPath, header, false);
        }
        const Fate fate = settle(doc, true);
        KillPointReached("settled");
        if (fate == Fate::Again || fate == Fate::Open) {
            // A printer that refused this document would refuse the next:
            // the round ends, and the next one starts from this document.
            return report;
        }
        if (!passed())
            return report;
    }
    return report;
}

} // namespace tagora
