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

// The read-only class is an allow-list: a command is read-only only when every word of it is
// known to be. A tool's options are described as getopt does:
// - `short`: a getopt string, "k:" takes a value (the rest of the word or the next word),
//   "b::" an optional value in the same word only;
// - `long`: the allowed long names, "name=" takes a value ("=value" or the next word), "name?"
//   an optional value after "=";
// - `other`: the tool's other long names. Like getopt_long, a unique prefix of a listed name
//   stands for it ("--outp" is "--output"), so these take part in resolving abbreviations and
//   then ask;
// - `operands`: what the words that are no options may be (anything when absent);
// - `requires`: the option (short letter or long name) that must be present;
// - `sub`: the first word picks the form, which has its own options;
// - `check`: a syntax of its own (find, ip, Windows commands).
interface Tool {
  short?: string;
  long?: string;
  other?: string;
  digits?: boolean;
  operands?: (words: readonly string[]) => boolean;
  requires?: readonly string[];
  sub?: Readonly<Record<string, Tool>>;
  check?: (args: readonly string[]) => boolean;
  /** Only after a "|", never the first command. */
  filter?: boolean;
  /** Windows: the command word in any case. */
  anyCase?: boolean;
  /** PowerShell parameters: "-Name", exact and in any case ("Name=" takes a value). */
  params?: string;
  /** The values an option (short letter or long name) may take; any value when absent. */
  values?: Readonly<Record<string, (value: string) => boolean>>;
}

const NONE = 0;
const NEEDED = 1;
const OPTIONAL = 2;
type Arity = typeof NONE | typeof NEEDED | typeof OPTIONAL;

function shortTable(spec: string): Map<string, Arity> {
  const table = new Map<string, Arity>();
  for (let i = 0; i < spec.length; i++) {
    const c = spec[i] as string;
    if (c === " ") continue;
    if (spec.startsWith("::", i + 1)) {
      table.set(c, OPTIONAL);
      i += 2;
    } else if (spec[i + 1] === ":") {
      table.set(c, NEEDED);
      i += 1;
    } else table.set(c, NONE);
  }
  return table;
}

function longTable(spec: string): Map<string, Arity> {
  const table = new Map<string, Arity>();
  for (const w of spec.split(/\s+/).filter((s) => s !== "")) {
    if (w.endsWith("=")) table.set(w.slice(0, -1), NEEDED);
    else if (w.endsWith("?")) table.set(w.slice(0, -1), OPTIONAL);
    else table.set(w, NONE);
  }
  return table;
}

const names = (spec: string | undefined) =>
  new Set((spec ?? "").split(/\s+/).filter((s) => s !== ""));

/** getopt_long's reading of "--name": exact, else the one listed name it is a prefix of. */
function resolveLong(
  name: string,
  allowed: ReadonlyMap<string, Arity>,
  other: ReadonlySet<string>,
): string | undefined {
  if (allowed.has(name)) return name;
  if (other.has(name) || name === "") return undefined;
  const matches = [...allowed.keys(), ...other].filter((n) => n.startsWith(name));
  return matches.length === 1 && allowed.has(matches[0] as string) ? matches[0] : undefined;
}

// A value given as its own word never starts with "-": were the table wrong about an option
// taking a value, the next option would otherwise go unread.
const valueWord = (w: string | undefined) => w !== undefined && !w.startsWith("-");

// An option given without a value passes; one with a value passes its check, if it has one.
function valueAllowed(tool: Tool, option: string, value: string | undefined): boolean {
  const check = tool.values && Object.hasOwn(tool.values, option) ? tool.values[option] : undefined;
  return value === undefined || check === undefined || check(value);
}

// Whole numbers within a bound, and numbers of seconds no shorter than one.
const wholeUpTo = (max: number) => (v: string) => /^\d{1,9}$/.test(v) && Number(v) <= max;
const secondsAtLeast = (min: number) => (v: string) =>
  /^\d{1,6}(?:[.,]\d{1,6})?$/.test(v) && Number(v.replace(",", ".")) >= min;

/** Reads the words as getopt_long would; the operands when every option is allowed. */
function readOptions(tool: Tool, args: readonly string[]): string[] | undefined {
  const shorts = shortTable(tool.short ?? "");
  const longs = longTable(tool.long ?? "");
  const other = names(tool.other);
  const seen = new Set<string>();
  const operands: string[] = [];
  let ended = false;
  for (let i = 0; i < args.length; i++) {
    const w = args[i] as string;
    if (ended || w === "-" || !w.startsWith("-")) {
      operands.push(w);
      continue;
    }
    if (w === "--") {
      ended = true;
      continue;
    }
    if (w.startsWith("--")) {
      const eq = w.indexOf("=");
      const name = resolveLong(eq < 0 ? w.slice(2) : w.slice(2, eq), longs, other);
      if (name === undefined) return undefined;
      const arity = longs.get(name);
      if (arity === NONE && eq >= 0) return undefined;
      if (arity === NEEDED && eq < 0 && !valueWord(args[++i])) return undefined;
      const value = eq >= 0 ? w.slice(eq + 1) : arity === NEEDED ? args[i] : undefined;
      if (!valueAllowed(tool, name, value)) return undefined;
      seen.add(name);
      continue;
    }
    if (tool.digits && /^-\d+$/.test(w)) continue;
    for (let j = 1; j < w.length; j++) {
      const c = w[j] as string;
      const arity = shorts.get(c);
      if (arity === undefined) return undefined;
      seen.add(c);
      if (arity === OPTIONAL) {
        if (!valueAllowed(tool, c, j < w.length - 1 ? w.slice(j + 1) : undefined)) return undefined;
        break;
      }
      if (arity === NEEDED) {
        if (j === w.length - 1 && !valueWord(args[++i])) return undefined;
        if (!valueAllowed(tool, c, j < w.length - 1 ? w.slice(j + 1) : args[i])) return undefined;
        break;
      }
    }
  }
  if (tool.requires && !tool.requires.some((r) => seen.has(r))) return undefined;
  return operands;
}

