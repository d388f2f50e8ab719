#include "labels/zplbridge.h"

#include "platform/printercatalog.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QThread>
#include <climits>
#include <deque>
#include <utility>

#include <fribidi.h>

#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif

namespace tagora {

namespace {

using Part = ZplSink::Part;

constexpr int DefaultTimeoutSeconds = 60;
constexpr qint64 kMaxTemplateBytes = 4 << 20;
// What may wait in this process for a slow printer; the rest of the job is
// made only as the printer takes what came before.
constexpr qint64 kSocketBacklog = 1 << 20;

bool isHebrew(char32_t c)
{
    return (c >= 0x0590 && c <= 0x05FF) || (c >= 0xFB1D && c <= 0xFB4F);
}

// Marks that steer the algorithm but have no glyph: a printer font draws
// them as boxes, and once the text is in visual order they have done their work.
bool isBidiControl(char32_t c)
{
    return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E)
        || (c >= 0x2066 && c <= 0x2069);
}

QString visualLine(const QString& line)
{
    std::vector<FriBidiChar> text;
    text.reserve(line.size());
    bool hebrew = false;
    for (char32_t c : line.toUcs4()) {
        text.push_back(c);
        hebrew = hebrew || isHebrew(c);
    }
    const auto n = FriBidiStrIndex(text.size());
    if (n == 0)
        return line;

    std::vector<FriBidiCharType> types(text.size());
    std::vector<FriBidiBracketType> brackets(text.size());
    std::vector<FriBidiLevel> levels(text.size());
    fribidi_get_bidi_types(text.data(), n, types.data());
    fribidi_get_bracket_types(text.data(), n, types.data(), brackets.data());
    FriBidiParType direction = hebrew ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_ON;
    if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction, levels.data()))
        return line; // out of memory in FriBidi: the logical text beats none
    fribidi_shape_mirroring(levels.data(), n, text.data());
    if (!fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, types.data(), n, 0, direction, levels.data(), text.data(),
                              nullptr))
        return line;

    QString out;
    out.reserve(line.size());
    for (FriBidiChar c : text) {
        if (isBidiControl(c))
            continue;
        const char32_t u = c;
        out += QString::fromUcs4(&u, 1);
    }
    return out;
}

// A value written into field data under hex indicator `indicator`: the
// command prefixes and the indicator itself as hex bytes, the rest as it is.
QString hexEscaped(const QString& value, QChar indicator)
{
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        if (c == u'^' || c == u'~' || c == indicator) {
            for (char byte : QString(c).toUtf8())
                out += indicator + QString::asprintf("%02X", unsigned(uchar(byte)));
        } else {
            out += c;
        }
    }
    return out;
}

bool isCommandPrefix(QChar c) { return c == u'^' || c == u'~'; }

// Index of the next command prefix at or after `from`, or the text's end.
qsizetype nextCommand(const QString& t, qsizetype from)
{
    for (qsizetype i = from; i < t.size(); ++i)
        if (isCommandPrefix(t[i]))
            return i;
    return t.size();
}

// A placeholder ${Name} starting at `at`: its name and the index past it.
bool placeholderAt(const QString& t, qsizetype at, QString* name, qsizetype* end)
{
    if (t.mid(at, 2) != QLatin1String("${"))
        return false;
    const qsizetype close = t.indexOf(u'}', at + 2);
    if (close < 0)
        return false;
    const QString n = t.mid(at + 2, close - at - 2);
    if (n.isEmpty())
        return false;
    for (QChar c : n)
        if (c.category() == QChar::Other_Control || c.isSpace() || isCommandPrefix(c) || c == u'$' || c == u'{')
            return false;
    *name = n;
    *end = close + 1;
    return true;
}

void appendText(std::vector<Part>& parts, const QString& text)
{
    if (!parts.empty() && parts.back().kind == Part::Kind::Text && parts.back().barcode < 0)
        parts.back().text += text;
    else
        parts.push_back(Part{Part::Kind::Text, text, false, false, QChar()});
}

