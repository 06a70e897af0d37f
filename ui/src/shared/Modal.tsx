// A modal card over a dimmed, blurred backdrop, with the heading every dialog
// of the page shares: an optional icon, the title (beside an optional badge),
// a line under it and the close button.
import type { ReactNode } from "react";
import { X } from "lucide-react";
import { LAYER } from "./layers";

// The dialogs' footer buttons: a quiet one, a plain one and the one that goes ahead.
const BUTTON = "flex items-center gap-1.5 rounded-lg px-3 py-2 text-sm font-semibold disabled:cursor-not-allowed disabled:opacity-50";
export const DIALOG_BUTTON = {
  quiet: `${BUTTON} text-[#94A3B8] hover:bg-white/10`,
  plain: `${BUTTON} bg-white/10 hover:bg-white/15`,
  go: `${BUTTON} bg-emerald-500 text-black hover:bg-emerald-400`,
};

export interface ModalProps {
  titleId: string;
  title: ReactNode;
  subtitle: ReactNode;
  icon?: ReactNode;
  badge?: ReactNode;
  // The close button's accessible label ("Close" unless said).
  closeLabel?: string;
  closeDisabled?: boolean;
  onClose: () => void;
  // The card's width, border and layout.
  className: string;
  // The window-wide layer of the backdrop (the error, Updates and preflight dialogs' unless said).
  layer?: string;
  // Further classes of the backdrop, which places the card.
  backdropClassName?: string;
  children: ReactNode;
}

export function Modal(p: ModalProps) {
  return (
    <div className={`fixed inset-0 ${p.layer ?? LAYER.dialog} flex items-center justify-center bg-black/60 backdrop-blur-sm ${p.backdropClassName ?? ""}`}>
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={p.titleId}
        className={`qrx-card animate-pop !bg-[#101729] p-5 ${p.className}`}
      >
        <header className="mb-4 flex items-start gap-3">
          {p.icon}
          <div className="flex-1">
            <div className="flex items-center gap-2">
              <h2 id={p.titleId} className="text-lg font-bold">
                {p.title}
              </h2>
              {p.badge}
            </div>
            <p className="text-xs text-[#94A3B8]">{p.subtitle}</p>
          </div>
          <button
            aria-label={p.closeLabel ?? "Close"}
            disabled={p.closeDisabled}
            onClick={p.onClose}
            className="rounded-lg p-1 text-[#94A3B8] hover:bg-white/10 hover:text-white disabled:opacity-40"
          >
            <X size={16} />
          </button>
        </header>
        {p.children}
      </div>
    </div>
  );
}
