// The welcome screen of a group without tabs.
import { Network } from "lucide-react";
import { translateUi } from "../i18n/translate";
import { ui } from "../shell/uiStore";
import { type TabGroupRecord, useWorkspaceStore } from "../workspace/workspaceStore";
import { useTabStore } from "./tabStore";
import { tabContent } from "../shell/tabContent";
import { alsoWorksLine } from "./welcomeKinds";

export function Welcome() {
  const workspace = useWorkspaceStore((s) => s.workspace);
  const projects = workspace?.projects ?? [];
  const groups = (workspace?.tabGroups ?? []) as TabGroupRecord[];
  const also = alsoWorksLine((kind) => !!tabContent(kind));
  return (
    <div className="welcome" id="welcome">
      <Network size={56} aria-hidden="true" />
      <h1>Pallwyn</h1>
      <p className="muted">{translateUi("Gerenciador de conexões SSH, RDP, FTP, web e WSL")}</p>
      {also && (
        <p className="muted" id="welcome-also">
          {also}
        </p>
      )}
      <div className="row">
        {projects.length === 0 ? (
          <button
            type="button"
            className="primary"
            onClick={() => ui().openDialog({ type: "project" })}
          >
            {translateUi("Criar primeiro projeto")}
          </button>
        ) : (
          <button
            type="button"
            className="primary"
            onClick={() =>
              ui().openDialog({
                type: "connection",
                props: { projectId: projects[0]!.id, parentId: null },
              })
            }
          >
            {translateUi("Nova conexão")}
          </button>
        )}
        <button type="button" onClick={() => ui().openDialog({ type: "import" })}>
          {translateUi("Importar projeto")}
        </button>
      </div>
      {groups.length > 0 && (
        <div className="row">
          <span>{translateUi("Grupos de abas:")}</span>
          {groups.map((g) => (
            <button
              key={g.id}
              type="button"
              title={translateUi("Abrir as {n} conexão(ões) do grupo", {
                n: g.connectionIds.length,
              })}
              onClick={() => void useTabStore.getState().openTabGroup(g.id)}
            >
              {g.name}
            </button>
          ))}
          <button type="button" onClick={() => ui().openDialog({ type: "tabGroups" })}>
            {translateUi("Gerenciar grupos…")}
          </button>
        </div>
      )}
      <p className="hint">
        {translateUi("Dê dois cliques numa conexão da barra lateral para abrir o terminal.")}
      </p>
    </div>
  );
}
