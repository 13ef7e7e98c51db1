// The dialog that creates or edits a connection of any kind, with its tunnels and secrets.
// Secrets go to the vault only (secret_patch, secret_store_key), never into the workspace.
import { Plus, RefreshCw, Trash2 } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import {
  dbEngines,
  keyboardLayouts,
  protocolCatalogue,
  protocolInfo,
} from "../connections/catalogue";
import {
  newConnection,
  partKeyOf,
  prefillConnection,
  setProtocol,
  switchDbEngine,
} from "../connections/defaults";
import { jumpHostCandidates, jumpOf } from "../connections/jumpChain";
import { newId } from "../connections/newId";
import { normalizeConnection } from "../connections/normalize";
import { tunnelSummary, newTunnel, validateTunnel } from "../connections/tunnels";
import type {
  ConnectionCommand,
  ConnectionNode,
  DbEngine,
  Protocol,
  RdpDrive,
  TreeNode,
  Tunnel,
} from "../connections/types";
import { validateConnection } from "../connections/validate";
import { translateUi } from "../i18n/translate";
import {
  type LocalShell,
  type SecretStatus,
  type SerialPortInfo,
  type WslDistro,
  dbTest,
  secretPatch,
  secretStatus,
  secretStoreKey,
  serialPorts,
  webClearProfile,
} from "../ipc/commands";
import { errorText } from "../ipc/invoke";
import { shell } from "../ipc/shell";
import type { Section } from "../settings/model/defaults";
import { TerminalTab } from "../settings/TerminalTab";
import { DialogFrame } from "../shell/DialogFrame";
import type { DialogComponentProps } from "../shell/dialogRegistry";
import { toast, ui } from "../shell/uiStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { cachedLocalShells } from "../tabs/tabStore";
import { CommandsEditor } from "../tree/CommandsEditor";
import { type IconChoice, IconPicker } from "../tree/IconPicker";
import { NodeIcon } from "../tree/icons";
import { cachedWslList } from "../tree/localSection";
import { TunnelForm } from "../tunnels/TunnelForm";
import { commandApplies, findNode, isConnection, scopeSummary } from "../workspace/tree";
import {
  type EditorTab,
  type SecretInputs,
  changed,
  driveName,
  prepareSave,
  secretOps,
  shouldStoreKey,
  tabsFor,
  tunnelsToSave,
} from "./editorLogic";
import {
  F,
  IntervalField,
  JumpHostPicker,
  Num,
  PasswordField,
  Select,
  Text,
  Toggle,
} from "./fields";

type Obj = Record<string, unknown>;

const kTabLabels: Record<EditorTab, string> = {
  general: "Geral",
  auth: "Autenticação",
  files: "Arquivos",
  commands: "Comandos",
  tunnels: "Túneis ({n})",
  terminal: "Terminal",
  advanced: "Avançado",
};

const kBaudRates = [
  300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600,
];

async function pickOne(
  title: string,
  options: { directory?: boolean; filters?: Array<{ name: string; extensions: string[] }> } = {},
) {
  const paths = await shell.dialogOpen({ title, ...options }).catch(() => null);
  return paths?.[0] ?? null;
}

