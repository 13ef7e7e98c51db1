// The ping tab's recording into a file: started with the lines so far, fed each new line, and
// ended by the user, by a failed write or when the tab closes.
import { useRef, useState } from "react";
import { toast } from "../shell/uiStore";
import { errorText } from "../ipc/invoke";
import { appendTextFile } from "../ipc/commands";
import { translateUi } from "../i18n/translate";
import { PingRecorder, recordingFileName } from "./ping";
import { pickTextFile } from "./streamingTab";

export function usePingRecorder() {
  const recorder = useRef<PingRecorder | null>(null);
  const [recording, setRecording] = useState<string | null>(null);

  /** Starts a recording with `header` and the lines so far, or ends the one running. */
  const toggle = async (
    host: string,
    lines: () => { header: string; lines: string[] },
    summary: string | undefined,
  ) => {
    if (recorder.current?.active) {
      const path = recording;
      await recorder.current.stop(summary);
      recorder.current = null;
      setRecording(null);
      toast("success", translateUi("Ping gravado em {caminho}", { caminho: path ?? "" }));
      return;
    }
    const path = await pickTextFile(
      translateUi("Gravar o ping em arquivo"),
      recordingFileName(host, new Date()),
    );
    if (!path) return;
    const start = lines();
    recorder.current = new PingRecorder(
      path,
      [start.header, ...start.lines],
      appendTextFile,
      (e) => {
        recorder.current = null;
        setRecording(null);
        toast("error", translateUi("A gravação do ping parou: {erro}", { erro: errorText(e) }));
      },
    );
    setRecording(path);
  };

  return {
    /** The file being written, if any. */
    recording,
    toggle,
    line: (text: string) => recorder.current?.line(text),
    /** Ends the recording quietly (the tab is closing). */
    close: () => void recorder.current?.stop(),
  };
}
