// A password input; with `revealable`, beside it the button that shows and hides what was
// typed.
import { Eye, EyeOff } from "lucide-react";
import { type InputHTMLAttributes, forwardRef, useState } from "react";
import { translateUi } from "../i18n/translate";

export type PasswordInputProps = Omit<
  InputHTMLAttributes<HTMLInputElement>,
  "type" | "onChange"
> & {
  onValue(value: string): void;
  revealable?: boolean;
  /** With `revealable`: whether the text shows, when the caller decides it. */
  shown?: boolean;
  onShown?(shown: boolean): void;
};

export const PasswordInput = forwardRef<HTMLInputElement, PasswordInputProps>(
  function PasswordInput({ onValue, revealable = false, shown: given, onShown, ...input }, ref) {
    const [own, setOwn] = useState(false);
    const shown = given ?? own;
    const setShown = (on: boolean) => (onShown ? onShown(on) : setOwn(on));
    const field = (
      <input
        ref={ref}
        {...input}
        type={revealable && shown ? "text" : "password"}
        onChange={(e) => onValue(e.target.value)}
      />
    );
    if (!revealable) return field;
    const label = shown ? translateUi("Ocultar") : translateUi("Mostrar");
    return (
      <>
        {field}
        <button
          type="button"
          className="icon-button"
          title={label}
          aria-label={label}
          onClick={() => setShown(!shown)}
        >
          {shown ? <EyeOff size={14} /> : <Eye size={14} />}
        </button>
      </>
    );
  },
);
