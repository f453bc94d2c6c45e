#pragma once

#include <QDateTime>
#include <QString>

// Time stamps for file names and report values, HTTP dates and short spans.
// "Now" is read from the process clock (foundation/clock.h).
namespace utility {

// Milliseconds since the Unix epoch as decimal text.
QString msecsTimestamp();

// Local time as "yyyyMMddhhmmss".
QString timestampString();

// "01" for "Jan" .. "12" for "Dec" (exact); empty for anything else.
QString monthNumber(const QString &abbreviation);

// An RFC 7231 date ("Sun, 06 Nov 1994 08:49:37 GMT") as a local date-time whose
// clock shows that instant in the local zone; invalid when the text is not of
// that form.
QDateTime parseHttpDate(const QString &httpDate);

// end - start in milliseconds, as its low 32 bits.
int msecsBetween(const QDateTime &start, const QDateTime &end);

// The whole seconds from `start` to `now` where they measure how long
// something has run: 0 when either time is unknown or at the epoch (an unset
// time sent as 0), when the start lies after now (two servers' clocks) and
// when the difference does not fit an int (a time in milliseconds read as
// seconds), so a count never starts from nonsense.
int runningSeconds(const QDateTime &start, const QDateTime &now);

// Local time as "hhmmsszzz_N" with a process-wide counter N from 1.
QString uniqueTimeName();

} // namespace utility