/** PowerShell: "-Name value" or "-Name:value", the name exactly one of the list. */
function readParams(spec: string, args: readonly string[]): boolean {
  const params = longTable(spec.toLowerCase());
  for (let i = 0; i < args.length; i++) {
    const w = args[i] as string;
    if (!w.startsWith("-")) continue;
    const colon = w.indexOf(":");
    const name = (colon < 0 ? w.slice(1) : w.slice(1, colon)).toLowerCase();
    const arity = params.get(name);
    if (arity === undefined) return false;
    if (arity === NEEDED && colon < 0 && !valueWord(args[++i])) return false;
  }
  return true;
}

function toolAllows(tool: Tool, args: readonly string[]): boolean {
  if (tool.check) return tool.check(args);
  if (tool.params !== undefined) return readParams(tool.params, args);
  if (tool.sub) {
    const name = args[0] ?? "";
    return Object.hasOwn(tool.sub, name) && toolAllows(tool.sub[name] as Tool, args.slice(1));
  }
  const operands = readOptions(tool, args);
  return operands !== undefined && (tool.operands?.(operands) ?? true);
}

const none = (words: readonly string[]) => words.length === 0;
const atMost = (n: number) => (words: readonly string[]) => words.length <= n;
const firstIn =
  (spec: string) =>
  (words: readonly string[]): boolean =>
    words.length === 0 || names(spec).has(words[0] as string);

// find: starting options, paths, then an expression of these tests and actions (the number is
// how many words follow). Actions that delete, run programs or write files are not among them.
const FIND_WORDS: ReadonlyMap<string, number> = new Map(
  (
    "-name:1 -iname:1 -path:1 -ipath:1 -wholename:1 -iwholename:1 -regex:1 -iregex:1 " +
    "-regextype:1 -lname:1 -ilname:1 -type:1 -xtype:1 -size:1 -empty:0 -mtime:1 -mmin:1 " +
    "-atime:1 -amin:1 -ctime:1 -cmin:1 -used:1 -newer:1 -anewer:1 -cnewer:1 -daystart:0 " +
    "-user:1 -group:1 -uid:1 -gid:1 -nouser:0 -nogroup:0 -perm:1 -links:1 -inum:1 " +
    "-samefile:1 -fstype:1 -readable:0 -writable:0 -executable:0 -maxdepth:1 -mindepth:1 " +
    "-mount:0 -xdev:0 -depth:0 -follow:0 -noleaf:0 -ignore_readdir_race:0 " +
    "-noignore_readdir_race:0 -true:0 -false:0 -not:0 -and:0 -or:0 -a:0 -o:0 -print:0 " +
    "-print0:0 -printf:1 -ls:0 -prune:0 -quit:0 -help:0 -version:0 ( ) ! ,"
  )
    .split(" ")
    .map((w) => {
      const [word, count] = w.split(":");
      return [word as string, Number(count ?? 0)] as const;
    }),
);

function findAllows(args: readonly string[]): boolean {
  let i = 0;
  while (["-H", "-L", "-P"].includes(args[i] as string)) i++;
  while (
    i < args.length &&
    !(args[i] as string).startsWith("-") &&
    !FIND_WORDS.has(args[i] as string)
  )
    i++;
  for (; i < args.length; i++) {
    const w = args[i] as string;
    const count = /^-newer[aBcmt][aBcmt]$/.test(w) ? 1 : FIND_WORDS.get(w);
    // A test's value is missing: find stops with an error, which is no reason to trust it.
    if (count === undefined || i + count > args.length - 1 + (count === 0 ? 1 : 0)) return false;
    i += count;
  }
  return true;
}

// ip: display options, an object, and no verb or exactly "show" or "list" (ip reads verbs by
// their prefixes: "ip a a" adds an address).
const IP_OPTIONS = names(
  "-s -stats -statistics -d -details -h -human -human-readable -4 -6 -o -oneline -br -brief " +
    "-c -color -j -json -p -pretty -r -resolve -N -Numeric -V -Version",
);
const IP_OBJECTS = names("a addr address r route l link n neigh neighbor neighbour rule");
function ipAllows(args: readonly string[]): boolean {
  let i = 0;
  while (i < args.length && (args[i] as string).startsWith("-")) {
    if (!IP_OPTIONS.has(args[i] as string)) return false;
    i++;
  }
  if (i === args.length) return i > 0;
  if (!IP_OBJECTS.has(args[i] as string)) return false;
  const verb = args[i + 1];
  return verb === undefined || verb === "show" || verb === "list";
}

/** Windows "/opt" commands: every option on the list, values only after the ones that take them. */
const slashOptions =
  (flags: string, valued: string, operands = 0) =>
  (args: readonly string[]): boolean => {
    const f = names(flags);
    const v = names(valued);
    let left = operands;
    for (let i = 0; i < args.length; i++) {
      const w = (args[i] as string).toLowerCase();
      if (v.has(w)) {
        if (args[++i] === undefined) return false;
      } else if (!f.has(w) && (/^[-/]/.test(w) || left-- === 0)) return false;
    }
    return true;
  };

const SMART_LOGS = names(
  "error xerror selftest xselftest selective directory background sasphy sataphy scttemp " +
    "scttempsts scttemphist scterc devstat defects ssd farm gplog smartlog nvmelog",
);
// The logs that read a part given after a comma: a number, a range or the log's own name.
const SMART_LOG_PARTS = names("xerror xselftest devstat gplog smartlog directory nvmelog");
function smartLogReads(value: string): boolean {
  const [log, ...parts] = value.split(",");
  if (!SMART_LOGS.has(log as string)) return false;
  if (parts.length === 0) return true;
  return (
    SMART_LOG_PARTS.has(log as string) &&
    parts.every((p) =>
      /^(?:(?:0x[\da-f]+|\d+)(?:[-+](?:0x[\da-f]+|\d+))?|error|selftest|g|s)$/i.test(p),
    )
  );
}

