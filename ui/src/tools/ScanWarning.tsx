// The warning panel shown before a large port check or a network scan.
import { useState } from "react";
import { translateUi } from "../i18n/translate";

export function ScanWarning(props: {
  title: string;
  text: string;
  onBack(): void;
  onGo(dontWarnAgain: boolean): void;
}) {
  const [quiet, setQuiet] = useState(false);
  return (
    <div className="tools-warning" role="alertdialog">
      <h3>{props.title}</h3>
      <p>{props.text}</p>
      <label className="check">
        <input type="checkbox" checked={quiet} onChange={(e) => setQuiet(e.target.checked)} />
        {translateUi("Não avisar de novo (dá para religar em Configurações → Geral)")}
      </label>
      <div className="row">
        <button type="button" onClick={props.onBack}>
          {translateUi("Voltar")}
        </button>
        <button type="button" className="primary" onClick={() => props.onGo(quiet)}>
          {translateUi("Continuar mesmo assim")}
        </button>
      </div>
    </div>
  );
}
