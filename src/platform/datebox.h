#pragma once

#include <QDate>
#include <QString>

class QAction;
class QCalendarWidget;
class QLineEdit;

namespace tagora {

// The one format date boxes hold, store and pass on: dd/MM/yyyy.
inline const QString kDateBoxFormat = QStringLiteral("dd/MM/yyyy");

// A calendar button inside a date text box. The box stays a text box (the
// settings and the import read its text); the calendar only writes a date
// into it as dd/MM/yyyy.
QAction* AddCalendarButton(QLineEdit* box);

// Opens the box's calendar under it, on the date the box holds (today when
// it holds none); choosing a day writes it and closes the calendar.
QCalendarWidget* OpenCalendar(QLineEdit* box);

// The date a box's text stands for: d/M/yyyy, or d/M/yy in this century.
QDate DateOfBox(const QString& text);

} // namespace tagora
