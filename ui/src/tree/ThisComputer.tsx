// The tree's section for this computer: its shells and WSL distributions, opened without a
// stored connection.
import { ChevronDown, ChevronRight, Laptop, RefreshCw, Terminal } from "lucide-react";
import { useEffect, useState } from "react";
import { NodeIcon } from "../components/icons";
import { ToolbarButtons } from "../components/ToolbarButtons";
import { translateUi } from "../i18n/translate";
import type { LocalShell, WslDistro } from "../ipc/commands";
import { ui } from "../shell/uiStore";
import { cachedLocalShells, useTabStore } from "../tabs/tabStore";
import { cachedWslList, reloadLocalLists } from "./localSection";

export function LocalSection({ filter }: { filter: string }) {
  const [shells, setShells] = useState<LocalShell[]>([]);
  const [distros, setDistros] = useState<WslDistro[]>([]);
  const [expanded, setExpanded] = useState(
    () => localStorage.getItem("pallwyn.wsl.expanded") !== "0",
  );
  useEffect(() => {
    let live = true;
    void cachedLocalShells().then((s) => live && setShells(s));
    void cachedWslList().then((d) => live && setDistros(d));
    return () => {
      live = false;
    };
  }, []);
  const q = filter.trim().toLowerCase();
  const shownShells = q ? shells.filter((s) => s.name.toLowerCase().includes(q)) : shells;
  const shownDistros = q
    ? distros.filter((d) => d.name.toLowerCase().includes(q) || "wsl".includes(q))
    : distros;
  if (shownShells.length === 0 && shownDistros.length === 0) return null;
  const open = q !== "" || expanded;
  const toggle = () => {
    localStorage.setItem("pallwyn.wsl.expanded", expanded ? "0" : "1");
    setExpanded(!expanded);
  };
  const openShell = (s: LocalShell) =>
    void useTabStore.getState().openConnection(`shell:${s.id}`, {
      kind: "connection",
      id: `shell:${s.id}`,
      name: s.name,
      protocol: "shell",
      shell: { program: s.program, ...(s.args ? { args: s.args } : {}) },
    });
  const openWsl = (d: WslDistro, user?: string) => {
    const id = `wsl:${d.name}${user ? `:${user}` : ""}`;
    void useTabStore.getState().openConnection(id, {
      kind: "connection",
      id,
      name: user ? `${d.name} (${user})` : d.name,
      protocol: "wsl",
      wsl: { distro: d.name, ...(user ? { user } : {}) },
    });
  };
  return (
    <div className="tree-local">
      <div
        className="tree-project"
        title={translateUi("Terminais e distribuições do WSL deste computador")}
        onClick={toggle}
      >
        <span className="tree-arrow">
          {open ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
        </span>
        <Laptop size={16} aria-hidden="true" />
        <span className="tree-name">{translateUi("ESTE COMPUTADOR")}</span>
        <ToolbarButtons
          buttons={[
            {
              key: "reload",
              title: translateUi("Atualizar lista"),
              label: translateUi("Atualizar lista"),
              content: <RefreshCw size={14} />,
              onClick: (e) => {
                e.stopPropagation();
                void reloadLocalLists().then(([s, d]) => {
                  setShells(s);
                  setDistros(d);
                });
              },
            },
          ]}
        />
      </div>
      {open && (
        <>
          {shownShells.map((s) => (
            <div
              key={s.id}
              className="tree-row"
              style={{ paddingLeft: 18 }}
              title={`${s.program} ${s.args ?? ""}\n${translateUi("Duplo clique para abrir o terminal")}`}
              onDoubleClick={() => openShell(s)}
              onContextMenu={(e) => {
                e.preventDefault();
                ui().openMenu(e.clientX, e.clientY, [
                  { label: translateUi("Abrir terminal"), action: () => openShell(s) },
                ]);
              }}
            >
              <span className="tree-arrow" />
              <Terminal size={16} color="#3794ff" aria-hidden="true" />
              <span className="tree-name">{s.name}</span>
            </div>
          ))}
          {shownDistros.map((d) => (
            <div
              key={d.name}
              className="tree-row"
              style={{ paddingLeft: 18 }}
              onDoubleClick={() => openWsl(d)}
              onContextMenu={(e) => {
                e.preventDefault();
                ui().openMenu(e.clientX, e.clientY, [
                  { label: translateUi("Abrir terminal"), action: () => openWsl(d) },
                  { label: translateUi("Abrir como root"), action: () => openWsl(d, "root") },
                ]);
              }}
            >
              <span className="tree-arrow" />
              <NodeIcon fallback="square-chevron" />
              <span className="tree-name">
                {`WSL · ${d.name}`}
                {d.isDefault ? ` · ${translateUi("padrão")}` : ""}
              </span>
              {d.running && (
                <span className="status-dot connected" title={translateUi("Em execução")} />
              )}
            </div>
          ))}
        </>
      )}
    </div>
  );
}
