/*
 * Writes the item cards' HTML pages through PageWriter, which opens a file, takes lines, and puts
 * the page at its path only on commit. The waiting and error pages are written in one pass by
 * writeFramePage, which builds a centred, framed table. A card is built in steps on one CardPage:
 * begin, then any mix of captionTable, listSection and line, then finish, which closes what begin
 * opened and commits. Each writer returns empty text on success, or a message naming the path.
 */
#include "cards/cardpage.h"

#include "labels/directlabels.h"
#include "platform/pageviewer.h"

#include <QDir>

namespace tagora {

namespace {
// Every page's head carries this line, both the framed pages and the card's head.
const QString kMeta = QStringLiteral("<meta http-equiv='Content-Type' content='text/html; charset=windows-1255'>");
// The title of the framed pages and the footer of every card.
const QString kCompany = QStringLiteral("ונמר מערכות מידע");

// An empty attribute string gives a plain "<td>"; "dir=ltr" gives "<td dir=ltr>".
QString cellTag(const QString& attributes)
{
    return attributes.isEmpty() ? QStringLiteral("     <td>") : QStringLiteral("     <td %1>").arg(attributes);
}

// Native separators, so the message shows the path as the platform writes it.
QString cantWrite(const QString& path)
{
    return QStringLiteral("לא ניתן לכתוב את הקובץ %1").arg(QDir::toNativeSeparators(path));
}

// The small framed page of the waiting and the error pages.
QString writeFramePage(const QString& path, const QStringList& head, const QStringList& rows)
{
    // The head lines go in after the meta line and before </HEAD>. The rows go in as they stand,
    // unescaped, so callers pass markup or CardCell output.
    PageWriter out(path);
    if (!out.open())
        return cantWrite(path);
    out.line(QStringLiteral("<HTML>"));
    out.line(QStringLiteral("<HEAD>"));
    out.line(QStringLiteral("<TITLE>") + kCompany + QStringLiteral("</TITLE>"));
    out.line(kMeta);
    for (const QString& l : head)
        out.line(l);
    out.line(QStringLiteral("</HEAD>"));
    out.line(QStringLiteral("<BODY>"));
    out.line(QStringLiteral("<table class=Frame align='center' width='60%'>"));
    for (const QString& r : rows)
        out.line(QStringLiteral(" <tr><td align='center'>") + r + QStringLiteral("</td></tr>"));
    out.line(QStringLiteral("</table>"));
    out.line(QStringLiteral("</BODY>"));
    out.line(QStringLiteral("</HTML>"));
    // A failed commit gives the same message as a failed open.
    return out.commit() ? QString() : cantWrite(path);
}
} // namespace

QString CardPagePath(const char* fileName, QString* error)
{
    // A folder of the user's own, made and checked as the label jobs' is: in
    // a folder others may write to, a link planted at a card's name would
    // have the card written over whatever it points at.
    const QString folder = QDir(UserTempFolder()).filePath(QStringLiteral("tgrcard"));
    // An empty reason means the folder is ready. A null error pointer only drops the reason; the
    // result is still empty.
    if (const QString why = PrepareJobFolder(folder); !why.isEmpty()) {
        if (error)
            *error = why;
        return QString();
    }
    return QDir(folder).filePath(QLatin1String(fileName));
}

QString CardCell(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("&nbsp;") : HtmlText(text);
}

QString WriteCardWaitPage(const QString& path, const QString& colour, bool reloads)
{
    QStringList head;
    if (reloads)
        head << QLatin1String(kPageReloadMeta);
    // The colour sets both the frame's border and the heading's text.
    head << QStringLiteral("<style>")
         << QStringLiteral("  BODY {direction:rtl; background:#FFFFFF; margin-top:10;}")
         << QStringLiteral("  .Frame {border: thin solid %1;}").arg(colour)
         << QStringLiteral("  TD {text-align: center}")
         << QStringLiteral("  .Title1 {font-size : 12pt; color: %1; font-family: arial; font-weight : bold;}").arg(colour)
         << QStringLiteral("</style>");
    return writeFramePage(path, head, {QStringLiteral("<span class=Title1>אוסף נתונים. נא להמתין...</span>")});
}

QString WriteCardErrorPage(const QString& path, const QString& message)
{
    // The error page's colours are fixed (red frame and heading) and it never reloads.
    const QStringList head{
        QStringLiteral("<style>"),
        QStringLiteral("  BODY {direction:rtl; background:#FFFFFF; margin-top:10;}"),
        QStringLiteral("  .Frame {border: thin solid #FF0000;}"),
        QStringLiteral("  TD {font-size : 9pt; font-family: arial; text-align: center}"),
        QStringLiteral("  .Title1 {font-size : 11pt; color: #FF0000; font-family: arial; font-weight : bold;}"),
        QStringLiteral("</style>")};
    // The message goes through CardCell, so it is escaped, and an empty message still gives a
    // bordered cell.
    return writeFramePage(path, head,
                          {QStringLiteral("<span class=Title1>התגלתה תקלה בקריאת הנתונים. להלן הודעת השגיאה:</span>"),
                           CardCell(message),
                           QStringLiteral("<input type='button' value='סגור' onclick='window.close()'>")});
}

// The outer table opened here stays open for the sections, each added as a two-column-wide row,
// until finish closes it. The title row is escaped like any caption.
bool CardPage::begin(const QStringList& styleLines, const QString& titleRow)
{
    if (!m_out.open())
        return false;
    m_out.line(QStringLiteral("<HTML>"));
    m_out.line(QStringLiteral("<HEAD>"));
    m_out.line(QStringLiteral("<TITLE>נתוני פריט</TITLE>"));
    m_out.line(kMeta);
    m_out.line(QStringLiteral("<style>"));
    for (const QString& l : styleLines)
        m_out.line(l);
    m_out.line(QStringLiteral("</style>"));
    m_out.line(QStringLiteral("</HEAD>"));
    m_out.line(QStringLiteral("<BODY>"));
    m_out.line(QStringLiteral("<table class=TblClean width='100%' cellpadding='0' cellspacing='0'>"));
    m_out.line(QStringLiteral(" <tr><td class=Title1 colspan=2>") + HtmlText(titleRow) + QStringLiteral("</td></tr>"));
    return true;
}

// Writes the nested table alone, with no enclosing row or cell, so the caller places it. The
// counts of captions and cells are not checked against each other. A missing attribute entry reads
// as empty through value(i).
void CardPage::captionTable(const QStringList& captions, const QStringList& cells, const QStringList& cellAttributes)
{
    m_out.line(QStringLiteral("   <table width='100%'>"));
    m_out.line(QStringLiteral("    <tr>"));
    for (const QString& c : captions)
        m_out.line(QStringLiteral("     <td class=Cap>") + HtmlText(c) + QStringLiteral("</td>"));
    m_out.line(QStringLiteral("    </tr>"));
    m_out.line(QStringLiteral("    <tr>"));
    for (qsizetype i = 0; i < cells.size(); ++i)
        m_out.line(cellTag(cellAttributes.value(i)) + cells[i] + QStringLiteral("</td>"));
    m_out.line(QStringLiteral("    </tr>"));
    m_out.line(QStringLiteral("   </table>"));
}

// The same section with every cell plain.
void CardPage::listSection(const QString& caption, const QStringList& columns, const QVector<QStringList>& rows)
{
    listSection(caption, columns, rows, {});
}

void CardPage::listSection(const QString& caption, const QStringList& columns, const QVector<QStringList>& rows,
                           const QStringList& cellAttributes)
{
    // With no rows, even the caption is skipped, so an empty section leaves no trace.
    if (rows.isEmpty())
        return;
    m_out.line(QStringLiteral(" <tr><td colspan=2 class=GCap>") + HtmlText(caption) + QStringLiteral("</td></tr>"));
    m_out.line(QStringLiteral(" <tr><td colspan=2>"));
    m_out.line(QStringLiteral("   <table width='100%'>"));
    m_out.line(QStringLiteral("    <tr>"));
    for (const QString& c : columns)
        m_out.line(QStringLiteral("     <td class=Cap>") + HtmlText(c) + QStringLiteral("</td>"));
    m_out.line(QStringLiteral("    </tr>"));
    for (const QStringList& row : rows) {
        m_out.line(QStringLiteral("    <tr>"));
        // A row writes only the cells it holds; a short row is not padded to the column count.
        for (int i = 0; i < row.size(); ++i) {
            m_out.line(cellTag(cellAttributes.value(i)) + row[i] + QStringLiteral("</td>"));
        }
        m_out.line(QStringLiteral("    </tr>"));
    }
    m_out.line(QStringLiteral("   </table>"));
    m_out.line(QStringLiteral(" </td></tr>"));
}

// Closes the outer table from begin before the footer, so the sections stay inside it.
QString CardPage::finish()
{
    m_out.line(QStringLiteral("</table>"));
    m_out.line(QStringLiteral("<p class=Venmar align='center'>") + kCompany + QStringLiteral("</p>"));
    m_out.line(QStringLiteral("</BODY>"));
    m_out.line(QStringLiteral("</HTML>"));
    return m_out.commit() ? QString() : QStringLiteral("לא ניתן לכתוב את כרטיס הפריט");
}

} // namespace tagora
