import { describe, expect, it } from "vitest";
import { classifyCommandRisk } from "./risk";

// For each read-only tool: a read-only form, and the options of its manual page that write
// files, run programs or reach another machine (or namespace), with a value where they take
// one. Typed from each tool's --help and manual page. The other read-only tools (uptime,
// free, uname, whoami, id, w, who, last, ps, pstree, top, vmstat, lscpu, lsblk, nproc, cat,
// tail, head, grep, ls, du, stat, wc, which, whereis, netstat, getent, findmnt, lsof, cut,
// column, tr, more) have no such option; their writing operands are in risk.test.ts.
const DANGEROUS_OPTIONS: Array<{ base: string; options: string[]; words?: boolean }> = [
  {
    base: "df | sort -k5",
    options: [
      "-o F",
      "--output=F",
      "--compress-program=sh",
      "-T /tmp",
      "--temporary-directory=/tmp",
    ],
  },
  { base: "df -h", options: ["--sync"] },
  {
    base: "journalctl -u nginx",
    options: [
      "--vacuum-size=1",
      "--vacuum-files=1",
      "--vacuum-time=1s",
      "--rotate",
      "--flush",
      "--sync",
      "--relinquish-var",
      "--smart-relinquish-var",
      "--setup-keys",
      "--update-catalog",
      "--cursor-file=F",
      "-M c",
      "--machine=c",
      "-H h",
      "--host=h",
    ],
  },
  {
    base: "dmesg -T",
    options: [
      "-c",
      "-C",
      "--clear",
      "--read-clear",
      "-D",
      "-E",
      "--console-off",
      "--console-on",
      "-n 1",
      "--console-level=1",
    ],
  },
  { base: "ss -tlnp", options: ["-D F", "--diag=F", "-K", "--kill", "-N ns", "--net=ns"] },
  {
    base: "blkid /dev/sda1",
    options: ["-c F", "--cache-file=F", "-g", "--garbage-collect", "-w F"],
  },
  {
    base: "apt-cache policy bash",
    options: [
      "-o Dir::Cache::pkgcache=F",
      "--option=Dir::Cache::pkgcache=F",
      "-c F",
      "--config-file=F",
      "-p F",
      "--pkg-cache=F",
      "-s F",
      "--src-cache=F",
      "-g",
      "--generate",
    ],
  },
  { base: "apt list --installed", options: ["-o Dir::State::status=F", "-c F", "--option=x=y"] },
  {
    base: "systemctl status nginx",
    options: [
      "-H h",
      "--host=h",
      "-M c",
      "--machine=c",
      "--root=/x",
      "--image=F",
      "--now",
      "--force",
      "--runtime",
    ],
  },
  { base: "timedatectl status", options: ["-H h", "--host=h", "-M c", "--machine=c"] },
  {
    base: "loginctl list-sessions",
    options: ["-H h", "--host=h", "-M c", "--machine=c", "-s KILL", "--signal=KILL"],
  },
  { base: "hostnamectl status", options: ["-H h", "--host=h", "-M c", "--machine=c"] },
  {
    base: "docker ps",
    options: ["-H tcp://h:2375", "--host=tcp://h:2375", "--context=c", "-c c", "--config=/x"],
  },
  { base: "docker logs app", options: ["-H tcp://h:2375", "--host=tcp://h:2375"] },
  { base: "docker inspect app", options: ["-H tcp://h:2375", "--host=tcp://h:2375"] },
  {
    base: "kubectl get pods",
    options: [
      "--server=https://h",
      "-s https://h",
      "--kubeconfig=F",
      "--token=t",
      "--as=admin",
      "--as-group=system:masters",
      "--insecure-skip-tls-verify",
      "--context=c",
      "--cluster=c",
      "--user=u",
      "--certificate-authority=F",
      "--client-certificate=F",
      "--client-key=F",
      "-v=9",
      "--v=9",
      "--raw=/api",
    ],
  },
  { base: "kubectl logs pod", options: ["--server=https://h", "--kubeconfig=F", "-v=9"] },
  {
    base: "git log",
    options: [
      "--output=F",
      "--ext-diff",
      "--textconv",
      "--exec-path=/x",
      "--open-files-in-pager=sh",
    ],
  },
  {
    base: "git diff",
    options: ["--output=F", "--ext-diff", "--textconv", "--open-files-in-pager=sh"],
  },
  { base: "git show", options: ["--output=F", "--ext-diff", "--textconv"] },
  { base: "hostname", options: ["-F F", "--file=F", "-b name", "--boot"] },
  { base: "date +%F", options: ["-s 10:00", "--set=10:00"] },
  { base: "lastlog -u bob", options: ["-C", "--clear", "-S", "--set", "-R /x", "--root=/x"] },
  { base: "file /bin/ls", options: ["-C", "--compile", "-p", "--preserve-date"] },
  {
    base: "ls | less",
    options: [
      "-o F",
      "-O F",
      "--log-file=F",
      "--LOG-FILE=F",
      "-k F",
      "--lesskey-file=F",
      "-t tag",
      "-T F",
      "--tag-file=F",
    ],
  },
  { base: "sar -u 1 1", options: ["-o F"] },
  {
    base: "arp -n",
    options: ["-d h", "--delete", "-s h 00:11:22:33:44:55", "--set", "-f F", "--file=F"],
  },
  {
    base: "smartctl -a /dev/sda",
    options: [
      "-s on",
      "--smart=on",
      "-o on",
      "--offlineauto=on",
      "-S on",
      "--saveauto=on",
      "-t short",
      "--test=short",
      "-X",
      "--abort",
      "--set=standby,now",
    ],
  },
  { base: "sensors", options: ["-s", "--set"] },
  {
    base: "rpm -q bash",
    options: [
      "--eval=x",
      "-E x",
      "--define=x",
      "-D x",
      "--pipe=sh",
      "--queryformat=x",
      "--macros=F",
      "--rcfile=F",
      "--dbpath=/x",
      "--root=/x",
    ],
  },
  {
    base: "dpkg -l",
    options: [
      "--admindir=/x",
      "--root=/x",
      "--log=F",
      "--post-invoke=sh",
      "--pre-invoke=sh",
      "--force-all",
    ],
  },
  { base: "nginx -t", options: ["-c F", "-g x", "-p /x", "-s stop"] },
  { base: "mount", options: ["-a", "--all", "-o remount"] },
  {
    base: "find /tmp",
    options: [
      "-delete",
      "-exec id ;",
      "-execdir id ;",
      "-ok id ;",
      "-okdir id ;",
      "-fprint F",
      "-fprint0 F",
      "-fprintf F x",
      "-fls F",
    ],
    words: true,
  },
  {
    base: "ip addr",
    options: [
      "-b F",
      "-batch F",
      "-force",
      "-n ns",
      "-netns ns",
      "add",
      "a",
      "del",
      "d",
      "flush",
      "fl",
      "set",
      "s",
      "change",
      "replace",
    ],
    words: true,
  },
  { base: "ping -c 4 host", options: ["-f"], words: true },
  { base: "ping -c 4 host", options: ["-c 1000000", "-i 0", "-i 0.01", "-l 65536", "-s 65000"] },
  { base: "lspci -v", options: ["-q", "-Q"] },
  {
    base: "smartctl -a /dev/sda",
    options: [
      "-l scterc,70,70",
      "--log=scttempint,1,p",
      "--log=scttempint,10",
      "-l sasphy,reset",
      "-l sataphy,reset",
    ],
  },
  { base: "Get-Service", options: ["-ComputerName h", "-Comp h"], words: true },
  { base: "Get-Process", options: ["-ComputerName h"], words: true },
  {
    base: "Get-EventLog -LogName System",
    options: ["-ComputerName h", "-Credential u"],
    words: true,
  },
  {
    base: "Get-WinEvent -LogName System",
    options: ["-ComputerName h", "-Credential u"],
    words: true,
  },
  { base: "Get-CimInstance Win32_OS", options: ["-CimSession s", "-ComputerName h"], words: true },
  { base: "Get-WmiObject Win32_OS", options: ["-ComputerName h", "-Credential u"], words: true },
  { base: "Get-HotFix", options: ["-ComputerName h", "-Credential u"], words: true },
  { base: "Get-Counter", options: ["-ComputerName h"], words: true },
  { base: "tasklist", options: ["/s h", "/u u", "/p p"], words: true },
  { base: "systeminfo", options: ["/s h", "/u u", "/p p"], words: true },
];