// The character set a format declares (^CIn between its ^XA at `from` and
// its ^XZ): 28 when it declares UTF-8, -1 when it declares none, otherwise
// the first other set.
int declaredCharset(const QString& t, qsizetype from)
{
    qsizetype end = t.indexOf(QLatin1String("^XZ"), from, Qt::CaseInsensitive);
    if (end < 0)
        end = t.size();
    int found = -1;
    for (qsizetype i = t.indexOf(QLatin1String("^CI"), from, Qt::CaseInsensitive); i >= 0 && i < end;
         i = t.indexOf(QLatin1String("^CI"), i + 3, Qt::CaseInsensitive)) {
        qsizetype j = i + 3;
        while (j < end && t[j].isDigit())
            ++j;
        const int set = t.mid(i + 3, j - i - 3).toInt(); // ^CI alone is set 0
        if (set != 28)
            return set;
        found = 28;
    }
    return found;
}

// Parses a template into parts ready for expansion: ^CI28 after each ^XA
// that lacks it, ^FH\ before the data of each field that has a variable and
// no ^FH, and the quantity of the last format's ^PQ (added before its ^XZ
// when the format has none) as the copies part.
bool parseTemplate(const QString& t, const QString& file, std::vector<Part>* parts, QSet<QString>* names,
                   QSet<QString>* parameters, QString* error)
{
    const qsizetype lastXZ = t.lastIndexOf(QLatin1String("^XZ"), -1, Qt::CaseInsensitive);
    const qsizetype lastXA = lastXZ < 0 ? -1 : t.lastIndexOf(QLatin1String("^XA"), lastXZ, Qt::CaseInsensitive);
    if (lastXA < 0) {
        *error = QStringLiteral("קובץ המדבקה %1 אינו תבנית ZPL: אין בו תבנית שלמה (‎^XA...^XZ)").arg(file);
        return false;
    }

    // The field being read: from one ^FS (or ^XA) to the next.
    bool hasFH = false;
    QChar indicator;
    bool barcode = false;
    bool inData = false;          // after ^FD or ^FV, up to the next command
    bool escapeBackslash = false; // the data's ^FH\ is ours: its own backslashes are text
    bool lastHasPQ = false;
    // A barcode whose value is empty draws a stub: such a field, from its
    // origin (^FO, ^FT) to its ^FS, is left out of a record whose variables
    // in it are all empty. Only fields whose data is nothing but variables.
    size_t fieldFrom = 0;         // the part where the field's origin or barcode starts
    bool dataVariables = false;
    bool dataText = false;
    int barcodeFields = 0;
    const auto startPart = [&] {
        fieldFrom = parts->size();
        parts->push_back(Part{Part::Kind::Text, QString(), false, false, QChar()});
        parts->back().barcode = -2; // keeps what follows out of the part before
    };

    const auto newField = [&] {
        hasFH = false;
        indicator = QChar();
        barcode = false;
        dataVariables = false;
        dataText = false;
        fieldFrom = parts->size();
    };

    qsizetype i = 0;
    while (i < t.size()) {
        const QChar c = t[i];
        QString name;
        qsizetype end = 0;
        if (c == u'$' && placeholderAt(t, i, &name, &end)) {
            names->insert(name);
            if (!inData)
                parameters->insert(name);
            parts->push_back(Part{Part::Kind::Variable, name, inData, inData && !barcode, indicator});
            dataVariables = dataVariables || inData;
            i = end;
            continue;
        }
        if (!isCommandPrefix(c)) {
            const bool escape = inData && escapeBackslash;
            dataText = dataText || (inData && !c.isSpace());
            if (escape && c == u'\\') {
                appendText(*parts, QStringLiteral("\\5C"));
                ++i;
                continue;
            }
            // The plain text up to what may need a look.
            qsizetype j = i + 1;
            while (j < t.size() && t[j] != u'$' && !isCommandPrefix(t[j]) && !(escape && t[j] == u'\\'))
                ++j;
            appendText(*parts, t.mid(i, j - i));
            i = j;
            continue;
        }

        inData = false;
        const QString code = t.mid(i + 1, 2).toUpper();
        // A template that changes the command or control prefix makes other
        // characters commands: a value holding them could end the label and
        // start another, and escaping ^ and ~ would no longer stop it.
        if (code == QLatin1String("CC") || code == QLatin1String("CT")) {
            *error = QStringLiteral("קובץ המדבקה %1 מחליף את תו הפקודה (‎%2%3), ולכן ערכי המדבקה עלולים להתפרש בו"
                                    " כפקודות; הסירו את הפקודה מהתבנית")
                         .arg(file, QString(c), code);
            return false;
        }
        if (c == u'~') {
            appendText(*parts, QString(c));
            ++i;
            continue;
        }
        if (code == QLatin1String("XA")) {
            newField();
            appendText(*parts, t.mid(i, 3));
            const int set = declaredCharset(t, i + 3);
            if (set >= 0 && set != 28) {
                *error = QStringLiteral("קובץ המדבקה %1 מגדיר קידוד ‎^CI%2, אבל המדבקות נשלחות ב-UTF-8 (‎^CI28)")
                             .arg(file)
                             .arg(set);
                return false;
            }
            if (set < 0)
                appendText(*parts, QStringLiteral("^CI28"));
            i += 3;
        } else if (code == QLatin1String("FS")) {
            appendText(*parts, t.mid(i, 3));
            if (barcode && dataVariables && !dataText) {
                for (size_t k = fieldFrom; k < parts->size(); ++k)
                    (*parts)[k].barcode = barcodeFields;
                ++barcodeFields;
            }
            newField();
            i += 3;
        } else if (code == QLatin1String("FO") || code == QLatin1String("FT")) {
            startPart();
            appendText(*parts, t.mid(i, 3));
            i += 3;
        } else if (code == QLatin1String("FH")) {
            hasFH = true;
            const QChar next = i + 3 < t.size() ? t[i + 3] : QChar();
            indicator = next.isNull() || isCommandPrefix(next) || next.isSpace() ? QChar(u'_') : next;
            appendText(*parts, t.mid(i, 3));
            i += 3;
        } else if (code == QLatin1String("FD") || code == QLatin1String("FV")) {
            const qsizetype dataEnd = nextCommand(t, i + 3);
            escapeBackslash = false;
            if (!hasFH && t.mid(i + 3, dataEnd - i - 3).contains(QLatin1String("${"))) {
                appendText(*parts, QStringLiteral("^FH\\"));
                hasFH = true;
                indicator = u'\\';
                escapeBackslash = true;
            }
            appendText(*parts, t.mid(i, 3));
            inData = true;
            i += 3;
        } else if (code == QLatin1String("PQ") && i > lastXA && i < lastXZ) {
            // The quantity is ours; the rest of the command (pause, replicates,
            // override, cutter) stays as the template has it.
            lastHasPQ = true;
            appendText(*parts, t.mid(i, 3));
            qsizetype j = i + 3;
            while (j < t.size() && t[j] != u',' && !isCommandPrefix(t[j])) {
                if (placeholderAt(t, j, &name, &end)) {
                    names->insert(name);
                    j = end;
                } else {
                    ++j;
                }
            }
            parts->push_back(Part{Part::Kind::Copies, QString(), false, false, QChar()});
            i = j;
        } else if (i == lastXZ) {
            if (!lastHasPQ) {
                appendText(*parts, QStringLiteral("^PQ"));
                parts->push_back(Part{Part::Kind::Copies, QString(), false, false, QChar()});
            }
            appendText(*parts, t.mid(i, 3));
            i += 3;
        } else {
            // ^BY sets barcode defaults; every other ^B command draws a barcode.
            if (code.size() == 2 && code[0] == u'B' && code[1] != u'Y' && !barcode) {
                barcode = true;
                if (fieldFrom == parts->size() || (*parts)[fieldFrom].barcode != -2)
                    startPart();
            }
            appendText(*parts, QString(c));
            ++i;
        }
    }
    return true;
}

