#include "labels/directlabels.h"

#include "erp/textconv.h"
#include "labels/barcode.h"
#include "labels/calibration.h"
#include "labels/numberformat.h"
#include "labels/pagewriter.h"
#include "localdb/conversions.h"
#include "localdb/database.h"
#include "platform/progress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSize>
#include <algorithm>
#include <cmath>
#include <optional>
#include <QStandardPaths>
#include <QThread>

#ifdef Q_OS_UNIX
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#endif

namespace tagora {

namespace {
const char* const kFonts[] = {"Arial (Hebrew)", "David", "Miriam"};
const char* const kWeights[] = {"Normal", "Bolder", "Bold"};
const char* const kAligns[] = {"Right", "Center", "Left"};
const char* const kDirections[] = {"ltr", "rtl"};

template <size_t N> QString nameOf(const char* const (&names)[N], int i)
{
    return i >= 0 && i < int(N) ? QLatin1String(names[i]) : QString();
}

QString escaped(const QString& text)
{
    return HtmlText(text);
}

// The width and height of a BMP file as its header gives them, or nothing.
QSize bmpSize(const QString& path)
{
#ifdef Q_OS_UNIX
    // Read for every label of the page: one open, one read, one close. QFile
    // would look the file up twice more on the way.
    char bytes[26];
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const bool read = ::pread(fd, bytes, sizeof bytes, 0) == ssize_t(sizeof bytes);
    ::close(fd);
    if (!read)
        return {};
    const QByteArray head = QByteArray::fromRawData(bytes, sizeof bytes);
#else
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = f.read(26);
#endif
    if (head.size() < 26 || !head.startsWith("BM"))
        return {};
    auto int32 = [&](int at) {
        return qint32(quint32(uchar(head[at])) | quint32(uchar(head[at + 1])) << 8 | quint32(uchar(head[at + 2])) << 16
                      | quint32(uchar(head[at + 3])) << 24);
    };
    const qint32 w = int32(18);
    const qint32 h = int32(22);
    if (w <= 0 || h == 0 || w > 100000 || h > 100000 || h < -100000)
        return {};
    return QSize(w, h < 0 ? -h : h);
}

QString mm(double v, int decimals = 2)
{
    return QString::number(v, 'f', decimals) + QStringLiteral("mm");
}

// A picture's size on paper: one picture pixel on k printer dots, k whole,
// so bars keep the widths they were drawn with. k is 1 at the picture's
// natural size; a size the layout asks for (UserResoX, UserResoY, in screen
// pixels of 96 to the inch) takes the whole k nearest to it, never below 1.
QSizeF pictureMm(QSize px, const LabelBarDef& bar, int dpi)
{
    auto side = [dpi](int pixels, short asked) {
        int k = 1;
        if (asked > 0 && pixels > 0)
            k = std::max(1, int(std::lround(asked / 96.0 * dpi / pixels)));
        return pixels * k * 25.4 / dpi;
    };
    return {side(px.width(), bar.UserResoX), side(px.height(), bar.UserResoY)};
}

// The height a text line takes, in millimetres: its font's line, or its own
// height when that is set and larger (a cell never shrinks below its text).
double textLineMm(const LabelLineDef& l)
{
    const double points = std::max(l.Height > 0 ? double(l.Height) : 0.0, l.FontSize * 1.15);
    return points * 25.4 / 72.0;
}

// Calls visit with record numbers 1 to records in the order their pictures'
// names sort (at least five digits, so 100000 comes after 10000 and before
// 10001), until visit returns true. True when it did.
template <class Visit> bool inPictureNameOrder(long long records, Visit visit)
{
    // A number of more than five digits follows the five-digit name it begins with.
    auto longer = [&](auto& self, long long prefix) -> bool {
        for (int d = 0; d <= 9; ++d) {
            const long long n = prefix * 10 + d;
            if (n > records)
                return false;
            if (visit(n) || self(self, n))
                return true;
        }
        return false;
    };
    for (long long n = 1; n <= qMin(records, 99999LL); ++n) {
        if (visit(n) || (n >= 10000 && longer(longer, n)))
            return true;
    }
    return false;
}

// What a barcode cell holds when its record has no picture (no value, or one
// the symbology refused): nothing, in the space a picture takes, so the
// label's other lines stay where they are. The space is the size the
// pictures are shown at, else that of a picture drawn for another record of
// the same line, the first by name; with neither, the cell is simply empty.
// The job's pictures are looked for by the names it gives them, not by
// listing the folder: a job of many labels would hold every name at once.
struct EmptyPicture {
    QString html;
    double height = 0; // millimetres
};
EmptyPicture emptyPictureCell(const LabelBarDef& bar, const QDir& folder, int fieldIndex, long long records, int dpi)
{
    QSizeF size;
    {
        QSize drawn;
        inPictureNameOrder(records, [&](long long record) {
            drawn = bmpSize(folder.filePath(BarcodeImageName(fieldIndex, int(record))));
            return !drawn.isEmpty();
        });
        if (!drawn.isEmpty())
            size = pictureMm(drawn, bar, dpi);
    }
    // No picture to take the size of: the size the layout asks for, in
    // screen pixels of 96 to the inch.
    if (size.isEmpty())
        size = QSizeF(bar.UserResoX > 0 ? bar.UserResoX * 25.4 / 96.0 : 0, bar.UserResoY > 0 ? bar.UserResoY * 25.4 / 96.0 : 0);
    if (size.width() <= 0 && size.height() <= 0)
        return {QStringLiteral("&nbsp;"), 0};
    QString style;
    if (size.width() > 0)
        style += QStringLiteral("width:%1;").arg(mm(size.width()));
    if (size.height() > 0)
        style += QStringLiteral(" height:%1;").arg(mm(size.height()));
    return {QStringLiteral("<div style='display:inline-block; ") + style.trimmed() + QStringLiteral("'></div>"), size.height()};
}

int copiesOf(const QVariant& v)
{
    // A record without copies prints none, and the job goes on.
    if (!v.isValid() || v.isNull())
        return 0;
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d) || d < 1)
        return 0;
    return d > 1e6 ? 1000000 : int(std::nearbyint(d));
}

