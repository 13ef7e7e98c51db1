#include "vault/password.hpp"

#include "i18n/translate.hpp"
#include "text/unicode.hpp"

namespace pallwyn::vault {

VoidResult check_master_password(std::string_view password) {
  if (count_scalar_values(password) < kMinMasterPasswordChars) {
    return fail(AppError::msg(
        tr("a senha mestre deve ter pelo menos {} caracteres", kMinMasterPasswordChars)));
  }
  return {};
}

}  // namespace pallwyn::vault
