// The tunnel record's defaults, check and summary.
import { uiText } from "../i18n/uiText";
import { isValidPort } from "./validate";
import { newId } from "./newId";
import type { Tunnel } from "./types";

export function newTunnel(sshConnectionId: string): Tunnel {
  return {
    id: newId(),
    name: "",
    kind: "local",
    sshConnectionId,
    bindHost: "127.0.0.1",
    bindPort: 8080,
    destHost: "127.0.0.1",
    destPort: 80,
    startWithConnection: false,
  };
}

export function validateTunnel(t: Tunnel): string | null {
  if ((t.name ?? "").trim() === "") return uiText("Informe um nome para o túnel.");
  if (!t.sshConnectionId) return uiText("Escolha a conexão SSH que vai transportar o túnel.");
  if ((t.bindHost ?? "").trim() === "") return uiText("Informe o endereço de escuta.");
  if (!isValidPort(t.bindPort)) return uiText("Porta de escuta inválida (1–65535).");
  if (t.kind !== "dynamic") {
    if ((t.destHost ?? "").trim() === "") return uiText("Informe o host de destino.");
    if (!isValidPort(t.destPort)) return uiText("Porta de destino inválida (1–65535).");
  }
  return null;
}

export function tunnelSummary(t: Tunnel): string {
  const bind = `${t.bindHost}:${t.bindPort}`;
  if (t.kind === "dynamic") return `-D ${bind} (SOCKS5)`;
  const flag = t.kind === "remote" ? "-R" : "-L";
  return `${flag} ${bind} → ${t.destHost ?? ""}:${t.destPort ?? ""}`;
}
