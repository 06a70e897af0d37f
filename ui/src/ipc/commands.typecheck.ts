// Calls that must not compile: each line below is a mistake the typed contract
// catches. `tsc` fails on an "unused @ts-expect-error" if one of them ever
// type-checks, so this file proves the contract stays strict. Never run.
import { invoke, listen } from "./api";

export function callsThatMustNotCompile(): void {
  // @ts-expect-error the argument is "username"
  void invoke("accounts_add_offline", { userName: "Steve" });
  // @ts-expect-error an extra argument beside the declared one
  void invoke("profiles_set_active", { id: "p", force: true });
  // @ts-expect-error a required argument left out
  void invoke("downloads_cancel", {});
  // @ts-expect-error a command without arguments takes none
  void invoke("launcher_status", { verbose: true });
  // @ts-expect-error no such command
  void invoke("profiles_lst");
  // @ts-expect-error the argument's type is unsigned, not text
  void invoke("system_install_java", { major: "21" });
  // @ts-expect-error no such event
  listen("launcher:logs", () => undefined);
  // @ts-expect-error a log line is text
  listen("launcher:log", (line: number) => line);
}
