#include "lib/system_error.hpp"

#include <locale.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "i18n/translate.hpp"

namespace pallwyn {
namespace {

struct SystemText {
  int err;
  std::string_view text;  // a catalogue key
};

// The numbers a user meets in connection and file errors.
constexpr std::array kTexts{
    SystemText{ECONNREFUSED, "Conexão recusada"},
    SystemText{ETIMEDOUT, "Tempo esgotado para conexão"},
    SystemText{EHOSTUNREACH, "Host inalcançável"},
    SystemText{ENETUNREACH, "Rede inalcançável"},
    SystemText{ENETDOWN, "A rede está fora do ar"},
    SystemText{EHOSTDOWN, "O host está fora do ar"},
    SystemText{ECONNRESET, "Conexão fechada pelo outro lado"},
    SystemText{ECONNABORTED, "Conexão abortada"},
    SystemText{ENOTCONN, "Não conectado"},
    SystemText{EPIPE, "Conexão interrompida"},
    SystemText{EADDRINUSE, "Endereço já em uso"},
    SystemText{EADDRNOTAVAIL, "Endereço indisponível"},
    SystemText{ENOENT, "Arquivo ou pasta inexistente"},
    SystemText{EACCES, "Permissão negada"},
    SystemText{EPERM, "Operação não permitida"},
    SystemText{EEXIST, "O arquivo já existe"},
    SystemText{ENOTDIR, "Não é uma pasta"},
    SystemText{EISDIR, "É uma pasta"},
    SystemText{ENOTEMPTY, "A pasta não está vazia"},
    SystemText{ENOSPC, "Não há espaço no dispositivo"},
    SystemText{EROFS, "Sistema de arquivos somente leitura"},
    SystemText{ENAMETOOLONG, "Nome longo demais"},
    SystemText{EMFILE, "Arquivos abertos demais"},
    SystemText{EIO, "Erro de entrada/saída"},
};

const SystemText* find_text(int err) {
  for (const auto& t : kTexts) {
    if (t.err == err) return &t;
  }
  return nullptr;
}

// strerror in one locale, thread-safe; empty when that locale cannot be had.
std::string c_library_text(int err, locale_t locale) {
  if (locale == static_cast<locale_t>(nullptr)) return {};
  const char* text = strerror_l(err, locale);
  return text ? text : "";
}

locale_t c_locale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty() || from == to) return;
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::string system_error_text(int err) {
  if (const auto* t = find_text(err)) return tr(t->text);
  return c_library_text(err, c_locale());
}

std::string with_system_texts_translated(std::string text) {
  // The process's own locale, as the C library uses it for strerror.
  const locale_t current = duplocale(LC_GLOBAL_LOCALE);
  for (const auto& t : kTexts) {
    const std::string mine = tr(t.text);
    const std::string theirs = c_library_text(t.err, current);
    // A text already in the interface's language is left; so is one the table does not hold.
    if (theirs.size() > 3 && text.find(theirs) != std::string::npos)
      replace_all(text, theirs, mine);
    // The table's own Portuguese is the C library's pt_BR text for most numbers: an English
    // window on a Portuguese desktop meets it even where no catalogue of the C library is read.
    if (mine != t.text) replace_all(text, t.text, mine);
    const std::string plain = c_library_text(t.err, c_locale());
    if (plain != theirs && plain.size() > 3 && text.find(plain) != std::string::npos)
      replace_all(text, plain, mine);
  }
  if (current != static_cast<locale_t>(nullptr)) freelocale(current);
  return text;
}

}  // namespace pallwyn
