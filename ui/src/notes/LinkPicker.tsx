// "Inserir link": a stored connection or another note, searched, picked into the text.
import { FileText, LayoutGrid, Server } from "lucide-react";
import { useMemo, useState } from "react";
import { translateUi } from "../i18n/translate";
import { DialogFrame } from "../shell/DialogFrame";
import type { DialogComponentProps } from "../shell/dialogRegistry";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { connectionLabel, flattenNotes, listConnections } from "./links";
import type { LinkPick } from "./NoteEditor";
import { useNotesStore } from "./notesStore";

export function LinkPicker({ props, active, close }: DialogComponentProps) {
  const [what, setWhat] = useState<"connection" | "note">(
    props.what === "note" ? "note" : "connection",
  );
  const [query, setQuery] = useState("");
  const projects = useWorkspaceStore((s) => s.workspace?.projects);
  const doc = useNotesStore((s) => s.doc);
  const onPick = props.onPick as ((pick: LinkPick) => void) | undefined;
  const q = query.trim().toLowerCase();

  const groups = useMemo(() => {
    const out = new Map<
      string,
      Array<{ id: string; name: string; kind: string; summary: string }>
    >();
    for (const c of listConnections(projects)) {
      const { kind, summary } = connectionLabel(c.node);
      if (q && !c.name.toLowerCase().includes(q) && !summary.toLowerCase().includes(q)) continue;
      const list = out.get(c.projectName) ?? [];
      list.push({ id: c.id, name: c.name, kind, summary });
      out.set(c.projectName, list);
    }
    return [...out.entries()];
  }, [projects, q]);

  const notes = useMemo(
    () =>
      flattenNotes(doc?.nodes ?? []).filter(
        (n) => n.id !== props.exclude && (!q || n.title.toLowerCase().includes(q)),
      ),
    [doc, props.exclude, q],
  );

  const pick = (p: LinkPick) => {
    close();
    onPick?.(p);
  };

  return (
    <DialogFrame
      title={translateUi("Inserir link")}
      onClose={close}
      active={active}
      width={520}
      height={440}
      id="notes-link-picker"
    >
      <div className="segmented">
        <button
          type="button"
          className={`seg${what === "connection" ? " active" : ""}`}
          onClick={() => setWhat("connection")}
        >
          {translateUi("Conexões")}
        </button>
        <button
          type="button"
          className={`seg${what === "note" ? " active" : ""}`}
          onClick={() => setWhat("note")}
        >
          {translateUi("Notas")}
        </button>
      </div>
      <input
        className="field"
        autoFocus
        placeholder={translateUi("Buscar…")}
        value={query}
        onChange={(e) => setQuery(e.target.value)}
      />
      <div className="picker-list">
        {what === "connection" &&
          (groups.length === 0 ? (
            <p className="muted">{translateUi("Nenhuma conexão encontrada.")}</p>
          ) : (
            groups.map(([project, list]) => (
              <div key={project} className="picker-group">
                <div className="picker-group-title">{project}</div>
                {list.map((c) => (
                  <button
                    key={c.id}
                    type="button"
                    className="picker-row"
                    data-id={c.id}
                    onClick={() => pick({ text: c.name, target: `pallwyn://connection/${c.id}` })}
                  >
                    <Server size={14} aria-hidden />
                    <span className="name">{c.name}</span>
                    <span className="muted">
                      {c.kind}
                      {c.summary ? ` · ${c.summary}` : ""}
                    </span>
                  </button>
                ))}
              </div>
            ))
          ))}
        {what === "note" &&
          (notes.length === 0 ? (
            <p className="muted">{translateUi("Nenhuma nota encontrada.")}</p>
          ) : (
            notes.map((n) => (
              <button
                key={n.id}
                type="button"
                className="picker-row"
                data-id={n.id}
                onClick={() =>
                  pick({
                    text: n.title || translateUi("Sem título"),
                    target: `pallwyn://note/${n.id}`,
                  })
                }
              >
                {n.kind === "board" ? <LayoutGrid size={14} /> : <FileText size={14} />}
                <span className="name">{n.title || translateUi("Sem título")}</span>
              </button>
            ))
          ))}
      </div>
    </DialogFrame>
  );
}
