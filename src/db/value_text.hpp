#pragma once
// Value texts the engines share.
#include <string>

namespace pallwyn::db {

struct CivilDate {
  long long year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 to the proleptic Gregorian date.
CivilDate civil_from_days(long long days);

// The shortest decimal text that reads back to `v`, never in exponent form, "1" for 1.0;
// "NaN", "inf", "-inf" for the special values.
std::string shortest_decimal_text(double v);

}  // namespace pallwyn::db
