// The form of one tunnel, with its diagram; used by the tunnel dialog and the connection editor.
import { ArrowLeft, ArrowRight } from "lucide-react";
import { tunnelKinds } from "../connections/catalogue";
import { connectionSummary } from "../connections/summary";
import type { ConnectionNode, Tunnel } from "../connections/types";
import { translateUi } from "../i18n/translate";

const kLoopback = new Set(["127.0.0.1", "localhost", "::1"]);

function Box({
  title,
  lines,
  note,
  entry,
}: {
  title: string;
  lines: string[];
  note?: string;
  entry?: boolean;
}) {
  return (
    <div className={`diagram-box${entry ? " entry" : ""}`}>
      <strong>{title}</strong>
      {lines.map((l, i) => (
        <span key={i}>{l}</span>
      ))}
      {note && <em>{note}</em>}
    </div>
  );
}

function Diagram({ t, viaName }: { t: Tunnel; viaName: string }) {
  const bind = `${t.bindHost || "127.0.0.1"}:${t.bindPort || "?"}`;
  const dest = `${t.destHost || "?"}:${t.destPort || "?"}`;
  const server = viaName || translateUi("(conexão SSH)");
  const arrow = (label: string, left = false) => (
    <div className="diagram-arrow">
      {left ? <ArrowLeft size={16} /> : <ArrowRight size={16} />}
      <span>{label}</span>
    </div>
  );
  if (t.kind === "remote") {
    return (
      <div className="tunnel-diagram">
        <div className="diagram-row">
          <Box
            title={translateUi("Destino")}
            lines={[translateUi("visto deste computador"), dest]}
          />
          {arrow(translateUi("conexão normal"), true)}
          <Box title={translateUi("Este computador")} lines={[translateUi("leva ao destino")]} />
          {arrow(translateUi("túnel SSH"), true)}
          <Box
            title={translateUi("Servidor SSH")}
            lines={[server, translateUi("escuta em"), bind]}
            note={translateUi("quem acessa o servidor")}
            entry
          />
        </div>
        <p className="hint">
          {translateUi(
            "Remoto (-R): o servidor SSH passa a escutar na porta escolhida; quem acessar essa porta no servidor chega, pelo túnel, ao destino visto deste computador. Ex.: mostrar no servidor um serviço que roda aqui.",
          )}
        </p>
      </div>
    );
  }
  const dynamic = t.kind === "dynamic";
  return (
    <div className="tunnel-diagram">
      <div className="diagram-row">
        <Box
          title={translateUi("Este computador")}
          lines={[dynamic ? translateUi("proxy SOCKS em") : translateUi("escuta em"), bind]}
          note={
            dynamic
              ? translateUi("navegador ou programa")
              : translateUi("seu programa conecta aqui")
          }
          entry
        />
        {arrow(translateUi("túnel SSH"))}
        <Box title={translateUi("Servidor SSH")} lines={[server]} />
        {arrow(translateUi("conexão normal"))}
        {dynamic ? (
          <Box
            title={translateUi("Qualquer destino")}
            lines={[translateUi("o programa escolhe")]}
          />
        ) : (
          <Box title={translateUi("Destino")} lines={[translateUi("visto pelo servidor"), dest]} />
        )}
      </div>
      <p className="hint">
        {dynamic
          ? translateUi(
              "Dinâmico (-D): cria um proxy SOCKS neste computador. Configure o navegador ou o programa para usar esse proxy e tudo o que ele acessar sai pelo servidor SSH, como se você estivesse lá.",
            )
          : translateUi(
              "Local (-L): uma porta deste computador leva, pelo servidor SSH, até o destino visto pelo servidor. Ex.: acessar aqui um banco de dados ou painel que só o servidor alcança.",
            )}
      </p>
    </div>
  );
}

const portOf = (text: string): number | undefined => {
  if (text.trim() === "") return undefined;
  const n = Number(text);
  return Number.isFinite(n) ? n : undefined;
};

