// Dates of the Gregorian calendar counted in days since 1970-01-01, both
// ways, for the sources that give a match's date and time as numbers.
#pragma once
#include <cstdint>

// Days since 1970-01-01 of a civil date (month 1..12, day 1..31).
inline int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

struct CivilDay {
  int64_t year;
  int month;
  int day;
  int weekday;  // 0 Sunday .. 6 Saturday
};

// The civil date of a count of days since 1970-01-01, with its weekday.
inline CivilDay CivilFromDays(int64_t days) {
  const int64_t weekday = ((days % 7) + 11) % 7;  // 1970-01-01 was a Thursday
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthShifted = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * monthShifted + 2) / 5 + 1);
  const int month = static_cast<int>(monthShifted < 10 ? monthShifted + 3 : monthShifted - 9);
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day, static_cast<int>(weekday)};
}
