// One terminal tab's sessions: each attempt opens the session that fits the connection's
// kind, draws its output, and shows in the terminal how it ended; typed input goes out to the
// tab's session (or to every MultiExec target).
import { withJumpChain } from "../connections/jumpChain";
import { newId } from "../connections/newId";
import type { ConnectionNode, Protocol, Tunnel } from "../connections/types";
import { translateUi } from "../i18n/translate";
import { type ChannelFailure, channelFailureText } from "../ipc/channelFailure";
import { type ErrorKind, errorKind, errorText } from "../ipc/invoke";
import {
  type OpenCommand,
  sshClose,
  sshOutputAck,
  sshResize,
  sshWrite,
  terminalOpen,
} from "../ipc/terminal";
import { useShellSlots } from "../shell/slots";
import { ui } from "../shell/uiStore";
import { type AttemptMark, TabAttempts } from "../tabs/session/attempts";
import { type Tab, useTabStore } from "../tabs/tabStore";
import { tabConnection } from "../tabs/store/view";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { type OutputBatcher, createOutputBatcher } from "./batcher";
import {
  endLine,
  endSuffix,
  failureLines,
  kResetSequence,
  openingLine,
  openingLineErase,
} from "./lines";
import { kFollowTerminalCommand } from "./osc7";
import { type OutputChannel, terminalOutputChannel } from "./output";
import { paneSettings } from "./settings";

export const kFollowDelayMs = 1500;
/** Parsed output is acknowledged in steps this large; the back end's window is far wider. */
export const kAckEveryBytes = 1 << 20;

/** What the session draws on and reads its size from (the emulator). */
export interface Screen {
  /** `parsed` runs once the emulator has taken the data in. */
  write(data: string | Uint8Array, parsed?: () => void): void;
  /** Draws the rows changed by what was parsed now, not at the next animation frame. */
  drawNow(): void;
  readonly cols: number;
  readonly rows: number;
}

/** Where the output and the session's milestones also go (the recorder). */
export interface SessionHooks {
  onOutput(block: Uint8Array): void;
  note(text: string): void;
}

interface Attempt {
  sessionId: string;
  protocol: Protocol;
  batcher: OutputBatcher;
  channel: OutputChannel | null;
  reportedCwd: boolean;
  followTimer: ReturnType<typeof setTimeout> | null;
  /** Output bytes the emulator has parsed, and the total last acknowledged. */
  parsed: number;
  acked: number;
  /** What takes the opening line off the screen; null once done. */
  opening: string | null;
  /** Input went out and no output has come since: the next output holds its echo. */
  echoDue: boolean;
}

const ignore = () => undefined;

// The command that opens a terminal on each kind: one row a kind, so a new kind must say.
// Kinds with tabs of their own keep the SSH opener a terminal on them always had (SFTP shares
// SSH's part).
const kOpenCommands = {
  ssh: "ssh_open",
  sftp: "ssh_open",
  serial: "serial_open",
  shell: "local_open",
  wsl: "local_open",
  telnet: "telnet_open",
  rdp: "ssh_open",
  vnc: "ssh_open",
  ftp: "ssh_open",
  web: "ssh_open",
  db: "ssh_open",
} as const satisfies Record<Protocol, OpenCommand>;

const openCommand = (protocol: Protocol): OpenCommand => kOpenCommands[protocol];

/** The project's tunnels of this connection that start with its terminal. */
function tunnelsStartingWith(node: ConnectionNode): Tunnel[] {
  const ws = useWorkspaceStore.getState().workspace;
  const out: Tunnel[] = [];
  for (const p of ws?.projects ?? []) {
    for (const t of (p.tunnels ?? []) as Tunnel[]) {
      if (t && t.sshConnectionId === node.id && t.startWithConnection === true) out.push(t);
    }
  }
  return out;
}

export class TerminalSession {
  readonly tabId: string;
  private readonly screen: Screen;
  private readonly hooks: SessionHooks;
  private readonly life = new TabAttempts<Attempt>();
  private attempts = 0;

  constructor(tabId: string, screen: Screen, hooks: SessionHooks) {
    this.tabId = tabId;
    this.screen = screen;
    this.hooks = hooks;
  }

