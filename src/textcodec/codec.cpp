#include "textcodec/codec.hpp"

#include <algorithm>

#include "i18n/translate.hpp"
#include "text/utf8.hpp"
#include "textcodec/encodings.hpp"

namespace pallwyn::textcodec {
namespace {

// The binary check looks at this much of the file.
constexpr std::size_t kBinaryProbeBytes = 8192;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool starts_with_bytes(std::string_view bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

// Reads 16-bit units; an odd last byte is dropped, as an editor would rather lose it than
// show a replacement character for it.
std::string decode_own_utf16(std::string_view bytes, bool big_endian) {
  const std::string_view bom = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  if (starts_with_bytes(bytes, bom)) bytes.remove_prefix(2);
  bytes = bytes.substr(0, bytes.size() & ~std::size_t{1});
  const Encoding* encoding = find_encoding(big_endian ? "utf-16be" : "utf-16le");
  return decode_bytes(*encoding, bytes);
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char c : bytes) append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

std::size_t count_of(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (auto pos = text.find(needle); pos != std::string_view::npos;
       pos = text.find(needle, pos + needle.size()))
    ++n;
  return n;
}

Eol detect_eol(std::string_view text) {
  const std::size_t crs = std::count(text.begin(), text.end(), '\r');
  if (crs == 0) return Eol::Lf;
  const std::size_t lfs = std::count(text.begin(), text.end(), '\n');
  const std::size_t pairs = count_of(text, "\r\n");
  const std::size_t lone_crs = crs - pairs;
  const std::size_t lone_lfs = lfs - pairs;
  if (pairs > lone_lfs && pairs >= lone_crs) return Eol::Crlf;
  if (lone_crs > lone_lfs && lone_crs > pairs) return Eol::Cr;
  return Eol::Lf;
}

// CR LF and lone CR become LF.
void normalise_to_lf(std::string& text) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      text[out++] = '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      text[out++] = text[i];
    }
  }
  text.resize(out);
}

std::string with_line_ends(std::string_view text, Eol eol) {
  if (eol == Eol::Lf) return std::string(text);
  const std::string_view end = eol == Eol::Crlf ? "\r\n" : "\r";
  std::string out;
  out.reserve(text.size() + (eol == Eol::Crlf ? std::count(text.begin(), text.end(), '\n') : 0));
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += end;
      ++i;
    } else if (text[i] == '\n') {
      out += end;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

void put_utf16(std::string& out, char32_t unit, bool big_endian) {
  const char hi = static_cast<char>(unit >> 8);
  const char lo = static_cast<char>(unit & 0xFF);
  if (big_endian) {
    out.push_back(hi);
    out.push_back(lo);
  } else {
    out.push_back(lo);
    out.push_back(hi);
  }
}

std::string encode_utf16(std::string_view text, bool big_endian) {
  std::string out;
  out.reserve(2 + text.size() * 2);
  put_utf16(out, 0xFEFF, big_endian);
  for_each_code_point(text, [&](char32_t cp) {
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put_utf16(out, 0xD800 + (cp >> 10), big_endian);
      put_utf16(out, 0xDC00 + (cp & 0x3FF), big_endian);
    } else {
      put_utf16(out, cp, big_endian);
    }
  });
  return out;
}

Result<std::string> encode_latin1(std::string_view text, std::string_view label) {
  std::string out;
  out.reserve(text.size());
  std::optional<char32_t> bad;
  for_each_code_point(text, [&](char32_t cp) {
    if (bad) return;
    if (cp > 0xFF) {
      bad = cp;
      return;
    }
    out.push_back(static_cast<char>(cp));
  });
  if (bad) return fail(unmappable_char_error(*bad, label));
  return out;
}

}  // namespace

std::string_view eol_name(Eol eol) { return kEolTags.name_of(eol); }

std::optional<Eol> parse_eol(std::string_view text) {
  for (const auto& tag : kEolTags.tags) {
    if (tag.name == text) return tag.value;
  }
  return std::nullopt;
}