// The opening of the one-row tables the name line is written in.
QString nameTableOpen(const QString& className)
{
    QString out = QStringLiteral("<table");
    if (!className.isEmpty())
        out += QStringLiteral(" class='") + className + QLatin1Char('\'');
    return out + QStringLiteral(" cellspacing='0' cellpadding='0' border='0' align='right' dir='rtl'><tr>");
}

// A connection of type 2 keeps the cell form in the text's own (logical)
// order. Cells from right to left would show it backwards, so it goes back to
// plain text, which the browser lays out as it reads. A value that is not in
// cell form (typed, not imported) is taken as it is.
QString logicalFromCells(const QString& value)
{
    if (!value.startsWith(kCellSeparator))
        return value;
    QString text;
    text.reserve(value.size() / 2);
    for (const QChar c : value)
        if (c != kCellSeparator)
            text += MirrorChar(c); // the cell form turned brackets around
    return text;
}

QString lineText(const LabelLineDef& line, int index, const Statement& record, int column, const QString& priceFormat,
                 int coinColumn, int maxTextLen, short connType)
{
    const bool nameLine = line.FieldName.compare(QLatin1String("VNItemName"), Qt::CaseInsensitive) == 0;
    const bool logical = nameLine && connType == 2;
    const QVariant value = column >= 0 ? record.value(column) : QVariant();
    QString text;
    if (value.isValid() && !value.isNull()) {
        if (line.IsPrice)
            text = FormatNumber(value, priceFormat) + QLatin1Char(' ')
                + (coinColumn >= 0 ? record.value(coinColumn).toString() : QString());
        else
            text = logical ? logicalFromCells(value.toString()) : ValueToText(value);
    }
    if (!line.Prefix.isEmpty())
        text = line.Prefix + QLatin1Char(' ') + text;
    // Counted in characters: half an emoji would break the page's markup.
    if (maxTextLen > 0)
        text = LeftChars(text, maxTextLen);
    if (logical)
        return nameTableOpen(QStringLiteral("L%1").arg(index)) + QStringLiteral("<td nowrap>") + escaped(text)
            + QStringLiteral("</td></tr></table>");
    if (nameLine)
        return LetterTable(text, QStringLiteral("L%1").arg(index));
    return escaped(text);
}
} // namespace

QString cellPercent(int count)
{
    QString t = QString::number(100.0 / count, 'f', 1);
    if (t.indexOf(QLatin1Char('.')) < 2)
        t.prepend(QLatin1Char('0'));
    return t;
}

QString UserTempFolder()
{
    QString temp = qEnvironmentVariable("Temp");
#ifdef Q_OS_UNIX
    // The system's temporary folder is shared by every user here: a name
    // planted in it could turn our clean-up against someone else's files, or
    // swap a page before the browser reads it. A folder of the user's own
    // serves instead.
    if (temp.isEmpty()) {
        temp = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (temp.isEmpty())
            temp = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                       .filePath(QStringLiteral("tagora"));
    }
#else
    if (temp.isEmpty())
        temp = QDir::tempPath();
#endif
    return temp;
}

long long DirectPageCount(const LabelPageDef& page, long long labels)
{
    const long long perPage = std::max(1LL, (long long)page.PageRows * page.PageCols);
    return labels > 0 ? (labels + perPage - 1) / perPage : 0;
}

QString directJobFolder()
{
    return QDir(UserTempFolder()).filePath(QStringLiteral("tgrlab"));
}