  private tab(): Tab | undefined {
    return useTabStore.getState().tabs.find((t) => t.id === this.tabId);
  }
  private update(patch: Partial<Tab>) {
    if (this.tab()) useTabStore.getState().updateTab(this.tabId, patch);
  }

  /** The open session's identifier, if any. */
  get sessionId(): string | null {
    const a = this.life.current;
    return a?.state === "connected" ? a.sessionId : null;
  }

  /** Starts an attempt when the tab's `attempt` is not the one already started. */
  sync(): void {
    const tab = this.tab();
    if (tab && this.life.wanted(tab.attempt)) void this.open();
  }

  private async open(): Promise<void> {
    this.cancel();
    const tab = this.tab();
    if (!tab) return;
    const node = tabConnection(tab);
    const repeated = this.attempts > 0;
    this.attempts++;
    if (repeated) this.screen.write(kResetSequence);
    if (!node) {
      const error = translateUi("Conexão não encontrada");
      this.update({ status: "error", error, sessionId: undefined });
      this.screen.write(failureLines(error));
      return;
    }
    const protocol: Protocol = node.protocol ?? "ssh";
    const a: Attempt & AttemptMark = this.life.begin({
      sessionId: newId(),
      protocol,
      batcher: createOutputBatcher((block, urgent) => {
        if (!this.life.isCurrent(a)) return;
        this.eraseOpening(a);
        this.screen.write(block, () => {
          this.parsed(a, block.byteLength);
          if (urgent && this.life.isCurrent(a)) this.screen.drawNow();
        });
        this.hooks.onOutput(block);
      }),
      channel: null,
      reportedCwd: false,
      followTimer: null,
      parsed: 0,
      acked: 0,
      opening: openingLineErase(protocol, node.name, this.screen.cols),
      echoDue: false,
    });
    this.update({ status: "connecting", error: undefined, sessionId: undefined, cwd: undefined });
    this.screen.write(openingLine(protocol, node.name));

    const cmd = openCommand(protocol);
    let connection: ConnectionNode = node;
    if (cmd === "ssh_open" && !tab.adhoc) {
      const ws = useWorkspaceStore.getState().workspace;
      try {
        if (ws) connection = withJumpChain(ws, node, tab.jumpSecrets);
      } catch (e) {
        const values = (e as { values?: Record<string, unknown> }).values;
        this.fail(a, translateUi(errorText(e), values));
        return;
      }
    }
    a.channel = terminalOutputChannel({
      onData: (bytes) => {
        if (!this.life.isCurrent(a) || a.state === "closed") return;
        // What answers a key is on the screen a frame sooner (a typist feels that frame).
        if (a.echoDue) {
          a.echoDue = false;
          a.batcher.pushNow(bytes);
        } else a.batcher.push(bytes);
      },
      onClosed: (reason, code) => this.ended(a, reason, code),
      onFailed: (failure) => this.channelFailed(a, failure),
    });
    const base = {
      sessionId: a.sessionId,
      connection,
      cols: this.screen.cols,
      rows: this.screen.rows,
    };
    const args =
      cmd === "ssh_open"
        ? {
            ...base,
            tunnels: tab.adhoc ? [] : tunnelsStartingWith(node),
            secret: tab.secret ?? null,
          }
        : base;
    try {
      await terminalOpen(cmd, args, a.channel);
    } catch (e) {
      this.fail(a, errorText(e), errorKind(e));
      return;
    }
    // Closed, reopened or its channel failed while the command ran: the late session goes.
    if (!this.life.isCurrent(a) || a.state === "failed") {
      void sshClose(a.sessionId).catch(ignore);
      return;
    }
    if (!this.life.step(a, "opened")) return;
    this.eraseOpening(a);
    this.update({ status: "connected", sessionId: a.sessionId, error: undefined, cwd: undefined });
    void sshResize(a.sessionId, this.screen.cols, this.screen.rows).catch(ignore);
    if (repeated) this.hooks.note(translateUi("Reconectado"));
    if (cmd === "ssh_open") this.afterSshOpen(a);
  }

  // "Conectando a…" says what is happening only until the session is there; left in place it
  // would stand above the session for its whole life.
  private eraseOpening(a: Attempt & AttemptMark) {
    if (a.opening === null) return;
    this.screen.write(a.opening);
    a.opening = null;
  }