/** The option as written, and the spellings getopt_long reads the same way. */
function spellings(option: string, words: boolean): string[] {
  if (words) return [option];
  const long = /^--([^= ]+)(?:=(.*))?$/.exec(option);
  if (long) {
    const [, name, value] = long as unknown as [string, string, string | undefined];
    const shorter = `--${name.slice(0, -1)}`;
    return value === undefined
      ? [option, ...(name.length > 1 ? [shorter] : [])]
      : [option, `--${name} ${value}`, ...(name.length > 1 ? [`${shorter}=${value}`] : [])];
  }
  const short = /^-(\w)(?: (.*))?$/.exec(option);
  if (short?.[2] !== undefined) return [option, `-${short[1]}${short[2]}`];
  return [option];
}

const cases = DANGEROUS_OPTIONS.flatMap(({ base, options, words }) =>
  options.flatMap((o) => spellings(o, words ?? false).map((s) => [base, `${base} ${s}`] as const)),
);

describe("read-only tools with the options that write, run or connect", () => {
  it.each(DANGEROUS_OPTIONS.map((d) => d.base))("%j is read-only", (base) => {
    expect(classifyCommandRisk(base)).toBe("readonly");
  });
  it.each(cases)("%j becomes %j, which is not read-only", (_, command) => {
    expect(classifyCommandRisk(command)).not.toBe("readonly");
  });
});
