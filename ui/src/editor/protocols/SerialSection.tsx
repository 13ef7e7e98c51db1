// Serial ports: the port, line settings, what Enter sends and local echo.
import { RefreshCw } from "lucide-react";
import { translateUi } from "../../i18n/translate";
import { type ProtocolSection, type SectionProps, trueOrRemove, terminalTabs } from "../draft";
import { F, Select, Toggle } from "../fields";

const kBaudRates = [
  300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600,
];

function SerialGeneral({ draft }: SectionProps) {
  const s = draft.node.serial;
  if (!s) return null;
  const { ports } = draft.lists;
  const listed = (ports ?? []).some((p) => p.name === s.port);
  // Once the list is in, a stored port it lacks is still offered, marked.
  const missing = ports !== null && ports !== undefined && s.port !== "" && !listed;
  const setPort = (port: string) => draft.patchPart("serial", { port });
  return (
    <>
      <F
        label={translateUi("Porta")}
        hint={
          ports && ports.length === 0
            ? translateUi(
                "Nenhuma porta serial encontrada. O adaptador está conectado (e o driver instalado)?",
              )
            : undefined
        }
      >
        <div className="row">
          <select
            id="serial-port-list"
            aria-label={translateUi("Porta")}
            value={listed || missing ? s.port : ""}
            onChange={(e) => setPort(e.target.value)}
          >
            <option value="">{translateUi("Escolha…")}</option>
            {(ports ?? []).map((p) => (
              <option key={p.name} value={p.name}>
                {p.description ? `${p.name} — ${p.description}` : p.name}
              </option>
            ))}
            {missing && (
              <option value={s.port}>{`${s.port} ${translateUi("(não encontrada)")}`}</option>
            )}
          </select>
          {/* A typed path (a pty, a /dev/serial/by-id/… link) as well as a detected port. */}
          <input
            type="text"
            id="serial-port"
            aria-label={translateUi("Caminho da porta")}
            value={s.port}
            placeholder={translateUi("ex.: /dev/ttyUSB0")}
            onChange={(e) => setPort(e.target.value)}
          />
          <button
            type="button"
            className="icon-button"
            title={translateUi("Procurar portas de novo")}
            aria-label={translateUi("Procurar portas de novo")}
            onClick={draft.lists.reloadPorts}
          >
            <RefreshCw size={14} />
          </button>
        </div>
      </F>
      <div className="row">
        <F label={translateUi("Velocidade (baud)")}>
          <input
            type="text"
            list="pallwyn-baud-rates"
            value={String(s.baudRate)}
            onChange={(e) => {
              const digits = e.target.value.replace(/\D/g, "");
              draft.patchPart("serial", { baudRate: digits === "" ? 0 : Number(digits) });
            }}
          />
          <datalist id="pallwyn-baud-rates">
            {kBaudRates.map((b) => (
              <option key={b} value={b} />
            ))}
          </datalist>
        </F>
        <F label={translateUi("Bits de dados")}>
          <Select
            value={s.dataBits}
            options={[8, 7, 6, 5].map((b) => [b, String(b)] as const)}
            onChange={(v) => draft.patchPart("serial", { dataBits: v })}
          />
        </F>
        <F label={translateUi("Paridade")}>
          <Select
            value={s.parity}
            options={[
              ["none", translateUi("Nenhuma")],
              ["even", translateUi("Par")],
              ["odd", translateUi("Ímpar")],
            ]}
            onChange={(v) => draft.patchPart("serial", { parity: v })}
          />
        </F>
        <F label={translateUi("Bits de parada")}>
          <Select
            value={s.stopBits}
            options={[
              [1, "1"],
              [2, "2"],
            ]}
            onChange={(v) => draft.patchPart("serial", { stopBits: v })}
          />
        </F>
      </div>
      <div className="row">
        <F label={translateUi("Controle de fluxo")}>
          <Select
            value={s.flowControl}
            options={[
              ["none", translateUi("Nenhum")],
              ["software", "XON/XOFF"],
              ["hardware", "RTS/CTS"],
            ]}
            onChange={(v) => draft.patchPart("serial", { flowControl: v })}
          />
        </F>
        <F label={translateUi("Enter envia")}>
          <Select
            value={s.enter ?? "cr"}
            options={[
              ["cr", "CR"],
              ["lf", "LF"],
              ["crlf", "CR + LF"],
            ]}
            onChange={(v) => draft.patchPart("serial", { enter: v })}
          />
        </F>
      </div>
      <Toggle
        label={translateUi(
          "Eco local (mostrar o que é digitado, para equipamentos que não devolvem)",
        )}
        checked={s.localEcho === true}
        onChange={(v) => draft.patchPart("serial", { localEcho: trueOrRemove(v) })}
      />
    </>
  );
}

export const serialSection: ProtocolSection = { General: SerialGeneral, tabs: terminalTabs };
