export type { BridgeChannel, ChannelRef, PallwynBridge } from "./bridgeTypes";
export { IpcError, bridge, errorText, hasBridge, invoke, kBridgeMissingText } from "./invoke";
export { Channel, byteChannel, type ChannelKind } from "./channel";
export { listen } from "./events";
export { createBytePuller, splitByteRun } from "./byteRun";
export * from "./shell";
export * from "./commands";