export function TunnelForm(props: {
  tunnel: Tunnel;
  onChange(t: Tunnel): void;
  /** The SSH connections to choose from; absent when the carrier is fixed. */
  connections?: ConnectionNode[];
  viaName: string;
}) {
  const t = props.tunnel;
  const set = (patch: Partial<Tunnel>) => {
    const next = { ...t, ...patch } as Tunnel;
    for (const k of Object.keys(patch) as Array<keyof Tunnel>)
      if (patch[k] === undefined) delete next[k];
    props.onChange(next);
  };
  const remote = t.kind === "remote";
  const host = (t.bindHost ?? "").trim();
  return (
    <div className="tunnel-form">
      <div className="field">
        <span className="field-label">{translateUi("Nome")}</span>
        <input
          type="text"
          id="tunnel-name"
          autoFocus
          value={t.name}
          placeholder={translateUi("ex.: Postgres produção")}
          onChange={(e) => set({ name: e.target.value })}
        />
      </div>
      <div className="field">
        <span className="field-label">{translateUi("Tipo")}</span>
        <div className="row">
          {tunnelKinds.map((k) => (
            <label key={k.id} className="check">
              <input
                type="radio"
                name="tunnel-kind"
                checked={t.kind === k.id}
                onChange={() => set({ kind: k.id })}
              />
              <span>
                <code>{k.flag}</code> {translateUi(k.label)}
              </span>
            </label>
          ))}
        </div>
      </div>
      <Diagram t={t} viaName={props.viaName} />
      {props.connections && (
        <div className="field">
          <span className="field-label">{translateUi("Via conexão SSH")}</span>
          <select
            id="tunnel-connection"
            value={t.sshConnectionId}
            onChange={(e) => set({ sshConnectionId: e.target.value })}
          >
            <option value="">{translateUi("— selecione —")}</option>
            {props.connections.map((c) => (
              <option key={c.id} value={c.id}>{`${c.name} (${connectionSummary(c)})`}</option>
            ))}
          </select>
          <span className="hint">{translateUi("Servidor SSH que transporta o túnel.")}</span>
        </div>
      )}
      <div className="row">
        <div className="field grow">
          <span className="field-label">
            {remote
              ? translateUi("Escutar no servidor em")
              : translateUi("Escutar em (host local)")}
          </span>
          <input
            type="text"
            value={t.bindHost}
            onChange={(e) => set({ bindHost: e.target.value })}
          />
        </div>
        <div className="field">
          <span className="field-label">
            {remote ? translateUi("Porta no servidor") : translateUi("Porta local")}
          </span>
          <input
            type="number"
            id="tunnel-bind-port"
            min={1}
            max={65535}
            value={t.bindPort ?? ""}
            onChange={(e) => set({ bindPort: portOf(e.target.value) as number })}
          />
        </div>
      </div>
      {t.kind !== "dynamic" && (
        <div className="row">
          <div className="field grow">
            <span className="field-label">
              {remote
                ? translateUi("Destino (visto deste computador)")
                : translateUi("Destino (visto pelo servidor SSH)")}
            </span>
            <input
              type="text"
              value={t.destHost ?? ""}
              placeholder={
                remote
                  ? translateUi("ex.: 127.0.0.1 ou 192.168.0.50")
                  : translateUi("ex.: 127.0.0.1 ou db.interno")
              }
              onChange={(e) => set({ destHost: e.target.value })}
            />
          </div>
          <div className="field">
            <span className="field-label">{translateUi("Porta de destino")}</span>
            <input
              type="number"
              min={1}
              max={65535}
              value={t.destPort ?? ""}
              onChange={(e) => set({ destPort: portOf(e.target.value) })}
            />
          </div>
        </div>
      )}
      {!kLoopback.has(host) && (
        <div className="warning">
          {remote
            ? translateUi(
                "Escutar em {host} no servidor expõe o túnel para a rede do servidor (e exige GatewayPorts no sshd; sem isso, o servidor escuta só em 127.0.0.1).",
                { host: host || translateUi("(vazio)") },
              )
            : translateUi("Escutar em {host} expõe o túnel para outras máquinas da rede.", {
                host: host || translateUi("(vazio)"),
              })}
        </div>
      )}
      <label className="check">
        <input
          type="checkbox"
          checked={t.startWithConnection === true}
          onChange={(e) => set({ startWithConnection: e.target.checked })}
        />
        <span>{translateUi("Iniciar automaticamente ao abrir o terminal desta conexão")}</span>
      </label>
    </div>
  );
}
