// What rendered notes need from the rest of the program: the stored connections, the other
// notes, the images, and how a link opens its target.
import { useMemo } from "react";
import { translateUi } from "../i18n/translate";
import { shell } from "../ipc/shell";
import { shellAction } from "../shell/actions";
import { toast } from "../shell/uiStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { flattenNotes, listConnections, resolveWiki } from "./links";
import type { HtmlEnv } from "./markdown/toHtml";
import type { RenderEnv } from "./markdown/render";
import { useNotesStore } from "./notesStore";
import type { NotesDoc } from "./types";

/**
 * Opens a stored connection in its tab. The tab store provides the shell action
 * "openConnection"; without it (no tabs yet) the link does nothing.
 */
export function openConnection(id: string): void {
  void shellAction<[string]>("openConnection")?.(id);
}

export function htmlEnv(doc: NotesDoc | null, projects: readonly unknown[] | undefined): HtmlEnv {
  const connections = listConnections(projects);
  const notes = flattenNotes(doc?.nodes ?? []);
  const connIds = new Set(connections.map((c) => c.id));
  const protocols = new Map(
    connections.map((c) => [c.id, typeof c.node.protocol === "string" ? c.node.protocol : "ssh"]),
  );
  const noteIds = new Set(notes.map((n) => n.id));
  return {
    images: doc?.images ?? {},
    connectionExists: (id) => connIds.has(id),
    connectionProtocol: (id) => protocols.get(id),
    noteExists: (id) => noteIds.has(id),
    resolveWiki: (name) => resolveWiki(name, connections, notes),
  };
}

export function currentHtmlEnv(): HtmlEnv {
  return htmlEnv(useNotesStore.getState().doc, useWorkspaceStore.getState().workspace?.projects);
}

export function useRenderEnv(toggleTask?: (line: number) => void): RenderEnv {
  const doc = useNotesStore((s) => s.doc);
  const projects = useWorkspaceStore((s) => s.workspace?.projects);
  return useMemo(() => {
    const base = htmlEnv(doc, projects);
    return {
      ...base,
      openConnection,
      selectNote: (id) => {
        useNotesStore.getState().select(id);
        void shellAction("openNotesTab")?.();
      },
      openExternal: (url) => void shell.open(url).catch(() => undefined),
      missing: (kind) =>
        toast(
          "error",
          kind === "connection"
            ? translateUi("Essa conexão não existe mais.")
            : translateUi("Essa nota não existe mais."),
        ),
      toggleTask,
    };
  }, [doc, projects, toggleTask]);
}
