// Web pages: the address, certificate and session choices, the tunnel it needs, refreshes and
// the page's own script actions.
import { Trash2 } from "lucide-react";
import { useMemo } from "react";
import { newId } from "../../connections/newId";
import { tunnelSummary } from "../../connections/tunnels";
import type { ConnectionNode, TreeNode, Tunnel, WebPart } from "../../connections/types";
import { translateUi } from "../../i18n/translate";
import { webClearProfile } from "../../ipc/commands";
import { errorText } from "../../ipc/invoke";
import { toast, ui } from "../../shell/uiStore";
import type { Patch, ProtocolSection, SectionProps } from "../draft";
import { F, IntervalField, Text, Toggle } from "../fields";

function WebGeneral({ draft }: SectionProps) {
  const { node, workspace } = draft;
  const profiles = useMemo(() => {
    const out: ConnectionNode[] = [];
    for (const p of workspace.projects) {
      const walk = (nodes: TreeNode[]) =>
        nodes.forEach((n) =>
          n.kind === "folder" ? walk(n.children) : n.web && n.id !== node.id && out.push(n),
        );
      walk(p.nodes as TreeNode[]);
    }
    return out;
  }, [workspace, node.id]);
  const w = node.web;
  if (!w) return null;
  const patch = (p: Patch<WebPart>) => draft.patchPart("web", p);
  const actions = w.actions ?? [];
  const setActions = (a: typeof actions) => patch({ actions: a.length > 0 ? a : undefined });
  const windowSecs =
    typeof w.actionWindowSecs === "number" && w.actionWindowSecs > 0
      ? Math.min(600, Math.max(1, Math.round(w.actionWindowSecs)))
      : 15;
  const clearProfile = async () => {
    const ok = await ui().confirm({
      title: translateUi("Apagar dados salvos"),
      message: translateUi(
        "Apagar cookies, logins e cache desta conexão? Na próxima vez será preciso entrar no site de novo.",
      ),
      confirmLabel: translateUi("Apagar"),
      danger: true,
    });
    if (!ok) return;
    try {
      await webClearProfile(node.id);
      toast("success", translateUi("Dados da conexão apagados."));
    } catch (e) {
      toast("error", errorText(e));
    }
  };
  return (
    <>
      <F
        label={translateUi("Endereço")}
        hint={translateUi("ex.: https://192.168.0.1 ou http://painel.local:8080")}
      >
        <Text
          id="connection-url"
          autoFocus
          value={w.url}
          placeholder="http://"
          onChange={(v) => patch({ url: v })}
        />
      </F>
      <Toggle
        label={translateUi(
          "Aceitar certificado inválido ou autoassinado (painéis de equipamentos, IHMs, roteadores)",
        )}
        checked={w.ignoreCertErrors}
        onChange={(v) => patch({ ignoreCertErrors: v })}
      />
      <Toggle
        label={translateUi("Mostrar o título da página na aba (em vez do nome da conexão)")}
        checked={w.showPageTitle === true}
        onChange={(v) => patch({ showPageTitle: v ? true : undefined })}
      />
      <Toggle
        label={translateUi("Manter cookies e logins só nesta conexão")}
        checked={w.isolatedSession === true}
        onChange={(v) => patch({ isolatedSession: v ? true : undefined })}
      />
      {!draft.isNew && w.isolatedSession && (
        <button type="button" onClick={() => void clearProfile()}>
          {translateUi("Apagar cookies e logins desta conexão…")}
        </button>
      )}
      <F
        label={translateUi("Iniciar túnel antes de abrir")}
        hint={translateUi(
          "Para páginas acessíveis só pelo servidor SSH (ex.: túnel local para http://localhost:8080).",
        )}
      >
        <select
          value={w.tunnelId ?? ""}
          onChange={(e) => patch({ tunnelId: e.target.value || undefined })}
        >
          <option value="">{translateUi("— nenhum —")}</option>
          {((draft.project.tunnels ?? []) as Tunnel[]).map((t) => (
            <option key={t.id} value={t.id}>{`${t.name} (${tunnelSummary(t)})`}</option>
          ))}
        </select>
      </F>
      {w.tunnelId && (
        <Toggle
          label={translateUi(
            "Encerrar o túnel ao fechar a aba (se foi esta conexão que o iniciou)",
          )}
          checked={w.stopTunnelOnClose !== false}
          onChange={(v) => patch({ stopTunnelOnClose: v })}
        />
      )}
      <IntervalField
        label={translateUi("Atualizar a página automaticamente")}
        value={w.refreshMinutes}
        onChange={(v) => patch({ refreshMinutes: v })}
      />
      <IntervalField
        label={translateUi("Limpar memória e cache automaticamente")}
        value={w.cleanupMinutes}
        onChange={(v) => patch({ cleanupMinutes: v })}
      />
      <Toggle
        label={translateUi(
          "Manter a página ativa mesmo fora de foco (como se estivesse aberta na frente)",
        )}
        checked={w.keepActive === true}
        onChange={(v) => patch({ keepActive: v ? true : undefined })}
      />
      <div className="field">
        <div className="row">
          <strong>{translateUi("Ações da página")}</strong>
          <span className="spacer" />
          <button
            type="button"
            onClick={() => setActions([...actions, { id: newId(), name: "", code: "" }])}
          >
            {translateUi("Nova ação")}
          </button>
        </div>
        <p className="hint">
          {translateUi(
            "Scripts JavaScript que rodam dentro da página, como os favoritos javascript: do Chrome: cole o código como está. Cada ação ganha um botão na barra da aba e pode repetir sozinha de tempos em tempos (com a aba aberta, mesmo escondida). Se o script abrir uma janela (window.open), o endereço abre numa aba escondida que fecha sozinha.",
          )}
        </p>
        {actions.map((a) => (
          <div key={a.id} className="command-item">
            <div className="row">
              <input
                type="text"
                value={a.name}
                placeholder={translateUi("Nome da ação")}
                onChange={(e) =>
                  setActions(
                    actions.map((x) => (x.id === a.id ? { ...x, name: e.target.value } : x)),
                  )
                }
              />
              <button
                type="button"
                className="icon-button"
                title={translateUi("Remover a ação")}
                aria-label={translateUi("Remover a ação")}
                onClick={() => setActions(actions.filter((x) => x.id !== a.id))}
              >
                <Trash2 size={14} />
              </button>
            </div>
            <textarea
              className="mono"
              rows={4}
              value={a.code}
              placeholder="javascript:(()=>{ ... })()"
              onChange={(e) =>
                setActions(actions.map((x) => (x.id === a.id ? { ...x, code: e.target.value } : x)))
              }
            />
            <IntervalField
              label={translateUi("Repetir automaticamente")}
              hint={translateUi(
                "Roda a ação sozinha de tempos em tempos enquanto a página estiver aberta.",
              )}
              value={a.everyMinutes}
              onChange={(v) =>
                setActions(
                  actions.map((x) => {
                    if (x.id !== a.id) return x;
                    const next = { ...x };
                    if (v === undefined) delete next.everyMinutes;
                    else next.everyMinutes = v;
                    return next;
                  }),
                )
              }
            />
          </div>
        ))}
        {actions.length > 0 && (
          <>
            <F label={translateUi("Abrir endereços da ação com os logins de")}>
              <select
                value={w.actionProfileId ?? ""}
                onChange={(e) => patch({ actionProfileId: e.target.value || undefined })}
              >
                <option value="">{translateUi("— logins comuns —")}</option>
                {profiles.map((p) => (
                  <option key={p.id} value={p.id}>
                    {p.name}
                  </option>
                ))}
              </select>
            </F>
            <div className="row">
              <span>{translateUi("Aba escondida aberta por uma ação fecha depois de")}</span>
              <input
                type="number"
                className="number"
                min={1}
                max={600}
                value={windowSecs}
                onChange={(e) => {
                  const n = Number(e.target.value);
                  patch({ actionWindowSecs: n === 15 || !(n > 0) ? undefined : n });
                }}
              />
              <span>{translateUi("segundos")}</span>
            </div>
          </>
        )}
      </div>
    </>
  );
}

export const webSection: ProtocolSection = { General: WebGeneral, tabs: () => ["general"] };