// nmcli takes any prefix of an object or verb ("nmcli d w show" is "device wifi show-password"),
// so a word is read the way nmcli reads it and passes only when the one word it can stand for
// shows something.
interface NmcliLevel {
  words: readonly string[];
  shows: Readonly<Record<string, (rest: readonly string[]) => boolean>>;
}
const nmcliNoMore = (rest: readonly string[]) => rest.length === 0;
const NMCLI_WIFI: NmcliLevel = {
  words: ["list", "connect", "hotspot", "rescan", "show-password"],
  shows: { list: () => true },
};
const NMCLI_LLDP: NmcliLevel = { words: ["list"], shows: { list: () => true } };
const NMCLI_OBJECTS: Readonly<Record<string, NmcliLevel>> = {
  general: {
    words: ["status", "hostname", "permissions", "logging", "reload"],
    shows: { status: nmcliNoMore, permissions: nmcliNoMore },
  },
  networking: {
    words: ["on", "off", "connectivity"],
    shows: {
      connectivity: (rest) => rest.length === 0 || (rest.length === 1 && rest[0] === "check"),
    },
  },
  connection: {
    words: [
      "show",
      "up",
      "down",
      "add",
      "modify",
      "clone",
      "edit",
      "delete",
      "monitor",
      "reload",
      "load",
      "import",
      "export",
      "migrate",
    ],
    shows: { show: () => true },
  },
  device: {
    words: [
      "status",
      "show",
      "set",
      "up",
      "connect",
      "reapply",
      "modify",
      "down",
      "disconnect",
      "delete",
      "monitor",
      "wifi",
      "lldp",
      "checkpoint",
    ],
    shows: {
      status: nmcliNoMore,
      show: atMost(1),
      wifi: (rest) => nmcliLevelShows(NMCLI_WIFI, rest),
      lldp: (rest) => nmcliLevelShows(NMCLI_LLDP, rest),
    },
  },
};
const NMCLI_ALL_OBJECTS = [
  "general",
  "networking",
  "radio",
  "connection",
  "device",
  "agent",
  "monitor",
];

/** The one word of `words` that `word` is a prefix of; none when it fits none or several. */
function nmcliWord(word: string, words: readonly string[]): string | undefined {
  const fits = words.filter((w) => w.startsWith(word));
  return word !== "" && fits.length === 1 ? fits[0] : undefined;
}

function nmcliLevelShows(level: NmcliLevel, args: readonly string[]): boolean {
  if (args.length === 0) return true;
  const verb = nmcliWord(args[0] as string, level.words);
  const shows =
    verb !== undefined && Object.hasOwn(level.shows, verb) ? level.shows[verb] : undefined;
  return shows !== undefined && shows(args.slice(1));
}

function nmcliShows(args: readonly string[]): boolean {
  if (args.length === 0) return true;
  const object = nmcliWord(args[0] as string, NMCLI_ALL_OBJECTS);
  const level =
    object !== undefined && Object.hasOwn(NMCLI_OBJECTS, object)
      ? NMCLI_OBJECTS[object]
      : undefined;
  return level !== undefined && nmcliLevelShows(level, args.slice(1));
}

const GREP: Tool = {
  short: "EFGPeifwxyzsvVabHhLlcTZoqrRUnu A:B:C:e:f:m:d:D:",
  digits: true,
  long:
    "extended-regexp fixed-strings basic-regexp perl-regexp regexp= file= ignore-case " +
    "no-ignore-case word-regexp line-regexp null-data no-messages invert-match version help " +
    "max-count= byte-offset line-number line-buffered with-filename no-filename label= " +
    "only-matching quiet silent binary-files= text directories= devices= recursive " +
    "dereference-recursive include= exclude= exclude-from= exclude-dir= " +
    "files-without-match files-with-matches count initial-tab null before-context= " +
    "after-context= context= group-separator= no-group-separator color? colour? binary",
};

const GIT_LOG: Tool = {
  short: "psuwbRziEFP n:S:G:L:U: M::C::",
  digits: true,
  long:
    "oneline graph decorate? no-decorate all branches? tags? remotes? stat? shortstat numstat " +
    "name-only name-status summary patch no-patch max-count= skip= since= until= after= " +
    "before= author= committer= grep= all-match invert-grep regexp-ignore-case format= " +
    "pretty? date= relative-date abbrev-commit no-abbrev-commit reverse merges no-merges " +
    "first-parent follow left-right cherry-pick boundary color? no-color word-diff? " +
    "unified= ignore-all-space ignore-space-change no-renames show-signature full-history " +
    "simplify-by-decoration topo-order date-order no-walk? quiet",
  other: "output ext-diff textconv no-textconv exec-path open-files-in-pager",
};

const GIT_DIFF: Tool = {
  short: "psuwbRza U:S:G: M::C::B::",
  long:
    "cached staged no-index stat? shortstat numstat dirstat? name-only name-status summary " +
    "patch no-patch unified= color? no-color word-diff? color-words? ignore-all-space " +
    "ignore-space-change ignore-blank-lines ignore-space-at-eol minimal patience histogram " +
    "check no-renames find-renames? diff-filter= relative? text exit-code quiet merge-base",
  other: "output ext-diff textconv no-textconv open-files-in-pager",
};

const GIT: Tool = {
  sub: {
    status: {
      short: "sbvz u::",
      long:
        "short branch porcelain? long verbose untracked-files? ignored? ignore-submodules? " +
        "column? no-column ahead-behind no-ahead-behind renames no-renames show-stash",
    },
    log: GIT_LOG,
    show: GIT_LOG,
    diff: GIT_DIFF,
    // "git branch NAME" creates a branch and -d/-m/-c delete, rename or copy one.
    branch: { short: "arv", long: "list all remotes show-current verbose", operands: none },
    remote: { short: "v", long: "verbose", requires: ["v", "verbose"], operands: none },
  },
};

