// A control whose screen or command this build does not have: disabled, with a tooltip saying
// so, instead of greyed without a word.
import { translateUi } from "../i18n/translate";
import { kMissingCommandText } from "../ipc/invoke";
import type { MenuItem } from "./uiStore";

export function unavailableUnless(available: boolean): Pick<MenuItem, "disabled" | "title"> {
  return available
    ? { disabled: false }
    : { disabled: true, title: translateUi(kMissingCommandText) };
}
