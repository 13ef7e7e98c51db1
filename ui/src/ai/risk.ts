// How much a shell command proposed by the assistant can change a server: "dangerous" always
// asks with a warning, "readonly" may run without asking on allowed connections.

export type CommandRisk = "readonly" | "normal" | "dangerous";

// A standalone word: at the start or after white space, ";", "&", "|" or "(".
const sw = (words: string) => new RegExp(`(?:^|[\\s;&|(])(?:${words})\\b`);
// The first word at a word boundary.
const bw = (words: string) => new RegExp(`\\b(?:${words})\\b`);

const DANGEROUS_PATTERNS: readonly RegExp[] = [
  sw("sudo|su|doas"),
  sw("rm|rmdir|unlink|shred|dd|mkfs(?:\\.\\w+)?|fdisk|parted|wipefs|mkswap|truncate"),
  sw("shutdown|reboot|poweroff|halt|init\\s+[06]"),
  sw("kill|pkill|killall|skill"),
  bw(
    "systemctl\\s+(?:stop|restart|reload|disable|mask|kill|isolate|reboot|poweroff|halt|daemon-reload|enable|start)",
  ),
  bw("service\\s+\\S+\\s+(?:stop|restart|reload|start)"),
  sw("chmod|chown|chgrp|chattr|setfacl"),
  sw("useradd|userdel|usermod|groupadd|groupdel|passwd|chpasswd|visudo"),
  sw("iptables|ip6tables|nft|ufw|firewall-cmd"),
  bw(
    "(?:apt|apt-get|yum|dnf|zypper|apk|pacman|snap|pip|pip3|npm|gem)\\s+(?:install|remove|purge|erase|upgrade|update|uninstall|autoremove|dist-upgrade)",
  ),
  bw(
    "docker\\s+(?:rm|rmi|stop|kill|restart|prune|system\\s+prune|volume\\s+rm|network\\s+rm|compose\\s+(?:down|rm|stop|restart))",
  ),
  bw("kubectl\\s+(?:delete|drain|cordon|scale|apply|replace|edit|patch)"),
  bw("crontab\\s+-r"),
  /\bfind\b.*\s(?:-delete|-exec\s+rm)\b/,
  /\bsed\b[^|;]*\s-i/,
  bw("tee"),
  /\b(?:curl|wget)\b.*\|\s*(?:sh|bash|zsh|python|python3|perl)\b/,
  /\b(?:mv|cp|ln|install)\s/,
  /\bmount\s+\S/,
  bw("umount"),
  bw("git\\s+(?:push|reset|clean|checkout)"),
  /:\(\)\s*\{/,
  /(?<![\d&>])>>?(?!>)(?!\s*(?:\/dev\/null|&))/,
  /\b(?:Remove-Item|Stop-Service|Restart-Service|Set-Service|Stop-Process|Restart-Computer|Stop-Computer|Format-Volume|Clear-Disk|(?:Remove|Set|New|Disable|Enable|Uninstall|Install)-\w+)\b/i,
  /(?:^|[\s;&|])(?:del|erase|rd|format|shutdown|taskkill|reg\s+add|reg\s+delete|net\s+stop|net\s+user|sc\s+stop|sc\s+delete|sc\s+config)\b/i,
];

const READONLY_COMMANDS: ReadonlySet<string> = new Set(
  (
    "uptime df free uname hostname hostnamectl whoami id date w who last lastlog ps pstree top " +
    "htop vmstat iostat mpstat sar lscpu lsblk lsusb lspci nproc cat tail head grep egrep zgrep " +
    "ls du stat file wc find which whereis ss netstat ifconfig route arp ping traceroute tracepath " +
    "dig nslookup host getent journalctl dmesg timedatectl loginctl lsof sensors smartctl mount " +
    "findmnt blkid ipconfig systeminfo tasklist nmcli resolvectl get-service get-process " +
    "get-eventlog get-winevent get-counter get-netipaddress get-netadapter get-volume get-psdrive " +
    "get-ciminstance get-wmiobject get-hotfix get-computerinfo test-netconnection " +
    "get-nettcpconnection get-childitem get-content get-date get-disk get-scheduledtask"
  ).split(" "),
);

const PIPE_FILTERS: ReadonlySet<string> = new Set(
  (
    "grep egrep head tail sort uniq wc cut column tr less more select-object where-object " +
    "format-table format-list sort-object measure-object select-string out-string"
  ).split(" "),
);

const READONLY_SUBCOMMANDS: Readonly<Record<string, RegExp>> = {
  systemctl:
    /^systemctl\s+(?:status|list-units|list-unit-files|list-timers|is-active|is-enabled|is-failed|show|cat|--failed)(?:\s|$)/,
  docker:
    /^docker\s+(?:ps|logs|stats\s+--no-stream|inspect|images|info|version|top|port|compose\s+ps|compose\s+logs)(?:\s|$)/,
  ip: /^ip(?:\s+-\S+)*\s+(?:a|addr|address|r|route|l|link|n|neigh|neighbor|rule|-s)(?:\s|$)/,
  service: /^service\s+\S+\s+status(?:\s|$)/,
  kubectl: /^kubectl\s+(?:get|describe|logs|top)(?:\s|$)/,
  git: /^git\s+(?:status|log|diff|show|branch|remote\s+-v)(?:\s|$)/,
  apt: /^apt\s+(?:list|show|policy)(?:\s|$)/,
  "apt-cache": /^apt-cache\s+(?:policy|show|search)(?:\s|$)/,
  rpm: /^rpm\s+-q/,
  dpkg: /^dpkg\s+(?:-l|-s|--list|--status)(?:\s|$)/,
  nginx: /^nginx\s+(?:-t|-T|-v|-V)(?:\s|$)/,
};

// Arguments of read-only words that make the command change something. Each check gets the
// words after the command word; true means the form stays read-only.
type ArgsCheck = (args: readonly string[]) => boolean;

const isOption = (w: string) => w.startsWith("-") && w !== "-";
/** A short-option cluster (not "--…") holding one of the letters. */
const shortHas = (w: string, letters: string) =>
  /^-[^-]/.test(w) && [...w.slice(1)].some((c) => letters.includes(c));
const longIs = (w: string, names: readonly string[]) =>
  names.some((n) => w === n || w.startsWith(`${n}=`));

/** No word is one of the short letters or long names. */
const without =
  (letters: string, longs: readonly string[] = []): ArgsCheck =>
  (args) =>
    !args.some((w) => shortHas(w, letters) || longIs(w, longs));

/** Only the given options, and no other word. */
const onlyOptions =
  (allowed: readonly string[]): ArgsCheck =>
  (args) =>
    args.every(
      (w) =>
        allowed.includes(w) ||
        longIs(
          w,
          allowed.filter((a) => a.startsWith("--")),
        ),
    );

/**
 * Only options of the lists: `flags` are short letters that take nothing, `valued` short letters
 * whose value is the rest of their cluster, `longs` long names (with or without "=value").
 * Operands are free, and so is everything after "--". A long name given by a prefix git or rpm
 * would accept is no known name, so it is refused too.
 */
const knownOptions =
  (flags: string, valued: string, longs: readonly string[], counts = false): ArgsCheck =>
  (args) => {
    for (const w of args) {
      if (w === "--") return true;
      if (!isOption(w)) continue;
      if (w.startsWith("--")) {
        if (!longs.includes(w.split("=")[0] as string)) return false;
        continue;
      }
      if (counts && /^-\d+$/.test(w)) continue;
      for (const c of w.slice(1)) {
        if (valued.includes(c)) break;
        if (!flags.includes(c)) return false;
      }
    }
    return true;
  };

// What git's listing subcommands may take: formats, limits and diff shapes. Options that write
// (--output), run programs (--ext-diff, --textconv) or read options from elsewhere ask.
const GIT_LOG_LONGS = [
  "--oneline",
  "--graph",
  "--decorate",
  "--no-decorate",
  "--all",
  "--branches",
  "--tags",
  "--remotes",
  "--stat",
  "--shortstat",
  "--numstat",
  "--name-only",
  "--name-status",
  "--summary",
  "--patch",
  "--no-patch",
  "--max-count",
  "--skip",
  "--since",
  "--until",
  "--after",
  "--before",
  "--author",
  "--committer",
  "--grep",
  "--all-match",
  "--invert-grep",
  "--regexp-ignore-case",
  "--format",
  "--pretty",
  "--date",
  "--relative-date",
  "--abbrev-commit",
  "--no-abbrev-commit",
  "--reverse",
  "--merges",
  "--no-merges",
  "--first-parent",
  "--follow",
  "--left-right",
  "--cherry-pick",
  "--boundary",
  "--color",
  "--no-color",
  "--word-diff",
  "--unified",
  "--ignore-all-space",
  "--ignore-space-change",
  "--no-renames",
  "--show-signature",
  "--full-history",
  "--simplify-by-decoration",
  "--topo-order",
  "--date-order",
  "--no-walk",
  "--quiet",
];
const GIT_DIFF_LONGS = [
  "--cached",
  "--staged",
  "--no-index",
  "--stat",
  "--shortstat",
  "--numstat",
  "--dirstat",
  "--name-only",
  "--name-status",
  "--summary",
  "--patch",
  "--no-patch",
  "--unified",
  "--color",
  "--no-color",
  "--word-diff",
  "--color-words",
  "--ignore-all-space",
  "--ignore-space-change",
  "--ignore-blank-lines",
  "--ignore-space-at-eol",
  "--minimal",
  "--patience",
  "--histogram",
  "--check",
  "--no-renames",
  "--find-renames",
  "--diff-filter",
  "--relative",
  "--text",
  "--exit-code",
  "--quiet",
  "--merge-base",
];
const GIT_STATUS_LONGS = [
  "--short",
  "--branch",
  "--porcelain",
  "--long",
  "--verbose",
  "--untracked-files",
  "--ignored",
  "--ignore-submodules",
  "--column",
  "--no-column",
  "--ahead-behind",
  "--no-ahead-behind",
  "--renames",
  "--no-renames",
  "--show-stash",
];
const GIT_CHECKS: Readonly<Record<string, ArgsCheck>> = {
  log: knownOptions("psuwbRziEFP", "nSGLMCU", GIT_LOG_LONGS, true),
  show: knownOptions("psuwbRziEFP", "nSGLMCU", GIT_LOG_LONGS, true),
  diff: knownOptions("psuwbRza", "UMCSGB", GIT_DIFF_LONGS),
  status: knownOptions("sbvz", "u", GIT_STATUS_LONGS),
  // "git branch NAME" creates and -d/-D/-m/-M/-c/-C delete, rename or copy.
  branch: (args) =>
    args.every((w) =>
      ["-a", "-r", "-v", "-vv", "--list", "--all", "--remotes", "--show-current"].includes(w),
    ),
};

/** The first word that is no option names a read-only subcommand (or there is none). */
const subcommandIn =
  (subs: readonly string[]): ArgsCheck =>
  (args) => {
    const first = args.find((w) => !isOption(w));
    return first === undefined || subs.includes(first);
  };

const ARG_CHECKS: Readonly<Record<string, ArgsCheck>> = {
  // A name or -F/-b sets the host name.
  hostname: onlyOptions([
    "-f",
    "-s",
    "-d",
    "-i",
    "-I",
    "-A",
    "-a",
    "-y",
    "-V",
    "--fqdn",
    "--long",
    "--short",
    "--domain",
    "--ip-address",
    "--all-ip-addresses",
    "--all-fqdns",
    "--alias",
    "--nis",
    "--version",
  ]),
  hostnamectl: (args) =>
    args.every((w) => ["status", "--static", "--transient", "--pretty"].includes(w)),
  // -s/--set and a bare MMDDhhmm operand set the clock; "+FORMAT", -d and -r only display.
  date: (args) => {
    for (let i = 0; i < args.length; i++) {
      const w = args[i] as string;
      if (w.startsWith("+")) continue;
      if (["-u", "--utc", "--universal", "-R", "--rfc-email"].includes(w)) continue;
      if (/^-I\w*$/.test(w) || longIs(w, ["--iso-8601", "--rfc-3339", "--date", "--reference"]))
        continue;
      if (w === "-d" || w === "-r") {
        i++;
        continue;
      }
      if (/^-[dr]./.test(w)) continue;
      return false;
    }
    return true;
  },
  journalctl: without("", [
    "--vacuum-size",
    "--vacuum-time",
    "--vacuum-files",
    "--rotate",
    "--flush",
    "--sync",
    "--relinquish-var",
    "--smart-relinquish-var",
    "--setup-keys",
    "--update-catalog",
  ]),
  // Interfaces are listed with nothing, -a/-s, or one interface name; more words configure it.
  ifconfig: (args) => {
    const words = args.filter((w) => !["-a", "-s", "-v"].includes(w));
    return words.length <= 1 && words.every((w) => !isOption(w));
  },
  route: (args) => args.every((w, i) => isOption(w) || args[i - 1] === "-A"),
  arp: without("dsf", ["--delete", "--set", "--file"]),
  dmesg: without("cCDEn", [
    "--clear",
    "--read-clear",
    "--console-off",
    "--console-on",
    "--console-level",
  ]),
  lastlog: without("CS", ["--clear", "--set"]),
  ss: without("K", ["--kill"]),
  sar: without("o", []),
  file: without("C", ["--compile"]),
  blkid: without("g", ["--garbage-collect"]),
  sensors: without("s", ["--set"]),
  smartctl: without("sotSX", [
    "--smart",
    "--offlineauto",
    "--saveauto",
    "--test",
    "--abort",
    "--set",
  ]),
  timedatectl: subcommandIn([
    "status",
    "show",
    "list-timezones",
    "timesync-status",
    "show-timesync",
  ]),
  loginctl: subcommandIn([
    "list-sessions",
    "list-users",
    "list-seats",
    "session-status",
    "show-session",
    "user-status",
    "show-user",
    "seat-status",
    "show-seat",
  ]),
  resolvectl: subcommandIn(["status", "query", "statistics", "show-server-state"]),
  // Every word must be a read-only one; names of connections or values ask.
  nmcli: (args) =>
    args.every(
      (w) =>
        isOption(w) ||
        [
          "general",
          "g",
          "status",
          "device",
          "dev",
          "d",
          "show",
          "connection",
          "con",
          "c",
          "networking",
          "connectivity",
          "wifi",
          "list",
          "permissions",
        ].includes(w),
    ),
  ipconfig: (args) => args.every((w) => ["/all", "/displaydns", "/?"].includes(w.toLowerCase())),
  // -o FILE writes the result.
  sort: without("o", ["--output"]),
  // A second operand is the file uniq writes.
  uniq: (args) => args.filter((w) => !isOption(w)).length <= 1,
  // The listing forms take these words to change addresses, routes and links.
  ip: (args) =>
    !args.some((w) =>
      [
        "add",
        "del",
        "delete",
        "change",
        "replace",
        "set",
        "flush",
        "append",
        "prepend",
        "save",
        "restore",
        "exec",
      ].includes(w),
    ),
  git: (args) => {
    const check = GIT_CHECKS[args[0] ?? ""];
    return check === undefined || check(args.slice(1));
  },
  // Queries only: --eval, --define, --pipe, --queryformat and the like run macros or programs.
  rpm: knownOptions("qailfcdRsgpv", "", [
    "--query",
    "--all",
    "--info",
    "--list",
    "--file",
    "--configfiles",
    "--docfiles",
    "--licensefiles",
    "--requires",
    "--provides",
    "--conflicts",
    "--obsoletes",
    "--recommends",
    "--suggests",
    "--changelog",
    "--changes",
    "--scripts",
    "--triggers",
    "--triggerscripts",
    "--whatprovides",
    "--whatrequires",
    "--whatconflicts",
    "--whatrecommends",
    "--last",
    "--state",
    "--dump",
    "--filesbypkg",
    "--group",
    "--package",
    "--verbose",
  ]),
  find: (args) =>
    !args.some((w) =>
      [
        "-delete",
        "-exec",
        "-execdir",
        "-ok",
        "-okdir",
        "-fprint",
        "-fprint0",
        "-fprintf",
        "-fls",
      ].includes(w),
    ),
};

// The shell drops quotes and backslashes before the program sees its words: "--output" in
// quotes is an option all the same.
const unquoted = (w: string) => w.replace(/["'\\]/g, "");

function segmentIsReadOnly(segment: string, first: boolean): boolean {
  const words = segment.split(/\s+/).filter((w) => w !== "");
  const head = words[0];
  if (head === undefined) return false;
  const word = (head.split(/[/\\]/).pop() ?? "").toLowerCase();
  const args = words.slice(1).map(unquoted);
  const check = ARG_CHECKS[word];
  if (check && !check(args)) return false;
  if (!first && PIPE_FILTERS.has(word)) return true;
  const sub = READONLY_SUBCOMMANDS[word];
  if (sub) return sub.test(segment);
  if (word === "top") return args.includes("-b");
  if (word === "ping") return /(?:^|\s)-[cn]\s*\d+(?:\s|$)/.test(segment);
  return READONLY_COMMANDS.has(word);
}

export function classifyCommandRisk(command: string): CommandRisk {
  const text = command.trim();
  if (text === "") return "normal";
  if (DANGEROUS_PATTERNS.some((p) => p.test(text))) return "dangerous";
  const rest = text.replace(/\s+2>&1/g, "").replace(/\s+2?>\s*\/dev\/null/g, "");
  if (/[;&`\n<>]|\$\(|\|\|/.test(rest)) return "normal";
  // Brace expansion turns one word into several, options among them: "{--output=f,HEAD}".
  if (/\{[^}]*(?:,|\.\.)[^}]*\}/.test(rest)) return "normal";
  const segments = rest.split("|").map((s) => s.trim());
  return segments.every((s, i) => segmentIsReadOnly(s, i === 0)) ? "readonly" : "normal";
}
