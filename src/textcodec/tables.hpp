#pragma once
// Index tables of the Encoding Standard, defined in generated/tables.cpp (written by
// scripts/gen-text-encoding-tables). Entry i is the code point of pointer i, 0 when the
// pointer has none.
#include <cstdint>

namespace pallwyn::textcodec::tables {

struct RangeEntry {
  std::uint32_t pointer;
  std::uint32_t code_point;
};

// Single-byte encodings: entry i is the code point of byte 0x80 + i.
extern const char16_t kIbm866[128];
extern const char16_t kIso88592[128];
extern const char16_t kIso88593[128];
extern const char16_t kIso88594[128];
extern const char16_t kIso88595[128];
extern const char16_t kIso88596[128];
extern const char16_t kIso88597[128];
extern const char16_t kIso88598[128];
extern const char16_t kIso885910[128];
extern const char16_t kIso885913[128];
extern const char16_t kIso885914[128];
extern const char16_t kIso885915[128];
extern const char16_t kIso885916[128];
extern const char16_t kKoi8R[128];
extern const char16_t kKoi8U[128];
extern const char16_t kMacintosh[128];
extern const char16_t kWindows874[128];
extern const char16_t kWindows1250[128];
extern const char16_t kWindows1251[128];
extern const char16_t kWindows1252[128];
extern const char16_t kWindows1253[128];
extern const char16_t kWindows1254[128];
extern const char16_t kWindows1255[128];
extern const char16_t kWindows1256[128];
extern const char16_t kWindows1257[128];
extern const char16_t kWindows1258[128];
extern const char16_t kXMacCyrillic[128];

inline constexpr std::uint32_t kJis0208Size = 11280;
inline constexpr std::uint32_t kJis0212Size = 8836;
inline constexpr std::uint32_t kEucKrSize = 23940;
inline constexpr std::uint32_t kGb18030Size = 23940;
inline constexpr std::uint32_t kBig5Size = 19782;
inline constexpr std::uint32_t kGb18030RangesSize = 207;

extern const char16_t kJis0208[kJis0208Size];
extern const char16_t kJis0212[kJis0212Size];
extern const char16_t kEucKr[kEucKrSize];
extern const char16_t kGb18030[kGb18030Size];
extern const char32_t kBig5[kBig5Size];
extern const RangeEntry kGb18030Ranges[kGb18030RangesSize];

}  // namespace pallwyn::textcodec::tables