bool readTemplate(const QString& file, QString* text, QString* error)
{
    QFile f(file);
    if (!QFileInfo(file).isFile()) {
        *error = QStringLiteral("קובץ המדבקה לא נמצא: %1").arg(file);
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("לא ניתן לקרוא את קובץ המדבקה %1: %2").arg(file, f.errorString());
        return false;
    }
    // A label is a few kilobytes, with pictures a few hundred: a template of
    // hundreds of megabytes is no label, and every record would be a copy of it.
    const QByteArray bytes = f.read(kMaxTemplateBytes + 1);
    if (bytes.size() > kMaxTemplateBytes) {
        *error = QStringLiteral("קובץ המדבקה %1 גדול מ-%2 מגה-בתים, ואינו נראה כתבנית מדבקה")
                     .arg(file)
                     .arg(kMaxTemplateBytes >> 20);
        return false;
    }
    if (f.error() != QFileDevice::NoError) {
        *error = QStringLiteral("לא ניתן לקרוא את קובץ המדבקה %1: %2").arg(file, f.errorString());
        return false;
    }
    QStringDecoder decode(QStringDecoder::Utf8);
    *text = decode(bytes);
    if (decode.hasError()) {
        *error = QStringLiteral("קובץ המדבקה %1 אינו טקסט UTF-8").arg(file);
        return false;
    }
    if (text->startsWith(QChar(0xFEFF)))
        text->remove(0, 1);
    return true;
}

