// The row of tab groups above the tab bar.
import { Plus, X } from "lucide-react";
import { translateUi } from "../i18n/translate";
import { type MenuItem, ui } from "../shell/uiStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { useTabStore } from "./tabStore";

export function GroupRow() {
  const openGroups = useTabStore((s) => s.openGroups);
  const current = useTabStore((s) => s.currentGroup);
  const tabs = useTabStore((s) => s.tabs);
  useWorkspaceStore((s) => s.workspace?.tabGroups);
  const s = useTabStore.getState();
  if (openGroups.length === 0) return null;
  const loose = tabs.some((t) => !t.groupKey);
  const chips: Array<string | null> = [...(loose ? [null] : []), ...openGroups];
  return (
    <div className="group-row">
      {chips.map((g) => {
        const mine = tabs.filter((t) => (t.groupKey ?? null) === g);
        const bad = mine.filter((t) => t.status === "error" || t.status === "closed").length;
        const draft = g !== null && g in s.drafts;
        const title =
          g === null
            ? translateUi("Abas abertas fora de um grupo")
            : draft
              ? translateUi("Grupo novo, ainda não salvo")
              : translateUi('Grupo de abas "{nome}"', { nome: s.groupNameOf(g) });
        return (
          <div
            key={g ?? "__loose"}
            className={`group-chip${g === current ? " active" : ""}`}
            title={title}
            onClick={() => s.switchGroup(g)}
            onAuxClick={(e) => e.button === 1 && void s.closeGroup(g)}
            onContextMenu={(e) => {
              e.preventDefault();
              const items: MenuItem[] = draft
                ? [
                    {
                      label: translateUi("Salvar como grupo…"),
                      action: () => void s.saveDraftGroup(g as string),
                    },
                  ]
                : g === null
                  ? [
                      {
                        label: translateUi("Salvar abas abertas como grupo…"),
                        action: () => void s.saveGroupAs(null),
                      },
                    ]
                  : [
                      {
                        label: translateUi('Salvar no grupo "{nome}"', { nome: s.groupNameOf(g) }),
                        action: () => void s.saveGroup(g),
                      },
                      {
                        label: translateUi("Salvar como novo grupo…"),
                        action: () => void s.saveGroupAs(g),
                      },
                    ];
              items.push({
                label: translateUi("Fechar grupo"),
                action: () => void s.closeGroup(g),
              });
              ui().openMenu(e.clientX, e.clientY, items);
            }}
          >
            <span>{s.groupNameOf(g)}</span>
            <span
              className={`chip-count${bad > 0 ? " bad" : ""}`}
              title={
                bad > 0 ? translateUi("{n} aba(s) com erro ou fechada(s)", { n: bad }) : undefined
              }
            >
              {mine.length}
            </span>
            <button
              type="button"
              className="icon-button"
              title={translateUi("Fechar grupo")}
              aria-label={translateUi("Fechar grupo")}
              onClick={(e) => {
                e.stopPropagation();
                void s.closeGroup(g);
              }}
            >
              <X size={12} />
            </button>
          </div>
        );
      })}
      <button
        type="button"
        className="icon-button"
        title={translateUi("Novo grupo de abas")}
        aria-label={translateUi("Novo grupo de abas")}
        onClick={() => s.newDraftGroup()}
      >
        <Plus size={14} />
      </button>
    </div>
  );
}
