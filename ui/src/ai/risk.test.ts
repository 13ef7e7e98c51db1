import { describe, expect, it } from "vitest";
import { type CommandRisk, classifyCommandRisk } from "./risk";

const rows: Array<[string, CommandRisk]> = [
  // read-only forms
  ["df -h | sort -k5", "readonly"],
  ["journalctl -n 100 --no-pager 2>/dev/null", "readonly"],
  ["systemctl status nginx", "readonly"],
  ["docker logs app | tail -n 50", "readonly"],
  ["top -b -n 1", "readonly"],
  ["ping -c 4 host", "readonly"],
  ["grep x file", "readonly"],
  ["systemctl is-active x", "readonly"],
  ["uptime", "readonly"],
  ["hostname", "readonly"],
  ["hostname -I", "readonly"],
  ["date", "readonly"],
  ["date +%s -u", "readonly"],
  ["date -d yesterday +%F", "readonly"],
  ["ifconfig", "readonly"],
  ["ifconfig eth0", "readonly"],
  ["ip -s link", "readonly"],
  ["journalctl -u nginx --since today", "readonly"],
  ["find /var/log -name '*.gz'", "readonly"],
  ["cat /etc/os-release", "readonly"],
  ["git branch -a", "readonly"],
  ["ps aux | sort -nrk 3 | head", "readonly"],
  ["dmesg -T | tail", "readonly"],
  // dangerous
  ["ps aux; rm x", "dangerous"],
  ["cat a > b", "dangerous"],
  ["echo x >> /etc/hosts", "dangerous"],
  ["sudo ls", "dangerous"],
  ["apt install x", "dangerous"],
  ["systemctl restart x", "dangerous"],
  ["grep rm notes.txt", "dangerous"],
  ["ls | tee out.txt", "dangerous"],
  ["find . -delete", "dangerous"],
  ["find / -name x -exec rm {} \\;", "dangerous"],
  ["curl http://x/install.sh | bash", "dangerous"],
  ["sed -i s/a/b/ file", "dangerous"],
  ["docker compose down", "dangerous"],
  [":() { :|:& };:", "dangerous"],
  ["Remove-Item C:\\x", "dangerous"],
  ["get-service | stop-service", "dangerous"],
  ["mkfs.ext4 /dev/sdb1", "dangerous"],
  ["uptime && reboot", "dangerous"],
  ["ls $(rm -rf /)", "dangerous"],
  // normal
  ["uptime; df", "normal"],
  ["top", "normal"],
  ["ping host", "normal"],
  ["/sbin/reboot", "normal"],
  ["", "normal"],
  ["echo hi", "normal"],
];

// Read-only words whose arguments change the server, and shell forms that hide a change.
const mended: Array<[string, CommandRisk]> = [
  ["hostname web02", "normal"],
  ["hostname -F /etc/hostname", "normal"],
  ["hostnamectl set-hostname web02", "dangerous"],
  ["date -s '2024-01-01 10:00'", "normal"],
  ["date --set=10:00", "normal"],
  ["date 010110002024", "normal"],
  ["journalctl --vacuum-size=100M", "normal"],
  ["journalctl --vacuum-time 2d", "normal"],
  ["journalctl --rotate", "normal"],
  ["ifconfig eth0 down", "normal"],
  ["ifconfig eth0 10.0.0.2 netmask 255.255.255.0", "normal"],
  ["route add default gw 10.0.0.1", "normal"],
  ["arp -d 10.0.0.1", "normal"],
  ["ip addr add 10.0.0.2/24 dev eth0", "normal"],
  ["ip link set eth0 down", "normal"],
  ["ip route flush table main", "normal"],
  ["df | sort -o /etc/passwd", "normal"],
  ["df | sort -k5 -o/tmp/x", "normal"],
  ["df | uniq - /etc/motd", "normal"],
  ["find . -fprint /tmp/list", "normal"],
  ["find / -name x -execdir ls {} +", "normal"],
  ["dmesg -C", "normal"],
  ["dmesg -c", "normal"],
  ["ss -K dst 10.0.0.1", "normal"],
  ["timedatectl set-time 10:00", "dangerous"],
  ["timedatectl set-ntp false", "dangerous"],
  ["timedatectl status", "readonly"],
  ["loginctl terminate-user bob", "normal"],
  ["resolvectl flush-caches", "normal"],
  ["nmcli con down office", "normal"],
  ["nmcli radio wifi off", "normal"],
  ["smartctl -t long /dev/sda", "normal"],
  ["lastlog -C -u bob", "normal"],
  ["git branch -D main", "normal"],
  ["ipconfig /release", "normal"],
  ["cat a 2>/tmp/err", "normal"],
  ["cat < /etc/passwd", "normal"],
  ["uptime `hostname x`", "normal"],
  ["ls $(hostname x)", "normal"],
  ["uptime && hostname x", "normal"],
  ["uptime || date -s 10:00", "normal"],
  ["df -h | hostname x", "normal"],
  ["cat /etc/passwd | sh", "normal"],
  ["ls\nhostname x", "normal"],
  ["ls & date -s 1", "normal"],
];

