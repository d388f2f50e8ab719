/*
 * Adds a calendar pop-up to a plain date text box, and reads dates back out of such a box.
 * AddCalendarButton puts a drawn icon inside the box, and each press calls OpenCalendar.
 * OpenCalendar builds a new pop-up calendar seeded from DateOfBox, writes the chosen day back as
 * kDateBoxFormat and deletes itself when it closes. The box's text stays the only stored value.
 */
#include "platform/datebox.h"

#include <QAction>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>

namespace tagora {

namespace {
// Drawn rather than taken from a theme: icon themes seldom have one, and
// the box must show the same button everywhere.
QIcon calendarIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(0x40, 0x48, 0x50));
    p.setBrush(Qt::white);
    p.drawRect(1, 2, 13, 12);
    p.fillRect(2, 3, 12, 3, QColor(0xC0, 0x39, 0x2B));
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            p.fillRect(3 + col * 3, 7 + row * 2, 2, 1, QColor(0x40, 0x48, 0x50));
    return QIcon(pixmap);
}
} // namespace

QDate DateOfBox(const QString& text)
{
    const QString t = text.trimmed();
    // Single-digit parts also parse here, so both "5/3/2024" and "05/03/2024" match before the
    // two-digit year form is tried.
    QDate d = QDate::fromString(t, QStringLiteral("d/M/yyyy"));
    if (!d.isValid()) {
        d = QDate::fromString(t, QStringLiteral("d/M/yy"));
        if (d.isValid())
            d = d.addYears(100);
    }
    return d;
}

QCalendarWidget* OpenCalendar(QLineEdit* box)
{
    auto* calendar = new QCalendarWidget(box);
    calendar->setObjectName(box->objectName() + QStringLiteral("Calendar"));
    calendar->setWindowFlags(Qt::Popup);
    calendar->setAttribute(Qt::WA_DeleteOnClose);
    calendar->setLocale(QLocale(QLocale::Hebrew, QLocale::Israel));
    calendar->setLayoutDirection(Qt::RightToLeft);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    const QDate shown = DateOfBox(box->text());
    calendar->setSelectedDate(shown.isValid() ? shown : QDate::currentDate());
    // Each call makes a fresh calendar parented to the box, and WA_DeleteOnClose frees it once a
    // day is chosen or the popup is dismissed.
    QObject::connect(calendar, &QCalendarWidget::clicked, box, [box, calendar](QDate date) {
        box->setText(date.toString(kDateBoxFormat));
        box->setFocus();
        calendar->close();
    });
    // Keyboard activation (Enter) is routed through clicked so that both paths write the box,
    // refocus it and close the calendar.
    QObject::connect(calendar, &QCalendarWidget::activated, calendar, [calendar](QDate date) { emit calendar->clicked(date); });
    // Sizing must come first: the right-to-left position below subtracts the calendar's width.
    calendar->adjustSize();
    // Under the box, aligned with its reading start (its right edge here).
    const QPoint at = box->isRightToLeft() ? box->mapToGlobal(QPoint(box->width() - calendar->width(), box->height()))
                                           : box->mapToGlobal(QPoint(0, box->height()));
    calendar->move(at);
    calendar->show();
    return calendar;
}

QAction* AddCalendarButton(QLineEdit* box)
{
    QAction* action = box->addAction(calendarIcon(), QLineEdit::TrailingPosition);
    action->setObjectName(box->objectName() + QStringLiteral("CalendarButton"));
    action->setToolTip(QStringLiteral("בחירת תאריך מלוח השנה"));
    QObject::connect(action, &QAction::triggered, box, [box] { OpenCalendar(box); });
    // A placeholder the caller already set is kept.
    if (box->placeholderText().isEmpty())
        box->setPlaceholderText(QStringLiteral("dd/mm/yyyy"));
    return action;
}

} // namespace tagora
