// A local terminal: one of the shells found, or any program with its arguments and folder.
import { translateUi } from "../../i18n/translate";
import { type ProtocolSection, type SectionProps, textOrRemove, terminalTabs } from "../draft";
import { F, Text } from "../fields";
import { pickOne } from "../pickOne";

function ShellGeneral({ draft }: SectionProps) {
  const s = draft.node.shell;
  if (!s) return null;
  const shells = draft.lists.shells;
  const sel = (shells ?? []).find(
    (x) => x.program === s.program && (x.args ?? "") === (s.args ?? ""),
  );
  return (
    <>
      <F label={translateUi("Terminal")}>
        <select
          value={sel?.id ?? "__other"}
          onChange={(e) => {
            const x = (shells ?? []).find((y) => y.id === e.target.value);
            if (x)
              draft.patchPart("shell", { program: x.program, args: textOrRemove(x.args ?? "") });
          }}
        >
          {(shells ?? []).map((x) => (
            <option key={x.id} value={x.id}>
              {x.name}
            </option>
          ))}
          <option value="__other">{translateUi("Outro programa…")}</option>
        </select>
      </F>
      <F label={translateUi("Programa")} hint={translateUi("Nome no PATH ou caminho completo.")}>
        <div className="row">
          <Text value={s.program} onChange={(v) => draft.patchPart("shell", { program: v })} />
          <button
            type="button"
            onClick={() =>
              void pickOne(translateUi("Programa do terminal")).then(
                (p) => p && draft.patchPart("shell", { program: p }),
              )
            }
          >
            …
          </button>
        </div>
      </F>
      <F label={translateUi("Argumentos (opcional)")}>
        <Text
          value={s.args}
          onChange={(v) => draft.patchPart("shell", { args: textOrRemove(v) })}
        />
      </F>
      <F
        label={translateUi("Pasta inicial (opcional)")}
        hint={translateUi("Vazio = pasta do usuário.")}
      >
        <div className="row">
          <Text
            value={s.startDir}
            onChange={(v) => draft.patchPart("shell", { startDir: textOrRemove(v) })}
          />
          <button
            type="button"
            onClick={() =>
              void pickOne(translateUi("Pasta inicial"), { directory: true }).then(
                (p) => p && draft.patchPart("shell", { startDir: p }),
              )
            }
          >
            …
          </button>
        </div>
      </F>
    </>
  );
}

export const shellSection: ProtocolSection = { General: ShellGeneral, tabs: terminalTabs };
