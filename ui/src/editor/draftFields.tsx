// Form pieces bound to the connection being edited, shared by several protocol sections.
import { jumpHostCandidates } from "../connections/jumpChain";
import { translateUi } from "../i18n/translate";
import type { AddressPart, ConnectionDraft } from "./draft";
import { F, JumpHostPicker, Num, PasswordField, Text } from "./fields";

export function HostPort({ draft, part }: { draft: ConnectionDraft; part: AddressPart }) {
  const p = draft.node[part];
  if (!p) return null;
  return (
    <div className="row">
      <F label={translateUi("Host")} grow>
        <Text
          id="connection-host"
          autoFocus
          value={p.host}
          placeholder={translateUi("ex.: 192.168.0.10 ou servidor.empresa.com")}
          onChange={(v) => draft.patchPart(part, { host: v })}
        />
      </F>
      <F label={translateUi("Porta")}>
        <Num
          id="connection-port"
          min={1}
          max={65535}
          value={p.port}
          onChange={(v) => draft.patchPart(part, { port: v })}
        />
      </F>
    </div>
  );
}

/** The connection's password, kept in the vault. */
export function ConnectionPassword({
  draft,
  label,
  hint,
  disabled,
}: {
  draft: ConnectionDraft;
  label: string;
  hint: string;
  disabled?: boolean;
}) {
  const { secrets, setSecrets } = draft;
  return (
    <PasswordField
      label={label}
      hint={hint}
      disabled={disabled}
      id="connection-password"
      stored={secrets.status?.hasPassword === true}
      value={secrets.password}
      clear={secrets.clearPassword}
      onValue={(v) => setSecrets((s) => ({ ...s, password: v }))}
      onClear={(v) => setSecrets((s) => ({ ...s, clearPassword: v }))}
    />
  );
}

export function ConnectTimeout({
  draft,
  part,
}: {
  draft: ConnectionDraft;
  part: "ssh" | "ftp" | "telnet" | "db";
}) {
  return (
    <F label={translateUi("Tempo limite de conexão (segundos)")}>
      <Num
        min={1}
        value={draft.node[part]?.connectTimeoutSecs}
        onChange={(v) => draft.patchPart(part, { connectTimeoutSecs: Math.max(1, v) })}
      />
    </F>
  );
}

/** The SSH connection the kind's part is reached through. */
export function JumpHost({
  draft,
  part,
  hint,
}: {
  draft: ConnectionDraft;
  part: "ssh" | "rdp" | "vnc" | "db";
  hint: string;
}) {
  return (
    <JumpHostPicker
      value={draft.node[part]?.jumpHostId}
      candidates={jumpHostCandidates(draft.workspace, draft.node.id)}
      hint={hint}
      onChange={(v) => draft.patchPart(part, { jumpHostId: v })}
    />
  );
}
