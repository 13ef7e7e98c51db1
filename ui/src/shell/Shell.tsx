import { Network } from "lucide-react";
import { type MouseEvent as ReactMouseEvent, useEffect, useState } from "react";
import { mcpRespond, mcpStart, mcpStop, startupOpenConnection } from "../ipc/commands";
import { listen } from "../ipc/events";
import { commandsAvailable, useAvailableStore } from "../ipc/availableStore";
import { errorText } from "../ipc/invoke";
import { shell } from "../ipc/shell";
import { translateUi } from "../i18n/translate";
import { useLanguageStore } from "../i18n/languageStore";
import { type HostKeyRequest, type KbdRequest, toast, useUiStore } from "./uiStore";
import { useVaultStatusStore } from "../vault/vaultStatusStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { followThemeSetting, watchDesktopScheme } from "../theme/theme";
import { checkForUpdates } from "../update/checkForUpdates";
import { startAutoLockWatcher } from "../vault/autoLockWatcher";
import { shellAction } from "./actions";
import { ActivityBar, StatusBar, TopBar } from "./Bars";
import { createCloseFlow } from "./closeGuard";
import { DialogHost } from "./DialogHost";
import { toggleFullscreen } from "./fullscreen";
import {
  type PanelWidth,
  clampWidth,
  kAiPanelWidth,
  kSidebarWidth,
  readWidth,
  writeWidth,
} from "./layout";
import { createMcpWiring } from "./mcpWiring";
import { installTooltips } from "./tooltips";
import {
  ConfirmDialog,
  ContextMenu,
  HostKeyPrompt,
  KbdPrompt,
  PromptDialog,
  Toasts,
} from "./Overlays";
import { showWhatsNew } from "./showWhatsNew";
import { useShellSlots } from "./slots";

const ignore = () => undefined;
const kWhatsNewDelayMs = 800;
const kUpdateCheckDelayMs = 4000;

const applyTheme = (setting: unknown) => followThemeSetting(setting, shell.windowTheme);

function useShellLifetime() {
  useEffect(() => {
    const stops: Array<() => void> = [];
    const timers: number[] = [];

    // Listeners that live as long as the shell.
    stops.push(shell.onFileDrop((paths) => void shellAction("filesDropped")?.(paths)));
    stops.push(installTooltips(document));
    stops.push(
      startAutoLockWatcher({
        delayMinutes: () => {
          const v = useWorkspaceStore.getState().workspace?.settings.security.autoLockMinutes;
          return typeof v === "number" ? v : 0;
        },
        isUnlocked: () => useVaultStatusStore.getState().status?.unlocked === true,
        lock: () => useVaultStatusStore.getState().lock(),
        activity: (touch) => listen("shell://desktop-typed", touch),
      }),
    );
    stops.push(
      watchDesktopScheme(() => {
        const theme = useWorkspaceStore.getState().workspace?.settings.ui.theme;
        if (theme === "system") applyTheme(theme);
      }),
    );

    // The workspace, then what waits for it.
    void useWorkspaceStore
      .getState()
      .load()
      .finally(() => {
        timers.push(window.setTimeout(() => void showWhatsNew(), kWhatsNewDelayMs));
        timers.push(window.setTimeout(() => void checkForUpdates(false), kUpdateCheckDelayMs));
        startupOpenConnection().then((id) => {
          if (id) void shellAction("openConnection")?.(id);
        }, ignore);
      });

    const ui = useUiStore.getState();
    stops.push(listen<HostKeyRequest>("ssh://hostkey", (r) => ui.pushHostKey(r)));
    stops.push(listen<KbdRequest>("ssh://kbd-interactive", (r) => ui.pushKbd(r)));
    // "app://open-connection" is heard outside the lock screen (app/openRequests.ts).
    // A relayed MCP tool call runs through the assistant's approvals and is answered back; a
    // build without the assistant answers at once, so no client waits for nothing.
    stops.push(
      listen<{ callId?: string }>("mcp://call", (call) => {
        const relay = shellAction("mcpCall");
        if (relay) {
          void relay(call);
          return;
        }
        if (!call?.callId) return;
        void mcpRespond(call.callId, {
          text: translateUi("O assistente de IA ainda não está disponível nesta versão."),
          isError: true,
        }).catch(ignore);
      }),
    );

    const onKey = (e: KeyboardEvent) => {
      if (e.key === "F11") {
        e.preventDefault();
        void toggleFullscreen();
      }
    };
    window.addEventListener("keydown", onKey);
    stops.push(() => window.removeEventListener("keydown", onKey));

    // Every close request waits for what is not yet saved.
    const closing = createCloseFlow({
      whenSaved: () => useWorkspaceStore.getState().whenSaved(),
      close: () => shell.windowClose(),
    });
    void shell.closeIntercept(true).catch(ignore);
    stops.push(shell.onCloseRequested(() => void closing.request()));
    stops.push(() => void shell.closeIntercept(false).catch(ignore));

    return () => {
      timers.forEach((t) => clearTimeout(t));
      stops.forEach((s) => s());
    };
  }, []);

  // Whenever the workspace changes: the theme and the MCP server follow the settings.
  useEffect(() => {
    const wiring = createMcpWiring({
      start: (port) => {
        // The tools and instructions the assistant serves, when it is built in.
        const served = shellAction<[]>("mcpTools")?.() as
          { tools: unknown[]; instructions: string } | undefined;
        return mcpStart(port, served?.tools ?? [], served?.instructions ?? "");
      },
      stop: () => mcpStop(),
      onError: (error) =>
        toast("error", translateUi("Servidor MCP: {erro}", { erro: errorText(error) })),
      // The box (or the port) the user just changed goes back to what is running.
      onRevert: (previous) =>
        useWorkspaceStore
          .getState()
          .updateAiSettings(
            previous.enabled ? { mcpEnabled: true, mcpPort: previous.port } : { mcpEnabled: false },
          ),
    });
    type Settings = NonNullable<
      ReturnType<typeof useWorkspaceStore.getState>["workspace"]
    >["settings"];
    const apply = (settings: Settings) => {
      applyTheme(settings.ui.theme);
      // A build without the MCP server has none to start or stop (it starts off).
      if (!commandsAvailable(["mcp_start", "mcp_stop"])) return;
      const ai = settings.ai;
      void wiring.apply({
        enabled: ai.mcpEnabled === true,
        port: typeof ai.mcpPort === "number" ? ai.mcpPort : 8765,
      });
    };
    const initial = useWorkspaceStore.getState().workspace;
    if (initial) apply(initial.settings);
    const stopWorkspace = useWorkspaceStore.subscribe((now, before) => {
      if (now.workspace && now.workspace.settings !== before.workspace?.settings) {
        apply(now.workspace.settings);
      }
    });
    // The list of commands may arrive after the workspace.
    const stopAvailable = useAvailableStore.subscribe((now, before) => {
      const settings = useWorkspaceStore.getState().workspace?.settings;
      if (settings && now.names !== before.names) apply(settings);
    });
    return () => {
      stopWorkspace();
      stopAvailable();
    };
  }, []);
}

