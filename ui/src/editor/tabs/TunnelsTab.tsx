// The tunnels tab: the tunnels this SSH connection carries, and the one being edited.
import { Plus } from "lucide-react";
import { newTunnel, tunnelSummary, validateTunnel } from "../../connections/tunnels";
import { translateUi } from "../../i18n/translate";
import { TunnelForm } from "../../tunnels/TunnelForm";
import type { EditorTabProps } from "../draft";
import { Toggle } from "../fields";

export function TunnelsTab({ draft, tunnels, setError }: EditorTabProps) {
  const { node } = draft;
  const editing = tunnels.editing;
  if (editing) {
    return (
      <>
        <TunnelForm
          tunnel={editing}
          onChange={tunnels.setEditing}
          viaName={node.name || node.ssh?.host || ""}
        />
        <div className="row">
          <span className="spacer" />
          <button
            type="button"
            onClick={() => {
              tunnels.setEditing(null);
              setError(null);
            }}
          >
            {translateUi("Cancelar")}
          </button>
          <button
            type="button"
            className="primary"
            onClick={() => {
              const m = validateTunnel(editing);
              if (m) return setError(translateUi(m));
              tunnels.setList((list) =>
                list.some((t) => t.id === editing.id)
                  ? list.map((t) => (t.id === editing.id ? editing : t))
                  : [...list, editing],
              );
              tunnels.setEditing(null);
              setError(null);
            }}
          >
            OK
          </button>
        </div>
      </>
    );
  }
  return (
    <>
      <p className="hint">
        {translateUi(
          'Túneis transportados por esta conexão. Marque "Subir com o terminal" nos que devem subir ao abrir o terminal desta conexão (e cair ao fechá-lo). Todos aparecem também no Gerenciador de túneis, onde podem ser iniciados à mão, sem o terminal.',
        )}
      </p>
      {tunnels.list.length === 0 && <p className="muted">{translateUi("Nenhum túnel.")}</p>}
      {tunnels.list.map((t) => (
        <div key={t.id} className="tunnel-row">
          <strong>{t.name}</strong>
          <span className="muted">{tunnelSummary(t)}</span>
          <span className="spacer" />
          <Toggle
            label={translateUi("Subir com o terminal")}
            title={translateUi("Sobe ao abrir o terminal desta conexão e cai ao fechá-lo.")}
            checked={t.startWithConnection === true}
            onChange={(v) =>
              tunnels.setList((l) =>
                l.map((x) => (x.id === t.id ? { ...x, startWithConnection: v } : x)),
              )
            }
          />
          <button type="button" onClick={() => tunnels.setEditing(structuredClone(t))}>
            {translateUi("Editar")}
          </button>
          <button
            type="button"
            onClick={() => tunnels.setList((l) => l.filter((x) => x.id !== t.id))}
          >
            {translateUi("Remover")}
          </button>
        </div>
      ))}
      <button
        type="button"
        onClick={() => tunnels.setEditing({ ...newTunnel(node.id), startWithConnection: true })}
      >
        <Plus size={14} /> {translateUi("Adicionar túnel")}
      </button>
    </>
  );
}
