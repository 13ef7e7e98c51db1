// Copies through the back end, which clears the clipboard 30 s later.
import { errorText } from "../ipc/invoke";
import { secureCopy, vaultItemCopy } from "../ipc/vaultItems";
import { translateUi } from "../i18n/translate";
import { toast } from "../shell/uiStore";

const copied = () =>
  void toast("info", translateUi("Copiado — some da área de transferência em 30 s."));
const failed = (error: unknown) => void toast("error", errorText(error));

export function copySecret(text: string): Promise<void> {
  return secureCopy(text).then(copied, failed);
}

export function copyItemField(id: string, field: string): Promise<void> {
  return vaultItemCopy(id, field).then(copied, failed);
}
