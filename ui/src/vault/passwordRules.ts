// What the lock screen and the security tab check before a master password is sent.
import { translateUi } from "../i18n/translate";

export const kMinMasterPassword = 8;

/** The error line for a new master password and its confirmation, or null when sendable. */
export function newPasswordProblem(password: string, confirmation: string): string | null {
  if (password.length < kMinMasterPassword) {
    return translateUi("Use pelo menos {n} caracteres.", { n: kMinMasterPassword });
  }
  if (password !== confirmation) return translateUi("As senhas não conferem.");
  return null;
}