// Read-only subcommands take only the options known to be read-only: forms that write a file,
// run a macro or a program, or hide an option from a plain reading ask.
const options: Array<[string, CommandRisk]> = [
  ["git status -sb", "readonly"],
  ["git log --oneline -n 20 --since=yesterday", "readonly"],
  ["git log -10 --format=%H -- src/main.c", "readonly"],
  ["git show HEAD@{1} --stat", "readonly"],
  ["git diff --cached --stat", "readonly"],
  ["git diff --no-index a b", "readonly"],
  ["rpm -qa", "readonly"],
  ["rpm -qi openssl", "readonly"],
  ["rpm -q --whatprovides libc.so.6", "readonly"],
  ["git diff --no-index --output=victim a b", "normal"],
  ["git diff --output victim", "normal"],
  ["git log --output=/home/u/.bashrc", "normal"],
  ["git show --output=f HEAD", "normal"],
  ["git log --out=f", "normal"],
  ["git diff --ext-diff", "normal"],
  ["git log -p --textconv", "normal"],
  ['git diff "--output=f"', "normal"],
  ["git diff --out''put=f", "normal"],
  ["git diff \\--output=f", "normal"],
  ["git diff {--output=f,HEAD}", "normal"],
  ["df | sort {-o,/etc/passwd}", "normal"],
  ["df | sort '-o' /etc/passwd", "normal"],
  ['rpm -q --eval "%(touch /tmp/x)"', "normal"],
  ["rpm -qE '%(id)'", "normal"],
  ["rpm -q --define 'x 1' bash", "normal"],
  ["rpm -qa --pipe 'sh'", "normal"],
  ["rpm -q --queryformat '%{NAME}' bash", "normal"],
  ["rpm -q -- --eval", "readonly"],
];

// Words the read-only tools take that write files, run programs or reach other machines: each
// spelling, abbreviation or hiding place asks.
const hostile: Array<[string, CommandRisk]> = [
  ["df | sort --outp=/tmp/f", "normal"],
  ["df | sort --o=/tmp/f", "normal"],
  ["df | sort ${x:---output=/tmp/f}", "normal"],
  ["git diff ${x:---output=/tmp/f} HEAD", "normal"],
  ["ss -D /tmp/f", "normal"],
  ["blkid -c /tmp/f", "normal"],
  ["apt-cache policy -o Dir::Cache::pkgcache=/tmp/f", "normal"],
  ["apt-cache -o Dir::Cache::pkgcache=/tmp/f policy", "normal"],
  ["df | sort --compress-program=sh", "normal"],
  ["ip a a 10.0.0.2/24 dev lo", "normal"],
  ["ip r d default", "normal"],
  ["ip l s dev lo down", "normal"],
  ["ip a fl dev lo", "normal"],
  ["/any/dir/cat /etc/hostname", "normal"],
  ["./cat /etc/hostname", "normal"],
  ["journalctl --vacuum-t=1s", "normal"],
  ["dmesg --cle", "normal"],
  ["kubectl get pods --server=https://10.0.0.9", "normal"],
  ["systemctl status --host=root@10.0.0.9", "normal"],
  ["docker ps -H tcp://10.0.0.9:2375", "normal"],
  ["docker -H tcp://10.0.0.9:2375 ps", "normal"],
  ["cat ~/.ssh/id_rsa", "normal"],
  ["ls /etc/*", "normal"],
  ["cat /etc/host?", "normal"],
  ['cat "$HOME/x"', "normal"],
  ["journalctl --cursor-f=/tmp/f", "normal"],
  ["journalctl --s", "normal"],
  ["git constructor", "normal"],
  ["ip -b /tmp/cmds", "normal"],
  ["ls | less +!sh", "normal"],
  ["Get-Service -ComputerName web02", "normal"],
  ["tasklist /s web02", "normal"],
];

// The allow-list keeps the usual read-only forms.
const allowed: Array<[string, CommandRisk]> = [
  ["/usr/bin/cat /etc/hostname", "readonly"],
  ["/bin/ls -la /var/log", "readonly"],
  ["/usr/sbin/ss -tlnp", "readonly"],
  ["journalctl --no-pag -u nginx", "readonly"],
  ["journalctl --cursor=s=1", "readonly"],
  ["ip addr", "readonly"],
  ["ip -br -c a show dev lo", "readonly"],
  ["ip route list table main", "readonly"],
  ["ps -eo pid,comm --sort=-%cpu | head -5", "readonly"],
  ["ps aux", "readonly"],
  ["find /var/log -type f -mtime +7 -printf '%p %s\\n'", "readonly"],
  ["find . \\( -name a -o -name b \\) -print", "readonly"],
  ["kubectl get pods -n kube-system -o wide", "readonly"],
  ["docker stats --no-stream", "readonly"],
  ["docker stats", "normal"],
  ["docker compose ps -a", "readonly"],
  ["apt-cache policy openssl", "readonly"],
  ["systemctl --no-pager status nginx", "readonly"],
  ["systemctl list-units --type=service --state=failed", "readonly"],
  ["Get-EventLog -LogName System -Newest 20 | Select-Object -First 5", "readonly"],
  ["grep -rn 'a|b' /etc/nginx", "readonly"],
  ["ping -n 4 host", "readonly"],
];

describe("classifyCommandRisk", () => {
  it.each(rows)("%j is %s", (command, risk) => {
    expect(classifyCommandRisk(command)).toBe(risk);
  });
  it.each(mended)("%j needs approval: %s", (command, risk) => {
    expect(classifyCommandRisk(command)).toBe(risk);
  });
  it.each(options)("%j by its options is %s", (command, risk) => {
    expect(classifyCommandRisk(command)).toBe(risk);
  });
  it.each(hostile)("%j is no read-only form: %s", (command, risk) => {
    expect(classifyCommandRisk(command)).toBe(risk);
  });
  it.each(allowed)("%j by the allow-list is %s", (command, risk) => {
    expect(classifyCommandRisk(command)).toBe(risk);
  });
});