const DOCKER: Tool = {
  sub: {
    ps: { short: "alqs f:n:", long: "all filter= format= last= latest no-trunc quiet size" },
    logs: { short: "ft n:", long: "details follow since= tail= timestamps until=" },
    stats: { short: "a", long: "all format= no-stream no-trunc", requires: ["no-stream"] },
    inspect: { short: "s f:", long: "format= size type=" },
    images: { short: "aq f:", long: "all digests filter= format= no-trunc quiet" },
    info: { short: "f:", long: "format=" },
    version: { short: "f:", long: "format=" },
    top: { operands: atMost(1) },
    port: {},
    compose: {
      sub: {
        ps: { short: "aq", long: "all quiet services format= status= filter= no-trunc" },
        logs: {
          short: "ft n:",
          long: "follow tail= timestamps no-color no-log-prefix since= until=",
        },
      },
    },
  },
};

// kubectl's own connection flags (--server, --kubeconfig, --token, --as…) and -v, which prints
// the requests with their credentials, are on none of these lists.
const KUBECTL: Tool = {
  sub: {
    get: {
      short: "Aw o:l:n:L:",
      long:
        "all-namespaces namespace= output= selector= field-selector= show-labels label-columns= " +
        "sort-by= no-headers watch watch-only show-kind ignore-not-found chunk-size=",
    },
    describe: {
      short: "A n:l:",
      long: "all-namespaces namespace= selector= show-events? chunk-size=",
    },
    logs: {
      short: "fp c:n:l:",
      long:
        "follow previous container= namespace= selector= tail= since= since-time= timestamps " +
        "all-containers prefix limit-bytes= max-log-requests= ignore-errors",
    },
    top: {
      short: "A n:l:",
      long: "all-namespaces namespace= selector= containers sort-by= no-headers",
    },
  },
};

// -f floods the network, and so do a large count, a short interval, a preload or large
// packets: those are kept to what an ordinary check sends.
const PING: Tool = {
  short: "aAbBdDLnOqrRUvV46 c:i:I:l:m:M:p:Q:s:S:t:T:w:W:",
  requires: ["c"],
  values: {
    c: wholeUpTo(100),
    i: secondsAtLeast(0.2),
    l: wholeUpTo(3),
    s: wholeUpTo(1472),
    w: wholeUpTo(600),
  },
};
// Windows: -n count, -l size.
const WINDOWS_PING_VALUES: Readonly<Record<string, (v: string) => boolean>> = {
  "-n": wholeUpTo(100),
  "-l": wholeUpTo(1472),
};
const windowsPingAllows = (args: readonly string[]) =>
  args.includes("-n") &&
  slashOptions("-a -4 -6", "-n -l -w -i", 1)(args) &&
  args.every((w, i) => {
    const check = WINDOWS_PING_VALUES[w.toLowerCase()];
    return check === undefined || check(args[i + 1] ?? "");
  });

const PS_FILTER = (params: string): Tool => ({ filter: true, anyCase: true, params });

