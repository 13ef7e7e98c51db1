// Passwords the vault does not hold, asked for when a connection or a tunnel opens.
import type { ConnectionNode, Secret } from "../../connections/types";
import { translateUi } from "../../i18n/translate";
import { secretPatch, secretStatus } from "../../ipc/commands";
import { errorText } from "../../ipc/invoke";
import { toast, ui } from "../../shell/uiStore";

/** A password the vault does not hold: asked for, stored or passed. */
export async function askPasswordIfMissing(
  node: ConnectionNode,
  title: string,
  message: string,
): Promise<"cancelled" | Secret | undefined> {
  try {
    const status = await secretStatus([node.id]);
    if (status[node.id]?.hasPassword) return undefined;
  } catch {
    // no answer counts as no password
  }
  const answer = await ui().prompt({ title, message, secret: true, allowSave: true });
  if (!answer) return "cancelled";
  if (answer.save) {
    try {
      await secretPatch(node.id, { password: { op: "set", value: answer.value } });
      return undefined;
    } catch (error) {
      toast(
        "error",
        translateUi("Não foi possível salvar no cofre: {erro}", { erro: errorText(error) }),
      );
    }
  }
  return { password: answer.value };
}
