// The session of each open database tab, kept for the tab's whole life apart from its pane's
// mounts; a change of the tab's `attempt` starts a new connection attempt.
import { tabViews } from "../tabs/session/views";
import { useTabStore } from "../tabs/tabStore";
import { DbSession } from "./session";

class DbView {
  readonly session: DbSession;
  private readonly stop: () => void;
  constructor(tabId: string) {
    this.session = new DbSession(tabId);
    this.stop = useTabStore.subscribe((now, before) => {
      if (now.tabs !== before.tabs) this.session.sync();
    });
  }
  dispose() {
    this.stop();
    this.session.dispose();
  }
}

const views = tabViews((tabId: string) => new DbView(tabId));

/** The tab's session, made (and its first attempt started) on the first call. */
export function dbSession(tabId: string): DbSession {
  const s = views.open(tabId).session;
  s.sync();
  return s;
}

export const findDbSession = (tabId: string) => views.find(tabId)?.session;
