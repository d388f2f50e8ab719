/*
 * Checks that a PDF file is complete, and writes a file in one piece. PdfStructureProblem reads
 * the raw bytes backward from the end: the %%EOF marker, then the startxref offset. It then checks
 * either a classic cross-reference table, comparing each in-use entry with the object header at
 * its offset, or a cross-reference stream object. PdfProblem runs that check on the mapped file,
 * then asks Poppler's pdfinfo whether the file opens and how many pages it has. WriteWholeFile
 * writes to a .part file beside the target, syncs it and renames it over the target.
 */
#include "labels/wholefile.h"

#include "platform/prompt.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tagora {

namespace {

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

bool isSpace(char c)
{
    // The six white-space bytes of PDF, NUL among them.
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads over the PDF's white space from at; the first other byte's place.
qsizetype skipSpace(const QByteArray& pdf, qsizetype at)
{
    while (at < pdf.size() && isSpace(pdf[at]))
        ++at;
    return at;
}

// A decimal number at at, its end in *end; -1 when there is none.
qint64 number(const QByteArray& pdf, qsizetype at, qsizetype* end)
{
    qint64 n = 0;
    qsizetype i = at;
    // At most 18 digits are read, so n stays below 10^18 and cannot overflow qint64. A longer run
    // stops at the 18th digit, with *end inside the run.
    while (i < pdf.size() && isDigit(pdf[i]) && i - at < 18)
        n = n * 10 + (pdf[i++] - '0');
    *end = i;
    // -1 when no digit stands at at, including at the end of the bytes.
    return i > at ? n : -1;
}

bool startsAt(const QByteArray& pdf, qsizetype at, const char* word)
{
    const qsizetype n = qsizetype(std::strlen(word));
    // A negative at (a failed search) and a word that would run past the end both give false.
    return at >= 0 && at + n <= pdf.size() && std::memcmp(pdf.constData() + at, word, size_t(n)) == 0;
}

// "num gen obj" at at; the object's number, or -1.
qint64 objectHeader(const QByteArray& pdf, qsizetype at, qint64* generation = nullptr)
{
    qsizetype end = 0;
    const qint64 num = number(pdf, at, &end);
    // The number must be followed by white space; digits run straight into other text are not a
    // header.
    if (num < 0 || end >= pdf.size() || !isSpace(pdf[end]))
        return -1;
    const qint64 gen = number(pdf, skipSpace(pdf, end), &end);
    if (gen < 0)
        return -1;
    if (generation)
        *generation = gen;
    return startsAt(pdf, skipSpace(pdf, end), "obj") ? num : -1;
}

// A cross-reference table at at, up to its trailer, which must name the
// catalogue before limit; every object it lists as in use starts where the
// table says, under the number it gives.
QString tableProblem(const QByteArray& pdf, qsizetype at, qsizetype limit)
{
    // at + 4 steps over the word xref.
    qsizetype i = skipSpace(pdf, at + 4);
    int sections = 0;
    while (i < limit && !startsAt(pdf, i, "trailer")) {
        qsizetype end = 0;
        const qint64 first = number(pdf, i, &end);
        const qint64 count = first < 0 ? -1 : number(pdf, skipSpace(pdf, end), &end);
        // Each entry takes at least 18 bytes, so a count larger than what fits before limit marks
        // the table cut short before any entry is read. This also bounds the loop.
        if (count < 0 || count > (limit - i) / 18)
            return QStringLiteral("טבלת ההפניות קטועה");
        i = end;
        for (qint64 k = 0; k < count; ++k) {
            // "oooooooooo ggggg n" and its end of line: 20 bytes.
            i = skipSpace(pdf, i);
            const qint64 offset = number(pdf, i, &end);
            // The generation is read from one byte past the offset's digits; -1 if the offset is
            // missing or the line reaches limit.
            const qint64 gen = offset < 0 || end + 1 >= limit ? -1 : number(pdf, end + 1, &end);
            if (gen < 0 || end + 1 >= limit || pdf[end] != ' ' || (pdf[end + 1] != 'n' && pdf[end + 1] != 'f'))
                return QStringLiteral("טבלת ההפניות קטועה");
            if (pdf[end + 1] == 'n') {
                qint64 foundGen = -1;
                // An in-use entry's offset must land on "num gen obj" with the entry's own number
                // and generation. A section "5 3" lists objects 5, 6 and 7, so k = 1 must find
                // object 6.
                if (offset >= limit || objectHeader(pdf, qsizetype(offset), &foundGen) != first + k || foundGen != gen)
                    return QStringLiteral("טבלת ההפניות מפנה לאובייקט %1 שאינו במקומו").arg(first + k);
            }
            // end + 2 passes the space and the n or f; skipSpace at the next entry passes the line
            // ending.
            i = end + 2;
        }
        i = skipSpace(pdf, i);
        ++sections;
    }
    // i reaching limit means no trailer keyword came before startxref.
    if (sections == 0 || i >= limit)
        return QStringLiteral("אין אחרי טבלת ההפניות trailer");
    // Only that /Root appears between trailer and startxref is checked, not what it refers to.
    const qsizetype root = pdf.indexOf("/Root", i);
    if (root < 0 || root >= limit)
        return QStringLiteral("ה-trailer אינו מפנה לקטלוג");
    return {};
}

// A cross-reference stream object at at, whole up to limit.
QString streamProblem(const QByteArray& pdf, qsizetype at, qsizetype limit)
{
    if (objectHeader(pdf, at) < 0)
        return QStringLiteral("startxref אינו מפנה לטבלת הפניות");
    // The first endobj after at closes the object, and it must lie before startxref.
    const qsizetype end = pdf.indexOf("endobj", at);
    if (end < 0 || end >= limit)
        return QStringLiteral("זרם ההפניות קטוע");
    const QByteArray object = QByteArray::fromRawData(pdf.constData() + at, end - at);
    static const QRegularExpression xrefType(QStringLiteral("/Type\\s*/XRef\\b"));
    // /Type /XRef is sought only in the first 4096 bytes, read as Latin-1, where the stream's
    // dictionary precedes its data.
    if (!xrefType.match(QString::fromLatin1(object.left(4096))).hasMatch() || !object.contains("endstream"))
        return QStringLiteral("startxref אינו מפנה לטבלת הפניות");
    if (!object.contains("/Root"))
        return QStringLiteral("זרם ההפניות אינו מפנה לקטלוג");
    return {};
}

} // namespace

// Empty text when the bytes end as a complete PDF with a consistent cross-reference, else the
// reason in Hebrew.
QString PdfStructureProblem(const QByteArray& pdf)
{
    if (!pdf.startsWith("%PDF-"))
        return QStringLiteral("אין בו כותרת PDF");
    // The end of the file: %%EOF after startxref and its offset, with
    // nothing but white space after it.
    const qsizetype tailFrom = std::max<qsizetype>(0, pdf.size() - 1024);
    // A missing %%EOF gives -1, which is below tailFrom and so refused like one too far from the
    // end.
    const qsizetype eof = pdf.lastIndexOf("%%EOF");
    if (eof < tailFrom)
        return QStringLiteral("אין בסופו %%EOF");
    for (qsizetype i = eof + 5; i < pdf.size(); ++i) {
        if (!isSpace(pdf[i]))
            return QStringLiteral("אין בסופו %%EOF");
    }
    // Searched backward from that %%EOF, so the offset used is the one nearest the end of the
    // file.
    const qsizetype startxref = pdf.lastIndexOf("startxref", eof);
    if (startxref < tailFrom)
        return QStringLiteral("אין בסופו startxref");
    qsizetype end = 0;
    // +9 steps past the word startxref. Only white space may lie between the offset and %%EOF.
    const qint64 offset = number(pdf, skipSpace(pdf, startxref + 9), &end);
    if (offset < 0 || skipSpace(pdf, end) != eof)
        return QStringLiteral("startxref אינו מציין מקום");
    // The cross-reference must start before startxref, which then serves as the limit for every
    // scan that follows.
    if (offset >= startxref)
        return QStringLiteral("startxref מפנה אל מעבר לקובץ");
    return startsAt(pdf, qsizetype(offset), "xref") ? tableProblem(pdf, qsizetype(offset), startxref)
                                                    : streamProblem(pdf, qsizetype(offset), startxref);
}

// Empty text when the file is whole and opens. A positive pages also demands that exact page
// count; deadline bounds the pdfinfo run.
QString PdfProblem(const QString& path, int pages, QDeadlineTimer deadline)
{
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return WithOriginal(QStringLiteral("לא ניתן לקרוא את קובץ ה-PDF"), file.errorString());
        const qint64 size = file.size();
        // Read where it lies rather than copied: a job's PDF may be large.
        uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
        QByteArray copy;
        // When mapping fails, or the file is empty, the bytes are read instead; an empty file
        // fails the header check.
        if (!mapped && size > 0)
            copy = file.readAll();
        const QByteArray bytes = mapped ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), qsizetype(size))
                                        : copy;
        const QString problem = PdfStructureProblem(bytes);
        // Unmapped only after the check, because bytes points into the mapping without a copy of
        // its own.
        if (mapped)
            file.unmap(mapped);
        if (!problem.isEmpty())
            return QStringLiteral("קובץ ה-PDF אינו שלם (ייתכן שהדיסק מלא): %1").arg(problem);
    }

    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    if (tool.isEmpty())
        return QStringLiteral("התוכנה pdfinfo (מחבילת poppler-utils) אינה מותקנת, ולכן לא ניתן לוודא שקובץ ה-PDF שלם");
    QProcess run;
    run.setStandardInputFile(QProcess::nullDevice());
    run.start(tool, {path});
    // The wait to start is capped at 30 seconds and never set below 1 ms.
    if (!run.waitForStarted(int(std::clamp<qint64>(deadline.remainingTime(), 1, 30000))))
        return WithOriginal(QStringLiteral("לא ניתן להפעיל את pdfinfo"), run.errorString());
    if (!run.waitForFinished(int(std::clamp<qint64>(deadline.remainingTime(), 1, INT_MAX)))) {
        run.kill();
        run.waitForFinished(5000);
        return QStringLiteral("בדיקת קובץ ה-PDF לא הסתיימה בזמן");
    }
    if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
        const QString why = QString::fromLocal8Bit(run.readAllStandardError()).trimmed().right(300);
        return WithOriginal(QStringLiteral("קובץ ה-PDF אינו נפתח"), why);
    }
    // pdfinfo prints the count on a line of its own after "Pages:". Without such a line, made is 0
    // and reported as no pages.
    static const QRegularExpression pagesLine(QStringLiteral("^Pages:\\s+(\\d+)\\s*$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch found = pagesLine.match(QString::fromLocal8Bit(run.readAllStandardOutput()));
    const int made = found.hasMatch() ? found.captured(1).toInt() : 0;
    // pages 3 with 2 made is refused; pages 0 accepts any count of 1 or more.
    if (pages > 0 && made != pages)
        return QStringLiteral("בקובץ ה-PDF נוצרו %1 עמודים במקום %2").arg(made).arg(pages);
    if (made < 1)
        return QStringLiteral("אין עמודים בקובץ ה-PDF");
    return {};
}

// True when path holds bytes in full. Otherwise false, with *error set (error must not be null),
// the .part file removed, and path left as it was unless the rename itself replaced it.
bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    const QString aside = path + QStringLiteral(".part");
    const QByteArray asideName = QFile::encodeName(aside);
    auto fail = [&](const QString& why) {
        *error = WithOriginal(QStringLiteral("לא ניתן לכתוב את הקובץ %1").arg(Isolated(native(path))), why);
        return false;
    };
    // Left by a run that stopped part way; unlink removes a link, never what it names.
    if (::unlink(asideName.constData()) != 0 && errno != ENOENT)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // O_EXCL with O_NOFOLLOW makes open fail if anything, a link included, appears at the .part
    // name after the unlink, rather than write through it.
    const int fd = ::open(asideName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    int failure = 0;
    for (qsizetype done = 0; done < bytes.size() && failure == 0;) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // write may take fewer bytes than asked; the loop resumes at done. A write that returns 0
        // is taken as a full disk, ENOSPC.
        if (n > 0)
            done += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            failure = n < 0 ? errno : ENOSPC;
    }
    // The disk may refuse what it took into its cache only here.
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    // A close error counts only when nothing failed before it, so the first errno is the one
    // reported.
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    // rename replaces a link at the name itself, never the file it points to.
    if (failure == 0 && ::rename(asideName.constData(), QFile::encodeName(path).constData()) != 0)
        failure = errno;
    // The .part file is removed after any failure, including one after a partial write.
    if (failure != 0) {
        ::unlink(asideName.constData());
        return fail(QString::fromLocal8Bit(std::strerror(failure)));
    }
    return true;
}

} // namespace tagora
