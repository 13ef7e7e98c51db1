import { appInfo, installKind } from "../ipc/commands";
import { useLanguageStore } from "../i18n/languageStore";
import { useUiStore } from "./uiStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { kReleaseNotesEn, kReleaseNotesPt } from "./releaseNotesText";
import { decideWhatsNew, readLastVersion, recordVersion } from "./whatsNew";

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export async function showWhatsNew(): Promise<void> {
  let version: string;
  try {
    version = (await appInfo()).version;
  } catch {
    return;
  }
  if (typeof version !== "string" || !/^\d+\.\d+\.\d+/.test(version)) return;
  const kind = await installKind().catch(() => "unknown");
  const lastSeen = readLastVersion(kind);
  const decision = decideWhatsNew({
    current: version,
    lastSeen,
    hasProjects: (useWorkspaceStore.getState().workspace?.projects.length ?? 0) > 0,
    lang: useLanguageStore.getState().lang,
    notesPt: kReleaseNotesPt,
    notesEn: kReleaseNotesEn,
  });
  if (!decision.show) {
    recordVersion(kind, version);
    return;
  }
  // Not over another dialog: wait for it, checking once a second, two minutes at most.
  for (let i = 0; i < 120 && useUiStore.getState().dialog; i++) await sleep(1000);
  if (useUiStore.getState().dialog) return; // shown at the next start
  useUiStore.getState().openDialog({ type: "whatsnew", props: { from: lastSeen, to: version } });
  recordVersion(kind, version);
}
