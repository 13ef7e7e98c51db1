// "Exportar PDF", "Imprimir" and the HTML export of a note, all from the same document.
import { locale } from "../i18n/language";
import { translateUi } from "../i18n/translate";
import { notePdf, saveTextFile } from "../ipc/commands";
import { errorText } from "../ipc/invoke";
import { shell } from "../ipc/shell";
import { useLanguageStore } from "../i18n/languageStore";
import { toast } from "../shell/uiStore";
import { exportFileName } from "./editorOps";
import { currentHtmlEnv } from "./env";
import { noteDocument } from "./printDoc";
import type { NoteNode } from "./types";

export const kPrintDelayMs = 200;
export const kPrintRemoveMs = 1000;
export const kPrintMaxMs = 120_000;

function documentOf(note: NoteNode): string {
  return noteDocument(note, currentHtmlEnv(), locale(useLanguageStore.getState().lang), new Date());
}

export async function exportPdf(note: NoteNode): Promise<void> {
  const path = await shell
    .dialogSave({
      title: translateUi("Exportar PDF"),
      defaultPath: exportFileName(note.title, "pdf"),
      filters: [{ name: "PDF", extensions: ["pdf"] }],
    })
    .catch(() => null);
  if (!path) return;
  try {
    await notePdf(documentOf(note), path);
    toast("success", translateUi("PDF salvo: {caminho}", { caminho: path }));
  } catch (error) {
    toast("error", translateUi("Não foi possível gerar o PDF: {erro}", { erro: errorText(error) }));
  }
}

export async function exportHtml(note: NoteNode): Promise<void> {
  const path = await shell
    .dialogSave({
      title: translateUi("Exportar a nota"),
      defaultPath: exportFileName(note.title, "html"),
      filters: [{ name: "HTML", extensions: ["html"] }],
    })
    .catch(() => null);
  if (!path) return;
  try {
    await saveTextFile(path, documentOf(note));
    toast("success", translateUi("Nota exportada: {caminho}", { caminho: path }));
  } catch (error) {
    toast("error", translateUi("Não foi possível exportar: {erro}", { erro: errorText(error) }));
  }
}

/** Prints through an invisible frame holding the document. */
export function printNote(note: NoteNode): void {
  const frame = document.createElement("iframe");
  frame.className = "print-frame";
  frame.setAttribute("aria-hidden", "true");
  frame.style.cssText =
    "position:fixed;width:0;height:0;border:0;right:0;bottom:0;visibility:hidden";
  let removed = false;
  const remove = () => {
    if (removed) return;
    removed = true;
    frame.remove();
  };
  const fail = (error: unknown) => {
    remove();
    toast(
      "error",
      translateUi("Não foi possível abrir a impressão: {erro}", { erro: errorText(error) }),
    );
  };
  frame.onload = () => {
    setTimeout(() => {
      try {
        const win = frame.contentWindow;
        if (!win) throw new Error(translateUi("sem janela de impressão"));
        win.addEventListener("afterprint", () => setTimeout(remove, kPrintRemoveMs));
        setTimeout(remove, kPrintMaxMs);
        win.focus();
        win.print();
      } catch (error) {
        fail(error);
      }
    }, kPrintDelayMs);
  };
  frame.srcdoc = documentOf(note);
  document.body.appendChild(frame);
}
