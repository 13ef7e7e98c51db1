import { describe, expect, it } from "vitest";
import type { PageBox } from "../ipc/desktop";
import { WindowPicture, type WindowPictureHost } from "./windowPicture";

type Sent = [string, { area: PageBox; picture: PageBox } | null];

const rect = (x: number, y: number, w: number, h: number) =>
  ({ left: x, top: y, width: w, height: h, right: x + w, bottom: y + h }) as DOMRect;

function fixture(answer = true) {
  const sent: Sent[] = [];
  const keys: boolean[] = [];
  const told: boolean[] = [];
  const state = {
    id: "s1" as string | null,
    focused: false,
    area: rect(10, 20, 400, 300) as DOMRect | null,
    canvas: rect(10, 20, 400, 300),
    size: { width: 800, height: 600 },
  };
  const host: WindowPictureHost = {
    sessionId: () => state.id,
    area: () => state.area,
    canvas: () => state.canvas,
    pictureSize: () => state.size,
    keys: () => state.focused,
    send: (id, place, withKeys) => {
      sent.push([id, place]);
      keys.push(withKeys);
      return Promise.resolve(answer);
    },
    drawingChanged: (drawing) => told.push(drawing),
  };
  return { sent, keys, state, told, picture: new WindowPicture(host) };
}

describe("WindowPicture", () => {
  it("says whether the tab has the keyboard, and again when that changes", () => {
    const { sent, keys, state, picture } = fixture();
    picture.setWanted(true);
    state.focused = true;
    picture.place();
    picture.place(); // nothing changed
    state.focused = false;
    picture.place();
    picture.setWanted(false);
    expect(keys).toEqual([false, true, false, false]);
    expect(sent.map(([, place]) => place !== null)).toEqual([true, true, true, false]);
  });

  it.each([
    [true, [true, false]],
    [false, []],
  ])("says whether the window draws once it has answered (answer %s)", async (answer, want) => {
    const { told, picture } = fixture(answer);
    picture.setWanted(true);
    expect(told).toEqual([]);
    await Promise.resolve();
    picture.place(); // the same place: nothing new to tell
    picture.setWanted(false);
    expect(told).toEqual(want);
  });

  it("asks once per place, moves with the canvas and hands back when not wanted", () => {
    const { sent, state, picture } = fixture();
    picture.place();
    expect(sent).toEqual([]); // not wanted yet
    picture.setWanted(true);
    picture.place();
    const area = { x: 10, y: 20, width: 400, height: 300 };
    expect(sent).toEqual([["s1", { area, picture: area }]]);
    expect(picture.drawing).toBe(true);

    // A canvas larger than the area (the real size): only the part in sight is covered.
    state.canvas = rect(-90, 20, 800, 600);
    picture.place();
    expect(sent.at(-1)).toEqual([
      "s1",
      {
        area: { x: 10, y: 20, width: 400, height: 300 },
        picture: { x: -90, y: 20, width: 800, height: 600 },
      },
    ]);
    picture.setWanted(false);
    expect(sent.at(-1)).toEqual(["s1", null]);
    expect(picture.drawing).toBe(false);
    expect(sent).toHaveLength(3);
  });

  it("hands the old session's picture back before a new session's, and waits for a picture", () => {
    const { sent, state, picture } = fixture();
    picture.setWanted(true);
    state.id = "s2";
    picture.place();
    expect(sent.map(([id, p]) => [id, p === null])).toEqual([
      ["s1", false],
      ["s1", true],
      ["s2", false],
    ]);
    // No picture yet, or an area out of sight: the canvas keeps it.
    state.size = { width: 0, height: 0 };
    picture.place();
    expect(sent.at(-1)).toEqual(["s2", null]);
    state.size = { width: 800, height: 600 };
    state.area = null;
    picture.place();
    expect(sent).toHaveLength(4);
  });

  it("goes on with the canvas when the window will not draw, and takes it back to read it", async () => {
    const refused = fixture(false);
    refused.picture.setWanted(true);
    await Promise.resolve();
    expect(refused.picture.drawing).toBe(false);

    const { sent, picture } = fixture();
    picture.setWanted(true);
    let read = false;
    const reading = picture.withCanvas(() => {
      read = true;
      return "png";
    });
    expect(sent.at(-1)).toEqual(["s1", null]);
    picture.bitmapDrawn(0, 0, 10, 10); // a part: not yet
    await Promise.resolve();
    expect(read).toBe(false);
    picture.bitmapDrawn(0, 0, 800, 600);
    await expect(reading).resolves.toBe("png");
    expect(sent.at(-1)?.[1]).not.toBeNull(); // drawn by the window again
  });
});