// A command's parameter cannot quote anything: a prefix or a control
// character in the value would end the command and start another.
bool plainParameter(const QString& value)
{
    for (QChar c : value)
        if (isCommandPrefix(c) || c.category() == QChar::Other_Control)
            return false;
    return true;
}

} // namespace

QString VisualOrder(const QString& logical)
{
    if (logical.isEmpty())
        return logical;
    // Each line is a paragraph of its own, as the algorithm defines it.
    QString out;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= logical.size(); ++i) {
        if (i < logical.size() && logical[i] != u'\n' && logical[i] != u'\r')
            continue;
        out += visualLine(logical.mid(start, i - start));
        if (i < logical.size())
            out += logical[i];
        start = i + 1;
    }
    return out;
}

bool ParseZplHost(const QString& text, QString* host, quint16* port)
{
    const QString t = text.trimmed();
    QString h = t;
    QString p;
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        if (close < 0)
            return false;
        h = t.mid(1, close - 1);
        const QString rest = t.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return false;
            p = rest.mid(1);
        }
    } else if (t.count(u':') == 1) {
        const qsizetype colon = t.indexOf(u':');
        h = t.left(colon);
        p = t.mid(colon + 1);
    }
    if (h.isEmpty())
        return false;
    int number = 9100;
    if (!p.isNull()) {
        bool ok = false;
        number = p.toInt(&ok);
        if (!ok || number < 1 || number > 65535)
            return false;
    }
    *host = h;
    *port = quint16(number);
    return true;
}

// Where one label file's records go as they are made.
class ZplOutput {
public:
    struct Count {
        qint64 labels = 0;
        qint64 records = 0;
    };
    virtual ~ZplOutput() = default;
    virtual bool start(QString* error) = 0;
    // One record, whole, printing `labels` labels.
    virtual bool write(const QByteArray& record, int labels, QString* error) = 0;
    // The file is closed: the job is complete.
    virtual bool finish(QString* error) = 0;
    // The run failed elsewhere: what is made of the job is settled as a
    // printer can take it, or thrown away.
    virtual void stop() = 0;
    // What has reached a printer so far.
    virtual Count sent() const = 0;
};

namespace {

// Raw port printing: the printer answers nothing, so a record has reached it
// once the printer's side of the connection has acknowledged its last byte.
class SocketOutput : public ZplOutput {
public:
    SocketOutput(QString address, int seconds)
        : m_address(std::move(address))
        , m_seconds(seconds)
    {
    }
    // A job cut short by a failure elsewhere still ends on a whole label.
    ~SocketOutput() override { stop(); }

    bool start(QString* error) override
    {
        QString host;
        quint16 port = 0;
        if (!ParseZplHost(m_address, &host, &port)) {
            *error = QStringLiteral("כתובת מדפסת ה-ZPL אינה תקינה: %1 (צריך host:port)").arg(m_address);
            return false;
        }
        m_socket.connectToHost(host, port);
        if (!m_socket.waitForConnected(waitMs()))
            return broken(error);
        m_open = true;
        return true;
    }

