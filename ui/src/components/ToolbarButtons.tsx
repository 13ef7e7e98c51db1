// A toolbar's buttons drawn from a list: each its title (the tooltip), what it shows, when it
// is off and what it does.
import type { MouseEvent, ReactNode } from "react";

export interface ToolbarButton {
  /** Told apart in the list; also the button's data-action unless `data` says otherwise. */
  key: string;
  title: string;
  /** The accessible name (aria-label) where the tooltip is not it: a button that shows only an
   * icon, or a tooltip with a shortcut in it. */
  label?: string;
  /** The element's id. */
  id?: string;
  content: ReactNode;
  onClick(e: MouseEvent<HTMLButtonElement>): void;
  disabled?: boolean;
  /** "icon-button" unless said otherwise ("" for none). */
  className?: string;
  /** data-* attributes, by name without "data-". */
  data?: Record<string, string>;
  /** Left out of the bar. */
  hidden?: boolean;
  /** A toggle's state, as aria-pressed. */
  pressed?: boolean;
}

export function ToolbarButtons({
  buttons,
  actionAttribute = false,
  labelled = false,
}: {
  buttons: readonly ToolbarButton[];
  /** Whether each button carries its key as data-action. */
  actionAttribute?: boolean;
  /** Whether each button carries an aria-label (its `label`, else its title). */
  labelled?: boolean;
}) {
  return buttons
    .filter((b) => !b.hidden)
    .map((b) => {
      const data = Object.fromEntries(
        Object.entries({ ...(actionAttribute ? { action: b.key } : {}), ...b.data }).map(
          ([name, value]) => [`data-${name}`, value],
        ),
      );
      const className = b.className ?? "icon-button";
      return (
        <button
          key={b.key}
          type="button"
          id={b.id}
          className={className === "" ? undefined : className}
          {...data}
          title={b.title}
          aria-label={labelled ? (b.label ?? b.title) : b.label}
          aria-pressed={b.pressed}
          disabled={b.disabled}
          onClick={b.onClick}
        >
          {b.content}
        </button>
      );
    });
}
