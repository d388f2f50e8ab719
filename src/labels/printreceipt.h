#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tagora {

// What a print job did, for the line that confirms it. The outputs fill in
// where the labels went as they hand them on; the job adds the counts when
// it ends well. A job that failed has no receipt to show.
struct PrintReceipt {
    long long labels = 0;  // labels of the records (copies counted)
    long long records = 0; // records that were sent
    QString printer;       // the CUPS queue that took the jobs
    QList<int> jobs;       // CUPS's numbers for them, in order
    QString host;          // a raw printer's "host:port"
    QStringList files;     // files the labels stay in (no printer chosen)
    QString journal;       // the journal written in place of a program
    QString page;          // a page opened in the browser for the user to print
    // The print log's number for the job, once the log holds it: the jobs
    // handed to CUPS are named by it, so CUPS can tell later which of them
    // it took when the program could not note it.
    long long logJob = 0;

    void addJob(const QString& queue, int job)
    {
        printer = queue;
        if (job > 0)
            jobs << job;
    }
};

// The name a job handed to CUPS goes under: "Tagora job 17 (what)" for a
// job of the print log, else "Tagora what".
QString CupsJobTitle(long long logJob, const QString& what);
// The print log's job a CUPS job's name says it belongs to; 0 for none.
long long LogJobOfCupsTitle(const QString& title);

// One line, in Hebrew, naming the counts and where the labels went, e.g.
// "הודפסו 12 מדבקות מתוך 5 רשומות למדפסת tagora-pdf (עבודה 17)".
QString ReceiptLine(const PrintReceipt& receipt);

} // namespace tagora