namespace {
// What a job leaves in the folder: the page and the barcode pictures named by
// field and record (B0400012.BMP), the item list, the page's PDF and the
// bridges' numbered outputs. Nothing else there is ours to remove.
bool isJobFile(const QString& name)
{
    static const QRegularExpression picture(QStringLiteral("^B[0-9]{7,}\\.BMP$"));
    // A bridge's outputs and the work files it keeps after a failure.
    static const QRegularExpression bridge(QStringLiteral("^tgrlab-[0-9]{3,}\\.(pdf|zpl|csv|glabels)(\\.part)?$"));
    return name == QLatin1String("tgrlab1.htm") || name == QLatin1String("tgrlab2.htm")
        || name == QLatin1String("tgrlab1.pdf") || name == QLatin1String("tgrlab1.pdf.part")
        || picture.match(name).hasMatch() || bridge.match(name).hasMatch();
}

#ifdef Q_OS_UNIX
// The folder as it stands, not what a link there points to: ours, a folder,
// writable by nobody else. Empty text when it is.
QString unsafeJobFolder(const QString& folder, const struct stat& st)
{
    const QString shown = QDir::toNativeSeparators(folder);
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("תיקיית העבודה '%1' היא קישור לתיקייה אחרת; ההדפסה לא תיכתב דרכו").arg(shown);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("'%1' אינו תיקייה, ולכן לא ניתן להשתמש בו כתיקיית העבודה").arg(shown);
    if (st.st_uid != geteuid())
        return QStringLiteral("תיקיית העבודה '%1' שייכת למשתמש אחר; ההדפסה לא תיכתב בה").arg(shown);
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("תיקיית העבודה '%1' פתוחה לכתיבה למשתמשים אחרים; ההדפסה לא תיכתב בה").arg(shown);
    return QString();
}
#endif
} // namespace

QString PrepareJobFolder(const QString& folder)
{
    const QString shown = QDir::toNativeSeparators(folder);
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(parent))
        return QStringLiteral("לא ניתן ליצור את התיקייה '%1'").arg(QDir::toNativeSeparators(parent));
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(folder);
    // Made private from the start, and then taken only as it stands: a link
    // planted under the name is refused, never followed.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("לא ניתן ליצור את התיקייה '%1'").arg(shown);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) {
        if (::lstat(native.constData(), &st) == 0) {
            const QString why = unsafeJobFolder(folder, st);
            if (!why.isEmpty())
                return why;
        }
        return QStringLiteral("לא ניתן לפתוח את תיקיית העבודה '%1'").arg(shown);
    }
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return QStringLiteral("לא ניתן לפתוח את תיקיית העבודה '%1'").arg(shown);
    }
    if (const QString why = unsafeJobFolder(folder, st); !why.isEmpty()) {
        ::close(fd);
        return why;
    }
    // Names are removed relative to the folder we checked, and a link is
    // removed as a link: nothing outside the folder is ever reached.
    DIR* entries = ::fdopendir(::dup(fd));
    QString error;
    if (!entries)
        error = QStringLiteral("לא ניתן לקרוא את תיקיית העבודה '%1'").arg(shown);
    while (entries && error.isEmpty()) {
        const dirent* entry = ::readdir(entries);
        if (!entry)
            break;
        const QString name = QFile::decodeName(entry->d_name);
        if (!isJobFile(name))
            continue;
        struct stat item {};
        if (::fstatat(fd, entry->d_name, &item, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(item.st_mode))
            continue;
        if (::unlinkat(fd, entry->d_name, 0) != 0 && errno != ENOENT)
            error = QStringLiteral("לא ניתן למחוק את הקובץ '%1'").arg(QDir::toNativeSeparators(QDir(folder).filePath(name)));
    }
    if (entries)
        ::closedir(entries);
    ::close(fd);
    return error;
#else
    QDir dir(folder);
    if (!dir.exists() && !QDir().mkpath(folder))
        return QStringLiteral("לא ניתן ליצור את התיקייה '%1'").arg(shown);
    if (QFileInfo(folder).isSymLink())
        return QStringLiteral("תיקיית העבודה '%1' היא קישור לתיקייה אחרת; ההדפסה לא תיכתב דרכו").arg(shown);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!isJobFile(entry.fileName()))
            continue;
        if (!dir.remove(entry.fileName()))
            return QStringLiteral("לא ניתן למחוק את הקובץ '%1'").arg(QDir::toNativeSeparators(entry.filePath()));
    }
    return QString();
#endif
}

namespace {
// Only text makes a picture: a number or nothing leaves the cell empty.
bool makesPicture(const Statement& record, int column)
{
    if (column < 0)
        return false;
    const QVariant value = record.value(column);
    return value.metaType().id() == QMetaType::QString && !value.toString().isEmpty();
}
} // namespace

namespace {
// One record's picture: what was read in record order, then what drawing it gave.
struct PictureJob {
    int record = 0;
    int labels = 0;
    QString data;
    QString path;
    bool made = false;
    bool unwritten = false;
    QString reason;
};

// Draws jobs on up to `threads` handles at once, each handle on one thread,
// taking records in order. Returns the index of the first record whose
// picture the disk would not take (jobs.size() if none). Records after it
// were not drawn, or their pictures are removed again: the job stops there,
// as it would have one record at a time.
size_t drawPictures(std::vector<PictureJob>& jobs, const LabelBarDef& bar, int code, BarcodeLibrary& library,
                    int threads)
{
    std::vector<qint32> handles;
    for (int i = 0; i < threads; ++i)
        handles.push_back(library.A1OpenInstance());
    std::atomic<size_t> next{0};
    std::atomic<size_t> firstUnwritten{jobs.size()};
    auto work = [&](qint32 handle) {
        for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
            // Indices only grow: once past a failure, every later one is too.
            if (i > firstUnwritten.load())
                break;
            PictureJob& j = jobs[i];
            j.made = DrawBarcode(j.data, j.path, bar, code, library, handle, &j.reason, &j.unwritten);
            if (!j.made && j.unwritten) {
                size_t seen = firstUnwritten.load();
                while (i < seen && !firstUnwritten.compare_exchange_weak(seen, i)) {
                }
            }
        }
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < handles.size(); ++t)
        helpers.emplace_back(work, handles[t]);
    work(handles.front());
    for (std::thread& t : helpers)
        t.join();
    for (qint32 handle : handles)
        library.A1CloseInstance(handle);

