#include "db/sqlserver_values.hpp"

#include <sybdb.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "text/utf8.hpp"

namespace pallwyn::db {
namespace {

// The unique identifier, which DB-Library's public header does not name.
constexpr int kGuid = 0x24;

template <class T>
T read_as(const unsigned char* data) {
  T v;
  std::memcpy(&v, data, sizeof v);
  return v;
}

std::string hex_bytes(const unsigned char* data, int length) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = "0x";
  for (int i = 0; i < length; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0xF]);
  }
  return out;
}

std::string two(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02u", v % 100);
  return b;
}

// 1900-01-01, DB-Library's day zero, counted from 1970-01-01.
constexpr long long k1900 = -25567;

std::string date_text(long long days_since_1900) {
  const auto c = civil_from_days(days_since_1900 + k1900);
  char b[32];
  if (c.year >= 10000)
    std::snprintf(b, sizeof b, "+%05lld-%02u-%02u", c.year, c.month, c.day);
  else
    std::snprintf(b, sizeof b, "%04lld-%02u-%02u", c.year, c.month, c.day);
  return b;
}

// Fraction of the second with 3, 6 or 9 digits, the fewest that hold it; none when zero.
std::string fraction_text(std::uint64_t nanos) {
  if (nanos == 0) return {};
  char b[16];
  if (nanos % 1'000'000 == 0)
    std::snprintf(b, sizeof b, ".%03llu", static_cast<unsigned long long>(nanos / 1'000'000));
  else if (nanos % 1'000 == 0)
    std::snprintf(b, sizeof b, ".%06llu", static_cast<unsigned long long>(nanos / 1'000));
  else
    std::snprintf(b, sizeof b, ".%09llu", static_cast<unsigned long long>(nanos));
  return b;
}

std::string time_text(std::uint64_t nanos_of_day) {
  const std::uint64_t secs = nanos_of_day / 1'000'000'000ULL;
  return two(static_cast<unsigned>(secs / 3600)) + ":" +
         two(static_cast<unsigned>(secs / 60 % 60)) + ":" + two(static_cast<unsigned>(secs % 60)) +
         fraction_text(nanos_of_day % 1'000'000'000ULL);
}

constexpr std::uint64_t kNanosPerDay = 86'400ULL * 1'000'000'000ULL;

std::string date_time_text(long long days, std::uint64_t nanos_of_day) {
  days += static_cast<long long>(nanos_of_day / kNanosPerDay);
  return date_text(days) + " " + time_text(nanos_of_day % kNanosPerDay);
}

// The digits of a DB-Library numeric: sign byte, then the magnitude big-endian in as many
// bytes as its precision needs.
std::string numeric_text(const DBNUMERIC& n) {
  const int precision = n.precision < 1 ? 1 : (n.precision > 38 ? 38 : n.precision);
  unsigned __int128 largest = 1;
  for (int i = 0; i < precision; ++i) largest *= 10;
  largest -= 1;
  int bytes = 0;
  while (largest > 0) {
    largest >>= 8;
    ++bytes;
  }
  unsigned __int128 magnitude = 0;
  for (int i = 0; i < bytes; ++i) magnitude = (magnitude << 8) | n.array[1 + i];
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude > 0);
  const std::size_t scale = n.scale;
  while (digits.size() < scale + 1) digits.insert(digits.begin(), '0');
  if (scale > 0) digits.insert(digits.end() - static_cast<std::ptrdiff_t>(scale), '.');
  if (n.array[0] == 1) digits.insert(digits.begin(), '-');
  return digits;
}

std::string guid_text(const unsigned char* d) {
  char b[40];
  std::snprintf(b, sizeof b, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                read_as<std::uint32_t>(d), read_as<std::uint16_t>(d + 4),
                read_as<std::uint16_t>(d + 6), d[8], d[9], d[10], d[11], d[12], d[13], d[14],
                d[15]);
  return b;
}

std::string money_text(std::int64_t ten_thousandths) {
  return shortest_decimal_text(static_cast<double>(ten_thousandths) / 10000.0);
}

}  // namespace

std::string sqlserver_declared_type_name(std::string_view declaration) {
  std::string out;
  for (const char c : declaration.substr(0, declaration.find('('))) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '_' || c == ' ') out.push_back(static_cast<char>(std::tolower(u)));
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string_view sqlserver_type_name(int value_type, bool nullable) {
  switch (value_type) {
    case SYBVOID:
      return "null";
    case SYBBIT:
    case SYBBITN:
      return nullable ? "bitn" : "bit";
    case SYBINT1:
      return "int1";
    case SYBINT2:
      return "int2";
    case SYBINT4:
      return "int4";
    case SYBINT8:
      return "int8";
    case SYBREAL:
      return "float4";
    case SYBFLT8:
      return "float8";
    case SYBMONEY:
      return "money";
    case SYBMONEY4:
      return "money4";
    case SYBDATETIME:
      return nullable ? "datetimen" : "datetime";
    case SYBDATETIME4:
      return nullable ? "datetimen" : "datetime4";
    case kGuid:
      return "guid";
    case SYBDECIMAL:
      return "decimaln";
    case SYBNUMERIC:
      return "numericn";
    case SYBMSDATE:
      return "daten";
    case SYBMSTIME:
      return "timen";
    case SYBMSDATETIME2:
      return "datetime2";
    case SYBMSDATETIMEOFFSET:
      return "datetimeoffsetn";
    case SYBCHAR:
    case SYBVARCHAR:
      return "bigvarchar";
    case SYBBINARY:
    case SYBVARBINARY:
      return "bigvarbin";
    case SYBTEXT:
      return "text";
    case SYBNTEXT:
      return "ntext";
    case SYBIMAGE:
      return "image";
    default:
      return "unknown";
  }
}

Cell sqlserver_cell_text(int value_type, const unsigned char* data, int length) {
  if (!data) return std::nullopt;
  switch (value_type) {
    case SYBINT1:
      return std::to_string(static_cast<unsigned>(data[0]));
    case SYBINT2:
      return std::to_string(read_as<std::int16_t>(data));
    case SYBINT4:
      return std::to_string(read_as<std::int32_t>(data));
    case SYBINT8:
      return std::to_string(read_as<std::int64_t>(data));
    case SYBBIT:
    case SYBBITN:
      return std::string(data[0] ? "1" : "0");
    case SYBREAL:
      return shortest_decimal_text(read_as<float>(data));
    case SYBFLT8:
      return shortest_decimal_text(read_as<double>(data));
    case SYBMONEY: {
      const auto m = read_as<DBMONEY>(data);
      return money_text(static_cast<std::int64_t>(
          (static_cast<std::uint64_t>(static_cast<std::uint32_t>(m.mnyhigh)) << 32) | m.mnylow));
    }
    case SYBMONEY4:
      return money_text(read_as<DBMONEY4>(data).mny4);
    case SYBDECIMAL:
    case SYBNUMERIC:
      return numeric_text(read_as<DBNUMERIC>(data));
    case kGuid:
      if (length < 16) return std::nullopt;
      return guid_text(data);
    case SYBDATETIME: {
      const auto dt = read_as<DBDATETIME>(data);
      if (dt.dttime < 0) return std::nullopt;
      const std::uint64_t ticks = static_cast<std::uint32_t>(dt.dttime);
      // 300 ticks a second, rounded to the nearest nanosecond.
      const std::uint64_t nanos =
          ticks / 300 * 1'000'000'000ULL + ((ticks % 300) * 10'000'000ULL + 1) / 3;
      return date_time_text(dt.dtdays, nanos);
    }
    case SYBDATETIME4: {
      const auto dt = read_as<DBDATETIME4>(data);
      return date_time_text(dt.days, static_cast<std::uint64_t>(dt.minutes) * 60'000'000'000ULL);
    }
    case SYBMSDATE:
    case SYBMSTIME:
    case SYBMSDATETIME2:
    case SYBMSDATETIMEOFFSET: {
      const auto all = read_as<DBDATETIMEALL>(data);
      const std::uint64_t nanos = all.time * 100;  // the time is in units of 100 ns
      if (value_type == SYBMSDATE) return date_text(all.date);
      if (value_type == SYBMSTIME) return time_text(nanos % kNanosPerDay);
      if (value_type == SYBMSDATETIME2) return date_time_text(all.date, nanos);
      // Stored in UTC: the local time is that plus the offset.
      const long long offset = all.offset;
      long long local = static_cast<long long>(nanos) + offset * 60'000'000'000LL;
      long long days = all.date;
      const long long per_day = static_cast<long long>(kNanosPerDay);
      while (local < 0) {
        local += per_day;
        --days;
      }
      const long long magnitude = offset < 0 ? -offset : offset;
      return date_time_text(days, static_cast<std::uint64_t>(local)) + " " +
             (offset < 0 ? "-" : "+") + two(static_cast<unsigned>(magnitude / 60)) + ":" +
             two(static_cast<unsigned>(magnitude % 60));
    }
    case SYBBINARY:
    case SYBVARBINARY:
    case SYBIMAGE:
      return hex_bytes(data, length);
    default:
      return utf8_lossy(
          std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)));
  }
}

}  // namespace pallwyn::db