export function ConnectionDialog({ props, active, close }: DialogComponentProps) {
  const projectId = props.projectId as string;
  const wsStore = useWorkspaceStore.getState();
  const workspace = useWorkspaceStore((s) => s.workspace);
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
  const [testResult, setTestResult] = useState<{ ok: boolean; text: string } | null>(null);
  const [testing, setTesting] = useState(false);
  const tabs = tabsFor(node);
  const [tab, setTab] = useState<EditorTab>((props.tab as EditorTab) ?? "general");
  const shownTab = tabs.includes(tab) ? tab : "general";
  const [shells, setShells] = useState<LocalShell[] | null>(null);
  const [distros, setDistros] = useState<WslDistro[] | null>(null);
  const [ports, setPorts] = useState<SerialPortInfo[] | null>(null);
  const kind = node.protocol ?? "ssh";

  useEffect(() => {
    if (isNew) return;
    void secretStatus([init.node.id]).then(
      (answer) =>
        setSecrets((s) => ({ ...s, status: answer[init.node.id] ?? ({} as SecretStatus) })),
      () => undefined,
    );
  }, [isNew, init.node.id]);
  useEffect(() => {
    if (kind === "shell" && !shells) void cachedLocalShells().then(setShells);
    if (kind === "wsl" && !distros) void cachedWslList().then(setDistros);
  }, [kind, shells, distros]);
  const loadPorts = () => void serialPorts().then(setPorts, () => setPorts([]));
  useEffect(() => {
    if (kind === "serial") loadPorts();
  }, [kind]);

  if (!workspace || !project) return null;

  const part = <T extends Obj>(key: string) => (node as Obj)[key] as T;
  const setPart = (key: string, patch: Obj) =>
    setNode((n) => {
      const next = { ...((n as Obj)[key] as Obj), ...patch };
      for (const k of Object.keys(patch)) if (patch[k] === undefined) delete next[k];
      return { ...n, [key]: next } as ConnectionNode;
    });
  const setTop = (patch: Obj) =>
    setNode((n) => {
      const next = { ...n, ...patch } as Obj;
      for (const k of Object.keys(patch)) if (patch[k] === undefined) delete next[k];
      return next as ConnectionNode;
    });
  const textOrRemove = (v: string) => (v === "" ? undefined : v);
  const trueOrRemove = (v: boolean) => (v ? true : undefined);
  const status = secrets.status;
  const pk = partKeyOf(kind);
  const candidates = jumpHostCandidates(workspace, node.id);
  const canSave = changed(init.baseline, node, tunnels, secrets, isNew);

  const passwordField = (label: string, hint: string) => (
    <PasswordField
      label={label}
      hint={hint}
      id="connection-password"
      stored={status?.hasPassword === true}
      value={secrets.password}
      clear={secrets.clearPassword}
      onValue={(v) => setSecrets((s) => ({ ...s, password: v }))}
      onClear={(v) => setSecrets((s) => ({ ...s, clearPassword: v }))}
    />
  );
  const hostPort = (key: string) => {
    const p = part<{ host: string; port: number }>(key);
    return (
      <div className="row">
        <F label={translateUi("Host")} grow>
          <Text
            id="connection-host"
            autoFocus
            value={p.host}
            placeholder={translateUi("ex.: 192.168.0.10 ou servidor.empresa.com")}
            onChange={(v) => setPart(key, { host: v })}
          />
        </F>
        <F label={translateUi("Porta")}>
          <Num
            id="connection-port"
            min={1}
            max={65535}
            value={p.port}
            onChange={(v) => setPart(key, { port: v })}
          />
        </F>
      </div>
    );
  };

  // ---- general tab per kind ----------------------------------------------------------------
  const general = () => {
    switch (kind) {
      case "ssh":
      case "sftp":
        return (
          <>
            {hostPort("ssh")}
            <F label={translateUi("Usuário")}>
              <Text
                id="connection-user"
                value={node.ssh?.username}
                onChange={(v) => setPart("ssh", { username: v })}
              />
            </F>
          </>
        );
      case "ftp": {
        const f = node.ftp!;
        return (
          <>
            {hostPort("ftp")}
            <F label={translateUi("Segurança")}>
              <Select
                value={f.security}
                options={[
                  ["none", translateUi("FTP comum (sem criptografia)")],
                  ["explicit", translateUi("FTPS explícito (AUTH TLS)")],
                  ["implicit", translateUi("FTPS implícito (porta 990)")],
                ]}
                onChange={(v) => {
                  let port = f.port;
                  if (v === "implicit" && port === 21) port = 990;
                  else if (v !== "implicit" && port === 990) port = 21;
                  setPart("ftp", { security: v, port });
                }}
              />
            </F>
            <F
              label={translateUi("Usuário")}
              hint={translateUi("Deixe em branco para entrar como anônimo.")}
            >
              <Text value={f.username} onChange={(v) => setPart("ftp", { username: v })} />
            </F>
            {f.username.trim() !== "" &&
              passwordField(
                translateUi("Senha"),
                translateUi("Deixe em branco para perguntar a cada conexão."),
              )}
            <Toggle
              label={translateUi(
                "Modo passivo (recomendado; desmarque só se o servidor exigir modo ativo)",
              )}
              checked={f.passive}
              onChange={(v) => setPart("ftp", { passive: v })}
            />
          </>
        );
      }
      case "rdp": {
        const r = node.rdp!;
        return (
          <>
            {hostPort("rdp")}
            <div className="row">
              <F label={translateUi("Usuário")} grow>
                <Text
                  value={r.username}
                  placeholder={translateUi("ex.: administrador")}
                  onChange={(v) => setPart("rdp", { username: v })}
                />
              </F>
              <F label={translateUi("Domínio (opcional)")} grow>
                <Text
                  value={r.domain}
                  onChange={(v) => setPart("rdp", { domain: textOrRemove(v) })}
                />
              </F>
            </div>
            {r.username.trim() !== "" &&
              passwordField(
                translateUi("Senha"),
                translateUi("Deixe em branco para perguntar a cada conexão."),
              )}
          </>
        );
      }
      case "vnc": {
        const v = node.vnc!;
        return (
          <>
            {hostPort("vnc")}
            {!v.noPassword &&
              passwordField(
                translateUi("Senha"),
                translateUi(
                  "Senha do VNC (no VNC clássico, até 8 caracteres). Em branco, pergunta a cada conexão.",
                ),
              )}
            <Toggle
              label={translateUi("Servidor sem senha")}
              checked={v.noPassword === true}
              onChange={(x) => setPart("vnc", { noPassword: trueOrRemove(x) })}
            />
            <Toggle
              label={translateUi(
                "Compartilhar a sessão (não desconecta outros clientes já conectados)",
              )}
              checked={v.shared}
              onChange={(x) => setPart("vnc", { shared: x })}
            />
            <Toggle
              label={translateUi("Só ver (teclado e mouse não vão para o servidor)")}
              checked={v.viewOnly === true}
              onChange={(x) => setPart("vnc", { viewOnly: trueOrRemove(x) })}
            />
          </>
        );
      }
      case "db": {
        const d = node.db!;
        const mongo = d.engine === "mongodb";
        return (
          <>
            <F label={translateUi("Tipo de banco")}>
              <Select
                value={d.engine}
                options={dbEngines.map((e) => [e.id, e.label] as const)}
                onChange={(e: DbEngine) => setNode((n) => ({ ...n, db: switchDbEngine(n.db!, e) }))}
              />
            </F>
            {d.engine === "sqlite" ? (
              <F
                label={translateUi("Arquivo do banco")}
                hint={translateUi(
                  "Arquivo SQLite deste computador (.db, .sqlite, .sqlite3). Se não existir, é criado ao conectar.",
                )}
              >
                <div className="row">
                  <Text value={d.file} onChange={(v) => setPart("db", { file: v })} />
                  <button
                    type="button"
                    onClick={() =>
                      void pickOne(translateUi("Escolha o arquivo SQLite"), {
                        filters: [
                          { name: "SQLite", extensions: ["db", "sqlite", "sqlite3", "db3"] },
                          { name: translateUi("Todos os arquivos"), extensions: ["*"] },
                        ],
                      }).then((p) => p && setPart("db", { file: p }))
                    }
                  >
                    {translateUi("Escolher…")}
                  </button>
                  <button
                    type="button"
                    onClick={() =>
                      void shell
                        .dialogSave({
                          title: translateUi("Novo arquivo SQLite"),
                          defaultPath: "banco.db",
                          filters: [{ name: "SQLite", extensions: ["db", "sqlite", "sqlite3"] }],
                        })
                        .then(
                          (p) => p && setPart("db", { file: p }),
                          () => undefined,
                        )
                    }
                  >
                    {translateUi("Novo…")}
                  </button>
                </div>
              </F>
            ) : (
              <>
                {hostPort("db")}
                <F
                  label={translateUi("Banco (opcional)")}
                  hint={
                    mongo
                      ? translateUi('Banco em que a conexão abre. Em branco, usa o "test".')
                      : translateUi(
                          "Banco em que a conexão abre. Em branco, usa o padrão do servidor.",
                        )
                  }
                >
                  <Text
                    value={d.database}
                    onChange={(v) => setPart("db", { database: textOrRemove(v) })}
                  />
                </F>
                <F label={mongo ? translateUi("Usuário (opcional)") : translateUi("Usuário")}>
                  <Text value={d.username} onChange={(v) => setPart("db", { username: v })} />
                </F>
                {passwordField(
                  translateUi("Senha"),
                  translateUi(
                    "Fica no cofre criptografado. Deixe em branco para perguntar a cada conexão.",
                  ),
                )}
              </>
            )}
          </>
        );
      }
      case "web":
        return (
          <WebGeneral
            node={node}
            projectTunnels={(project.tunnels ?? []) as Tunnel[]}
            isNew={isNew}
            setPart={(p) => setPart("web", p)}
          />
        );
      case "wsl": {
        const w = node.wsl!;
        const def = distros?.find((d) => d.isDefault);
        const listed = distros?.some((d) => d.name === w.distro);
        return (
          <>
            <F
              label={translateUi("Distribuição")}
              hint={
                distros && distros.length === 0
                  ? translateUi(
                      "Nenhuma distribuição encontrada. O WSL está instalado? (wsl --install)",
                    )
                  : undefined
              }
            >
              <select value={w.distro} onChange={(e) => setPart("wsl", { distro: e.target.value })}>
                <option value="">{`${translateUi("Padrão do WSL")}${def ? ` (${def.name})` : ""}`}</option>
                {(distros ?? []).map((d) => (
                  <option
                    key={d.name}
                    value={d.name}
                  >{`${d.name}${d.version ? ` · WSL ${d.version}` : ""}`}</option>
                ))}
                {w.distro && !listed && (
                  <option
                    value={w.distro}
                  >{`${w.distro} ${translateUi("(não encontrada)")}`}</option>
                )}
              </select>
            </F>
            <F
              label={translateUi("Usuário (opcional)")}
              hint={translateUi("Vazio = usuário padrão da distribuição.")}
            >
              <Text value={w.user} onChange={(v) => setPart("wsl", { user: textOrRemove(v) })} />
            </F>
            <F
              label={translateUi("Pasta inicial (opcional)")}
              hint={translateUi("Caminho Linux. Vazio = pasta do usuário.")}
            >
              <Text
                value={w.startDir}
                placeholder="~"
                onChange={(v) => setPart("wsl", { startDir: textOrRemove(v) })}
              />
            </F>
          </>
        );
      }
      case "shell": {
        const s = node.shell!;
        const sel = (shells ?? []).find(
          (x) => x.program === s.program && (x.args ?? "") === (s.args ?? ""),
        );
        return (
          <>
            <F label={translateUi("Terminal")}>
              <select
                value={sel?.id ?? "__other"}
                onChange={(e) => {
                  const x = (shells ?? []).find((y) => y.id === e.target.value);
                  if (x) setPart("shell", { program: x.program, args: textOrRemove(x.args ?? "") });
                }}
              >
                {(shells ?? []).map((x) => (
                  <option key={x.id} value={x.id}>
                    {x.name}
                  </option>
                ))}
                <option value="__other">{translateUi("Outro programa…")}</option>
              </select>
            </F>
            <F
              label={translateUi("Programa")}
              hint={translateUi("Nome no PATH ou caminho completo.")}
            >
              <div className="row">
                <Text value={s.program} onChange={(v) => setPart("shell", { program: v })} />
                <button
                  type="button"
                  onClick={() =>
                    void pickOne(translateUi("Programa do terminal")).then(
                      (p) => p && setPart("shell", { program: p }),
                    )
                  }
                >
                  …
                </button>
              </div>
            </F>
            <F label={translateUi("Argumentos (opcional)")}>
              <Text value={s.args} onChange={(v) => setPart("shell", { args: textOrRemove(v) })} />
            </F>
            <F
              label={translateUi("Pasta inicial (opcional)")}
              hint={translateUi("Vazio = pasta do usuário.")}
            >
              <div className="row">
                <Text
                  value={s.startDir}
                  onChange={(v) => setPart("shell", { startDir: textOrRemove(v) })}
                />
                <button
                  type="button"
                  onClick={() =>
                    void pickOne(translateUi("Pasta inicial"), { directory: true }).then(
                      (p) => p && setPart("shell", { startDir: p }),
                    )
                  }
                >
                  …
                </button>
              </div>
            </F>
          </>
        );
      }
      case "serial": {
        const s = node.serial!;
        const listed = (ports ?? []).some((p) => p.name === s.port);
        return (
          <>
            <F
              label={translateUi("Porta")}
              hint={
                ports && ports.length === 0
                  ? translateUi(
                      "Nenhuma porta serial encontrada. O adaptador está conectado (e o driver instalado)?",
                    )
                  : undefined
              }
            >
              <div className="row">
                <select
                  value={s.port}
                  onChange={(e) => setPart("serial", { port: e.target.value })}
                >
                  <option value="">{translateUi("Escolha…")}</option>
                  {(ports ?? []).map((p) => (
                    <option key={p.name} value={p.name}>
                      {p.description ? `${p.name} - ${p.description}` : p.name}
                    </option>
                  ))}
                  {s.port && !listed && (
                    <option value={s.port}>
                      {ports ? `${s.port} ${translateUi("(não encontrada)")}` : s.port}
                    </option>
                  )}
                </select>
                <button
                  type="button"
                  className="icon-button"
                  title={translateUi("Procurar portas de novo")}
                  aria-label={translateUi("Procurar portas de novo")}
                  onClick={loadPorts}
                >
                  <RefreshCw size={14} />
                </button>
              </div>
            </F>
            <div className="row">
              <F label={translateUi("Velocidade (baud)")}>
                <input
                  type="text"
                  list="pallwyn-baud-rates"
                  value={String(s.baudRate)}
                  onChange={(e) => {
                    const digits = e.target.value.replace(/\D/g, "");
                    setPart("serial", { baudRate: digits === "" ? 0 : Number(digits) });
                  }}
                />
                <datalist id="pallwyn-baud-rates">
                  {kBaudRates.map((b) => (
                    <option key={b} value={b} />
                  ))}
                </datalist>
              </F>
              <F label={translateUi("Bits de dados")}>
                <Select
                  value={s.dataBits}
                  options={[8, 7, 6, 5].map((b) => [b, String(b)] as const)}
                  onChange={(v) => setPart("serial", { dataBits: v })}
                />
              </F>
              <F label={translateUi("Paridade")}>
                <Select
                  value={s.parity}
                  options={[
                    ["none", translateUi("Nenhuma")],
                    ["even", translateUi("Par")],
                    ["odd", translateUi("Ímpar")],
                  ]}
                  onChange={(v) => setPart("serial", { parity: v })}
                />
              </F>
              <F label={translateUi("Bits de parada")}>
                <Select
                  value={s.stopBits}
                  options={[
                    [1, "1"],
                    [2, "2"],
                  ]}
                  onChange={(v) => setPart("serial", { stopBits: v })}
                />
              </F>
            </div>
            <div className="row">
              <F label={translateUi("Controle de fluxo")}>
                <Select
                  value={s.flowControl}
                  options={[
                    ["none", translateUi("Nenhum")],
                    ["software", "XON/XOFF"],
                    ["hardware", "RTS/CTS"],
                  ]}
                  onChange={(v) => setPart("serial", { flowControl: v })}
                />
              </F>
              <F label={translateUi("Enter envia")}>
                <Select
                  value={s.enter ?? "cr"}
                  options={[
                    ["cr", "CR"],
                    ["lf", "LF"],
                    ["crlf", "CR + LF"],
                  ]}
                  onChange={(v) => setPart("serial", { enter: v })}
                />
              </F>
            </div>
            <Toggle
              label={translateUi(
                "Eco local (mostrar o que é digitado, para equipamentos que não devolvem)",
              )}
              checked={s.localEcho === true}
              onChange={(v) => setPart("serial", { localEcho: trueOrRemove(v) })}
            />
          </>
        );
      }
      case "telnet":
        return (
          <>
            {hostPort("telnet")}
            <p className="warning">
              {translateUi(
                "O Telnet não tem criptografia: o que for digitado, inclusive usuário e senha, passa pela rede em texto aberto. Use só em redes internas, com equipamentos que não aceitam SSH. O login é feito no próprio terminal.",
              )}
            </p>
          </>
        );
      default:
        return null;
    }
  };

  const common = () => (
    <>
      <F label={translateUi("Nome de exibição")} hint={translateUi("Se vazio, usa o host.")}>
        <Text id="connection-name" value={node.name} onChange={(v) => setTop({ name: v })} />
      </F>
      <F label={translateUi("Ícone e cor")}>
        <IconPicker
          value={{ icon: node.icon, color: node.color, iconImage: node.iconImage }}
          fallback={protocolInfo(kind).icon}
          onChange={(v: IconChoice) =>
            setTop({ icon: v.icon, color: v.color, iconImage: v.iconImage })
          }
        />
      </F>
      <F label={translateUi("Notas")}>
        <textarea
          rows={2}
          value={node.notes ?? ""}
          onChange={(e) => setTop({ notes: textOrRemove(e.target.value) })}
        />
      </F>
    </>
  );

  // ---- other tabs --------------------------------------------------------------------------
  const auth = () => {
    const s = node.ssh!;
    const method = s.auth.method;
    const keyHeld = status?.hasPrivateKey === true && !secrets.useFileAgain;
    return (
      <>
        <F label={translateUi("Método")}>
          <Select
            id="auth-method"
            value={method}
            options={[
              ["password", translateUi("Senha")],
              ["privateKey", translateUi("Chave privada / certificado")],
              ["agent", translateUi("Agente SSH (Pageant / ssh-agent)")],
            ]}
            onChange={(m) =>
              setPart("ssh", {
                auth: m === "privateKey" ? { method: m, keyPath: "" } : { method: m },
              })
            }
          />
        </F>
        {method === "password" &&
          passwordField(
            translateUi("Senha"),
            translateUi("Deixe em branco para perguntar a cada conexão."),
          )}
        {method === "agent" && (
          <p className="hint">
            {translateUi(
              "Usa as chaves carregadas no agente: no Windows, o serviço ssh-agent do OpenSSH ou o Pageant (PuTTY); no Linux, o agente de SSH_AUTH_SOCK. Nenhuma chave fica salva no Pallwyn.",
            )}
          </p>
        )}
        {s.auth.method === "privateKey" &&
          (() => {
            const a = s.auth;
            return (
              <>
                <F
                  label={translateUi("Arquivo da chave privada")}
                  hint={translateUi(
                    "OpenSSH, PEM (.pem da AWS), PKCS#8 ou PuTTY (.ppk). Aceita ~/ .",
                  )}
                >
                  <div className="row">
                    <Text
                      id="key-path"
                      value={a.keyPath}
                      placeholder="~/.ssh/id_ed25519"
                      onChange={(v) => {
                        setPart("ssh", { auth: { ...a, keyPath: v } });
                        if (v !== "" && !secrets.storeKeyTouched)
                          setSecrets((x) => ({ ...x, storeKeyInVault: true }));
                      }}
                    />
                    <button
                      type="button"
                      onClick={() =>
                        void pickOne(translateUi("Selecionar chave privada")).then((p) => {
                          if (!p) return;
                          setPart("ssh", { auth: { ...a, keyPath: p } });
                          if (!secrets.storeKeyTouched)
                            setSecrets((x) => ({ ...x, storeKeyInVault: true }));
                        })
                      }
                    >
                      {translateUi("Procurar")}
                    </button>
                  </div>
                </F>
                <F
                  label={translateUi("Certificado OpenSSH (opcional)")}
                  hint={translateUi(
                    "Certificado assinado pela CA da empresa. Se vazio, usa <chave>-cert.pub quando existir ao lado da chave.",
                  )}
                >
                  <div className="row">
                    <Text
                      value={a.certPath}
                      placeholder="~/.ssh/id_ed25519-cert.pub"
                      onChange={(v) => {
                        const next: typeof a = { ...a, certPath: v };
                        if (v === "") delete next.certPath;
                        setPart("ssh", { auth: next });
                      }}
                    />
                    <button
                      type="button"
                      onClick={() =>
                        void pickOne(
                          translateUi("Selecionar certificado OpenSSH (-cert.pub)"),
                        ).then((p) => p && setPart("ssh", { auth: { ...a, certPath: p } }))
                      }
                    >
                      {translateUi("Procurar")}
                    </button>
                  </div>
                </F>
                <PasswordField
                  label={translateUi("Frase-chave (passphrase)")}
                  hint={translateUi("Apenas se a chave for protegida.")}
                  stored={status?.hasPassphrase === true}
                  value={secrets.passphrase}
                  clear={secrets.clearPassphrase}
                  onValue={(v) => setSecrets((x) => ({ ...x, passphrase: v }))}
                  onClear={(v) => setSecrets((x) => ({ ...x, clearPassphrase: v }))}
                />
                {keyHeld ? (
                  <div className="info-box">
                    {translateUi(
                      "A chave está guardada no cofre do Pallwyn e é usada no lugar do arquivo (vai junto ao exportar com senha).",
                    )}
                    <button
                      type="button"
                      onClick={() => setSecrets((x) => ({ ...x, useFileAgain: true }))}
                    >
                      {translateUi("Usar o arquivo de novo")}
                    </button>
                  </div>
                ) : (
                  <Toggle
                    label={translateUi(
                      "Guardar a chave no cofre do Pallwyn (não depende mais do arquivo neste computador)",
                    )}
                    title={translateUi(
                      "O conteúdo do arquivo fica criptografado no cofre: a conexão funciona mesmo sem o arquivo e a chave vai junto ao exportar com senha.",
                    )}
                    checked={secrets.storeKeyInVault === true}
                    onChange={(v) =>
                      setSecrets((x) => ({ ...x, storeKeyInVault: v, storeKeyTouched: true }))
                    }
                  />
                )}
              </>
            );
          })()}
        <p className="hint">
          {translateUi(
            "Senhas e frases-chave ficam somente no cofre criptografado, nunca no arquivo do projeto.",
          )}
        </p>
      </>
    );
  };

  const files = () => (
    <>
      <F
        label={translateUi("Pasta do servidor (opcional)")}
        hint={translateUi(
          "Onde o navegador de arquivos abre ao conectar. Aceita ~/ . Vazio = pasta do usuário; se a pasta não existir, abre a do usuário.",
        )}
      >
        <Text
          value={node.files?.remoteDir}
          placeholder="~/www"
          onChange={(v) => setTop({ files: { ...node.files, remoteDir: v } })}
        />
      </F>
      <F
        label={translateUi("Pasta deste computador (opcional)")}
        hint={translateUi("Onde as janelas de enviar e baixar arquivos abrem.")}
      >
        <div className="row">
          <Text
            value={node.files?.localDir}
            placeholder="~/Downloads"
            onChange={(v) => setTop({ files: { ...node.files, localDir: v } })}
          />
          <button
            type="button"
            onClick={() =>
              void pickOne(translateUi("Pasta local para enviar e baixar"), {
                directory: true,
              }).then((p) => p && setTop({ files: { ...node.files, localDir: p } }))
            }
          >
            {translateUi("Procurar")}
          </button>
        </div>
      </F>
    </>
  );

  const commands = () => {
    const isDb = kind === "db";
    const shared = ((project.commands ?? []) as ConnectionCommand[]).filter(
      (c) =>
        (c.kind ?? "command") === (isDb ? "query" : "command") &&
        commandApplies(c, project.nodes as TreeNode[], node),
    );
    return (
      <>
        <p className="hint">
          {isDb
            ? translateUi(
                "Consultas SQL salvas só desta conexão: aparecem na aba do banco, em Consultas, e um clique as coloca no editor. As compartilhadas do projeto (por tipo de banco, pasta ou conexões) aparecem junto.",
              )
            : translateUi(
                "Botões no painel Comandos, ao lado do terminal desta conexão: um clique envia o comando. Os comandos do projeto aparecem junto. Com o MultiExec ligado, vai para todos os terminais visíveis.",
              )}
        </p>
        <CommandsEditor
          items={(node.commands ?? []).map((c) => ({ ...c, kind: isDb ? "query" : "command" }))}
          kind={isDb ? "query" : "command"}
          onChange={(items) =>
            setTop({ commands: items.map(({ kind: _k, scope: _s, ...rest }) => rest) })
          }
        />
        {shared.length > 0 && (
          <ul className="shared-list">
            {shared.map((c) => (
              <li key={c.id}>
                {c.name || c.command.split("\n")[0]}{" "}
                <span className="muted">
                  {scopeSummary(
                    c,
                    isDb ? "query" : "command",
                    project.nodes as TreeNode[],
                    translateUi,
                  )}
                </span>
              </li>
            ))}
          </ul>
        )}
        <button
          type="button"
          onClick={() =>
            ui().openDialog(
              { type: "project", props: { projectId, tab: isDb ? "queries" : "commands" } },
              true,
            )
          }
        >
          {translateUi("Gerenciar compartilhados…")}
        </button>
      </>
    );
  };

  const terminal = () => (
    <>
      <Toggle
        label={translateUi(
          "Usar aparência própria nesta conexão (ex.: tema vermelho para produção)",
        )}
        checked={node.terminal !== undefined}
        onChange={(on) => {
          if (!on) return setTop({ terminal: undefined });
          const t = workspace.settings.terminal as Obj;
          const copy: Obj = {};
          for (const k of ["fontFamily", "fontSize", "lineHeight", "themeId", "customTheme"]) {
            if (t[k] !== undefined) copy[k] = t[k];
          }
          setTop({ terminal: copy });
        }}
      />
      {node.terminal && (
        <TerminalTab
          draft={node.terminal as Section}
          change={(patch) => setTop({ terminal: { ...node.terminal, ...patch } })}
        />
      )}
    </>
  );

  const tunnelsTab = () => {
    if (editTunnel) {
      return (
        <>
          <TunnelForm
            tunnel={editTunnel}
            onChange={setEditTunnel}
            viaName={node.name || node.ssh?.host || ""}
          />
          <div className="row">
            <span className="spacer" />
            <button
              type="button"
              onClick={() => {
                setEditTunnel(null);
                setError(null);
              }}
            >
              {translateUi("Cancelar")}
            </button>
            <button
              type="button"
              className="primary"
              onClick={() => {
                const m = validateTunnel(editTunnel);
                if (m) return setError(translateUi(m));
                setTunnels((list) =>
                  list.some((t) => t.id === editTunnel.id)
                    ? list.map((t) => (t.id === editTunnel.id ? editTunnel : t))
                    : [...list, editTunnel],
                );
                setEditTunnel(null);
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
        {tunnels.length === 0 && <p className="muted">{translateUi("Nenhum túnel.")}</p>}
        {tunnels.map((t) => (
          <div key={t.id} className="tunnel-row">
            <strong>{t.name}</strong>
            <span className="muted">{tunnelSummary(t)}</span>
            <span className="spacer" />
            <Toggle
              label={translateUi("Subir com o terminal")}
              title={translateUi("Sobe ao abrir o terminal desta conexão e cai ao fechá-lo.")}
              checked={t.startWithConnection === true}
              onChange={(v) =>
                setTunnels((l) =>
                  l.map((x) => (x.id === t.id ? { ...x, startWithConnection: v } : x)),
                )
              }
            />
            <button type="button" onClick={() => setEditTunnel(structuredClone(t))}>
              {translateUi("Editar")}
            </button>
            <button type="button" onClick={() => setTunnels((l) => l.filter((x) => x.id !== t.id))}>
              {translateUi("Remover")}
            </button>
          </div>
        ))}
        <button
          type="button"
          onClick={() => setEditTunnel({ ...newTunnel(node.id), startWithConnection: true })}
        >
          <Plus size={14} /> {translateUi("Adicionar túnel")}
        </button>
      </>
    );
  };

  const advanced = () => {
    const timeout = (key: string) => (
      <F label={translateUi("Tempo limite de conexão (segundos)")}>
        <Num
          min={1}
          value={part<Obj>(key).connectTimeoutSecs as number | undefined}
          onChange={(v) => setPart(key, { connectTimeoutSecs: Math.max(1, v) })}
        />
      </F>
    );
    switch (kind) {
      case "ssh":
      case "sftp":
        return (
          <>
            <JumpHostPicker
              value={node.ssh?.jumpHostId}
              candidates={candidates}
              hint={translateUi(
                "Outra conexão SSH pela qual este servidor é alcançado, como o ProxyJump do OpenSSH. Vale para o terminal, os arquivos e os túneis.",
              )}
              onChange={(v) => setPart("ssh", { jumpHostId: v })}
            />
            <F
              label={translateUi("Keepalive (segundos)")}
              hint={translateUi("0 desativa. Evita que firewalls derrubem sessões ociosas.")}
            >
              <Num
                min={0}
                value={node.ssh?.keepaliveSecs}
                onChange={(v) => setPart("ssh", { keepaliveSecs: Math.max(0, v) })}
              />
            </F>
            {timeout("ssh")}
          </>
        );
      case "telnet":
      case "ftp":
        return timeout(kind);
      case "db": {
        const d = node.db!;
        const mongo = d.engine === "mongodb";
        return (
          <>
            <JumpHostPicker
              value={d.jumpHostId}
              candidates={candidates}
              hint={translateUi(
                "Conexão SSH pela qual o banco é alcançado (ex.: banco numa rede interna, atrás de um servidor Linux). A consulta passa por dentro dela, sem abrir porta neste computador.",
              )}
              onChange={(v) => setPart("db", { jumpHostId: v })}
            />
            {mongo && (
              <F
                label={translateUi("Banco da autenticação")}
                hint={translateUi('Onde o usuário foi criado. Em branco, usa "admin".')}
              >
                <Text
                  value={d.authSource}
                  placeholder="admin"
                  onChange={(v) => setPart("db", { authSource: textOrRemove(v) })}
                />
              </F>
            )}
            <F
              label={translateUi("Criptografia (TLS)")}
              hint={
                mongo
                  ? translateUi(
                      'No MongoDB, "Preferir" fica sem criptografia; use "Exigir" para ligar o TLS.',
                    )
                  : undefined
              }
            >
              <Select
                value={d.tls}
                options={[
                  ["prefer", translateUi("Preferir (usa se o servidor oferecer)")],
                  ["require", translateUi("Exigir")],
                  ["off", translateUi("Desligada")],
                ]}
                onChange={(v) => setPart("db", { tls: v })}
              />
            </F>
            {d.tls !== "off" && (
              <Toggle
                label={translateUi(
                  "Aceitar o certificado do servidor sem validar (certificado autoassinado)",
                )}
                checked={d.trustCert === true}
                onChange={(v) => setPart("db", { trustCert: trueOrRemove(v) })}
              />
            )}
            {timeout("db")}
          </>
        );
      }
      case "vnc":
        return (
          <JumpHostPicker
            value={node.vnc?.jumpHostId}
            candidates={candidates}
            hint={translateUi(
              "Conexão SSH pela qual o servidor VNC é alcançado. O VNC passa por dentro dela (criptografado até o jump host), sem abrir porta neste computador.",
            )}
            onChange={(v) => setPart("vnc", { jumpHostId: v })}
          />
        );
      case "rdp": {
        const r = node.rdp!;
        return (
          <>
            <JumpHostPicker
              value={r.jumpHostId}
              candidates={candidates}
              hint={translateUi(
                "Conexão SSH pela qual o servidor RDP é alcançado (ex.: Windows numa rede interna, atrás de um servidor Linux). O RDP passa por dentro dela, sem abrir porta neste computador.",
              )}
              onChange={(v) => setPart("rdp", { jumpHostId: v })}
            />
            <F
              label={translateUi("Segurança")}
              hint={translateUi(
                "Automático usa NLA ou TLS e, se o servidor só aceitar a segurança antiga (RDP), usa ela — como o mstsc.",
              )}
            >
              <Select
                value={r.security}
                options={[
                  ["auto", translateUi("Automático")],
                  ["nla", translateUi("Somente NLA (CredSSP)")],
                  ["tls", translateUi("Somente TLS (tela de login)")],
                  ["rdp", translateUi("Somente RDP antigo (RC4, sem TLS)")],
                ]}
                onChange={(v) => setPart("rdp", { security: v })}
              />
            </F>
            <F
              label={translateUi("Layout do teclado")}
              hint={translateUi("Automático usa o layout deste computador.")}
            >
              <Select
                value={r.keyboardLayout ?? 0}
                options={[
                  [0, translateUi("Automático")],
                  ...keyboardLayouts.map((k) => [k.id, translateUi(k.label)] as const),
                ]}
                onChange={(v) => setPart("rdp", { keyboardLayout: v === 0 ? undefined : v })}
              />
            </F>
            <Toggle
              label={translateUi(
                "Tocar o som do computador remoto aqui (Windows 8 / Server 2012 ou mais novo)",
              )}
              checked={r.sound !== false}
              onChange={(v) => setPart("rdp", { sound: v ? undefined : false })}
            />
            <SharedFolders
              drives={r.drives ?? []}
              onChange={(d) => setPart("rdp", { drives: d.length > 0 ? d : undefined })}
            />
          </>
        );
      }
      default:
        return null;
    }
  };

  // ---- actions -----------------------------------------------------------------------------
  const chooseKind = (k: Protocol) => {
    setNode((n) => setProtocol(n, k));
    setError(null);
  };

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
    else wsStore.updateNode(projectId, saved.id, saved as unknown as Obj);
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
      let jump = null;
      try {
        jump = jumpOf(workspace, n);
      } catch {
        jump = null;
      }
      const answer = await dbTest({
        sessionId: newId(),
        connectionId: n.id,
        db: n.db,
        secret:
          secrets.password !== "" && !secrets.clearPassword ? { password: secrets.password } : null,
        jump,
      });
      setTestResult({
        ok: true,
        text: translateUi("Conectou: {versao}", { versao: answer?.version || n.db?.host || "" }),
      });
    } catch (e) {
      setTestResult({ ok: false, text: errorText(e) });
    } finally {
      setTesting(false);
    }
  };

  const body: Record<EditorTab, () => React.ReactNode> = {
    general: () => (
      <>
        {general()}
        {common()}
      </>
    ),
    auth,
    files,
    commands,
    tunnels: tunnelsTab,
    terminal,
    advanced,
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
      footer={
        <>
          {error ? (
            <span className="form-error" id="connection-error">
              {error}
            </span>
          ) : testResult ? (
            <span className={testResult.ok ? "form-success" : "form-error"} title={testResult.text}>
              {testResult.text}
            </span>
          ) : null}
          <span className="spacer" />
          {kind === "db" && (
            <button type="button" disabled={testing} onClick={() => void runDbTest()}>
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
            onClick={() => chooseKind(p.id)}
          >
            <NodeIcon fallback={p.icon} />
            <span>{translateUi(p.label)}</span>
          </button>
        ))}
      </div>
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
              : t === "commands" && kind === "db"
                ? translateUi("Consultas")
                : translateUi(kTabLabels[t])}
          </button>
        ))}
      </div>
      <div className="editor-tab" data-part={pk}>
        {body[shownTab]()}
      </div>
    </DialogFrame>
  );
}

