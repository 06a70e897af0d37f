import { useEffect, useState } from "react";
import { errorText, pageApi, type ProfileSummary } from "../ipc/api";

type State =
  | { kind: "loading" }
  | { kind: "failed"; message: string }
  | { kind: "ready"; profiles: ProfileSummary[]; activeId: string | null };

export function StartScreen() {
  const [state, setState] = useState<State>({ kind: "loading" });

  useEffect(() => {
    let live = true;
    pageApi.profiles
      .list()
      .then((r) => {
        if (live) setState({ kind: "ready", profiles: r.profiles, activeId: r.activeProfileId });
      })
      .catch((e: unknown) => {
        if (live) setState({ kind: "failed", message: errorText(e, "Could not load profiles.") });
      });
    return () => {
      live = false;
    };
  }, []);

  return (
    <main className="flex-1 overflow-auto p-8">
      <h1 className="mb-6 text-2xl font-bold">Profiles</h1>
      {state.kind === "loading" && <p className="text-white/60">Loading…</p>}
      {state.kind === "failed" && (
        <p role="alert" className="text-red-400">
          {state.message}
        </p>
      )}
      {state.kind === "ready" && (
        <ul data-testid="profiles" className="grid max-w-xl gap-2">
          {state.profiles.map((p) => (
            <li
              key={p.id}
              data-profile-id={p.id}
              className="rounded-lg border border-white/10 bg-white/5 px-4 py-3"
            >
              <span className="font-medium">{p.name}</span>
              {p.mcVersion && <span className="ml-3 text-sm text-white/60">{p.mcVersion}</span>}
              {p.id === state.activeId && (
                <span className="ml-3 text-xs text-[#8B5CF6]">active</span>
              )}
            </li>
          ))}
        </ul>
      )}
    </main>
  );
}
