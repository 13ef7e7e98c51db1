// Typed wrappers of the back end's own commands used by the shell.
import { invoke } from "./invoke";

export interface AppInfo {
  version: string;
  buildDate: string;
  os: string;
  arch: string;
}

export const appInfo = () => invoke<AppInfo>("app_info");
export const setLanguage = (lang: string) => invoke<null>("set_language", { lang });
export const installKind = () => invoke<"appimage" | "package">("install_kind");
