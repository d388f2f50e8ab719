#pragma once

#include <QDate>
#include <QString>
#include <QVariant>
#include <optional>

namespace tagora {

// "d/m/yy" as users type it: two-digit years from 80 are the 1900s, below 80
// the 2000s; days and months out of range roll over (31/02/05 is 3 March
// 2005). Nothing when the text has not two separators or a part is not a number.
std::optional<QDate> ParseDayMonthYear(const QString& text);

// The most copies one record can ask for: the copies columns are 16-bit.
constexpr int kMaxCopies = 32767;

// A quantity as label copies: the nearest whole number (halves to even), its
// size; anything beyond ±999 prints 999.
short QuantityToCopies(double quantity);

// A number as label text, the one form every road writes: plain decimal
// notation (an exponent only from 10^15 up), at most 15 significant digits,
// no trailing zeros or point, no negative zero. 100000 is "100000" and
// 0.1 × 3 is "0.3", where the shortest round-trip form would give "1e+05"
// and "0.30000000000000004".
QString NumberToText(double value);

// A value as label text: numbers as NumberToText, anything else as its text,
// null as empty text.
QString ValueToText(const QVariant& value);

QString NullToText(const QVariant& value, const QString& defaultText);

// A value safe to place between apostrophes in generated SQL and in label
// data: apostrophes, double quotes and commas removed.
QString StripQuoteChars(const QVariant& value);

} // namespace tagora
