import { X } from "lucide-react";
import {
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
} from "react";
import { flushSync } from "react-dom";
import { translateUi } from "../i18n/translate";
import { submitOnEnter } from "./enterSubmit";
import { focusBeforeDialog, returnFocus } from "./focusReturn";
import { clampDialogOffset, heldDialogTop } from "./menuPosition";

export interface DialogFrameProps {
  title: string;
  onClose(): void;
  children: ReactNode;
  footer?: ReactNode;
  width?: number;
  height?: number;
  /** Only the top dialog reacts to Escape. */
  active?: boolean;
  id?: string;
  className?: string;
  /** The primary action, run by Enter in a single-line field while `canSubmit`. */
  onSubmit?: () => void;
  canSubmit?: boolean;
}

export function DialogFrame({
  title,
  onClose,
  children,
  footer,
  width = 560,
  height,
  active = true,
  id,
  className,
  onSubmit,
  canSubmit = true,
}: DialogFrameProps) {
  const [offset, setOffset] = useState({ dx: 0, dy: 0 });
  // Centred when it opens; from then on its bottom (its buttons) stays there as its content
  // changes.
  const [top, setTop] = useState<number | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  // Taken at the first render, before the dialog's own field takes focus.
  const [focusBack] = useState(() => focusBeforeDialog());
  useEffect(() => {
    const el = box.current;
    return () => returnFocus(focusBack, el);
  }, [focusBack]);

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const opened = el.getBoundingClientRect().bottom - offset.dy;
    const topFor = () => heldDialogTop(opened, el.offsetHeight, window.innerHeight);
    setTop(topFor());
    // Placed before the frame is painted: a frame with the grown box at its old top shows the
    // buttons jump down and back.
    const place = () => flushSync(() => setTop(topFor()));
    const watch = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(place);
    watch?.observe(el);
    window.addEventListener("resize", place);
    return () => {
      watch?.disconnect();
      window.removeEventListener("resize", place);
    };
    // Measured once, as it opens.
  }, []);

  useEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.defaultPrevented) {
        e.preventDefault();
        close.current();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [active]);

  const startDrag = (e: ReactMouseEvent) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest("button")) return;
    const el = box.current;
    if (!el) return;
    const start = { x: e.clientX, y: e.clientY, ...offset };
    const rect = el.getBoundingClientRect();
    const base = { left: rect.left - offset.dx, top: rect.top - offset.dy, width: rect.width };
    const move = (m: MouseEvent) => {
      const wanted = { dx: start.dx + m.clientX - start.x, dy: start.dy + m.clientY - start.y };
      setOffset(
        clampDialogOffset(wanted.dx, wanted.dy, base, window.innerWidth, window.innerHeight),
      );
    };
    const up = () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  };

  return (
    <div className={top === null ? "dialog-backdrop" : "dialog-backdrop held"}>
      <div
        ref={box}
        id={id}
        role="dialog"
        aria-label={title}
        className={`dialog ${className ?? ""}`}
        onKeyDown={onSubmit ? submitOnEnter(onSubmit, canSubmit) : undefined}
        style={{
          width: `min(${width}px, calc(100vw - 24px))`,
          height: height ? `min(${height}px, calc(100vh - 170px))` : undefined,
          maxHeight: "calc(100vh - 24px)",
          marginTop: top === null ? undefined : `${top}px`,
          transform: `translate(${offset.dx}px, ${offset.dy}px)`,
        }}
      >
        <div
          className="dialog-title"
          onMouseDown={startDrag}
          onDoubleClick={() => setOffset({ dx: 0, dy: 0 })}
        >
          <span>{title}</span>
          <button
            type="button"
            className="icon-button"
            title={translateUi("Fechar")}
            aria-label={translateUi("Fechar")}
            onClick={() => onClose()}
          >
            <X size={16} />
          </button>
        </div>
        <div className="dialog-body">{children}</div>
        {footer && <div className="dialog-footer">{footer}</div>}
      </div>
    </div>
  );
}
