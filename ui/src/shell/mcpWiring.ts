// Keeps the MCP server in the state the AI settings ask for. The back end starts no server by
// itself, so "off" is where it begins.

export interface McpWish {
  enabled: boolean;
  port: number;
}

export interface McpWiringDeps {
  start(port: number): Promise<unknown>;
  stop(): Promise<unknown>;
  onError(error: unknown): void;
}

export function createMcpWiring(deps: McpWiringDeps) {
  // What was last applied; null after a failure, so the next change retries.
  let applied: McpWish | null = { enabled: false, port: 0 };
  return {
    async apply(wish: McpWish): Promise<void> {
      const same =
        applied !== null &&
        applied.enabled === wish.enabled &&
        (!wish.enabled || applied.port === wish.port);
      if (same) return;
      applied = { ...wish };
      try {
        if (wish.enabled) await deps.start(wish.port);
        else await deps.stop();
      } catch (error) {
        applied = null;
        deps.onError(error);
      }
    },
  };
}