Json to_json(const TextFile& file) {
  Json out = Json::object();
  out["text"] = file.text;
  out["encoding"] = file.encoding;
  out["eol"] = eol_name(file.eol);
  out["mtime"] = file.mtime ? Json(*file.mtime) : Json(nullptr);
  return out;
}

std::string_view encoding_name(const Encoding& encoding) { return encoding.name; }

Result<const Encoding*> lookup_encoding(std::string_view label) {
  if (const Encoding* found = find_encoding(label)) return found;
  return fail(AppError::msg(tr("codificação desconhecida: {}", label)));
}

Result<std::string> decode_with_label(std::string_view bytes, std::string_view label) {
  if (label == "utf-8" || label == "utf-8-bom") {
    if (starts_with_bytes(bytes, kUtf8Bom)) bytes.remove_prefix(3);
    return utf8_lossy(bytes);
  }
  if (label == "latin1") return latin1_to_utf8(bytes);
  if (label == "utf-16le") return decode_own_utf16(bytes, false);
  if (label == "utf-16be") return decode_own_utf16(bytes, true);
  auto encoding = lookup_encoding(label);
  if (!encoding) return fail(std::move(encoding.error()));
  return decode_bytes(**encoding, bytes);
}

Result<TextFile> decode_text_file(std::string_view bytes, std::optional<std::uint64_t> mtime,
                                  std::optional<std::string_view> label) {
  TextFile file;
  file.mtime = mtime;
  if (label) {
    auto text = decode_with_label(bytes, *label);
    if (!text) return fail(std::move(text.error()));
    file.text = std::move(*text);
    file.encoding = std::string(*label);
  } else if (starts_with_bytes(bytes, kUtf8Bom)) {
    file.text = utf8_lossy(bytes.substr(3));
    file.encoding = "utf-8-bom";
  } else if (starts_with_bytes(bytes, "\xFF\xFE")) {
    file.text = decode_own_utf16(bytes, false);
    file.encoding = "utf-16le";
  } else if (starts_with_bytes(bytes, "\xFE\xFF")) {
    file.text = decode_own_utf16(bytes, true);
    file.encoding = "utf-16be";
  } else if (bytes.substr(0, kBinaryProbeBytes).find('\0') != std::string_view::npos) {
    return fail(binary_file_error());
  } else if (is_valid_utf8(bytes)) {
    file.text = std::string(bytes);
    file.encoding = "utf-8";
  } else {
    file.text = latin1_to_utf8(bytes);
    file.encoding = "latin1";
  }
  file.eol = detect_eol(file.text);
  if (file.text.find('\r') != std::string::npos) normalise_to_lf(file.text);
  return file;
}

Result<std::string> encode_text_file(std::string_view text, std::string_view label, Eol eol) {
  const std::string converted = with_line_ends(text, eol);
  if (label == "utf-8") return converted;
  if (label == "utf-8-bom") return std::string(kUtf8Bom) + converted;
  if (label == "utf-16le") return encode_utf16(converted, false);
  if (label == "utf-16be") return encode_utf16(converted, true);
  if (label == "latin1") return encode_latin1(converted, label);
  auto encoding = lookup_encoding(label);
  if (!encoding) return fail(std::move(encoding.error()));
  auto bytes = encode_text(**encoding, converted);
  if (!bytes) return fail(unmappable_char_error(bytes.error().ch, label));
  return std::move(*bytes);
}

AppError unmappable_char_error(char32_t ch, std::string_view label) {
  return AppError::msg(
      tr("o caractere \"{}\" não existe na codificação {} do arquivo; escolha outra codificação "
         "(ex.: UTF-8) na barra do editor",
         utf8_of(ch), label));
}

AppError file_too_large_error(std::uint64_t size) {
  const std::uint64_t mib = size / 1'048'576 + (size % 1'048'576 ? 1 : 0);
  return AppError::msg(
      tr("arquivo grande demais para o editor ({} MB; máximo {} MB). Use \"Editar no computador\" "
         "ou baixe o arquivo.",
         mib, 10));
}

AppError binary_file_error() {
  return AppError::msg(tr("arquivo binário: o editor de texto não abre este tipo de arquivo"));
}

}  // namespace pallwyn::textcodec
