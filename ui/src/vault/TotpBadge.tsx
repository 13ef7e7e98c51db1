// A live authenticator code with the ring of the time it has left.
import { type ReactNode, useRef } from "react";
import { useInView } from "./inView";
import {
  type HeldCode,
  type TotpPoller,
  kLowSeconds,
  ringFraction,
  secondsLeft,
} from "./totpCodes";
import { spacedCode } from "./tree";
import { useTotpTick } from "./useTotpCodes";

const kRadius = 7;
const kCircumference = 2 * Math.PI * kRadius;

export function TotpRing({ left, period }: { left: number; period: number }) {
  const fraction = ringFraction(left, period);
  return (
    <svg
      className={`totp-ring${left <= kLowSeconds ? " low" : ""}`}
      width={18}
      height={18}
      viewBox="0 0 18 18"
      aria-hidden="true"
    >
      <circle className="track" cx={9} cy={9} r={kRadius} />
      <circle
        className="left"
        cx={9}
        cy={9}
        r={kRadius}
        strokeDasharray={`${kCircumference * fraction} ${kCircumference}`}
        transform="rotate(-90 9 9)"
      />
    </svg>
  );
}

export function TotpCodeView({
  code,
  now,
  showSeconds,
}: {
  code: HeldCode;
  now: number;
  showSeconds?: boolean;
}) {
  const left = secondsLeft(code, now);
  return (
    <span className="totp-code" data-code={code.code}>
      <span className="mono">{spacedCode(code.code)}</span>
      {showSeconds && <span className="muted">{`${Math.max(0, left)} s`}</span>}
      <TotpRing left={left} period={code.period} />
    </span>
  );
}

/**
 * The one part of a row or card that follows the clock: it alone redraws every second, and
 * only while it is in view (a row scrolled away catches up when it comes back).
 */
export function LiveTotp({
  poller,
  id,
  render,
}: {
  poller: TotpPoller;
  id: string;
  render(code: HeldCode | undefined, now: number): ReactNode;
}) {
  const place = useRef<HTMLSpanElement>(null);
  const now = useTotpTick(poller, useInView(place));
  return (
    <span className="totp-live" ref={place}>
      {render(poller.get(id), now)}
    </span>
  );
}
