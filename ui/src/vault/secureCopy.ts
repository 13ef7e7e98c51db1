// Copies through the back end, which clears the clipboard 30 s later.
import { translateUi } from "../i18n/translate";
import { errorText } from "../ipc/invoke";
import { secureCopy, vaultItemCopy } from "../ipc/vaultItems";
import { notify } from "../lib/notices";

const copied = () =>
  notify("info", translateUi("Copiado — some da área de transferência em 30 s."));
const failed = (error: unknown) => notify("error", errorText(error));

export function copySecret(text: string): Promise<void> {
  return secureCopy(text).then(copied, failed);
}

export function copyItemField(id: string, field: string): Promise<void> {
  return vaultItemCopy(id, field).then(copied, failed);
}