    const size_t stop = firstUnwritten.load();
    for (size_t i = stop + 1; i < jobs.size(); ++i) {
        if (jobs[i].made)
            QFile::remove(jobs[i].path);
    }
    return stop;
}

// The label records of the query, read from their own reading of the file.
DbError openRecords(const QString& dbPath, const QString& sql, Database& db, Statement& records)
{
    DbError e = db.open(dbPath, Database::OpenMode::ReadOnly);
    if (!e)
        records = db.prepare(sql, &e);
    return e;
}
} // namespace

QString MakeBarcodeImages(const QString& folder, const QString& column, int fieldIndex, const QString& dbPath,
                          const QString& sql, LabelBarDef& bar, BarcodeLibrary& library, BarcodeRefusals* refusals)
{
    Database db;
    Statement records;
    if (const DbError e = openRecords(dbPath, sql, db, records))
        return e.message;
    Statement::Step step = records.step();
    if (step == Statement::Step::Error)
        return records.error().message;
    if (step == Statement::Step::Done)
        return QString();
    const int col = records.columnIndex(column);
    if (col < 0)
        return QStringLiteral("העמודה %1 אינה ברשומת המדבקה").arg(column);
    const int copiesColumn = records.columnIndex(QStringLiteral("Copies"));
    const int code = libraryBarType(bar.BarType, bar);

    // The values are read in order (the database on one thread) and the
    // pictures, each independent of the others, drawn in parallel, a batch
    // at a time: a job holds one batch of values, however many records.
    constexpr size_t kBatch = 4096;
    // Too few pictures are not worth a thread's start.
    constexpr size_t kPicturesPerThread = 64;
    const QDir dir(folder);
    std::vector<PictureJob> jobs;
    jobs.reserve(kBatch);
    int record = 0;
    while (step == Statement::Step::Row) {
        jobs.clear();
        for (; step == Statement::Step::Row && jobs.size() < kBatch; step = records.step()) {
            ++record;
            if (!makesPicture(records, col))
                continue;
            PictureJob j;
            j.record = record;
            j.labels = copiesOf(copiesColumn >= 0 ? records.value(copiesColumn) : QVariant());
            j.data = records.text(col);
            if (bar.LeftLen > 0)
                j.data = j.data.left(bar.LeftLen);
            if (!bar.LeftPrefix.isEmpty())
                j.data = bar.LeftPrefix + j.data;
            j.path = dir.filePath(BarcodeImageName(fieldIndex, record));
            jobs.push_back(std::move(j));
        }

        const size_t useful = qMax<size_t>(1, jobs.size() / kPicturesPerThread);
        const int threads = library.concurrentHandles()
                                ? int(qMin<size_t>(useful, size_t(qMax(1, QThread::idealThreadCount()))))
                                : 1;
        const size_t stop = jobs.empty() ? 0 : drawPictures(jobs, bar, code, library, threads);

        // Refusals before the stop, in record order; a picture the disk would
        // not take is no reason to print labels without it: every record
        // after it would fail the same way, so no later batch is drawn.
        for (size_t i = 0; i < stop && i < jobs.size(); ++i) {
            PictureJob& j = jobs[i];
            if (!j.made && refusals)
                refusals->add({j.record, j.labels, std::move(j.data), std::move(j.reason)});
        }
        if (stop < jobs.size())
            return QStringLiteral("לא ניתן לכתוב את תמונות הברקוד בתיקייה '%1', ולכן לא הודפסו מדבקות.\n%2")
                .arg(QDir::toNativeSeparators(folder), jobs[stop].reason);
    }
    return step == Statement::Step::Error ? records.error().message : QString();
}

void BarcodeRefusals::add(BarcodeRefusal refusal)
{
    if (refusal.labels <= 0)
        return;
    ++m_count;
    const size_t record = size_t(qMax(0, refusal.record));
    if (record >= m_recordRefused.size())
        m_recordRefused.resize(record + 1);
    if (!m_recordRefused[record]) {
        m_recordRefused[record] = true;
        m_labelsLacking += refusal.labels;
    }
    // After the refusals of the same record already kept.
    const auto at = std::upper_bound(m_first.begin(), m_first.end(), refusal.record,
                                     [](int record, const BarcodeRefusal& kept) { return record < kept.record; });
    if (at - m_first.begin() >= m_kept)
        return;
    m_first.insert(at, std::move(refusal));
    if (m_first.size() > m_kept)
        m_first.removeLast();
}