    bool write(const QByteArray& record, int labels, QString* error) override
    {
        if (!m_open || m_socket.write(record) != record.size())
            return broken(error);
        m_queued += record.size();
        m_pending.push_back({m_queued, labels});
        // The wait is for the printer to take something, not the whole job:
        // a long run on a slow printer is not a printer that stopped.
        while (m_socket.bytesToWrite() > kSocketBacklog)
            if (!m_socket.waitForBytesWritten(waitMs()))
                return broken(error);
        account();
        return true;
    }

    bool finish(QString* error) override
    {
        if (!m_open)
            return true;
        while (m_socket.bytesToWrite() > 0)
            if (!m_socket.waitForBytesWritten(waitMs()))
                return broken(error);
        if (!acknowledged())
            return broken(error);
        account();
        m_socket.disconnectFromHost();
        if (m_socket.state() != QAbstractSocket::UnconnectedState && !m_socket.waitForDisconnected(waitMs()))
            return broken(error);
        m_open = false;
        return true;
    }

    void stop() override
    {
        QString ignored;
        finish(&ignored);
    }

    Count sent() const override { return m_sent; }

private:
    int waitMs() const { return int(qMin<qint64>(qint64(m_seconds) * 1000, INT_MAX)); }

    // Bytes the system holds that the printer has not acknowledged.
    qint64 unacknowledged() const
    {
#ifdef Q_OS_LINUX
        int n = 0;
        if (m_socket.socketDescriptor() != -1 && ioctl(int(m_socket.socketDescriptor()), SIOCOUTQ, &n) == 0)
            return n;
#endif
        return 0; // elsewhere, what the system has taken counts as sent
    }

    // The records whose last byte the printer has.
    void account()
    {
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            return;
        const qint64 reached = m_queued - m_socket.bytesToWrite() - unacknowledged();
        while (!m_pending.empty() && m_pending.front().first <= reached) {
            m_sent.labels += m_pending.front().second;
            ++m_sent.records;
            m_pending.pop_front();
        }
    }

    // Every byte acknowledged, or nothing more for the time allowed.
    bool acknowledged()
    {
        qint64 left = unacknowledged();
        QDeadlineTimer quiet(waitMs());
        while (left > 0) {
            if (quiet.hasExpired() || m_socket.state() != QAbstractSocket::ConnectedState)
                return false;
            QThread::msleep(2);
            const qint64 now = unacknowledged();
            if (now < left)
                quiet.setRemainingTime(waitMs());
            left = now;
        }
        return true;
    }

