// Local shells and WSL entries: the shell list (asked once), the approval of a program a
// connection runs on this computer, and the connections a saved group names by entry.
import type { ConnectionNode } from "../../connections/types";
import { translateUi } from "../../i18n/translate";
import { type LocalShell, localShells } from "../../ipc/commands";
import { ui } from "../../shell/uiStore";

let shellsCache: Promise<LocalShell[]> | null = null;
export const cachedLocalShells = () => (shellsCache ??= localShells().catch(() => []));
export const forgetLocalShells = () => {
  shellsCache = null;
};

const kApprovedKey = "pallwyn.shellApproved";
const approvalKey = (c: ConnectionNode) =>
  [c.id, (c.shell?.program ?? "").trim(), (c.shell?.args ?? "").trim()].join("|");
function approvedList(): string[] {
  try {
    const v = JSON.parse(localStorage.getItem(kApprovedKey) ?? "[]");
    return Array.isArray(v) ? v.filter((x) => typeof x === "string") : [];
  } catch {
    return [];
  }
}
export async function approveLocalProgram(c: ConnectionNode): Promise<boolean> {
  const key = approvalKey(c);
  if (approvedList().includes(key)) return true;
  const program = (c.shell?.program ?? "").trim();
  const args = (c.shell?.args ?? "").trim();
  const shells = await cachedLocalShells();
  if (
    shells.some(
      (s) => s.program.toLowerCase() === program.toLowerCase() && (s.args ?? "").trim() === args,
    )
  )
    return true;
  const ok = await ui().confirm({
    title: translateUi("Executar programa?"),
    message: translateUi(
      'A conexão "{nome}" vai executar este programa no seu computador. Confira se é o esperado (principalmente em projetos importados):',
      { nome: c.name },
    ),
    detail: `${program}${args ? ` ${args}` : ""}`,
    confirmLabel: translateUi("Executar"),
    focusCancel: true,
  });
  if (!ok) return false;
  const list = [...approvedList().filter((k) => k !== key), key].slice(-200);
  localStorage.setItem(kApprovedKey, JSON.stringify(list));
  return true;
}

export function adhocFromEntry(id: string, shells: LocalShell[]): ConnectionNode | undefined {
  if (id.startsWith("shell:")) {
    const s = shells.find((x) => `shell:${x.id}` === id);
    if (!s) return undefined;
    return {
      kind: "connection",
      id,
      name: s.name,
      protocol: "shell",
      shell: { program: s.program, ...(s.args ? { args: s.args } : {}) },
    };
  }
  if (id.startsWith("wsl:")) {
    const [, distro = "", user] = id.split(":");
    return {
      kind: "connection",
      id,
      name: user ? `${distro} (${user})` : distro,
      protocol: "wsl",
      wsl: { distro, ...(user ? { user } : {}) },
    };
  }
  return undefined;
}