const TOOLS: Readonly<Record<string, Tool>> = {
  uptime: { short: "psVh", long: "pretty since help version", operands: none },
  df: {
    short: "ahHiklPTv B:t:x:",
    long:
      "all block-size= human-readable inodes local no-sync output? portability print-type si " +
      "total type= exclude-type= help version",
    other: "sync",
  },
  free: {
    short: "bkmghltwv c:s:",
    long:
      "bytes kibi mebi gibi tebi pebi kilo mega giga tera peta human lohi total wide " +
      "committed si seconds= count= help version",
    operands: none,
  },
  uname: {
    short: "asnrvmpio",
    long:
      "all kernel-name nodename kernel-release kernel-version machine processor " +
      "hardware-platform operating-system help version",
    operands: none,
  },
  // A name or -F/-b sets the host name.
  hostname: {
    short: "fsdiIAayV",
    long: "fqdn long short domain ip-address all-ip-addresses all-fqdns alias nis yp version help",
    other: "file boot",
    operands: none,
  },
  hostnamectl: {
    long: "static transient pretty json= help version",
    other: "host machine no-ask-password",
    operands: (w) => w.length === 0 || (w.length === 1 && w[0] === "status"),
  },
  whoami: { long: "help version", operands: none },
  id: { short: "aZgGnruz", long: "context group groups name real user zero help version" },
  // -s/--set and a MMDDhhmm operand set the clock; "+FORMAT" only shows it.
  date: {
    short: "uR I:: d:f:r:",
    long:
      "date= file= iso-8601? rfc-3339= rfc-email reference= utc universal debug resolution " +
      "help version",
    other: "set",
    operands: (w) => w.every((s) => s.startsWith("+")),
  },
  w: {
    short: "hiosuf",
    long: "no-header no-current short from old-style ip-addr help version",
  },
  who: {
    short: "abdHlmpqrsTtuw",
    long:
      "all boot dead heading ips login lookup mesg message process count runlevel short time " +
      "users writable help version",
    operands: atMost(2),
  },
  last: {
    short: "adFinRswx f:n:s:t:p:",
    digits: true,
    long:
      "dns file= fullnames fulltimes hostlast ip limit= nohostname present= since= system " +
      "time-format= until= help version",
  },
  lastlog: { short: "h b:t:u:", long: "before= time= user= help", other: "clear set root" },
  ps: {
    short: "AadefFHjlLMNTwxXyZcmrSvVh C:G:g:O:o:p:q:s:t:U:u:k:",
    long:
      "sort= format= pid= ppid= quick-pid= sid= tty= user= User= group= Group= cols= " +
      "columns= rows= lines= width= headers no-headers forest context deselect cumulative " +
      "info version help?",
    operands: (w) => w.every((s) => /^[a-zA-Z]+$|^[\d,]+$/.test(s)),
  },
  pstree: {
    short: "aAcglhnpsStTuUVZ C:H:N:",
    long:
      "arguments ascii compact-not color= highlight-all highlight-pid= long numeric-sort " +
      "ns-sort= show-pids show-pgids show-parents ns-changes thread-names hide-threads " +
      "uid-changes unicode vt100 security-context help version",
  },
  top: {
    short: "bcHiOSs1 d:E:e:n:o:p:U:u: w::",
    long:
      "batch-mode cmdline-toggle delay= threads-show idle-toggle iterations= list-fields " +
      "sort-override= pid= accum-time-toggle secure-mode single-cpu-toggle filter-any-user= " +
      "filter-only-euser= width? scale-summary-mem= scale-task-mem= help version",
    requires: ["b", "batch-mode"],
    operands: none,
  },
  htop: {
    short: "CMtHV d:s:u:p:",
    long: "no-color no-mouse tree help version delay= sort-key= user? pid=",
    operands: none,
  },
  vmstat: {
    short: "adDfmnstwVh p:S:",
    long:
      "active disk disk-sum forks no-first one-header partition= slabs stats timestamp unit= " +
      "wide help version",
  },
  iostat: { short: "cdhkmNstxyzVH g:j:p:o:", long: "dec= human compact pretty" },
  mpstat: { short: "AuHT I:N:P:o:", long: "dec=" },
  // -o FILE saves the samples.
  sar: { short: "ABbCdFHhpqrSuvWwy I:n:P:f:i:s:e:m:", long: "dev= fs= help human iface= sadc" },
  lscpu: {
    short: "abcxyJBVh e::p::C::s:",
    long:
      "all bytes caches? extended? json online offline parse? physical sysroot= hex " +
      "output-all help version",
  },
  lsblk: {
    short: "abdDfJlmnOpPrsStTzAMVh e:I:o:x:w:E:Q:",
    long:
      "all ascii bytes dedup= discard exclude= fs help include= inverse json list merge " +
      "nodeps noempty noheadings output= output-all pairs paths perms raw scsi shell sort= " +
      "sysroot= topology tree? version width= zoned",
  },
  lsusb: { short: "vtV s:D:d:", long: "verbose tree version help" },
  // -q/-Q ask a name server and write a cache file in the home folder.
  lspci: { short: "mtvnkxDbP s:d:", long: "help version" },
  nproc: { long: "all ignore= help version", operands: none },
  cat: {
    short: "AbeEnstTuv",
    long:
      "show-all number-nonblank show-ends number squeeze-blank show-tabs show-nonprinting " +
      "help version",
  },
  tail: {
    short: "fFqvz c:n:s:",
    digits: true,
    long:
      "bytes= follow? lines= max-unchanged-stats= pid= quiet silent retry sleep-interval= " +
      "verbose zero-terminated help version",
  },
  head: {
    short: "qvz c:n:",
    digits: true,
    long: "bytes= lines= quiet silent verbose zero-terminated help version",
  },
  grep: GREP,
  egrep: GREP,
  zgrep: GREP,
  ls: {
    short: "aAbBcCdDfFgGhHiklLmnNopqQrRsStuUvxXZ1 I:T:w:",
    long:
      "all almost-all author escape block-size= ignore-backups color? directory dired " +
      "classify? file-type format= full-time group-directories-first no-group " +
      "human-readable si dereference-command-line dereference-command-line-symlink-to-dir " +
      "hide= hyperlink? indicator-style= inode ignore= kibibytes dereference literal " +
      "numeric-uid-gid hide-control-chars show-control-chars quote-name quoting-style= " +
      "reverse recursive size sort= time= time-style= tabsize= width= context zero help " +
      "version",
  },
  du: {
    short: "0abcDhHklLmPsSxv d:t:B:X:",
    long:
      "all apparent-size block-size= bytes total dereference-args dereference count-links " +
      "max-depth= human-readable inodes si summarize separate-dirs one-file-system " +
      "threshold= time? time-style= exclude= exclude-from= files0-from= null no-dereference " +
      "help version",
  },
  stat: {
    short: "Lft c:",
    long: "dereference file-system cached= format= printf= terse help version",
  },
  // -C writes a compiled magic file, -p puts back the files' access times.
  file: {
    short: "bcdEhiklLNnrsSvz0 e:F:f:m:P:",
    long:
      "brief checking-printout debug exclude= exclude-quiet= extension files-from= " +
      "dereference no-dereference keep-going list magic-file= mime mime-type mime-encoding " +
      "no-buffer no-pad no-sandbox parameter= print0 raw separator= special-files " +
      "uncompress uncompress-noreport apple help version",
    other: "compile preserve-date",
  },
  wc: {
    short: "cmlLw",
    long: "bytes chars lines files0-from= max-line-length words total= help version",
  },
  find: { check: findAllows },
  which: { short: "as" },
  whereis: { short: "bmsul" },
  // -D writes raw socket data to a file, -K closes sockets.
  ss: {
    short: "hVHOnrapleoimTsbEZz46xutwdSM0 f:A:F:",
    long:
      "help version no-header oneline numeric resolve all listening options extended memory " +
      "info processes threads summary events context contexts bpf tos cgroup tipcinfo " +
      "inet-sockopt ipv4 ipv6 packet tcp mptcp sctp udp dccp raw unix tipc vsock xdp " +
      "family= query= socket= filter=",
    other: "diag kill net",
  },
  netstat: {
    short: "aceCFgilMnNoprstuvwWxZ46 A:",
    long:
      "all ax25 cache context continuous extend fib groups help interfaces? ipx listening " +
      "masquerade netrom numeric numeric-hosts numeric-ports numeric-users programs raw " +
      "route sctp statistics symbolic tcp timers udp udplite unix verbose version wide",
  },
  // Interfaces are listed with nothing, -a/-s, or one interface name; more words configure one.
  ifconfig: { short: "asv", operands: atMost(1) },
  route: {
    short: "CFevnN46 A:",
    long: "cache extend fib numeric verbose version help",
    operands: none,
  },
  arp: {
    short: "aevn H:i:A:t:",
    long: "verbose numeric device= protocol= use-device",
    other: "delete set file",
  },
  // A count, so that it ends: -c here, -n on Windows.
  ping: {
    check: (args) => toolAllows(PING, args) || windowsPingAllows(args),
  },
  traceroute: { short: "46dFInrAUIeT f:i:m:N:p:t:s:q:w:z:", long: "icmp tcp udp help version" },
  tracepath: { short: "46bn l:m:p:" },
  dig: { short: "46mruvh b:c:f:k:p:q:t:x:" },
  nslookup: {
    check: (args) =>
      args.filter((w) => !w.startsWith("-")).length <= 2 &&
      args.every(
        (w) =>
          !w.startsWith("-") ||
          /^-(?:type|querytype|query|q|port|timeout|retry|class|debug|nodebug|d2|nod2|recurse|norecurse|vc|novc|search|nosearch|domain|defname|nodefname)(?:=[^=]*)?$/.test(
            w,
          ),
      ),
  },
  host: { short: "aACdilrsTUvVw46 c:N:R:t:W:m:" },
  getent: { short: "iA s:", long: "service= no-idn no-addrconfig help usage version" },
  // The vacuum, rotate, flush and key options change the journal; --cursor-file writes one.
  journalctl: {
    short: "aefhkmNqrx b::n:: c:D:F:g:o:p:S:t:T:u:U:",
    long:
      "system user merge directory= file= namespace= since= until= cursor= after-cursor= " +
      "boot? unit= user-unit= identifier= priority= facility= grep= case-sensitive? dmesg " +
      "output= output-fields= lines? reverse show-cursor utc catalog no-hostname no-full all " +
      "follow no-tail quiet no-pager pager-end help version fields field= list-boots " +
      "disk-usage verify verify-key= header list-catalog dump-catalog exclude-identifier=",
    other:
      "machine host root image cursor-file interval force vacuum-size vacuum-files " +
      "vacuum-time sync relinquish-var smart-relinquish-var flush rotate update-catalog " +
      "setup-keys new-id128",
  },
  // -c/-C clear the kernel buffer, -D/-E/-n switch console logging.
  dmesg: {
    short: "dehHJkPprStTuwWxV L:: F:f:l:s:",
    long:
      "buffer-size= color? ctime decode facility= file= follow follow-new force-prefix help " +
      "human json kernel level= noescape nopager notime raw reltime show-delta since= syslog " +
      "time-format= until= userspace version",
    other: "clear read-clear console-off console-on console-level",
  },
  timedatectl: {
    short: "ah p:",
    long: "no-pager all value property= help version",
    other: "host machine monitor no-ask-password adjust-system-clock",
    operands: firstIn("status show list-timezones timesync-status show-timesync"),
  },
  loginctl: {
    short: "al n:o:p:",
    long: "all full lines= no-legend no-pager output= property= value help version",
    other: "host machine kill-whom signal no-ask-password",
    operands: firstIn(
      "list-sessions list-users list-seats session-status show-session user-status show-user " +
        "seat-status show-seat",
    ),
  },
  lsof: {
    check: (args) =>
      args.every((w) => !/^[-+]/.test(w) || /^[-+][abcCdDefFgiKlLmMnNoOpPQrRsStTuUvVwxXZ]/.test(w)),
  },
  sensors: {
    short: "Afjuv c:",
    long: "no-adapter fahrenheit config-file= help version",
    other: "set",
  },
  // Some logs' values change the drive (scterc,R,W; scttempint; sasphy,reset): only reading ones.
  smartctl: {
    short: "aAcfhHiVxj d:l:q:n:F:",
    long: "all xall health info capabilities attributes log= device= quietmode= nocheck= json? help version scan",
    other: "smart offlineauto saveauto test abort set",
    values: { l: smartLogReads, log: smartLogReads },
  },
  mount: { short: "lhV t:", long: "show-labels types= help version", operands: none },
  findmnt: {
    short: "AabCcDefiJklmnPRrsUuvxyhV p:: d:F:M:N:O:o:S:T:t:w:",
    long:
      "all ascii bytes canonicalize df direction= evaluate tab-file= first-only fstab invert " +
      "json kernel list mountpoint= mtab nocanonicalize nofsroot noheadings notruncate " +
      "options= output= output-all pairs poll? pseudo raw real shadowed shell source= " +
      "submounts target= task= timeout= tree types= uniq verbose verify vfs-all help version",
  },
  // -c FILE and -w FILE write the cache to FILE, -g rewrites the cache.
  blkid: {
    short: "dhiklpVD H:L:n:o:O:s:S:t:u:U:",
    long:
      "no-encoding help hint= info list-filesystems list-one label= match-types= output= " +
      "offset= probe match-tag= size= match-token= usages= uuid= version no-part-details",
    other: "cache-file garbage-collect",
  },
  nmcli: {
    short: "tp f:m:c:g:e:",
    long: "terse pretty fields= mode= colors= escape= get-values= help version",
    operands: nmcliShows,
  },
  resolvectl: {
    short: "46 i:t:c:p:",
    long: "no-pager help version",
    operands: firstIn("status query statistics show-server-state"),
  },
  systemctl: {
    short: "alrqh t:p:P:n:o:",
    long:
      "all full lines= output= plain no-legend no-pager quiet type= state= property= value " +
      "failed recursive reverse user system with-dependencies show-types timestamp= help " +
      "version",
    other:
      "host machine root image now force runtime global no-block no-wall no-reload " +
      "no-ask-password kill-whom signal job-mode preset-mode mkdir marked read-only dry-run " +
      "wait what firmware-setup boot-loader-entry boot-loader-menu check-inhibitors " +
      "show-transaction legend",
    operands: firstIn(
      "status list-units list-unit-files list-timers is-active is-enabled is-failed show cat",
    ),
  },
  docker: DOCKER,
  ip: { check: ipAllows },
  service: {
    check: (args) =>
      (args.length === 1 && args[0] === "--status-all") ||
      (args.length === 2 && !(args[0] as string).startsWith("-") && args[1] === "status"),
  },
  kubectl: KUBECTL,
  git: GIT,
  apt: {
    sub: {
      list: { short: "a", long: "installed upgradable all-versions manual-installed verbose" },
      show: { short: "a", long: "all-versions" },
      policy: {},
    },
  },
  // -o sets any configuration item (a cache file among them), -c reads a configuration file,
  // -p/-s name the cache files apt-cache writes.
  "apt-cache": {
    sub: Object.fromEntries(
      ["policy", "show", "search"].map((s) => [
        s,
        {
          short: "afinq",
          long: "all-versions no-all-versions full names-only important installed recurse quiet",
          other: "pkg-cache src-cache config-file option generate no-generate",
        },
      ]),
    ),
  },
  // Queries only: --eval, --define, --pipe, --queryformat and the like run macros or programs.
  rpm: {
    short: "qailfcdRsgpv",
    long:
      "query all info list file configfiles docfiles licensefiles requires provides conflicts " +
      "obsoletes recommends suggests changelog changes scripts triggers triggerscripts " +
      "whatprovides whatrequires whatconflicts whatrecommends last state dump filesbypkg " +
      "group package verbose",
    other: "eval define pipe queryformat qf macros rcfile dbpath root",
    requires: ["q", "query"],
    // A package named by its address is downloaded.
    operands: (w) => w.every((s) => !s.includes("://")),
  },
  dpkg: {
    check: (args) =>
      ["-l", "-s", "--list", "--status"].includes(args[0] as string) &&
      args.slice(1).every((w) => !w.startsWith("-")),
  },
  nginx: {
    check: (args) => args.length === 1 && ["-t", "-T", "-v", "-V"].includes(args[0] as string),
  },
  // Pipe filters.
  sort: {
    filter: true,
    short: "bdfgiMhnRrVcCmsuz k:t:S:",
    long:
      "ignore-leading-blanks dictionary-order ignore-case general-numeric-sort " +
      "ignore-nonprinting month-sort human-numeric-sort numeric-sort random-sort " +
      "random-source= reverse sort= version-sort batch-size= check? debug files0-from= " +
      "key= merge field-separator= buffer-size= stable unique zero-terminated parallel= " +
      "help version",
    other: "output compress-program temporary-directory",
  },
  // A second operand is the file uniq writes.
  uniq: {
    filter: true,
    short: "cdDiuz f:s:w:",
    long:
      "count repeated all-repeated? group? ignore-case skip-fields= skip-chars= " +
      "check-chars= unique zero-terminated help version",
    operands: atMost(1),
  },
  cut: {
    filter: true,
    short: "nsz b:c:d:f:",
    long:
      "bytes= characters= delimiter= fields= complement only-delimited output-delimiter= " +
      "zero-terminated help version",
  },
  column: {
    filter: true,
    short: "JetxLdhV n:O:N:l:R:T:E:W:H:r:i:p:c:o:s:",
    long:
      "json table-name= table-order= table-columns= table-columns-limit= table-right= " +
      "table-truncate= table-noextreme= table-wrap= table-hide= tree= tree-id= " +
      "tree-parent= table-header-repeat output-width= output-separator= separator= table " +
      "fillrows keep-empty-lines table-noheadings help version",
  },
  tr: {
    filter: true,
    short: "cCdst",
    long: "complement delete squeeze-repeats truncate-set1 help version",
  },
  // -o/-O copy the input to a file, -k/-t/-T read key bindings and tags, "+cmd" runs commands.
  less: {
    filter: true,
    short: "aAcdeEfFgGiIJKLmMnNqQrRsSuUVwWX b:h:j:p:x:y:z:P:",
    long:
      "ignore-case IGNORE-CASE line-numbers LINE-NUMBERS quit-at-eof QUIT-AT-EOF " +
      "quit-if-one-screen raw-control-chars RAW-CONTROL-CHARS chop-long-lines no-init " +
      "squeeze-blank-lines silent SILENT quiet QUIET long-prompt LONG-PROMPT status-column " +
      "tabs= pattern= shift= window= jump-target= dumb force clear-screen no-lessopen " +
      "no-keypad help version",
    other: "log-file LOG-FILE lesskey-file tag tag-file",
    operands: (w) => w.every((s) => !s.startsWith("+")),
  },
  more: {
    filter: true,
    short: "dflcpsue n:",
    digits: true,
    long: "silent logical no-pause print-over clean-print squeeze plain lines= exit-on-eof help version",
    operands: (w) => w.every((s) => !s.startsWith("+") || /^\+\d+$/.test(s)),
  },
  // Windows.
  ipconfig: { anyCase: true, check: slashOptions("/all /displaydns /?", "") },
  systeminfo: { anyCase: true, check: slashOptions("/nh /?", "/fo") },
  tasklist: { anyCase: true, check: slashOptions("/v /svc /nh /?", "/fo /fi /m") },
  // PowerShell: -ComputerName, -CimSession and -Credential reach other machines.
  "get-service": {
    anyCase: true,
    params: "name= displayname= include= exclude= dependentservices requiredservices",
  },
  "get-process": { anyCase: true, params: "name= id= includeusername module fileversioninfo" },
  "get-eventlog": {
    anyCase: true,
    params:
      "logname= newest= entrytype= after= before= source= message= instanceid= index= username= list asstring",
  },
  "get-winevent": {
    anyCase: true,
    params: "logname= maxevents= providername= listlog= listprovider= oldest filterxpath= path=",
  },
  "get-counter": {
    anyCase: true,
    params: "counter= sampleinterval= maxsamples= listset= continuous",
  },
  "get-netipaddress": {
    anyCase: true,
    params:
      "interfacealias= interfaceindex= addressfamily= ipaddress= type= prefixorigin= suffixorigin= addressstate=",
  },
  "get-netadapter": {
    anyCase: true,
    params: "name= interfacedescription= interfaceindex= physical includehidden",
  },
  "get-volume": { anyCase: true, params: "driveletter= filesystemlabel= uniqueid= path=" },
  "get-psdrive": { anyCase: true, params: "name= psprovider= scope= literalname=" },
  "get-ciminstance": {
    anyCase: true,
    params: "classname= filter= query= namespace= property= keyonly",
  },
  "get-wmiobject": { anyCase: true, params: "class= filter= query= namespace= property= list" },
  "get-hotfix": { anyCase: true, params: "id= description=" },
  "get-computerinfo": { anyCase: true, params: "property=" },
  "test-netconnection": {
    anyCase: true,
    params: "computername= port= commontcpport= informationlevel= traceroute hops= diagnoserouting",
  },
  "get-nettcpconnection": {
    anyCase: true,
    params:
      "localaddress= localport= remoteaddress= remoteport= state= owningprocess= appliedsetting=",
  },
  "get-childitem": {
    anyCase: true,
    params:
      "path= literalpath= filter= include= exclude= recurse depth= force name attributes= directory file hidden readonly system",
  },
  "get-content": {
    anyCase: true,
    params:
      "path= literalpath= totalcount= tail= head= first= last= encoding= raw readcount= delimiter= wait",
  },
  "get-date": { anyCase: true, params: "format= uformat= date= displayhint= asutc" },
  "get-disk": { anyCase: true, params: "number= uniqueid= friendlyname= serialnumber= path=" },
  "get-scheduledtask": { anyCase: true, params: "taskname= taskpath=" },
  "select-object": PS_FILTER(
    "first= last= skip= skiplast= property= expandproperty= excludeproperty= unique index=",
  ),
  "where-object": PS_FILTER(
    "property= value= eq ne gt ge lt le like notlike match notmatch contains notcontains in notin",
  ),
  "format-table": PS_FILTER("property= autosize wrap groupby= hidetableheaders"),
  "format-list": PS_FILTER("property="),
  "sort-object": PS_FILTER("property= descending unique top= bottom="),
  "measure-object": PS_FILTER("property= sum average maximum minimum line word character"),
  "select-string": PS_FILTER(
    "pattern= simplematch casesensitive notmatch context= allmatches list quiet raw",
  ),
  "out-string": PS_FILTER("width= stream"),
};

