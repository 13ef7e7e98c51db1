import { describe, expect, it } from "vitest";
import { htmlEnv } from "./env";
import { connectionLinkIcon } from "./links";

describe("a note's link to a connection", () => {
  const projects = [
    {
      id: "p",
      name: "P",
      nodes: [
        { kind: "connection", id: "v", name: "tiger", protocol: "vnc" },
        {
          kind: "folder",
          id: "f",
          name: "F",
          children: [{ kind: "connection", id: "s", name: "old" }],
        },
        { kind: "connection", id: "d", name: "pg", protocol: "db" },
      ],
    },
  ];
  it.each([
    ["v", "desktop"],
    ["s", "terminal"], // no protocol: an SSH connection
    ["d", "db"],
    ["gone", "terminal"],
  ])("%s shows the %s icon", (id, icon) => {
    const env = htmlEnv(null, projects);
    expect(connectionLinkIcon(env.connectionProtocol?.(id))).toBe(icon);
  });
  it.each([
    ["rdp", "desktop"],
    ["web", "web"],
    ["sftp", "files"],
    ["ftp", "files"],
    ["telnet", "terminal"],
  ])("%s: %s", (protocol, icon) => expect(connectionLinkIcon(protocol)).toBe(icon));
});
