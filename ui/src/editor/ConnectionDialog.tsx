// The dialog that creates or edits a connection of any kind, with its tunnels and secrets.
// Secrets go to the vault only (secret_patch, secret_store_key), never into the workspace.
// Each tab is its own component (tabs/), and so is each kind's part of them (protocols/).
import { type ComponentType, memo, useCallback, useEffect, useMemo, useState } from "react";
import { protocolCatalogue } from "../connections/catalogue";
import {
  type PartKey,
  newConnection,
  partKeyOf,
  prefillConnection,
  setProtocol,
} from "../connections/defaults";
import { JumpChainError, jumpOf } from "../connections/jumpChain";
import { kindOf } from "../connections/kinds";
import { newId } from "../connections/newId";
import { normalizeConnection } from "../connections/normalize";
import type { ConnectionNode, Protocol, TreeNode, Tunnel } from "../connections/types";
import { validateConnection } from "../connections/validate";
import { useLanguageStore } from "../i18n/languageStore";
import { oneLine } from "../lib/oneLine";
import { translateUi } from "../i18n/translate";
import { secretPatch, secretStatus, secretStoreKey } from "../ipc/commands";
import { dbTest } from "../ipc/db";
import { useCommandsAvailable } from "../ipc/availableStore";
import { errorText, kMissingCommandText } from "../ipc/invoke";
import { DialogFrame } from "../shell/DialogFrame";
import type { DialogComponentProps } from "../shell/dialogRegistry";
import { toast } from "../shell/uiStore";
import { NodeIcon } from "../components/icons";
import { findNode, isConnection } from "../workspace/tree";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import {
  type ConnectionDraft,
  type EditorTabProps,
  type Patch,
  type TunnelsDraft,
  withField,
  withPatch,
} from "./draft";
import {
  type EditorTab,
  type SecretInputs,
  changed,
  prepareSave,
  secretOps,
  shouldStoreKey,
  tabsFor,
  tunnelsToSave,
  shortVersion,
} from "./editorLogic";
import { AdvancedTab } from "./tabs/AdvancedTab";
import { AuthTab } from "./tabs/AuthTab";
import { CommandsTab } from "./tabs/CommandsTab";
import { FilesTab } from "./tabs/FilesTab";
import { GeneralTab } from "./tabs/GeneralTab";
import { TerminalTab } from "./tabs/TerminalTab";
import { TunnelsTab } from "./tabs/TunnelsTab";
import { useLocalLists } from "./useLocalLists";

const kTabLabels: Record<EditorTab, string> = {
  general: "Geral",
  auth: "Autenticação",
  files: "Arquivos",
  commands: "Comandos",
  tunnels: "Túneis ({n})",
  terminal: "Terminal",
  advanced: "Avançado",
};

const kTabs: Record<EditorTab, ComponentType<EditorTabProps>> = {
  general: GeneralTab,
  auth: AuthTab,
  files: FilesTab,
  commands: CommandsTab,
  tunnels: TunnelsTab,
  terminal: TerminalTab,
  advanced: AdvancedTab,
};

