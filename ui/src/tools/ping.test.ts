import { beforeAll, describe, expect, it } from "vitest";
import { useLanguageStore } from "../i18n/languageStore";
import {
  PingAlert,
  PingRecorder,
  lineText,
  pingStats,
  recordingFileName,
  summaryLine,
} from "./ping";

beforeAll(() => useLanguageStore.getState().setPref("pt"));

describe("PingAlert", () => {
  it("warns after failAfter losses in a row, once, and on the next answer", () => {
    const alert = new PingAlert();
    const seen = [true, false, false, false, false, true, true, false].map((ok) =>
      alert.next(ok, 3),
    );
    expect(seen).toEqual([null, null, null, "fail", null, "recover", null, null]);
  });

  it("gives no recover for the first answer and treats failAfter below 1 as 1", () => {
    const alert = new PingAlert();
    expect(alert.next(false, 0)).toBe("fail");
    const fresh = new PingAlert();
    expect(fresh.next(true, 1)).toBeNull();
  });
});

describe("pingStats", () => {
  it.each([
    [[], { sent: 0, received: 0, loss: 0, min: null, avg: null, max: null }],
    [[null, null], { sent: 2, received: 0, loss: 100, min: null, avg: null, max: null }],
    [[1, 2, null], { sent: 3, received: 2, loss: 33, min: 1, avg: 2, max: 2 }],
    [[10, 20, 31], { sent: 3, received: 3, loss: 0, min: 10, avg: 20, max: 31 }],
  ])("%j", (times, stats) => expect(pingStats(times)).toEqual(stats));

  it("counts every echo even past the shown lines", () => {
    const times = Array.from({ length: 600 }, (_, i) => (i % 2 ? i : null));
    expect(pingStats(times).sent).toBe(600);
  });
});

describe("ping texts", () => {
  it("words lines and the summary", () => {
    expect(lineText({ seq: 1, at: 0, ip: "10.0.0.1", ms: 3, ttl: null }, "h")).toBe(
      "Resposta de 10.0.0.1: tempo=3 ms TTL=?",
    );
    expect(lineText({ seq: 1, at: 0, ip: "10.0.0.1", ms: 0.3, ttl: 64 }, "h")).toBe(
      "Resposta de 10.0.0.1: tempo<1 ms TTL=64",
    );
    expect(lineText({ seq: 1, at: 0, ip: "10.0.0.1", error: "From x Unreachable" }, "h")).toBe(
      "From x Unreachable",
    );
    expect(lineText({ seq: 1, at: 0, lost: true }, "h")).toBe("Esgotado o tempo limite (h)");
    expect(summaryLine("h", pingStats([null]))).toBe(
      "--- h: enviados 1, recebidos 0, perda 100%, mín/méd/máx -/-/- ms ---",
    );
  });

  it("builds the recording's file name", () => {
    const at = new Date(2026, 0, 2, 3, 4);
    expect(recordingFileName("srv 01/a", at)).toBe("ping-srv_01_a-20260102-0304.txt");
    expect(recordingFileName("  ", at)).toBe("ping-host-20260102-0304.txt");
  });
});

describe("PingRecorder", () => {
  it("writes in order and stops at the first failure", async () => {
    const written: string[] = [];
    let fail = false;
    const failures: unknown[] = [];
    const append = async (_: string, content: string) => {
      await new Promise((r) => setTimeout(r, content.length % 3));
      if (fail) throw new Error("disk full");
      written.push(content);
    };
    const rec = new PingRecorder("/f", ["head", "l1"], append, (e) => failures.push(e));
    rec.line("a");
    rec.line("b");
    await rec.stop("sum");
    expect(written).toEqual(["head\nl1\n", "a\n", "b\n", "sum\n"]);
    expect(rec.active).toBe(false);

    const broken = new PingRecorder("/g", ["h"], append, (e) => failures.push(e));
    fail = true;
    broken.line("x");
    broken.line("y");
    await broken.stop();
    expect(failures).toHaveLength(1);
    expect(broken.active).toBe(false);
  });
});