QString BarcodeRefusalMessage(const BarcodeRefusals& refused, long long labelsOnPage)
{
    if (refused.isEmpty())
        return QString();
    const long long lacking = refused.labelsLacking();
    const long long total = qMax(labelsOnPage, lacking);
    const QString one = QStringLiteral(" תודפס בלי ברקוד, כי לא ניתן לקודד את הערך שלה בסוג הברקוד שנבחר:");
    const QString many = QStringLiteral(" יודפסו בלי ברקוד, כי לא ניתן לקודד את הערך שלהן בסוג הברקוד שנבחר:");
    QString head;
    if (total == 1)
        head = QStringLiteral("המדבקה שבדף") + one;
    else if (lacking == total)
        head = QStringLiteral("כל %1 המדבקות שבדף").arg(total) + many;
    else if (lacking == 1)
        head = QStringLiteral("מדבקה אחת מתוך %1 המדבקות שבדף").arg(total) + one;
    else
        head = QStringLiteral("%1 מתוך %2 המדבקות שבדף").arg(lacking).arg(total) + many;
    QStringList lines{head};
    constexpr int kListed = BarcodeRefusals::kListed;
    for (const BarcodeRefusal& r : refused.first().mid(0, kListed)) {
        const QString count = r.labels == 1 ? QStringLiteral("מדבקה אחת") : QStringLiteral("%1 מדבקות").arg(r.labels);
        lines << QStringLiteral("רשומה %1 (%2): %3").arg(r.record).arg(count, r.reason);
    }
    if (refused.count() > kListed)
        lines << QStringLiteral("ועוד %1 ברקודים שלא נוצרו").arg(refused.count() - kListed);
    return lines.join(QLatin1Char('\n'));
}

QStringList WriteLabelStyles(const DirectLabelLayout& layout)
{
    QStringList out;
    for (int i = 0; i < kDirectLines; ++i) {
        const LabelLineDef& l = layout.lines[size_t(i)];
        if (!l.UseCell)
            continue;
        QString rule = QStringLiteral("       .L%1").arg(i);
        rule += QStringLiteral(" {font-family:") + nameOf(kFonts, l.Font);
        rule += QStringLiteral("; font-weight:") + nameOf(kWeights, l.FontWeight);
        rule += QStringLiteral("; font-size:%1pt").arg(l.FontSize);
        rule += QStringLiteral("; font-style:") + (l.FontItalic ? QStringLiteral("Italic") : QStringLiteral("Normal"));
        if (l.FontUL)
            rule += QStringLiteral("; text-decoration: underline");
        rule += QStringLiteral("; text-align:") + nameOf(kAligns, l.Align);
        rule += QStringLiteral("; direction:") + nameOf(kDirections, l.Direction);
        if (l.Height > 0)
            rule += QStringLiteral("; height: %1pt").arg(l.Height);
        if (l.Border)
            rule += QStringLiteral("; border: thin solid black");
        rule += QStringLiteral("; color:black;}");
        out << rule;
    }
    out << QStringLiteral("       TR {vertical-align: middle; }") << QStringLiteral("       TD {vertical-align: middle; }")
        << QStringLiteral("       TABLE {border: none; direction: rtl; padding: 0; word-spacing: 0; letter-spacing: 0}")
        << QStringLiteral("       .Lab {border: none; direction: rtl; padding: 1; word-spacing: 0; letter-spacing: 0; "
                          "margin-top: %1; margin-bottom: %2}")
               .arg(layout.page.LabTop)
               .arg(layout.page.LabBottom);
    return out;
}

QString LetterTable(const QVariant& value, const QString& className)
{
    const QString text = ValueToText(value);
    QString out = nameTableOpen(className);
    QString previous;
    // A cell per character: a surrogate pair split over two cells is no character at all.
    for (qsizetype i = 0, units = 1; i < text.size(); i += units) {
        units = CharUnitsAt(text, i);
        const QChar c = text[i];
        if (c == kCellSeparator)
            continue;
        const QString cell = c == QLatin1Char(' ') ? QStringLiteral("&nbsp;") : escaped(text.mid(i, units));
        if (!(cell == QLatin1String("&nbsp;") && previous == QLatin1String("&nbsp;")))
            out += QStringLiteral("<td>") + cell + QStringLiteral("</td>");
        previous = cell;
    }
    return out + QStringLiteral("</tr></table>");
}

