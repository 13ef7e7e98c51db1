import { useState } from "react";
import { translateUi } from "../i18n/translate";
import { useLanguageStore } from "../i18n/languageStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { DialogFrame } from "../shell/DialogFrame";
import type { DialogComponentProps } from "../shell/dialogRegistry";
import { AiTab } from "./AiTab";
import { type Section, terminalDefaults } from "./model/defaults";
import { GeneralTab } from "./GeneralTab";
import { MouseTab } from "./MouseTab";
import { SecurityTab } from "./SecurityTab";
import { TerminalTab } from "./TerminalTab";

export type SettingsTab = "general" | "terminal" | "mouse" | "security" | "ai";
const kTabs: SettingsTab[] = ["general", "terminal", "mouse", "security", "ai"];

function tabLabel(tab: SettingsTab): string {
  switch (tab) {
    case "general":
      return translateUi("Geral");
    case "terminal":
      return translateUi("Aparência do terminal");
    case "mouse":
      return translateUi("Mouse, teclado e arquivos");
    case "security":
      return translateUi("Segurança");
    case "ai":
      return translateUi("IA");
  }
}

export function SettingsDialog({ props, active, close }: DialogComponentProps) {
  useLanguageStore((s) => s.lang);
  const initial = kTabs.includes(props.tab as SettingsTab) ? (props.tab as SettingsTab) : "general";
  const [tab, setTab] = useState<SettingsTab>(initial);
  const stored = useWorkspaceStore((s) => s.workspace?.settings.terminal);
  // The two terminal tabs edit one draft of "terminal"; it is stored only by "Salvar".
  const [draft, setDraft] = useState<Section>(() => ({ ...(stored ?? terminalDefaults()) }));
  const [draftKey, setDraftKey] = useState(0);
  const drafting = tab === "terminal" || tab === "mouse";
  const change = (patch: Section) => setDraft((d) => ({ ...d, ...patch }));

  const footer = drafting ? (
    <>
      <button
        type="button"
        id="settings-restore"
        onClick={() => {
          setDraft(terminalDefaults());
          setDraftKey((k) => k + 1);
        }}
      >
        {translateUi("Restaurar padrões")}
      </button>
      <span className="spacer" />
      <button type="button" id="settings-cancel" onClick={close}>
        {translateUi("Cancelar")}
      </button>
      <button
        type="button"
        id="settings-save"
        className="primary"
        onClick={() => {
          useWorkspaceStore.getState().updateTerminalSettings(draft);
          close();
        }}
      >
        {translateUi("Salvar")}
      </button>
    </>
  ) : (
    <button type="button" id="settings-close" onClick={close}>
      {translateUi("Fechar")}
    </button>
  );

  return (
    <DialogFrame
      title={translateUi("Configurações")}
      width={640}
      height={560}
      active={active}
      onClose={close}
      id="settings-dialog"
      footer={footer}
      className="settings-dialog"
    >
      <div className="tab-row" role="tablist">
        {kTabs.map((t) => (
          <button
            key={t}
            type="button"
            role="tab"
            data-tab={t}
            aria-selected={t === tab}
            className={t === tab ? "active" : ""}
            onClick={() => setTab(t)}
          >
            {tabLabel(t)}
          </button>
        ))}
      </div>
      <div className="settings-body" key={drafting ? `draft-${draftKey}` : tab}>
        {tab === "general" && <GeneralTab />}
        {tab === "terminal" && <TerminalTab draft={draft} change={change} />}
        {tab === "mouse" && <MouseTab draft={draft} change={change} />}
        {tab === "security" && <SecurityTab />}
        {tab === "ai" && <AiTab />}
      </div>
    </DialogFrame>
  );
}
