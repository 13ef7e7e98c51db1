// A colour input; where the platform has a screen eyedropper (Windows), also a button that
// picks the colour of any pixel on the screen.
import { Pipette } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { errorText } from "../ipc/invoke";
import { pickScreenColor } from "../ipc/tools";
import { translateUi } from "../i18n/translate";

const kEscapeGraceMs = 400;

export const hasScreenEyedropper = () =>
  typeof navigator !== "undefined" && /Windows/.test(navigator.userAgent);

export function ColorField(props: {
  value: string;
  onChange(color: string): void;
  id?: string;
  title?: string;
}) {
  const [preview, setPreview] = useState<string | null>(null);
  const [picking, setPicking] = useState(false);
  const [error, setError] = useState("");
  const escapeUntil = useRef(0);

  // While picking, and a moment after, Escape belongs to the picker and closes nothing else.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      if (!picking && Date.now() > escapeUntil.current) return;
      e.preventDefault();
      e.stopPropagation();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [picking]);

  const pick = () => {
    setError("");
    setPreview(props.value);
    setPicking(true);
    pickScreenColor((c) => setPreview(c))
      .then((c) => c && props.onChange(c))
      .catch((e: unknown) => setError(errorText(e)))
      .finally(() => {
        escapeUntil.current = Date.now() + kEscapeGraceMs;
        setPicking(false);
        setPreview(null);
      });
  };

  return (
    <span className="color-field">
      <input
        id={props.id}
        type="color"
        title={props.title}
        value={preview ?? props.value}
        onChange={(e) => props.onChange(e.target.value)}
      />
      {hasScreenEyedropper() && (
        <button
          type="button"
          className="icon-button"
          disabled={picking}
          title={
            error ||
            (picking
              ? translateUi(
                  "Clique em qualquer lugar da tela para pegar a cor (botão direito ou Esc cancela)",
                )
              : translateUi("Pegar cor da tela"))
          }
          onClick={pick}
        >
          <Pipette size={12} />
        </button>
      )}
      {picking && <span className="hint">{translateUi("Clique na tela… (Esc cancela)")}</span>}
    </span>
  );
}