export function ConnectionDialog({ props, active, close }: DialogComponentProps) {
  const projectId = props.projectId as string;
  const wsStore = useWorkspaceStore.getState();
  const workspace = useWorkspaceStore((s) => s.workspace);
  const canTestDb = useCommandsAvailable("db_test");
  const project = workspace?.projects.find((p) => p.id === projectId);

  const init = useMemo(() => {
    const found =
      project && typeof props.connectionId === "string"
        ? findNode(project.nodes as TreeNode[], props.connectionId)
        : undefined;
    const existing = isConnection(found) ? found : undefined;
    const prefill = props.prefill as
      { protocol?: Protocol; host?: string; port?: number } | undefined;
    let node: ConnectionNode;
    if (existing) node = setProtocol(structuredClone(existing), existing.protocol ?? "ssh");
    else if (prefill)
      node = prefillConnection(
        newConnection(prefill.protocol ?? "ssh"),
        prefill.host ?? "",
        prefill.port,
      );
    else node = newConnection("ssh");
    const tunnels = ((project?.tunnels ?? []) as Tunnel[]).filter(
      (t) => t.sshConnectionId === node.id,
    );
    return { existing, node, tunnels, baseline: JSON.stringify({ node, tunnels }) };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const isNew = !init.existing;

  const [node, setNode] = useState<ConnectionNode>(init.node);
  const [tunnels, setTunnels] = useState<Tunnel[]>(init.tunnels);
  const [editTunnel, setEditTunnel] = useState<Tunnel | null>(null);
  const [secrets, setSecrets] = useState<SecretInputs>({
    password: "",
    passphrase: "",
    clearPassword: false,
    clearPassphrase: false,
    storeKeyInVault: null,
    storeKeyTouched: false,
    useFileAgain: false,
    status: null,
  });
  const [error, setError] = useState<string | null>(null);
  const [testResult, setTestResult] = useState<{
    ok: boolean;
    text: string;
    /** The whole text when the line shows a shortened one. */
    full?: string;
  } | null>(null);
  const [testing, setTesting] = useState(false);
  const tabs = tabsFor(node);
  const [tab, setTab] = useState<EditorTab>((props.tab as EditorTab) ?? "general");
  const shownTab = tabs.includes(tab) ? tab : "general";
  const kind = node.protocol ?? "ssh";

  useEffect(() => {
    if (isNew) return;
    void secretStatus([init.node.id]).then(
      (answer) => setSecrets((s) => ({ ...s, status: answer[init.node.id] ?? {} })),
      () => undefined,
    );
  }, [isNew, init.node.id]);
  const lists = useLocalLists(kind);
  // Stable across renders, so that the parts drawn from them skip the keys typed elsewhere.
  const setPart = useCallback(
    <K extends keyof ConnectionNode>(key: K, value: ConnectionNode[K]) =>
      setNode((n) => withField(n, key, value)),
    [],
  );
  const patchPart = useCallback(
    <K extends PartKey>(key: K, patch: Patch<NonNullable<ConnectionNode[K]>>) =>
      setNode((n) => withField(n, key, withPatch(n[key] ?? undefined, patch))),
    [],
  );
  const chooseKind = useCallback((k: Protocol) => {
    setNode((n) => setProtocol(n, k));
    setError(null);
  }, []);

  if (!workspace || !project) return null;

  const draft: ConnectionDraft = {
    node,
    isNew,
    workspace,
    project,
    setNode,
    setPart,
    patchPart,
    secrets,
    setSecrets,
    lists,
  };
  const tunnelDraft: TunnelsDraft = {
    list: tunnels,
    setList: setTunnels,
    editing: editTunnel,
    setEditing: setEditTunnel,
  };
  const canSave = changed(init.baseline, node, tunnels, secrets, isNew);
  const Body = kTabs[shownTab];

  const save = async () => {
    const ws = useWorkspaceStore.getState().workspace;
    if (!ws) return;
    const r = prepareSave(ws, node, editTunnel !== null, (l) => translateUi(l));
    if (!r.ok) {
      setTab(r.tab);
      setError(translateUi(r.message, r.values));
      return;
    }
    const saved = r.node;
    if (isNew)
      wsStore.addNode(projectId, (props.parentId as string | null | undefined) ?? null, saved);
    else wsStore.updateNode(projectId, saved.id, saved);
    wsStore.setConnectionTunnels(projectId, saved.id, tunnelsToSave(saved, tunnels));
    const ops = secretOps(saved, secrets);
    if (Object.values(ops).some((o) => o.op !== "keep")) {
      try {
        await secretPatch(saved.id, ops);
      } catch (e) {
        toast(
          "error",
          translateUi("Conexão salva, mas a senha não foi gravada no cofre: {erro}", {
            erro: errorText(e),
          }),
        );
      }
    }
    if (shouldStoreKey(saved, secrets) && saved.ssh?.auth.method === "privateKey") {
      try {
        await secretStoreKey(saved.id, saved.ssh.auth.keyPath, saved.ssh.auth.certPath ?? null);
        toast("success", translateUi("Chave guardada no cofre do Pallwyn."));
      } catch (e) {
        toast(
          "error",
          translateUi("Conexão salva, mas a chave não foi guardada no cofre: {erro}", {
            erro: errorText(e),
          }),
        );
      }
    }
    close();
  };

  const runDbTest = async () => {
    setTestResult(null);
    const m = validateConnection(node);
    if (m) return setTestResult({ ok: false, text: translateUi(m) });
    setTesting(true);
    try {
      const n = normalizeConnection(node);
      if (!n.db) return setTestResult({ ok: false, text: translateUi("Informe o host.") });
      let jump = null;
      try {
        jump = workspace ? jumpOf(workspace, n) : null;
      } catch (e) {
        // A broken chain is said, not skipped: a direct test would answer for another route.
        const text = e instanceof JumpChainError ? translateUi(e.message, e.values) : errorText(e);
        return setTestResult({ ok: false, text });
      }
      const answer = await dbTest({
        sessionId: newId(),
        connectionId: n.id,
        db: n.db,
        secret:
          secrets.password !== "" && !secrets.clearPassword ? { password: secrets.password } : null,
        jump,
      });
      // The footer keeps one line: the product and version, the server's whole text on hover.
      const version = answer?.version || n.db?.host || "";
      setTestResult({
        ok: true,
        text: translateUi("Conectou: {versao}", { versao: shortVersion(version) }),
        full: translateUi("Conectou: {versao}", { versao: version }),
      });
    } catch (e) {
      // One line in the footer, each of the server's lines a sentence; the whole on hover.
      const text = oneLine(errorText(e));
      setTestResult({ ok: false, text, full: text });
    } finally {
      setTesting(false);
    }
  };

  return (
    <DialogFrame
      title={
        isNew
          ? translateUi("Nova conexão")
          : translateUi("Editar — {nome}", { nome: init.existing?.name ?? "" })
      }
      active={active}
      onClose={close}
      width={660}
      height={600}
      id="connection-dialog"
      onSubmit={() => void save()}
      canSubmit={canSave}
      footer={
        <>
          {error ? (
            <span className="form-error" id="connection-error" title={error}>
              {error}
            </span>
          ) : testResult ? (
            <span
              className={testResult.ok ? "form-success" : "form-error"}
              id="connection-test-result"
              title={testResult.full ?? testResult.text}
            >
              {testResult.text}
            </span>
          ) : null}
          <span className="spacer" />
          {kind === "db" && (
            <button
              type="button"
              disabled={testing || !canTestDb}
              title={canTestDb ? undefined : translateUi(kMissingCommandText)}
              onClick={() => void runDbTest()}
            >
              {testing ? translateUi("Testando…") : translateUi("Testar conexão")}
            </button>
          )}
          <button type="button" onClick={close}>
            {translateUi("Cancelar")}
          </button>
          <button
            type="button"
            className="primary"
            id="connection-save"
            disabled={!canSave}
            title={canSave ? undefined : translateUi("Nada foi alterado")}
            onClick={() => void save()}
          >
            {translateUi("Salvar")}
          </button>
        </>
      }
    >
      <KindPicker kind={kind} onChoose={chooseKind} />
      <div className="tab-row">
        {tabs.map((t) => (
          <button
            key={t}
            type="button"
            data-tab={t}
            className={shownTab === t ? "active" : ""}
            onClick={() => setTab(t)}
          >
            {t === "tunnels"
              ? translateUi("Túneis ({n})", { n: tunnels.length })
              : t === "commands" && kindOf(node)?.commands === "query"
                ? translateUi("Consultas")
                : translateUi(kTabLabels[t])}
          </button>
        ))}
      </div>
      <div className="editor-tab" data-part={partKeyOf(kind)}>
        <Body draft={draft} tunnels={tunnelDraft} setError={setError} />
      </div>
    </DialogFrame>
  );
}

// The kinds do not change while typing: drawn once per kind chosen, not per key.
const KindPicker = memo(function KindPicker({
  kind,
  onChoose,
}: {
  kind: Protocol;
  onChoose(k: Protocol): void;
}) {
  // Drawn again when the language changes: its props alone would not say so.
  useLanguageStore((s) => s.lang);
  return (
    <div className="kind-picker" role="radiogroup" aria-label={translateUi("Tipo de conexão")}>
      {protocolCatalogue.map((p) => (
        <button
          key={p.id}
          type="button"
          role="radio"
          aria-checked={kind === p.id}
          data-kind={p.id}
          className={kind === p.id ? "active" : ""}
          title={translateUi(p.description)}
          onClick={() => onChoose(p.id)}
        >
          <NodeIcon fallback={p.icon} />
          <span>{translateUi(p.label)}</span>
        </button>
      ))}
    </div>
  );
});
