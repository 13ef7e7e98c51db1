// Whether an element is in its scrolling list's view, through one observer shared by all.
import { type RefObject, useEffect, useState } from "react";

type Seen = (inView: boolean) => void;
const watched = new Map<Element, Seen>();
let observer: IntersectionObserver | null = null;

function shared(): IntersectionObserver | null {
  if (typeof IntersectionObserver === "undefined") return null;
  observer ??= new IntersectionObserver((entries) => {
    for (const e of entries) watched.get(e.target)?.(e.isIntersecting);
  });
  return observer;
}

/** True until the observer says otherwise (and always where there is none). */
export function useInView(ref: RefObject<Element | null>): boolean {
  const [inView, setInView] = useState(true);
  useEffect(() => {
    const el = ref.current;
    const o = shared();
    if (!el || !o) return;
    watched.set(el, setInView);
    o.observe(el);
    return () => {
      o.unobserve(el);
      watched.delete(el);
    };
  }, [ref]);
  return inView;
}
