import { useEffect, useState } from "react";
import { Lightbulb, Play, TriangleAlert } from "lucide-react";
import type { PreflightIssue } from "../ipc/records";
import { isFixable } from "./flow";
import { DIALOG_BUTTON, Modal } from "../shared/Modal";

export interface PreflightDialogProps {
  issues: PreflightIssue[] | null;
  // Files an earlier fix left enabled, each with its reason.
  notDisabled?: string[] | undefined;
  busy: boolean;
  onFixAndPlay: (ticked: string[]) => void;
  onPlayAnyway: (ticked: string[]) => void;
  onCancel: () => void;
}

// The one warning that is about the profile's loader rather than its mods.
export const LOADER_ISSUE = "loader-unsupported";

export function subtitle(issues: readonly PreflightIssue[]): string {
  const n = issues.length;
  if (issues.some((i) => i.id === LOADER_ISSUE))
    return n === 1 ? "We found a problem with this profile." : `We found ${n} problems with this profile.`;
  return n === 1 ? "We found a mod problem that can crash the game." : `We found ${n} mod problems that can crash the game.`;
}

export function primaryLabel(issues: readonly PreflightIssue[]): string | null {
  const fixable = issues.filter(isFixable);
  if (fixable.length === 0) return null;
  return fixable.length === 1 ? (fixable[0]!.fixLabel as string) : "Apply fixes & play";
}

export function PreflightDialog({ issues, notDisabled = [], busy, onFixAndPlay, onPlayAnyway, onCancel }: PreflightDialogProps) {
  const [ticked, setTicked] = useState<Record<string, boolean>>({});
  // A new list is a new question: nothing carries over.
  useEffect(() => setTicked({}), [issues]);
  if (!issues || issues.length === 0) return null;

  const tickedIds = () => issues.filter((i) => ticked[i.id]).map((i) => i.id);
  const primary = primaryLabel(issues);

  return (
    <Modal
      titleId="preflight-title"
      title="Heads up before you play"
      subtitle={subtitle(issues)}
      icon={<TriangleAlert size={22} className="mt-0.5 shrink-0 text-amber-300" />}
      closeLabel="Cancel"
      onClose={onCancel}
      className="flex max-h-[88vh] w-[576px] flex-col !border-amber-400/60"
    >
        <div className="min-h-0 flex-1 space-y-3 overflow-y-auto">
          {notDisabled.length > 0 && (
            <section role="alert" data-not-disabled className="rounded-xl border border-rose-400/40 bg-rose-500/10 p-3 text-xs text-rose-200">
              <p className="font-semibold">Some files could not be disabled:</p>
              <ul className="mt-1 list-disc space-y-0.5 pl-4">
                {notDisabled.map((t, n) => (
                  <li key={n}>{t}</li>
                ))}
              </ul>
            </section>
          )}
          {issues.map((i) => (
            <section key={i.id} data-issue={i.id} className="rounded-xl border border-white/10 bg-white/[0.04] p-3">
              <span
                className={`inline-block rounded-full px-2 py-0.5 text-[10px] font-bold uppercase ${
                  i.severity === "critical" ? "bg-rose-500/20 text-rose-300" : "bg-amber-500/20 text-amber-300"
                }`}
              >
                {i.severity === "critical" ? "Will likely crash" : "Warning"}
              </span>
              <h3 className="mt-2 text-sm font-semibold">{i.title}</h3>
              <p className="mt-1 text-xs text-[#CBD5E1]">{i.message}</p>
              {i.suggestions.length > 0 && (
                <div className="mt-2 flex gap-2 text-xs text-[#94A3B8]">
                  <Lightbulb size={14} className="mt-0.5 shrink-0 text-amber-300" />
                  <ul className="list-disc space-y-0.5 pl-4">
                    {i.suggestions.map((s, n) => (
                      <li key={n}>{s}</li>
                    ))}
                  </ul>
                </div>
              )}
              <label className="mt-2 flex items-center gap-2 text-xs text-[#94A3B8]">
                <input
                  type="checkbox"
                  checked={!!ticked[i.id]}
                  onChange={(e) => setTicked((t) => ({ ...t, [i.id]: e.target.checked }))}
                />
                Do not ask me about this again
              </label>
            </section>
          ))}
        </div>
        <footer className="mt-4 flex justify-end gap-2">
          <button disabled={busy} onClick={onCancel} className={DIALOG_BUTTON.quiet}>
            Cancel
          </button>
          <button disabled={busy} onClick={() => onPlayAnyway(tickedIds())} className={DIALOG_BUTTON.plain}>
            Continue playing
          </button>
          {primary !== null && (
            <button
              disabled={busy}
              onClick={() => onFixAndPlay(tickedIds())}
              className={DIALOG_BUTTON.go}
            >
              <Play size={14} />
              {primary}
            </button>
          )}
        </footer>
    </Modal>
  );
}
