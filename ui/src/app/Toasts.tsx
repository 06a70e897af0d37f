import { CircleAlert, CircleCheck, Info, X } from "lucide-react";
import type { Toast } from "./rules";
import { LAYER, TOAST_COLUMN } from "../shared/layers";

const ICONS = { success: CircleCheck, error: CircleAlert, info: Info } as const;
const TONES = { success: "text-emerald-400", error: "text-rose-400", info: "text-sky-400" } as const;

// Above the screens and the account dialog, whose refusals must read over its
// backdrop (its card keeps clear of their column); below the title bar's open
// menus and the other dialogs, which take the presses meant for them.
export function Toasts({ toasts, onClose }: { toasts: Toast[]; onClose: (id: string) => void }) {
  return (
    <div className={`pointer-events-none fixed ${TOAST_COLUMN} ${LAYER.toasts} flex flex-col gap-2`} aria-live="polite">
      {toasts.map((t) => {
        const Icon = ICONS[t.kind];
        return (
          <div
            key={t.id}
            role="status"
            data-toast-kind={t.kind}
            className="toast-slide pointer-events-auto flex items-start gap-3 rounded-xl border border-white/10 bg-[#151C2E] p-3 shadow-xl"
          >
            <Icon size={18} className={`mt-0.5 shrink-0 ${TONES[t.kind]}`} />
            <div className="min-w-0 flex-1">
              <p className="text-[13px] font-bold">{t.title}</p>
              {t.detail !== "" && <p className="mt-0.5 text-xs break-words text-[#94A3B8]">{t.detail}</p>}
            </div>
            <button aria-label="Dismiss" className="text-[#64748B] hover:text-white" onClick={() => onClose(t.id)}>
              <X size={14} />
            </button>
          </div>
        );
      })}
    </div>
  );
}