function DragHandle({
  panel,
  width,
  setWidth,
  side,
}: {
  panel: PanelWidth;
  width: number;
  setWidth(w: number): void;
  side: "left" | "right";
}) {
  const start = (e: ReactMouseEvent) => {
    e.preventDefault();
    const x0 = e.clientX;
    const w0 = width;
    let last = w0;
    const move = (m: MouseEvent) => {
      const delta = side === "left" ? m.clientX - x0 : x0 - m.clientX;
      last = clampWidth(w0 + delta, panel);
      setWidth(last);
    };
    const up = () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
      writeWidth(panel, last);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  };
  return <div className="drag-handle" onMouseDown={start} role="separator" />;
}

function EmptyTabs() {
  return (
    <div className="empty-tabs">
      <Network size={56} aria-hidden="true" />
      <p>{translateUi("Nenhuma aba aberta.")}</p>
    </div>
  );
}

function SideBarPlaceholder() {
  return (
    <div className="side-placeholder muted">
      {translateUi("Esta tela chega numa próxima versão.")}
    </div>
  );
}

function ShellBody() {
  const view = useUiStore((s) => s.view);
  const aiOpen = useUiStore((s) => s.aiOpen);
  const slots = useShellSlots((s) => s.slots);
  const [sideWidth, setSideWidth] = useState(() => readWidth(kSidebarWidth));
  const [aiWidth, setAiWidth] = useState(() => readWidth(kAiPanelWidth));
  const SideView = view ? (slots[`sidebar:${view}`] ?? SideBarPlaceholder) : null;
  const TabArea = slots.tabArea ?? EmptyTabs;
  const AiPanel = slots.aiPanel ?? SideBarPlaceholder;
  return (
    <div className="main-row">
      <ActivityBar />
      {SideView && (
        <>
          <aside className="side-bar" style={{ width: sideWidth }} data-view={view ?? undefined}>
            <SideView />
          </aside>
          <DragHandle panel={kSidebarWidth} width={sideWidth} setWidth={setSideWidth} side="left" />
        </>
      )}
      <main className="tab-area">
        <TabArea />
      </main>
      {aiOpen && (
        <>
          <DragHandle panel={kAiPanelWidth} width={aiWidth} setWidth={setAiWidth} side="right" />
          <aside className="ai-panel" style={{ width: aiWidth }}>
            <AiPanel />
          </aside>
        </>
      )}
    </div>
  );
}

export function Shell() {
  useLanguageStore((s) => s.lang);
  useShellLifetime();
  const workspace = useWorkspaceStore((s) => s.workspace);
  const loadError = useWorkspaceStore((s) => s.loadError);
  const locked = useVaultStatusStore((s) => s.status?.unlocked !== true);

  // Until the workspace is loaded the whole area shows its state; a failed load nothing else.
  if (!workspace) {
    return loadError ? (
      <div className="full-message load-error" id="workspace-error">
        <h2>{translateUi("Não foi possível carregar o workspace")}</h2>
        <p>{loadError}</p>
        <p className="muted">
          {translateUi("Uma cópia da versão anterior fica em {arquivo} na pasta de dados do app.", {
            arquivo: "workspace.json.bak",
          })}
        </p>
      </div>
    ) : (
      <div className="full-message" id="workspace-loading">
        {translateUi("Carregando…")}
      </div>
    );
  }

  return (
    <div className="shell" id="shell" aria-hidden={locked || undefined}>
      <TopBar />
      <ShellBody />
      <StatusBar />
      <DialogHost />
      <ContextMenu />
      <PromptDialog />
      <ConfirmDialog />
      <KbdPrompt />
      <HostKeyPrompt />
      <Toasts />
    </div>
  );
}