QStringList WritePrintStyles(const SheetGeometry& s, const PrinterCalibration& calibration)
{
    const QString w = mm(s.paper.width());
    const QString h = mm(s.paper.height());
    QStringList out;
    // No margin of the browser's own: the sheet places every label itself.
    out << QStringLiteral("       @page {size: %1 %2; margin: 0}").arg(w, h)
        << QStringLiteral("       BODY {margin: 0}")
        // A hair under the paper's height, so rounding never spills a sheet
        // onto a second page; overflow hidden keeps a page one sheet.
        << QStringLiteral("       .Page {position: relative; width: %1; height: %2; overflow: hidden;"
                          " break-after: page; page-break-after: always}")
               .arg(w, mm(s.paper.height() - 0.2))
        << QStringLiteral("       .Page:last-of-type {break-after: auto; page-break-after: auto}");
    // The printer's correction, as the calibration sheet shows it.
    QString sheet = QStringLiteral("       .Sheet {position: absolute; left: 0; top: 0; width: %1; height: %2").arg(w, h);
    if (const QString correction = CalibrationStyle(calibration); !correction.isEmpty())
        sheet += QStringLiteral("; ") + correction;
    out << sheet + QLatin1Char('}');
    out << QStringLiteral("       .Grid {position: absolute; top: %1; right: %2; width: %3; height: %4;"
                          " table-layout: fixed; border-spacing: 0}")
               .arg(mm(s.top), mm(s.side), mm(s.cols * s.pitchX), mm(s.rows * s.pitchY))
        // The cells' own heights are percentages to a tenth: six rows of
        // 16.7% ask for 100.2%, and the browser takes the surplus from the
        // last row, moving the rows above it down by up to half a millimetre.
        // Each row is the pitch instead, whatever its cells hold.
        << QStringLiteral("       .Grid > TBODY > TR {height: %1}").arg(mm(s.pitchY, 3))
        << QStringLiteral("       .Grid > TBODY > TR > TD {height: auto}")
        << QStringLiteral("       .Cell {position: absolute; width: %1; height: %2; overflow: hidden; display: flex;"
                          " flex-direction: column; align-items: center; justify-content: center}")
               .arg(mm(s.labelWidth), mm(s.labelHeight))
        << QStringLiteral("       .Bar {display: block}")
        << QStringLiteral("       .Bar image {image-rendering: pixelated}");
    return out;
}

QString LogLabPage(const QString& dbPath, const QString& sql, const DirectLabelLayout& layout, long long labels,
                   JobRecorder& log)
{
    if (!log.recording())
        return {};
    Database db;
    Statement records;
    if (const DbError e = openRecords(dbPath, sql, db, records))
        return e.message;
    std::array<int, kDirectLines> columns{};
    for (int i = 0; i < kDirectLines; ++i)
        columns[size_t(i)] = records.columnIndex(layout.lines[size_t(i)].FieldName);
    const int copiesColumn = records.columnIndex(QStringLiteral("Copies"));
    const int wizColumn = records.columnIndex(QStringLiteral("WizFileID"));
    const int numberColumn = records.columnIndex(QStringLiteral("Number"));
    const int lineColumn = records.columnIndex(QStringLiteral("LineNum"));
    const int itemColumn = records.columnIndex(QStringLiteral("ItemKey"));
    if (const QString problem = log.start(); !problem.isEmpty())
        return problem;
    LoggedRecord rec;
    long long logged = 0;
    Statement::Step s;
    while ((s = records.step()) == Statement::Step::Row) {
        rec.copies = copiesOf(copiesColumn >= 0 ? records.value(copiesColumn) : QVariant());
        if (rec.copies <= 0)
            continue;
        logged += rec.copies;
        rec.values.clear();
        for (int i = 0; i < kDirectLines; ++i) {
            const LabelLineDef& l = layout.lines[size_t(i)];
            if (l.UseCell && columns[size_t(i)] >= 0)
                rec.values.emplace_back(l.FieldName, records.text(columns[size_t(i)]));
        }
        if (wizColumn >= 0 && numberColumn >= 0) {
            rec.wizFileId = records.value(wizColumn).toLongLong();
            rec.docNumber = records.value(numberColumn).toLongLong();
        }
        rec.lineNum = lineColumn >= 0 && !records.isNull(lineColumn) ? records.value(lineColumn).toLongLong() : -1;
        if (itemColumn >= 0)
            rec.itemKey = records.text(itemColumn);
        if (const QString problem = log.record(rec); !problem.isEmpty())
            return problem;
    }
    if (s == Statement::Step::Error)
        return records.error().message;
    // The page was made from other rows: the log would not hold what it shows.
    if (logged != labels)
        return QStringLiteral("רשומות המדבקות השתנו מאז נכתב דף המדבקות (%1 מדבקות בדף, %2 ברשומות); לא הודפסו מדבקות.")
            .arg(labels)
            .arg(logged);
    return log.handingOff();
}

