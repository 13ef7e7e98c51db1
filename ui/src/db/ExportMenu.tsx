// The "Exportar" button: the five formats, a save dialog, then the whole result of the
// statement written by the back end while the pane shows it running.
import { Download } from "lucide-react";
import { formatNumber } from "../i18n/numbers";
import { translateUi } from "../i18n/translate";
import { errorKind, errorText } from "../ipc/invoke";
import { shell } from "../ipc/shell";
import { toast, ui } from "../shell/uiStore";
import { type ExportChoice, exportChoices, exportStatement } from "./model/exportFormats";
import type { DbSession } from "./session";

export async function exportResult(session: DbSession, choice: ExportChoice, selection: string) {
  const tab = session.activeTab();
  const sql = exportStatement(selection, tab.sql, tab.lastSql);
  if (sql === "" || !session.sessionId) return;
  const path = await shell
    .dialogSave({
      title: translateUi("Exportar consulta"),
      defaultPath: `${translateUi("consulta")}.${choice.extension}`,
      filters: [{ name: choice.label, extensions: [choice.extension] }],
    })
    .catch(() => null);
  if (!path) return;
  try {
    const rows = await session.exportTo(sql, path, choice.format);
    if (rows !== null)
      toast(
        "success",
        translateUi("{n} linha(s) exportada(s): {caminho}", {
          n: formatNumber(rows),
          caminho: path,
        }),
      );
  } catch (error) {
    if (errorKind(error) === "cancelled") toast("info", translateUi("Exportação cancelada."));
    else
      toast("error", translateUi("Não foi possível exportar: {erro}", { erro: errorText(error) }));
  }
}

export function ExportMenu({
  session,
  disabled,
  selection,
}: {
  session: DbSession;
  disabled: boolean;
  selection: () => string;
}) {
  return (
    <button
      type="button"
      data-testid="db-export"
      disabled={disabled}
      title={translateUi("Exporta o resultado inteiro, sem o limite de linhas")}
      onClick={(e) => {
        const r = e.currentTarget.getBoundingClientRect();
        // Taken now: the menu takes the focus, and with it the editor's selection.
        const selected = selection();
        ui().openMenu(
          r.left,
          r.bottom,
          exportChoices().map((c) => ({
            label: c.label,
            action: () => void exportResult(session, c, selected),
          })),
        );
      }}
    >
      <Download size={14} /> {translateUi("Exportar")}
    </button>
  );
}
