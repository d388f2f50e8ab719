#pragma once

// Label runs on LabelData's records and the journal they leave, for the
// tests of the runs, the bridges and the reprints.
#include "labels/itemquery.h"
#include "labels/labelprograms.h"
#include "labels/labelrun.h"
#include "labels/programautomation.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

// Key and price of each record (by items: A1 and A2) on /l/a.lbl.
inline tagora::LabelRunRequest labelRequest(const QString& docs, int code, int queryType = tagora::QueryByItems,
                                            const QString& range = QStringLiteral(" And ItemKey <= 'A2'"))
{
    tagora::LabelQuerySettings q;
    q.itemRangeCriteria = range;
    tagora::LabelRunRequest r;
    r.defaultLabel = QStringLiteral("/l/a.lbl");
    r.programCode = code;
    r.dbPath = docs;
    r.sql = tagora::BuildItemQuery(q, queryType, tagora::OrderAscending);
    r.priceFormat = QStringLiteral("0.00");
    r.fields = {{"ItemKey", "ItemKey", false}, {"Price", "Price", true}};
    return r;
}

// The journal's lines; without the answers (" -> n") unless kept.
inline QStringList readJournal(const QString& path, bool keepAnswers = false)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!keepAnswers)
        for (QString& l : lines)
            l.remove(QRegularExpression(QStringLiteral(" -> \\d+$")));
    return lines;
}
