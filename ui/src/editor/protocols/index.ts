// Each kind's fields in the general and advanced tabs.
import type { Protocol } from "../../connections/types";
import type { ProtocolSection } from "../draft";
import { dbSection } from "./DbSection";
import { ftpSection } from "./FtpSection";
import { rdpSection } from "./RdpSection";
import { serialSection } from "./SerialSection";
import { shellSection } from "./ShellSection";
import { sftpSection, sshSection } from "./SshSection";
import { telnetSection } from "./TelnetSection";
import { vncSection } from "./VncSection";
import { webSection } from "./WebSection";
import { wslSection } from "./WslSection";

export const kProtocolSections = {
  ssh: sshSection,
  sftp: sftpSection,
  ftp: ftpSection,
  rdp: rdpSection,
  vnc: vncSection,
  db: dbSection,
  web: webSection,
  wsl: wslSection,
  telnet: telnetSection,
  shell: shellSection,
  serial: serialSection,
} satisfies Record<Protocol, ProtocolSection>;

/** A stored node may name a kind this version does not know. */
export function protocolSection(kind: string): ProtocolSection | undefined {
  return Object.hasOwn(kProtocolSections, kind) ? kProtocolSections[kind as Protocol] : undefined;
}