  // The back end stops reading a session's output a window past what was acknowledged, so a
  // flood waits at its source instead of in the page's memory.
  private parsed(a: Attempt & AttemptMark, bytes: number) {
    a.parsed += bytes;
    if (!this.life.isCurrent(a) || a.state === "closed" || a.parsed - a.acked < kAckEveryBytes)
      return;
    a.acked = a.parsed;
    void sshOutputAck(a.sessionId, a.parsed).catch(ignore);
  }

  private afterSshOpen(a: Attempt & AttemptMark) {
    const settings = paneSettings();
    if (settings.sftp.followTerminal === true) {
      a.followTimer = setTimeout(() => {
        a.followTimer = null;
        if (!this.life.isCurrent(a) || a.state !== "connected" || a.reportedCwd) return;
        void sshWrite(a.sessionId, new TextEncoder().encode(kFollowTerminalCommand)).catch(ignore);
      }, kFollowDelayMs);
    }
    // The file view follows the active SSH tab, once there is a file view to show.
    const s = useTabStore.getState();
    if (
      settings.sftp.openOnConnect !== false &&
      s.activeId === this.tabId &&
      useShellSlots.getState().slots["sidebar:files"]
    ) {
      ui().setView("files");
    }
  }

  private fail(a: Attempt & AttemptMark, error: string, kind: ErrorKind = "other") {
    if (!this.life.step(a, "failed")) return;
    a.channel?.close();
    a.channel = null;
    this.update({ status: "error", error, errorKind: kind, sessionId: undefined });
    this.screen.write(failureLines(error, kind));
  }

  // The session's output has no way to the tab: rather than a tab that stays without a prompt,
  // the session is closed and the tab says why (Enter opens again, on a new channel).
  private channelFailed(a: Attempt & AttemptMark, failure: ChannelFailure) {
    if (!this.life.isCurrent(a) || a.state === "closed") return;
    const open = a.state === "connected";
    a.batcher.flush();
    this.fail(a, channelFailureText(failure), failure.kind);
    if (open) void sshClose(a.sessionId).catch(ignore);
  }

  private ended(a: Attempt & AttemptMark, reason: string | null, code: number | null) {
    if (!this.life.isCurrent(a) || a.state === "closed") return;
    a.batcher.flush();
    this.life.step(a, "ended");
    if (a.followTimer) clearTimeout(a.followTimer);
    a.channel?.close();
    a.channel = null;
    const suffix = endSuffix(reason, code);
    this.update({ status: "closed", error: reason ?? undefined, sessionId: undefined });
    this.hooks.note(`${translateUi("Sessão encerrada")}${suffix}`);
    this.screen.write(kResetSequence + endLine(a.protocol, reason, code));
  }

  /** The shell reported its folder (OSC 7). */
  reportCwd(path: string): void {
    const a = this.life.current;
    if (a) a.reportedCwd = true;
    if (this.tab() && this.tab()?.cwd !== path) this.update({ cwd: path });
  }

  /** Input from the widget. Without a session only Enter counts: it opens again. */
  input(bytes: Uint8Array): void {
    const a = this.life.current;
    if (a?.state !== "connected") {
      const status = this.tab()?.status;
      if (bytes.length === 1 && bytes[0] === 13 && (status === "closed" || status === "error"))
        void useTabStore.getState().retry(this.tabId);
      return;
    }
    const targets = useTabStore.getState().inputTargets(this.tabId);
    const list = targets.length > 0 ? targets : [a.sessionId];
    if (bytes.length > 0 && list.includes(a.sessionId)) a.echoDue = true;
    for (const id of list) void sshWrite(id, bytes).catch(ignore);
  }

  resize(cols: number, rows: number): void {
    const id = this.sessionId;
    if (id) void sshResize(id, cols, rows).catch(ignore);
  }

  /** Ends the current attempt: its session, open or still opening, is closed. */
  private cancel() {
    const a = this.life.end();
    if (!a) return;
    a.batcher.dispose();
    if (a.followTimer) clearTimeout(a.followTimer);
    if (a.state === "connected") void sshClose(a.sessionId).catch(ignore);
    a.channel?.close();
    a.channel = null;
  }

  dispose(): void {
    this.cancel();
    this.life.dispose();
  }
}
