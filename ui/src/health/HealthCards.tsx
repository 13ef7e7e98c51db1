// The health tab's cards (CPU, memory, network, disks, processes) and the facts under them.
import type { ReactNode } from "react";
import { translateUi } from "../i18n/translate";
import type { HealthSample } from "../ipc/health";
import { Bar, Gauge, NetChart, Sparkline } from "./charts";
import {
  formatBytes,
  formatPercent,
  formatRate,
  levelOf,
  loadLevel,
  memPercent,
  percentOf,
  procLevel,
  swapPercent,
  tempLevel,
} from "./model";
import type { MonitorState } from "./monitor";

interface CardProps {
  card: string;
  title: string;
  sub: ReactNode;
  wide?: boolean;
  children: ReactNode;
}

function Card({ card, title, sub, wide, children }: CardProps) {
  return (
    <section className={wide ? "health-card wide" : "health-card"} data-card={card}>
      <header>
        <h3>{title}</h3>
        <span className="health-sub">{sub}</span>
      </header>
      {children}
    </section>
  );
}

interface CardsProps {
  s: HealthSample;
  history: MonitorState["history"];
  loc: string;
}

function CpuCard({ s, history, loc }: CardsProps) {
  const cpu = s.cpuPct ?? 0;
  return (
    <Card
      card="cpu"
      title={translateUi("CPU")}
      sub={
        <>
          {`${s.cores} ${translateUi(s.cores === 1 ? "núcleo" : "núcleos")}`}
          {s.cpuModel ? ` · ${s.cpuModel}` : ""}
        </>
      }
    >
      <div className="health-card-row">
        <Gauge pct={cpu} loc={loc} />
        <Sparkline values={history.cpu} max={100} level={levelOf(cpu)} />
      </div>
      {s.load && (
        <div className="health-load">
          <span>{translateUi("Carga")}</span>
          {s.load.map((v, i) => (
            <span key={i} className={`level-${loadLevel(v ?? 0, s.cores)}`}>
              {new Intl.NumberFormat(loc, {
                minimumFractionDigits: 2,
                maximumFractionDigits: 2,
              }).format(v ?? 0)}
            </span>
          ))}
          <span className="health-note">{translateUi("1 / 5 / 15 min")}</span>
        </div>
      )}
    </Card>
  );
}

function MemoryCard({ s, history, loc }: CardsProps) {
  const mem = memPercent(s);
  return (
    <Card
      card="mem"
      title={translateUi("Memória")}
      sub={`${formatBytes(s.memUsed, loc)} / ${formatBytes(s.memTotal, loc)}`}
    >
      <div className="health-card-row">
        <Gauge pct={mem} loc={loc} />
        <Sparkline values={history.mem} max={100} level={levelOf(mem)} />
      </div>
      <Bar
        pct={swapPercent(s)}
        label={translateUi("Swap")}
        text={
          s.swapTotal === 0
            ? translateUi("sem swap")
            : `${formatPercent(swapPercent(s), loc)} · ${formatBytes(s.swapUsed, loc)} / ${formatBytes(s.swapTotal, loc)}`
        }
      />
    </Card>
  );
}

function NetworkCard({ s, history, loc }: CardsProps) {
  return (
    <Card card="net" title={translateUi("Rede")} sub={translateUi("todas as interfaces")}>
      <div className="health-rates">
        <span className="rx">{`↓ ${formatRate(s.netRxBps, loc)}`}</span>
        <span className="tx">{`↑ ${formatRate(s.netTxBps, loc)}`}</span>
      </div>
      <NetChart rx={history.rx} tx={history.tx} loc={loc} />
    </Card>
  );
}

function DisksCard({ s, loc }: CardsProps) {
  return (
    <Card
      card="disks"
      wide
      title={translateUi("Discos")}
      sub={translateUi("{n} volume(s)", { n: s.disks.length })}
    >
      {s.disks.length === 0 ? (
        <p className="health-note">{translateUi("Nenhum disco encontrado.")}</p>
      ) : (
        s.disks.map((d) => {
          const pct = percentOf(d.used, d.total);
          return (
            <Bar
              key={d.mount}
              pct={pct}
              label={d.mount}
              text={`${formatBytes(d.used, loc)} / ${formatBytes(d.total, loc)} · ${formatPercent(pct, loc)}`}
            />
          );
        })
      )}
    </Card>
  );
}

function ProcessesCard({ s, loc }: CardsProps) {
  return (
    <Card
      card="procs"
      wide
      title={translateUi("Processos")}
      sub={translateUi("mais pesados em CPU")}
    >
      {s.procs.length === 0 ? (
        <p className="health-note">{translateUi("Este servidor não informou os processos.")}</p>
      ) : (
        <table className="health-procs">
          <thead>
            <tr>
              <th>{translateUi("Processo")}</th>
              <th>{translateUi("PID")}</th>
              <th>{translateUi("Usuário")}</th>
              <th>{translateUi("CPU")}</th>
              <th>{translateUi("Memória")}</th>
            </tr>
          </thead>
          <tbody>
            {s.procs.map((p) => (
              <tr key={p.pid}>
                <td title={p.name}>{p.name}</td>
                <td>{p.pid}</td>
                <td>{p.user ?? ""}</td>
                <td className={`level-${procLevel(p.cpu ?? 0)}`}>
                  {formatPercent(p.cpu ?? 0, loc, 1)}
                </td>
                <td>{formatBytes(p.mem, loc)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </Card>
  );
}

export function HealthCards(props: CardsProps) {
  return (
    <div className="health-cards">
      <CpuCard {...props} />
      <MemoryCard {...props} />
      <NetworkCard {...props} />
      <DisksCard {...props} />
      <ProcessesCard {...props} />
    </div>
  );
}

export function HealthFacts({
  s,
  lastRead,
  loc,
}: {
  s: HealthSample;
  lastRead: Date | null;
  loc: string;
}) {
  return (
    <footer className="health-facts">
      {s.users !== null && (
        <span>
          {translateUi("Usuários conectados")}: <strong>{s.users}</strong>
        </span>
      )}
      {s.failedServices !== null && (
        <span className={`level-${s.failedServices > 0 ? "warn" : "ok"}`}>
          {translateUi("Serviços com falha")}: <strong>{s.failedServices}</strong>
        </span>
      )}
      {s.tempC !== null && (
        <span className={`level-${tempLevel(s.tempC)}`}>
          {translateUi("Temperatura")}:{" "}
          <strong>{`${new Intl.NumberFormat(loc, { maximumFractionDigits: 0 }).format(s.tempC)} °C`}</strong>
        </span>
      )}
      {lastRead && (
        <span>
          {translateUi("Última leitura")}: <strong>{lastRead.toLocaleTimeString(loc)}</strong>
        </span>
      )}
    </footer>
  );
}