function SharedFolders({
  drives,
  onChange,
}: {
  drives: RdpDrive[];
  onChange(d: RdpDrive[]): void;
}) {
  return (
    <F
      label={translateUi("Pastas compartilhadas com o servidor")}
      hint={translateUi(
        "Aparecem no servidor como \\\\tsclient\\NOME (e em Este Computador). Somente leitura por padrão.",
      )}
    >
      {drives.map((d, i) => (
        <div key={i} className="row">
          <input
            type="text"
            style={{ width: 90 }}
            maxLength={7}
            title={translateUi("Nome no servidor")}
            value={d.name}
            onChange={(e) =>
              onChange(
                drives.map((x, j) => (j === i ? { ...x, name: driveName(e.target.value) } : x)),
              )
            }
          />
          <span className="grow mono">{d.path}</span>
          <Toggle
            label={translateUi("Somente leitura")}
            checked={d.readOnly === true}
            onChange={(v) =>
              onChange(
                drives.map((x, j) =>
                  j === i ? (v ? { ...x, readOnly: true } : { name: x.name, path: x.path }) : x,
                ),
              )
            }
          />
          <button
            type="button"
            className="icon-button"
            title={translateUi("Remover")}
            aria-label={translateUi("Remover")}
            onClick={() => onChange(drives.filter((_, j) => j !== i))}
          >
            <Trash2 size={14} />
          </button>
        </div>
      ))}
      <button
        type="button"
        onClick={() =>
          void pickOne(translateUi("Pasta para compartilhar com o servidor"), {
            directory: true,
          }).then((p) => {
            if (!p) return;
            const last = p.split(/[/\\]/).filter(Boolean).pop() ?? "";
            onChange([...drives, { name: driveName(last) || "PASTA", path: p, readOnly: true }]);
          })
        }
      >
        {translateUi("Adicionar pasta…")}
      </button>
    </F>
  );
}