/** The tool a command word names: bare, or in one of the system's program folders. */
function toolOf(head: string): Tool | undefined {
  const inSystem = /^\/(?:usr\/)?s?bin\/([^/]+)$/.exec(head);
  const name = inSystem ? (inSystem[1] as string) : head;
  if (!inSystem && /[/\\]/.test(name)) return undefined;
  const own = Object.hasOwn(TOOLS, name) ? TOOLS[name] : undefined;
  if (own) return own;
  const lower = name.toLowerCase();
  const folded = Object.hasOwn(TOOLS, lower) ? TOOLS[lower] : undefined;
  return folded?.anyCase ? folded : undefined;
}

/**
 * The command's words as the shell would hand them over, split at "|"; undefined when anything
 * else of the shell's is in it: expansions ("$", backquotes, unquoted globs, "~" and brace lists),
 * other operators, redirections other than to /dev/null or 2>&1, or an open quote.
 */
function shellWords(text: string): string[][] | undefined {
  if (/[$`\n\r]/.test(text)) return undefined;
  const segments: string[][] = [[]];
  let word: string | undefined;
  const endWord = () => {
    if (word !== undefined) (segments[segments.length - 1] as string[]).push(word);
    word = undefined;
  };
  for (let i = 0; i < text.length; i++) {
    const c = text[i] as string;
    if (c === " " || c === "\t") {
      endWord();
      continue;
    }
    if (word === undefined) {
      const redirect = /^(?:2>&1|2?>[ \t]*\/dev\/null)(?=[ \t|]|$)/.exec(text.slice(i));
      if (redirect) {
        i += redirect[0].length - 1;
        continue;
      }
    }
    if (c === "|") {
      if (text[i + 1] === "|") return undefined;
      endWord();
      segments.push([]);
      continue;
    }
    if (";&<>()#*?[~".includes(c)) return undefined;
    if (c === "{") {
      const close = text.indexOf("}", i);
      const inside = close < 0 ? text.slice(i) : text.slice(i, close);
      if (/,|\.\./.test(inside)) return undefined;
    }
    if (c === "\\") {
      if (i + 1 >= text.length) return undefined;
      word = (word ?? "") + text[++i];
      continue;
    }
    if (c === "'") {
      const close = text.indexOf("'", i + 1);
      if (close < 0) return undefined;
      word = (word ?? "") + text.slice(i + 1, close);
      i = close;
      continue;
    }
    if (c === '"') {
      let j = i + 1;
      let inner = "";
      for (; j < text.length && text[j] !== '"'; j++) {
        if (text[j] === "\\" && '"\\'.includes(text[j + 1] ?? "")) j++;
        inner += text[j];
      }
      if (j >= text.length) return undefined;
      word = (word ?? "") + inner;
      i = j;
      continue;
    }
    word = (word ?? "") + c;
  }
  endWord();
  return segments.every((s) => s.length > 0) ? segments : undefined;
}

// Tools that read the files they are given: a device other than /dev/null may do something
// when opened (a watchdog starts its count-down, a terminal takes input).
const CONTENT_READERS = names(
  "cat tail head grep egrep zgrep less more wc sort uniq cut column file",
);

function segmentIsReadOnly(words: readonly string[], first: boolean): boolean {
  const tool = toolOf(words[0] as string);
  if (!tool || (first && tool.filter)) return false;
  const args = words.slice(1);
  if (args.some((w) => /^\/dev\/watchdog|^\/\//.test(w))) return false;
  if (CONTENT_READERS.has(words[0] as string) && args.some((w) => /^\/dev\/(?!null$)/.test(w)))
    return false;
  return toolAllows(tool, args);
}

// A brace may hold a PowerShell script block or a computed property ("{Start-Process x}",
// "@{e={…}}"), and two backslashes a network path, which Windows opens with the user's
// credentials: neither is ever read-only.
const NEVER_READ_ONLY = /[{}]|\\\\/;

export function classifyCommandRisk(command: string): CommandRisk {
  const text = command.trim();
  if (text === "") return "normal";
  if (DANGEROUS_PATTERNS.some((p) => p.test(text))) return "dangerous";
  if (NEVER_READ_ONLY.test(text)) return "normal";
  const segments = shellWords(text);
  if (!segments) return "normal";
  return segments.every((s, i) => segmentIsReadOnly(s, i === 0)) ? "readonly" : "normal";
}
