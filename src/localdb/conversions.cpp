/*
 * Turns typed and stored values into the forms that labels and SQL use: day/month/year text into a
 * date, a quantity into a copy count, and numbers and variants into label text. Each date part
 * goes through datePart, and every number that becomes text goes through NumberToText, so values
 * from the date parser, the database and variants all print the same way.
 */
#include "localdb/conversions.h"

#include <cfenv>
#include <cmath>

namespace tagora {

namespace {
// A part of a typed date as a 16-bit number, rounding like the platform's
// integer conversion did; nothing for an empty or non-numeric part.
std::optional<int> datePart(const QString& text)
{
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    // Under the default rounding mode, halves go to the even neighbour: 2.5 gives 2 and 3.5 gives
    // 4.
    const double r = std::nearbyint(d);
    if (r < -32768 || r > 32767)
        return std::nullopt;
    return int(r);
}
} // namespace

std::optional<QDate> ParseDayMonthYear(const QString& text)
{
    const int p1 = text.indexOf(QLatin1Char('/'));
    // The second separator is searched for from index 3 on. In "1/2/05", p1 is 1 and p2 is 3, so
    // the parts are "1", "2" and "05".
    const int p2 = text.indexOf(QLatin1Char('/'), 3);
    if (p1 < 0 || p2 < 0 || p2 <= p1)
        return std::nullopt;
    const auto day = datePart(text.left(p1));
    const auto month = datePart(text.mid(p1 + 1, p2 - p1 - 1));
    auto year = datePart(text.mid(p2 + 1));
    if (!day || !month || !year)
        return std::nullopt;
    // "05" becomes 2005 and "85" becomes 1985. A negative part also gains 2000, and a year from
    // 100 up stays as typed.
    if (*year >= 80 && *year <= 99)
        *year += 1900;
    else if (*year < 80)
        *year += 2000;
    // The month first, then the day, each rolling over as a date serial does.
    const QDate date = QDate(*year, 1, 1).addMonths(*month - 1).addDays(*day - 1);
    // A result outside the years 100 to 9999 is refused, however the roll-over reached it.
    if (!date.isValid() || date.year() < 100 || date.year() > 9999)
        return std::nullopt;
    return date;
}

short QuantityToCopies(double quantity)
{
    if (!std::isfinite(quantity))
        return 999;
    const int saved = std::fegetround();
    // The mode is forced to nearest for this one rounding and then restored, so 2.5 gives 2
    // whatever mode the caller runs under.
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(quantity);
    std::fesetround(saved);
    if (r > 999 || r < -999)
        return 999;
    // The sign is dropped: -3.6 rounds to -4 and prints 4 copies.
    return short(std::fabs(r));
}

QString NumberToText(double value)
{
    if (!std::isfinite(value) || std::fabs(value) >= 1e15)
        return QString::number(value, 'g', 15);
    // Fifteen significant digits in scientific form ("-d.dddddddddddddde-xx",
    // C locale), then the point moved to where the exponent puts it.
    const QString sci = QString::number(value, 'e', 14);
    // For 123.45, sci is "1.23450000000000e+02". The digits become "12345" and point is 3, which
    // gives "123.45". For 0.00012 the exponent -4 gives point -3 and "0.00012".
    const qsizetype e = sci.indexOf(QLatin1Char('e'));
    const bool negative = sci.startsWith(QLatin1Char('-'));
    QString digits = sci.mid(negative ? 1 : 0, e - (negative ? 1 : 0));
    digits.remove(QLatin1Char('.'));
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    // Zero, including negative zero, ends here as "0" before any sign could be added.
    if (digits == QLatin1String("0"))
        return QStringLiteral("0");
    const int point = sci.mid(e + 1).toInt() + 1; // digits before the point
    QString out;
    if (point <= 0)
        out = QStringLiteral("0.") + QString(-point, QLatin1Char('0')) + digits;
    else if (point >= digits.size())
        out = digits + QString(point - digits.size(), QLatin1Char('0'));
    else
        out = digits.left(point) + QLatin1Char('.') + digits.mid(point);
    return negative ? QLatin1Char('-') + out : out;
}

QString ValueToText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return NumberToText(value.toDouble());
    default:
        return value.toString();
    }
}

QString NullToText(const QVariant& value, const QString& defaultText)
{
    if (!value.isValid() || value.isNull())
        return defaultText;
    return ValueToText(value);
}

QString StripQuoteChars(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    QString out = value.toString();
    out.remove(QLatin1Char('\''));
    out.remove(QLatin1Char('"'));
    out.remove(QLatin1Char(','));
    return out;
}

} // namespace tagora
