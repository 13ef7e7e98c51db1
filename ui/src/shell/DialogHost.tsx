import { translateUi } from "../i18n/translate";
import { type DialogDesc, useUiStore } from "./uiStore";
import { useUpdateStore } from "../update/updateStore";
import { DialogFrame } from "./DialogFrame";
import { dialogComponent } from "./dialogRegistry";
import { UpdateDialog } from "./InfoDialogs";

function Placeholder({ active, close }: { active: boolean; close(): void }) {
  return (
    <DialogFrame title="Pallwyn" active={active} onClose={close}>
      <p>{translateUi("Esta tela chega numa próxima versão.")}</p>
    </DialogFrame>
  );
}

function Mounted({ desc, active, hidden }: { desc: DialogDesc; active: boolean; hidden: boolean }) {
  const closeDialog = useUiStore((s) => s.closeDialog);
  const Component = dialogComponent(desc.type);
  return (
    <div className="dialog-slot" hidden={hidden} data-dialog={desc.type}>
      {Component ? (
        <Component props={desc.props ?? {}} active={active} close={closeDialog} />
      ) : (
        <Placeholder active={active} close={closeDialog} />
      )}
    </div>
  );
}

// Stable keys, so a lower dialog keeps its state when it comes back on top.
const keys = new WeakMap<DialogDesc, number>();
let nextKey = 1;
function keyOf(desc: DialogDesc): number {
  let key = keys.get(desc);
  if (key === undefined) {
    key = nextKey++;
    keys.set(desc, key);
  }
  return key;
}

/** The open dialog and, hidden, the one it was opened over; only the top one takes Escape. */
export function DialogHost() {
  const dialog = useUiStore((s) => s.dialog);
  const under = useUiStore((s) => s.under);
  const overlay = useUiStore(
    (s) =>
      s.promptReq !== null ||
      s.confirmReq !== null ||
      s.hostKeys.length > 0 ||
      s.kbdPrompts.length > 0,
  );
  const offered = useUpdateStore((s) => s.offer !== null);
  return (
    <>
      {under && <Mounted key={keyOf(under)} desc={under} active={false} hidden />}
      {dialog && <Mounted key={keyOf(dialog)} desc={dialog} active={!overlay} hidden={false} />}
      {!dialog && offered && <UpdateDialog />}
    </>
  );
}
