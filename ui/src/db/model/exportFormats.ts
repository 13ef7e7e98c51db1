// The export formats the pane offers, with the file extension each is saved under.
import { translateUi } from "../../i18n/translate";
import type { ExportFormat } from "../../ipc/db";

export interface ExportChoice {
  format: ExportFormat;
  label: string;
  extension: string;
}

export const exportChoices = (): ExportChoice[] => [
  { format: "csv", label: "CSV (,)", extension: "csv" },
  { format: "csvsemicolon", label: translateUi("CSV (;) — Excel"), extension: "csv" },
  { format: "tsv", label: "TSV", extension: "tsv" },
  { format: "json", label: "JSON", extension: "json" },
  { format: "xlsx", label: translateUi("Excel (.xlsx)"), extension: "xlsx" },
];

/** The statement an export takes: the selection, else the editor's text, else the last run's. */
export function exportStatement(selection: string, text: string, lastSql: string | undefined) {
  return (selection.trim() || text.trim() || (lastSql ?? "").trim()).trim();
}
