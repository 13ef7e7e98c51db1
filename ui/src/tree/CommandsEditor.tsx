// Editing a list of commands or SQL queries (a project's shared ones or a connection's own).
import { ArrowDown, ArrowUp, Trash2 } from "lucide-react";
import { newId } from "../connections/newId";
import type { ConnectionCommand, TreeNode } from "../connections/types";
import { dbEngines } from "../connections/catalogue";
import { kindOf } from "../connections/kinds";
import { translateUi } from "../i18n/translate";
import { isFolder, scopeSummary } from "../workspace/tree";

type Kind = "command" | "query";

function ScopeEditor({
  item,
  kind,
  nodes,
  onChange,
}: {
  item: ConnectionCommand;
  kind: Kind;
  nodes: TreeNode[];
  onChange(c: ConnectionCommand): void;
}) {
  const scope = item.scope ?? {};
  const toggle = (list: "engines" | "folderIds" | "connectionIds", id: string, on: boolean) => {
    const cur = new Set(scope[list] ?? []);
    if (on) cur.add(id);
    else cur.delete(id);
    onChange({ ...item, scope: { ...scope, [list]: [...cur] } });
  };
  const rows: Array<{ id: string; name: string; depth: number; folder: boolean }> = [];
  const walk = (level: TreeNode[], depth: number) => {
    for (const n of level) {
      if (isFolder(n)) {
        rows.push({ id: n.id, name: n.name, depth, folder: true });
        walk(n.children, depth + 1);
      } else {
        // The connections whose commands tab holds this kind of item.
        if (kindOf(n)?.commands === kind)
          rows.push({ id: n.id, name: n.name, depth, folder: false });
      }
    }
  };
  walk(nodes, 0);
  return (
    <details className="scope-editor">
      <summary>
        {translateUi("Disponível para:")} {scopeSummary(item, kind, nodes, translateUi)}
      </summary>
      {kind === "query" && (
        <div className="field">
          <span className="field-label">{translateUi("Tipo de banco")}</span>
          {dbEngines.map((e) => (
            <label key={e.id} className="check">
              <input
                type="checkbox"
                checked={(scope.engines ?? []).includes(e.id)}
                onChange={(ev) => toggle("engines", e.id, ev.target.checked)}
              />
              <span>{e.label}</span>
            </label>
          ))}
        </div>
      )}
      <div className="field">
        <span className="field-label">{translateUi("Pastas e conexões")}</span>
        {rows.length === 0 && (
          <span className="muted">{translateUi("Nenhuma conexão deste tipo no projeto.")}</span>
        )}
        {rows.map((r) => (
          <label key={r.id} className="check" style={{ paddingLeft: 16 * r.depth }}>
            <input
              type="checkbox"
              checked={(r.folder ? scope.folderIds : scope.connectionIds)?.includes(r.id) ?? false}
              onChange={(ev) =>
                toggle(r.folder ? "folderIds" : "connectionIds", r.id, ev.target.checked)
              }
            />
            <span>{r.name}</span>
          </label>
        ))}
      </div>
      <div className="hint">
        {translateUi(
          "Nada marcado vale para todos. Uma pasta vale para tudo dentro dela. Pastas e conexões somam; o tipo de banco restringe o resultado (ex.: pasta Produção, só MySQL).",
        )}
      </div>
    </details>
  );
}

export function CommandsEditor(props: {
  items: ConnectionCommand[];
  kind: Kind;
  onChange(items: ConnectionCommand[]): void;
  /** The project's tree, for the scope editor; absent for a connection's own items. */
  scopeNodes?: TreeNode[];
}) {
  const { kind } = props;
  const all = props.items;
  const mine = all.filter((c) => (c.kind ?? "command") === kind);
  const replace = (id: string, next: ConnectionCommand | null) =>
    props.onChange(
      next ? all.map((c) => (c.id === id ? next : c)) : all.filter((c) => c.id !== id),
    );
  const move = (id: string, dir: -1 | 1) => {
    const at = mine.findIndex((c) => c.id === id);
    const other = mine[at + dir];
    if (!other) return;
    const list = [...all];
    const i = list.findIndex((c) => c.id === id);
    const j = list.findIndex((c) => c.id === other.id);
    [list[i], list[j]] = [list[j] as ConnectionCommand, list[i] as ConnectionCommand];
    props.onChange(list);
  };
  return (
    <div className="commands-editor">
      {mine.length === 0 && (
        <p className="muted">
          {kind === "query" ? translateUi("Nenhuma consulta.") : translateUi("Nenhum comando.")}
        </p>
      )}
      {mine.map((c, i) => {
        const lines = Math.min(6, Math.max(2, c.command.split("\n").length));
        return (
          <div key={c.id} className="command-item">
            <div className="row">
              <input
                type="text"
                value={c.name}
                placeholder={
                  kind === "query"
                    ? translateUi("Nome da consulta (ex.: Pedidos de hoje)")
                    : translateUi("Nome do botão (ex.: Reiniciar serviço)")
                }
                onChange={(e) => replace(c.id, { ...c, name: e.target.value })}
              />
              <label
                className="check"
                title={
                  kind === "query"
                    ? translateUi(
                        "Desmarcado, a consulta só vai para o editor: confira e execute com Ctrl+Enter.",
                      )
                    : translateUi(
                        "Desmarcado, o comando só é colado no terminal: confira e aperte Enter.",
                      )
                }
              >
                <input
                  type="checkbox"
                  checked={c.run}
                  onChange={(e) => replace(c.id, { ...c, run: e.target.checked })}
                />
                <span>
                  {kind === "query"
                    ? translateUi("Executar ao clicar")
                    : translateUi("Executar (Enter)")}
                </span>
              </label>
              <button
                type="button"
                className="icon-button"
                title={translateUi("Subir")}
                aria-label={translateUi("Subir")}
                disabled={i === 0}
                onClick={() => move(c.id, -1)}
              >
                <ArrowUp size={14} />
              </button>
              <button
                type="button"
                className="icon-button"
                title={translateUi("Descer")}
                aria-label={translateUi("Descer")}
                disabled={i === mine.length - 1}
                onClick={() => move(c.id, 1)}
              >
                <ArrowDown size={14} />
              </button>
              <button
                type="button"
                className="icon-button"
                title={translateUi("Remover")}
                aria-label={translateUi("Remover")}
                onClick={() => replace(c.id, null)}
              >
                <Trash2 size={14} />
              </button>
            </div>
            <textarea
              className="mono"
              rows={lines}
              value={c.command}
              placeholder={
                kind === "query"
                  ? translateUi("ex.: SELECT * FROM pedidos WHERE criado_em >= CURRENT_DATE")
                  : translateUi(
                      "ex.: sudo systemctl restart minha-app && sudo journalctl -u minha-app -n 30",
                    )
              }
              onChange={(e) => replace(c.id, { ...c, command: e.target.value })}
            />
            {props.scopeNodes && (
              <ScopeEditor
                item={c}
                kind={kind}
                nodes={props.scopeNodes}
                onChange={(n) => replace(c.id, n)}
              />
            )}
          </div>
        );
      })}
      <button
        type="button"
        onClick={() =>
          props.onChange([
            ...all,
            {
              id: newId(),
              name: "",
              command: "",
              run: true,
              ...(props.scopeNodes ? { kind } : {}),
            },
          ])
        }
      >
        {kind === "query" ? translateUi("Adicionar consulta") : translateUi("Adicionar comando")}
      </button>
    </div>
  );
}