function WebGeneral({
  node,
  projectTunnels,
  isNew,
  setPart,
}: {
  node: ConnectionNode;
  projectTunnels: Tunnel[];
  isNew: boolean;
  setPart(p: Obj): void;
}) {
  const w = node.web!;
  const workspace = useWorkspaceStore((s) => s.workspace);
  const profiles = useMemo(() => {
    const out: ConnectionNode[] = [];
    for (const p of workspace?.projects ?? []) {
      const walk = (nodes: TreeNode[]) =>
        nodes.forEach((n) =>
          n.kind === "folder" ? walk(n.children) : n.web && n.id !== node.id && out.push(n),
        );
      walk(p.nodes as TreeNode[]);
    }
    return out;
  }, [workspace, node.id]);
  const actions = w.actions ?? [];
  const setActions = (a: typeof actions) => setPart({ actions: a.length > 0 ? a : undefined });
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
          onChange={(v) => setPart({ url: v })}
        />
      </F>
      <Toggle
        label={translateUi(
          "Aceitar certificado inválido ou autoassinado (painéis de equipamentos, IHMs, roteadores)",
        )}
        checked={w.ignoreCertErrors}
        onChange={(v) => setPart({ ignoreCertErrors: v })}
      />
      <Toggle
        label={translateUi("Mostrar o título da página na aba (em vez do nome da conexão)")}
        checked={w.showPageTitle === true}
        onChange={(v) => setPart({ showPageTitle: v ? true : undefined })}
      />
      <Toggle
        label={translateUi("Manter cookies e logins só nesta conexão")}
        checked={w.isolatedSession === true}
        onChange={(v) => setPart({ isolatedSession: v ? true : undefined })}
      />
      {!isNew && w.isolatedSession && (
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
          onChange={(e) => setPart({ tunnelId: e.target.value || undefined })}
        >
          <option value="">{translateUi("— nenhum —")}</option>
          {projectTunnels.map((t) => (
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
          onChange={(v) => setPart({ stopTunnelOnClose: v })}
        />
      )}
      <IntervalField
        label={translateUi("Atualizar a página automaticamente")}
        value={w.refreshMinutes}
        onChange={(v) => setPart({ refreshMinutes: v })}
      />
      <IntervalField
        label={translateUi("Limpar memória e cache automaticamente")}
        value={w.cleanupMinutes}
        onChange={(v) => setPart({ cleanupMinutes: v })}
      />
      <Toggle
        label={translateUi(
          "Manter a página ativa mesmo fora de foco (como se estivesse aberta na frente)",
        )}
        checked={w.keepActive === true}
        onChange={(v) => setPart({ keepActive: v ? true : undefined })}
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
                onChange={(e) => setPart({ actionProfileId: e.target.value || undefined })}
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
                  setPart({ actionWindowSecs: n === 15 || !(n > 0) ? undefined : n });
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
