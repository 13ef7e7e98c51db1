export type { BridgeChannel, ChannelRef, PallwynBridge } from "./bridgeTypes";
export { IpcError, bridge, errorText, hasBridge, invoke, kBridgeMissingText } from "./invoke";
export { Channel, byteChannel, type ChannelFailure, type ChannelKind } from "./channel";
export { listen } from "./events";
export * from "./shell";
export * from "./commands";
