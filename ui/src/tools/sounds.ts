// The ping alerts' sounds: built-in tone sequences and user files (read through the back end,
// decoded once per path), falling back to the tones with one notice per path.
import { errorText } from "../ipc/invoke";
import { toolSoundRead } from "../ipc/tools";
import { translateUi } from "../i18n/translate";
import type { AlertEvent } from "./ping";

export interface Tone {
  hz: number;
  ms: number;
}

export const DEFAULT_TONES: Readonly<Record<AlertEvent, readonly Tone[]>> = {
  fail: [
    { hz: 880, ms: 170 },
    { hz: 440, ms: 280 },
  ],
  recover: [
    { hz: 523, ms: 110 },
    { hz: 784, ms: 110 },
    { hz: 1047, ms: 220 },
  ],
};

const kMaxFileSeconds = 10;

let context: AudioContext | null = null;
const decoded = new Map<string, AudioBuffer>();
const warned = new Set<string>();

function audio(): AudioContext | null {
  if (context) return context;
  const Ctor = (globalThis as { AudioContext?: typeof AudioContext }).AudioContext;
  if (!Ctor) return null;
  context = new Ctor();
  return context;
}

/** Wakes the audio output (a user gesture lets it start). */
export function wakeAudio(): void {
  void audio()
    ?.resume()
    .catch(() => undefined);
}

/** Forgets the decoded sound and the shown notice of a path. */
export function forgetSound(path: string): void {
  decoded.delete(path);
  warned.delete(path);
}

export function playTones(tones: readonly Tone[]): void {
  const ctx = audio();
  if (!ctx) return;
  let at = ctx.currentTime + 0.02;
  for (const tone of tones) {
    const end = at + tone.ms / 1000;
    const osc = ctx.createOscillator();
    const gain = ctx.createGain();
    osc.type = "sine";
    osc.frequency.value = tone.hz;
    gain.gain.setValueAtTime(0.0001, at);
    gain.gain.exponentialRampToValueAtTime(0.25, at + 0.01);
    gain.gain.exponentialRampToValueAtTime(0.0001, end);
    osc.connect(gain).connect(ctx.destination);
    osc.start(at);
    osc.stop(end);
    at = end;
  }
}

function decodeBase64(text: string): ArrayBuffer {
  const bin = atob(text);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes.buffer;
}

async function loadFile(ctx: AudioContext, path: string): Promise<AudioBuffer> {
  const cached = decoded.get(path);
  if (cached) return cached;
  const buffer = await ctx.decodeAudioData(decodeBase64(await toolSoundRead(path)));
  decoded.set(path, buffer);
  return buffer;
}

/** Plays the event's file when one is set, else (or when it fails) the built-in tones. */
export async function playAlert(
  event: AlertEvent,
  file: string | undefined,
  notify: (text: string) => void,
): Promise<void> {
  const ctx = audio();
  if (!ctx) return;
  if (!file) {
    playTones(DEFAULT_TONES[event]);
    return;
  }
  try {
    const buffer = await loadFile(ctx, file);
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(ctx.destination);
    source.start();
    source.stop(ctx.currentTime + kMaxFileSeconds);
  } catch (e) {
    if (!warned.has(file)) {
      warned.add(file);
      notify(
        translateUi("Não foi possível tocar o som {arquivo}: {erro}. Usando o som padrão.", {
          arquivo: file,
          erro: errorText(e),
        }),
      );
    }
    playTones(DEFAULT_TONES[event]);
  }
}
