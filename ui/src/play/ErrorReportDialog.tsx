import { useMemo } from "react";
import { Check, Copy, TriangleAlert } from "lucide-react";
import type { ErrorReport } from "./errorReport";
import { classifyLaunchError, diagnosticsText, reportTail } from "./classify";
import { DIALOG_BUTTON, Modal } from "../shared/Modal";
import { useCopied } from "../shared/useCopied";

export interface ErrorReportDialogProps {
  error: ErrorReport | null;
  onClose: () => void;
  onOpenConsole: () => void;
}

const ALERT_LINE = /ERROR|Exception|Caused by/i;

export function ErrorReportDialog({ error, onClose, onOpenConsole }: ErrorReportDialogProps) {
  const [copied, showCopied] = useCopied();
  const k = useMemo(() => (error ? classifyLaunchError(error.message, error.logs) : null), [error]);
  if (!error || !k) return null;
  const tail = reportTail(error);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(diagnosticsText(error, k));
    } catch {
      // The player sees the same confirmation; there is nothing they could do differently.
    }
    showCopied();
  };

  const details: [string, string | undefined][] = [
    ["Mod: ", k.mod],
    ["Missing Class: ", k.missingClass],
    ["Exception: ", k.exception],
  ];

  return (
    <Modal
      titleId="error-report-title"
      title={k.category}
      subtitle={error.context}
      icon={<TriangleAlert size={22} className="mt-0.5 shrink-0 text-rose-400" />}
      onClose={onClose}
      className="w-[576px] !border-rose-500/60"
    >
        <div className="rounded-lg border border-rose-500/40 bg-rose-500/10 p-3 text-xs break-words text-rose-200">{error.message}</div>
        <h3 className="mt-3 text-xs font-bold uppercase text-[#94A3B8]">Suggested Fix</h3>
        <p className="mt-1 text-sm text-[#E2E8F0]">{k.fix}</p>
        {details.some(([, v]) => v) && (
          <p className="mt-2 flex flex-wrap gap-x-4 text-xs text-[#94A3B8]" data-details="1">
            {details.map(([label, v]) =>
              v ? (
                <span key={label}>
                  {label}
                  <code className="font-mono text-[#E2E8F0]">{v}</code>
                </span>
              ) : null,
            )}
          </p>
        )}
        {tail.length > 0 && (
          <pre
            data-allow-context="1"
            className="mt-3 max-h-[176px] overflow-auto rounded-lg bg-black/40 p-2 font-mono text-[10.5px] leading-snug select-text"
          >
            {tail.map((line, n) => (
              <div key={n} className={ALERT_LINE.test(line) ? "text-rose-400" : "text-[#CBD5E1]"}>
                {line}
              </div>
            ))}
          </pre>
        )}
        <footer className="mt-4 flex justify-end gap-2">
          <button
            onClick={() => {
              onClose();
              onOpenConsole();
            }}
            className={DIALOG_BUTTON.quiet}
          >
            {" Open Console"}
          </button>
          <button onClick={() => void copy()} className={DIALOG_BUTTON.plain}>
            {copied ? <Check size={14} /> : <Copy size={14} />}
            {copied ? "Copied" : "Copy Error Report"}
          </button>
          <button onClick={onClose} className={DIALOG_BUTTON.go}>
            Close
          </button>
        </footer>
    </Modal>
  );
}
