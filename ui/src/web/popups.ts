// A page action's captured popup: the address opens in a hidden view of its own that closes
// after the action window.
import type { ConnectionNode } from "../connections/types";
import { translateUi } from "../i18n/translate";
import { errorText } from "../ipc/invoke";
import { onWebState, webClose, webOpen } from "../ipc/web";
import { toast } from "../shell/uiStore";
import { kPopupBounds, kToastNameMax, popupHost, popupViewId } from "./model";

const ignore = () => {};

/** `profile`: the connection whose certificates, profile and keep-active the view takes. */
export async function openCapturedPopup(
  tabId: string,
  url: string,
  windowSecs: number,
  profile: ConnectionNode | undefined,
): Promise<void> {
  const id = popupViewId(tabId, Date.now());
  const host = popupHost(url);
  let last: { url: string | null; title: string | null } = { url: null, title: null };
  const stop = onWebState((s) => {
    if (s.id !== id) return;
    if (s.url !== null) last = { ...last, url: s.url };
    if (s.title !== null) last = { ...last, title: s.title };
    if (s.loading === false) {
      const name = (last.title || last.url || host).slice(0, kToastNameMax);
      toast("info", translateUi("A ação carregou {pagina}", { pagina: name }));
    }
  });
  const close = () => {
    stop();
    void webClose(id).catch(ignore);
  };
  const web = profile?.web;
  try {
    await webOpen({
      id,
      url,
      bounds: { ...kPopupBounds },
      ignoreCertErrors: web?.ignoreCertErrors === true,
      profile: web?.isolatedSession && profile ? profile.id : null,
      keepActive: web?.keepActive === true,
    });
    toast(
      "success",
      translateUi("A ação abriu {host} numa aba escondida (fecha em {s} s)", {
        host,
        s: windowSecs,
      }),
    );
    setTimeout(close, windowSecs * 1000);
  } catch (e) {
    toast(
      "error",
      translateUi("A ação não conseguiu abrir {host}: {erro}", { host, erro: errorText(e) }),
    );
    close();
  }
}
