#pragma once

#include "localdb/printhistory.h"

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace Ui {
class FrmPrintHistoryForm;
}

namespace tagora {

class Prompt;

// The print log's jobs, newest first, filtered by date, document and item;
// the chosen job's records below, to send again whole, or the records
// checked with the copies typed beside them, to the printer chosen here.
class FrmPrintHistory : public QDialog {
    Q_OBJECT
public:
    struct Reprinting {
        QStringList printers;
        QString printer; // chosen at first: the general tab's
        // Sends the first job's records again: copies per record, 0 leaves
        // one out, empty takes the job as it was. The caller shows the outcome.
        std::function<void(const LoggedJob& first, const std::vector<long long>& copies, const QString& printer)> reprint;
    };

    FrmPrintHistory(const QString& dataFolder, Reprinting reprinting, std::shared_ptr<Prompt> prompt = {},
                    QWidget* parent = nullptr);
    ~FrmPrintHistory() override;

    // A job's outcome as the list shows it.
    static QString OutcomeText(const LoggedJob& job);

private:
    void cmdFilter_Click();
    void showJobs(const HistoryFilter& filter);
    void showRecords(int row);
    void reprint(bool chosen);
    void copiesEdited(int row, int column);

    std::unique_ptr<Ui::FrmPrintHistoryForm> ui;
    QString m_logPath;
    Reprinting m_reprinting;
    std::shared_ptr<Prompt> m_prompt;
    HistoryFilter m_filter;
    std::vector<LoggedJob> m_jobs;
    LoggedJob m_current; // the chosen job, with its records
    bool m_filling = false;
};

} // namespace tagora
