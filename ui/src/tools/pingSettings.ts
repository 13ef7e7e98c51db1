// The ping alert settings as the ping tab reads them at each echo.
import { useWorkspaceStore } from "../workspace/workspaceStore";

export interface PingSoundSettings {
  enabled: boolean;
  onFail: boolean;
  onRecover: boolean;
  failAfter: number;
  failFile?: string;
  recoverFile?: string;
}

export function pingSoundSettings(): PingSoundSettings | null {
  const tools = useWorkspaceStore.getState().workspace?.settings?.tools as
    Record<string, unknown> | undefined;
  const s = tools?.pingSound as Record<string, unknown> | undefined;
  if (!s) return null;
  const file = (v: unknown) => (typeof v === "string" && v ? v : undefined);
  return {
    enabled: s.enabled === true,
    onFail: s.onFail !== false,
    onRecover: s.onRecover !== false,
    failAfter: typeof s.failAfter === "number" ? s.failAfter : 1,
    failFile: file(s.failFile),
    recoverFile: file(s.recoverFile),
  };
}
