import { installKind as askInstallKind } from "../ipc/commands";
import { errorText } from "../ipc/invoke";
import { type UpdateOffer, type UpdateSource, shell } from "../ipc/shell";
import { translateUi } from "../i18n/translate";
import { readStored } from "../lib/storage";
import { toast } from "../shell/uiStore";
import { useUpdateStore } from "./updateStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { type CheckOutcome, type InstallKind, decideUpdate } from "./updateDecision";

export const kSkipKey = "pallwyn.update.skip";
export const kCheckTimeoutMs = 15_000;

function withTimeout<T>(promise: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error(translateUi("tempo esgotado ao procurar atualizações"))),
      ms,
    );
    promise.then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      (e: unknown) => {
        clearTimeout(timer);
        reject(e);
      },
    );
  });
}

export function updateSource(): UpdateSource | null {
  const section = useWorkspaceStore.getState().workspace?.settings.update ?? {};
  const manifestUrl = typeof section.manifestUrl === "string" ? section.manifestUrl.trim() : "";
  const publicKey = typeof section.publicKey === "string" ? section.publicKey.trim() : "";
  return manifestUrl && publicKey ? { manifestUrl, publicKey } : null;
}

async function runCheck(): Promise<{
  outcome: CheckOutcome;
  kind: InstallKind;
  source: UpdateSource | null;
}> {
  let kind: InstallKind;
  try {
    kind = await askInstallKind();
  } catch {
    kind = "development";
  }
  if (kind === "development") return { outcome: { kind: "development" }, kind, source: null };
  const source = updateSource();
  if (!source) return { outcome: { kind: "unconfigured" }, kind, source };
  try {
    const offer: UpdateOffer | null = await withTimeout(shell.updateCheck(source), kCheckTimeoutMs);
    return { outcome: offer ? { kind: "found", offer } : { kind: "none" }, kind, source };
  } catch (error) {
    return { outcome: { kind: "failed", error: errorText(error) }, kind, source };
  }
}

export async function checkForUpdates(manual: boolean): Promise<void> {
  const { outcome, kind, source } = await runCheck();
  const action = decideUpdate(outcome, manual, kind, readStored(kSkipKey));
  if (action.do === "nothing") return;
  if (action.do === "offer") {
    if (source) useUpdateStore.getState().setOffer(action.offer, action.selfInstall, source);
    return;
  }
  const texts = {
    dev: () => translateUi("Versão de desenvolvimento: a atualização automática fica desligada."),
    unconfigured: () =>
      translateUi(
        "As atualizações não estão configuradas: informe o endereço do manifesto e a chave pública em Configurações › Geral.",
      ),
    failed: () =>
      translateUi("Não foi possível procurar atualizações: {erro}", { erro: action.error ?? "" }),
    latest: () => translateUi("Você já está usando a versão mais recente."),
  };
  toast(action.level, texts[action.text]());
}
