import { describe, expect, it } from "vitest";
import {
  PORT_NAMES,
  isPrivateIpv4,
  parsePortList,
  parseScanRange,
  protocolForOpenPorts,
} from "./ports";

describe("parsePortList", () => {
  it.each([
    ["80, 22 80;443", [80, 22, 443]],
    ["  ", []],
    ["1-3,2", [1, 2, 3]],
    ["65535", [65535]],
  ])("reads %j", (text, ports) => {
    expect(parsePortList(text)).toEqual({ ports });
  });

  it("takes 1-1024 and refuses more", () => {
    expect(parsePortList("1-1024").ports).toHaveLength(1024);
    expect(parsePortList("1-1025").error).toEqual({ kind: "tooMany", max: 1024 });
    expect(parsePortList("1-1000 2000-2030").error).toEqual({ kind: "tooMany", max: 1024 });
  });

  it.each(["0", "70000", "90-80", "a", "1-", "-5", "1-2-3"])("refuses %j", (piece) => {
    expect(parsePortList(`22 ${piece}`).error).toEqual({ kind: "invalid", piece });
  });
});

describe("parseScanRange", () => {
  const ips = (text: string) => {
    const r = parseScanRange(text);
    return r.ok ? r.ips : r;
  };
  it("expands ranges, blocks and single addresses", () => {
    const lan = ips("192.168.0.1-254") as string[];
    expect(lan).toHaveLength(254);
    expect([lan[0], lan[253]]).toEqual(["192.168.0.1", "192.168.0.254"]);
    const block = ips("10.0.0.0/24") as string[];
    expect([block.length, block[0], block[253]]).toEqual([254, "10.0.0.1", "10.0.0.254"]);
    expect(ips("10.0.0.0/31")).toEqual(["10.0.0.0", "10.0.0.1"]);
    expect(ips("10.0.0.5/32")).toEqual(["10.0.0.5"]);
    expect(ips("10.0.0.0/22")).toHaveLength(1022);
    expect(ips("10.0.0.1-10.0.4.0")).toHaveLength(1024);
    expect(ips("10.0.0.9 10.0.0.9, 10.0.0.2")).toEqual(["10.0.0.2", "10.0.0.9"]);
  });

  it.each([
    ["10.0.0.0/21", "tooMany", "10.0.0.0/21"],
    ["10.0.0.1-10.0.4.1", "tooMany", "1025"],
    ["10.0.0.0/33", "invalid", "10.0.0.0/33"],
    ["192.168.1.10-5", "invalid", "192.168.1.10-5"],
    ["192.168.1.1-300", "invalid", "192.168.1.1-300"],
    ["192.168.1.1 - 5", "invalid", "-"],
    ["256.1.1.1", "invalid", "256.1.1.1"],
    ["", "invalid", ""],
    ["8.8.8.8", "public", "8.8.8.8"],
    ["10.0.0.1 9.9.9.9 8.8.8.8", "public", "8.8.8.8"],
    ["10.0.0.0/16", "tooMany", "10.0.0.0/16"],
  ])("%j is %s (%s)", (text, kind, detail) => {
    expect(parseScanRange(text)).toEqual({ ok: false, kind, detail });
  });

  it("refuses a piece that would pass the set limit before expanding it", () => {
    const many = Array.from({ length: 4 }, (_, i) => `10.${i}.0.0/22`).join(" ");
    expect(parseScanRange(`${many} 10.9.0.0/22`)).toEqual({
      ok: false,
      kind: "tooMany",
      detail: "10.9.0.0/22",
    });
  });
});

describe("isPrivateIpv4", () => {
  it.each([
    ["172.16.0.1", true],
    ["172.31.255.254", true],
    ["172.15.0.1", false],
    ["172.32.0.1", false],
    ["100.64.0.1", true],
    ["100.127.0.1", true],
    ["100.63.255.255", false],
    ["169.254.1.1", true],
    ["127.0.0.1", true],
    ["192.168.1.1", true],
    ["192.169.0.1", false],
    ["10.1.2.3", true],
    ["x", false],
  ])("%s → %s", (ip, ok) => expect(isPrivateIpv4(ip)).toBe(ok));
});

describe("port tables", () => {
  it("names the usual services and picks a protocol for a scanned host", () => {
    expect(Object.keys(PORT_NAMES)).toHaveLength(21);
    expect(PORT_NAMES[44818]).toBe("EtherNet/IP");
    expect(protocolForOpenPorts([80, 3389])).toEqual({ protocol: "rdp", port: 3389 });
    expect(protocolForOpenPorts([80, 443])).toEqual({ protocol: "web", port: 443 });
    expect(protocolForOpenPorts([8080])).toEqual({ protocol: "ssh" });
  });
});
