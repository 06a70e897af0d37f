// A scripted back end for the page's unit tests: answers commands from a table
// of handlers, records every call and window action, and delivers events to
// the page's listeners. Installed in place of the real transport.
import type { CommandName, EventName, Events } from "../src/ipc/commands";
import { setTransport, type EventHandler, type WindowAction } from "../src/ipc/transport";

export type FakeHandler = (args: Record<string, unknown>) => unknown;

export interface FakeBackend {
  calls: [string, Record<string, unknown>][];
  actions: WindowAction[];
  // Events subscribed to, in subscription order.
  listened: string[];
  // Replaces the answer of one command; a thrown value becomes the rejection.
  on(cmd: CommandName, handler: FakeHandler): void;
  emit<K extends EventName>(event: K, payload: Events[K]): void;
  callsOf(cmd: CommandName): Record<string, unknown>[];
}

// Commands without a handler reject as the back end does for an unknown name.
export function installFakeBackend(
  handlers: Partial<Record<CommandName, FakeHandler>> = {},
): FakeBackend {
  const table = new Map<string, FakeHandler>(Object.entries(handlers) as [string, FakeHandler][]);
  const listeners = new Map<string, Set<EventHandler>>();
  const fake: FakeBackend = {
    calls: [],
    actions: [],
    listened: [],
    on(cmd, handler) {
      table.set(cmd, handler);
    },
    emit(event, payload) {
      for (const h of [...(listeners.get(event) ?? [])]) h(payload);
    },
    callsOf(cmd) {
      return fake.calls.filter(([c]) => c === cmd).map(([, a]) => a);
    },
  };
  setTransport({
    invoke(cmd, args) {
      // Byte arrays as the back end reads them: arrays of numbers.
      args = Object.fromEntries(
        Object.entries(args).map(([k, v]) => [k, v instanceof Uint8Array ? Array.from(v) : v]),
      );
      fake.calls.push([cmd, args]);
      const handler = table.get(cmd);
      if (!handler) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(handler(args));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen(event, handler) {
      fake.listened.push(event);
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry: EventHandler = (p) => handler(p);
      set.add(entry);
      return Promise.resolve(() => set.delete(entry));
    },
    windowAction(action) {
      fake.actions.push(action);
      return Promise.resolve();
    },
  });
  return fake;
}

export function removeFakeBackend(): void {
  setTransport(null);
}