    // The connection is given up: what the system still holds is dropped
    // rather than sent later, so the count stays what the printer has.
    bool broken(QString* error)
    {
        account();
        const bool quiet = m_socket.error() == QAbstractSocket::SocketTimeoutError
            || m_socket.error() == QAbstractSocket::UnknownSocketError;
        const QString reason = quiet ? QStringLiteral("לא הגיבה במשך %1 שניות").arg(m_seconds) : m_socket.errorString();
        *error = QStringLiteral("מדפסת ה-ZPL ‏%1 לא קיבלה את המדבקות: %2").arg(m_address, reason);
#ifdef Q_OS_LINUX
        if (m_socket.socketDescriptor() != -1) {
            const linger reset{1, 0};
            setsockopt(int(m_socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
#endif
        m_socket.abort();
        m_pending.clear();
        m_open = false;
        return false;
    }

    QString m_address;
    int m_seconds;
    QTcpSocket m_socket;
    bool m_open = false;
    qint64 m_queued = 0;                          // bytes given to the socket
    std::deque<std::pair<qint64, int>> m_pending; // records not yet acknowledged: end, labels
    Count m_sent;
};

// The job folder: the job is written aside and takes its name only when
// whole, so a tgrlab-NNN.zpl is never a job cut short.
class FileOutput : public ZplOutput {
public:
    FileOutput(QString folder, QString printer, QString title, int seconds, std::shared_ptr<PrintReceipt> receipt)
        : m_folder(std::move(folder))
        , m_printer(std::move(printer))
        , m_title(std::move(title))
        , m_seconds(seconds)
        , m_receipt(std::move(receipt))
    {
    }
    ~FileOutput() override { stop(); }

    bool start(QString* error) override
    {
        if (m_folder.isEmpty()) {
            *error = QStringLiteral("לא הוגדרה תיקיית עבודה למדבקות ZPL");
            return false;
        }
        for (int n = 1;; ++n) {
            const QString path = numbered(n);
            if (taken(path) || taken(path + QStringLiteral(".part")))
                continue;
            // Made new, never opened through whatever may stand at the name.
            m_file.setFileName(path + QStringLiteral(".part"));
            if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                return true;
            if (!taken(m_file.fileName())) {
                *error = QStringLiteral("לא ניתן לכתוב את קובץ המדבקות %1: %2").arg(m_file.fileName(), m_file.errorString());
                return false;
            }
        }
    }

    bool write(const QByteArray& record, int labels, QString* error) override
    {
        if (m_file.write(record) != record.size() || !m_file.flush())
            return broken(error);
        m_labels.labels += labels;
        ++m_labels.records;
        return true;
    }

    bool finish(QString* error) override
    {
        if (!m_file.isOpen())
            return true;
        m_file.close();
        if (m_file.error() != QFileDevice::NoError)
            return broken(error);
        QString path;
        for (int n = 1;; ++n) {
            path = numbered(n);
            if (taken(path))
                continue;
            if (m_file.rename(path))
                break;
            if (!taken(path))
                return broken(error);
        }
        if (m_printer.isEmpty()) {
            if (m_receipt)
                m_receipt->files << path;
            return true;
        }
        QString reason;
        int job = 0;
        const QString title = CupsJobTitle(m_receipt ? m_receipt->logJob : 0, m_title);
        if (!PrintFileOnCups(m_printer, path, true, title, m_seconds, &reason, &job)) {
            *error = QStringLiteral("המדפסת %1 לא קיבלה את המדבקות: %2").arg(m_printer, reason);
            return false;
        }
        m_sent = m_labels;
        if (m_receipt)
            m_receipt->addJob(m_printer, job);
        return true;
    }

    void stop() override
    {
        if (m_file.isOpen() || m_file.fileName().endsWith(QStringLiteral(".part")))
            m_file.remove();
    }

    Count sent() const override { return m_sent; }

private:
    QString numbered(int n) const
    {
        return QDir(m_folder).filePath(QStringLiteral("tgrlab-%1.zpl").arg(n, 3, 10, QLatin1Char('0')));
    }
    // A name is taken by anything there, a link to nowhere included.
    static bool taken(const QString& path)
    {
        const QFileInfo info(path);
        return info.exists() || info.isSymLink();
    }
    bool broken(QString* error)
    {
        *error = QStringLiteral("לא ניתן לכתוב את קובץ המדבקות %1: %2").arg(m_file.fileName(), m_file.errorString());
        m_file.remove();
        return false;
    }

    QString m_folder;
    QString m_printer;
    QString m_title;
    int m_seconds;
    QFile m_file;
    Count m_labels; // written so far
    Count m_sent;
    std::shared_ptr<PrintReceipt> m_receipt;
};

} // namespace

ZplSink::ZplSink(BridgeOptions options)
    : m_options(std::move(options))
{
}

// A run that failed before its file was closed: a file job is thrown away,
// a socket job ends on the last whole record.
ZplSink::~ZplSink() = default;

bool ZplSink::openLabel(const QString& file, QString* error)
{
    // A file left open is finished first, so what it collected is not lost.
    if (!m_file.isEmpty() && !closeLabel(error))
        return false;
    QString text;
    std::vector<Part> parts;
    QSet<QString> names;
    QSet<QString> parameters;
    if (!readTemplate(file, &text, error) || !parseTemplate(text, file, &parts, &names, &parameters, error))
        return failed(error, false);
    m_labelBytes = 0;
    for (Part& p : parts) {
        if (p.kind != Part::Kind::Text)
            continue;
        p.bytes = p.text.toUtf8();
        p.text.clear();
        m_labelBytes += p.bytes.size();
    }
    m_file = file;
    m_parts = std::move(parts);
    m_names = std::move(names);
    m_parameters = std::move(parameters);
    m_values.clear();
    return true;
}

bool ZplSink::setVariable(const QString& name, const QString& value, QString* error)
{
    if (m_file.isEmpty()) {
        *error = QStringLiteral("לא נפתח קובץ מדבקה");
        return false;
    }
    if (!m_names.contains(name)) {
        *error = QStringLiteral("המשתנה %1 אינו מופיע בקובץ המדבקה %2").arg(name, m_file);
        return failed(error, false);
    }
    if (m_parameters.contains(name) && !plainParameter(value)) {
        *error = QStringLiteral("ערך המשתנה %1 מכיל ^, ~ או תו בקרה ואינו יכול לשמש בפקודת ZPL בקובץ %2")
                     .arg(name, m_file);
        return failed(error, false);
    }
    m_values.insert(name, value);
    return true;
}

bool ZplSink::printRecord(int copies, QString* error)
{
    if (m_file.isEmpty()) {
        *error = QStringLiteral("לא נפתח קובץ מדבקה");
        return false;
    }
    if (copies <= 0)
        return true;
    // The barcode fields this record has a value for; the others are left out.
    std::vector<char> drawn;
    for (const Part& p : m_parts) {
        if (p.barcode < 0)
            continue;
        if (drawn.size() <= size_t(p.barcode))
            drawn.resize(size_t(p.barcode) + 1, 0);
        if (p.kind == Part::Kind::Variable && !m_values.value(p.text).isEmpty())
            drawn[size_t(p.barcode)] = 1;
    }
    QByteArray label;
    label.reserve(m_labelBytes + 256);
    for (const Part& p : m_parts) {
        if (p.barcode >= 0 && !drawn[size_t(p.barcode)])
            continue;
        switch (p.kind) {
        case Part::Kind::Text:
            label += p.bytes;
            break;
        case Part::Kind::Copies:
            label += QByteArray::number(copies);
            break;
        case Part::Kind::Variable: {
            // A parameter's value was checked when it was set.
            const QString value = m_values.value(p.text);
            label += (p.field ? hexEscaped(p.visual ? VisualOrder(value) : value, p.indicator) : value).toUtf8();
            break;
        }
        }
    }
    if (!m_out && !startOutput(error))
        return failed(error, true);
    if (!m_out->write(label, copies, error))
        return failed(error, true);
    return true;
}

bool ZplSink::closeLabel(QString* error)
{
    if (m_file.isEmpty())
        return true;
    m_file.clear();
    m_parts.clear();
    m_names.clear();
    m_parameters.clear();
    m_values.clear();
    if (!m_out)
        return true;
    if (!m_out->finish(error))
        return failed(error, true);
    const ZplOutput::Count sent = m_out->sent();
    m_sentLabels += sent.labels;
    m_sentRecords += sent.records;
    m_out.reset();
    if (m_options.receipt && !m_options.zplHost.trimmed().isEmpty())
        m_options.receipt->host = m_options.zplHost.trimmed();
    return true;
}

bool ZplSink::startOutput(QString* error)
{
    const int seconds = m_options.timeoutSeconds > 0 ? m_options.timeoutSeconds : DefaultTimeoutSeconds;
    std::unique_ptr<ZplOutput> out;
    if (!m_options.zplHost.trimmed().isEmpty())
        out = std::make_unique<SocketOutput>(m_options.zplHost.trimmed(), seconds);
    else
        out = std::make_unique<FileOutput>(m_options.jobFolder, m_options.printer, QFileInfo(m_file).fileName(),
                                           seconds, m_options.receipt);
    if (!out->start(error))
        return false;
    m_out = std::move(out);
    return true;
}

void ZplSink::stopOutput()
{
    if (!m_out)
        return;
    m_out->stop();
    const ZplOutput::Count sent = m_out->sent();
    m_sentLabels += sent.labels;
    m_sentRecords += sent.records;
    m_out.reset();
}

bool ZplSink::failed(QString* error, bool outputFailed)
{
    stopOutput();
    const bool toPrinter = !m_options.zplHost.trimmed().isEmpty() || !m_options.printer.isEmpty();
    if (!toPrinter)
        return false;
    if (m_sentLabels > 0)
        *error += QStringLiteral("; לפני התקלה נשלחו למדפסת %1 מדבקות (%2 רשומות)").arg(m_sentLabels).arg(m_sentRecords);
    else if (outputFailed)
        *error += QStringLiteral("; לא נשלחה למדפסת אף מדבקה");
    return false;
}

} // namespace tagora