QString CreateLabPage(const QString& fileName, const QString& dbPath, const QString& sql,
                      const DirectLabelLayout& layout, const QString& priceFormat, ProgressSink* progress,
                      long long* labels, const PrintTarget& target, long long* recordsOut)
{
    if (labels)
        *labels = 0;
    if (recordsOut)
        *recordsOut = 0;
    const LabelPageDef& page = layout.page;
    if (const QString why = CheckDirectLayout(layout); !why.isEmpty())
        return why;
    const SheetGeometry sheet = SheetOf(page, target.paperOrA4());
    if (const QString why = CheckSheet(sheet); !why.isEmpty())
        return why + QStringLiteral("; לא הודפסו מדבקות.");
    const int dpi = target.resolution();
    const QString height = QStringLiteral("height='") + cellPercent(page.PageRows) + QStringLiteral("%'");
    const QString width = QStringLiteral("width='") + cellPercent(page.PageCols) + QStringLiteral("%'");
    // The pictures sit beside the page; a record whose picture was not drawn
    // gets no reference to one.
    const QDir pictures = QFileInfo(fileName).absoluteDir();
    const QString format = priceFormat.trimmed().isEmpty() ? QStringLiteral("0.00") : priceFormat.trimmed();

    const QString writeFailed = QStringLiteral("כתיבת הקובץ '%1' נכשלה (ייתכן שהדיסק מלא), ולכן לא הודפסו מדבקות")
                                    .arg(QDir::toNativeSeparators(fileName));
    PageWriter out(fileName);
    if (!out.open())
        return QStringLiteral("לא ניתן ליצור את הקובץ '%1'").arg(QDir::toNativeSeparators(fileName));
    out.line(QStringLiteral("<HTML>"));
    out.line(QStringLiteral("<HEAD>"));
    out.line(QStringLiteral("<TITLE>מדבקות פריטים</TITLE>"));
    out.line(QStringLiteral("<meta http-equiv='Content-Type' content='text/html; charset=windows-1255'>"));
    out.line(QStringLiteral("<style>"));
    for (const QString& rule : WriteLabelStyles(layout))
        out.line(rule);
    for (const QString& rule : WritePrintStyles(sheet, target.calibration))
        out.line(rule);
    out.line(QStringLiteral("</style>"));
    out.line(QStringLiteral("</HEAD>"));
    out.write(QStringLiteral("<BODY"));
    if (page.PageAutoPrint)
        out.line(QStringLiteral(" onload='window.print()'"));
    out.line(QStringLiteral(" BGCOLOR='#FFFFFF'>"));

    Database db;
    DbError e = db.open(dbPath, Database::OpenMode::ReadOnly);
    // First pass: how many labels, for the number of pages.
    long long total = 0;
    long long recordCount = 0;
    bool anyRecord = false;
    if (!e) {
        Statement first = db.prepare(sql, &e);
        const int copies = first.columnIndex(QStringLiteral("Copies"));
        Statement::Step s;
        while (!e && (s = first.step()) == Statement::Step::Row) {
            anyRecord = true;
            ++recordCount;
            total += copiesOf(copies >= 0 ? first.value(copies) : QVariant());
        }
        if (!e && s == Statement::Step::Error)
            e = first.error();
        if (!e && copies < 0 && first.columnCount() > 0)
            e = DbError::other(QStringLiteral("העמודה Copies אינה ברשומת המדבקה"));
    }
    // Returning without a commit drops what was written of the page.
    if (e)
        return e.message;
    // No records: the page ends after its body tag.
    if (!anyRecord)
        return out.commit() ? QString() : writeFailed;
    if (labels)
        *labels = total;
    if (recordsOut)
        *recordsOut = recordCount;
    const long long pages = DirectPageCount(page, total);

    Statement records = db.prepare(sql, &e);
    if (e)
        return e.message;
    if (progress)
        progress->setProgress(0);
    std::array<int, kDirectLines> columns{};
    for (int i = 0; i < kDirectLines; ++i)
        columns[size_t(i)] = records.columnIndex(layout.lines[size_t(i)].FieldName);
    const int copiesColumn = records.columnIndex(QStringLiteral("Copies"));
    const int coinColumn = records.columnIndex(QStringLiteral("CoinSign"));
    // The names were put in cell form for the connection in use.
    const short connType = erpConnType();

    // Worked out when a line first has a cell without its picture: a page
    // whose every picture was drawn never looks for one.
    std::array<std::optional<EmptyPicture>, kDirectLines> noPicture;
    auto noPictureCell = [&](int i) -> const EmptyPicture& {
        std::optional<EmptyPicture>& cell = noPicture[size_t(i)];
        if (!cell)
            cell = emptyPictureCell(layout.bar, pictures, layout.lines[size_t(i)].FldID, recordCount, dpi);
        return *cell;
    };

    // The current record, moved past records that print no label.
    bool more = false;
    int copies = 0;
    long long recordNumber = 0;
    auto next = [&] {
        for (;;) {
            const Statement::Step s = records.step();
            if (s != Statement::Step::Row) {
                if (s == Statement::Step::Error)
                    e = records.error();
                more = false;
                return;
            }
            ++recordNumber;
            copies = copiesOf(records.value(copiesColumn));
            if (copies > 0) {
                more = true;
                return;
            }
        }
    };
    next();
    int counter = 0;
    const bool placed = page.hasSheet();
    // The lines of the current record's label, written once and repeated for
    // its copies; checked against the cell before the page goes anywhere.
    QStringList labelLines;
    QString refused;
    auto writeLabel = [&]() -> QStringList {
        QStringList lines;
        double usedHeight = (page.LabTop + page.LabBottom) * 25.4 / 96.0;
        QString firstOver;
        for (int i = 0; i < kDirectLines; ++i) {
            const LabelLineDef& l = layout.lines[size_t(i)];
            if (!l.UseCell)
                continue;
            const QString pictureName = l.ViewType == 1 && makesPicture(records, columns[size_t(i)])
                ? BarcodeImageName(l.FldID, int(recordNumber))
                : QString();
            const QSize drawn = pictureName.isEmpty() ? QSize() : bmpSize(pictures.filePath(pictureName));
            if (l.ViewType == 1 && drawn.isEmpty()) {
                // Nothing drawn: an empty cell, not a broken picture on paper.
                const EmptyPicture& empty = noPictureCell(i);
                lines << QStringLiteral("    <tr align='center'><td class='L%1'>").arg(i) + empty.html
                        + QStringLiteral("</td></tr>");
                usedHeight += std::max(empty.height, textLineMm(l));
            } else if (l.ViewType == 1) {
                // In an SVG of its own: a browser places an <img> on whole
                // screen pixels, which bends the picture off the printer's dots.
                const QSizeF size = pictureMm(drawn, layout.bar, dpi);
                lines << QStringLiteral("    <tr align='center'><td class='L%1'><svg class='Bar' style='width:%2; height:%3'"
                                        " viewBox='0 0 %4 %5'><image href='%6' width='%4' height='%5'"
                                        " preserveAspectRatio='none'/></svg></td></tr>")
                             .arg(i)
                             .arg(mm(size.width(), 4), mm(size.height(), 4))
                             .arg(drawn.width())
                             .arg(drawn.height())
                             .arg(pictureName);
                usedHeight += size.height();
                if (firstOver.isEmpty() && size.width() > sheet.labelWidth + 0.05)
                    firstOver = QStringLiteral("שורה %1, ברקוד ברוחב %2 מ\"מ").arg(i + 1).arg(size.width(), 0, 'f', 1);
            } else if (l.ViewType == 0) {
                lines << QStringLiteral("    <tr align='center'><td class='L%1'>").arg(i)
                        + lineText(l, i, records, columns[size_t(i)], format, coinColumn, page.MaxTextLen, connType)
                        + QStringLiteral("</td></tr>");
                usedHeight += textLineMm(l);
            }
            if (firstOver.isEmpty() && usedHeight > sheet.labelHeight + 0.05)
                firstOver = QStringLiteral("שורה %1, בגובה מצטבר של %2 מ\"מ").arg(i + 1).arg(usedHeight, 0, 'f', 1);
        }
        if (!firstOver.isEmpty() && refused.isEmpty())
            refused = QStringLiteral("המדבקה של רשומה %1 אינה נכנסת בתא של %2 × %3 מ\"מ (%4), ולכן לא הודפסו מדבקות."
                                     " הקטינו את הגופן או את הברקוד, או בחרו מדבקה גדולה יותר.")
                          .arg(recordNumber)
                          .arg(sheet.labelWidth, 0, 'f', 1)
                          .arg(sheet.labelHeight, 0, 'f', 1)
                          .arg(firstOver);
        return lines;
    };
    if (more)
        labelLines = writeLabel();
    for (long long p = 1; p <= pages && !e && !out.failed() && refused.isEmpty(); ++p) {
        out.line(QStringLiteral("<div class='Page'><div class='Sheet'>"));
        if (!placed)
            out.line(QStringLiteral("<table class='Grid' height='100%' width='100%' border='0'>"));
        for (int r = 1; r <= page.PageRows; ++r) {
            if (!placed)
                out.line(QStringLiteral("  <tr>"));
            for (int c = 1; c <= page.PageCols; ++c) {
                if (placed && !more)
                    continue;
                if (placed)
                    out.line(QStringLiteral("    <div class='Cell' style='top:%1; right:%2'>")
                                 .arg(mm(sheet.labelTop(r - 1)), mm(sheet.side + (c - 1) * sheet.pitchX)));
                else
                    out.line(QStringLiteral("    <td ") + width + QLatin1Char(' ') + height + QStringLiteral(" align='center'>"));
                out.line(QStringLiteral("     <table class=Lab border='0'>"));
                if (!more) {
                    out.line(QStringLiteral("    <tr><td nowrap>&nbsp;</td></tr>"));
                } else {
                    for (const QString& line : labelLines)
                        out.line(line);
                    if (++counter >= copies) {
                        counter = 0;
                        next();
                        if (more)
                            labelLines = writeLabel();
                    }
                }
                out.line(QStringLiteral("     </table>"));
                out.line(placed ? QStringLiteral("    </div>") : QStringLiteral("    </td>"));
            }
            if (!placed)
                out.line(QStringLiteral("  </tr>"));
        }
        if (!placed)
            out.line(QStringLiteral("</table>"));
        out.line(QStringLiteral("</div></div>"));
        if (progress && recordNumber % 5 == 0 && total > 0)
            progress->setProgress(double(recordNumber) / double(total));
    }
    if (!refused.isEmpty()) {
        if (progress)
            progress->setProgress(0);
        return refused;
    }
    if (progress)
        progress->setProgress(0);
    if (e)
        return e.message;
    out.line(QStringLiteral("</BODY>"));
    out.line(QStringLiteral("</HTML>"));
    return out.commit() ? QString() : writeFailed;
}

} // namespace tagora
