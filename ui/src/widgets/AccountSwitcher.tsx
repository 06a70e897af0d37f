import { useCallback, useRef, useState } from "react";
import { Check, ChevronDown, LogOut, UserPlus, Users } from "lucide-react";
import type { AccountRecord } from "../ipc/records";
import { Avatar } from "../shared/Avatar";
import { useOutsidePress } from "./useOutsidePress";
import { LAYER } from "../shared/layers";

export interface AccountSwitcherProps {
  accounts: AccountRecord[];
  activeAccount: AccountRecord | null;
  onSelectAccount: (id: string) => void;
  onManage: () => void;
  onOpenAccountModal: () => void;
  onSignOut: () => void;
}

const isMicrosoft = (a: AccountRecord) => a.type === "microsoft";

export function AccountSwitcher(props: AccountSwitcherProps) {
  const { accounts, activeAccount } = props;
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useOutsidePress(box, open, close);
  const choose = (action: () => void) => () => {
    setOpen(false);
    action();
  };

  return (
    <div ref={box} className="no-drag relative">
      <button
        data-testid="account-switcher"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="flex h-9 items-center gap-2 rounded-xl border border-white/10 bg-white/[0.04] px-2.5 text-xs hover:bg-white/[0.08]"
      >
        {activeAccount ? (
          <>
            <Avatar name={activeAccount.username} size={24} />
            <span className="max-w-32 truncate font-semibold">{activeAccount.username}</span>
            <span
              className={`rounded-md px-1.5 py-0.5 text-[10px] font-semibold ${
                isMicrosoft(activeAccount) ? "bg-emerald-500/15 text-emerald-300" : "bg-amber-500/15 text-amber-300"
              }`}
            >
              {isMicrosoft(activeAccount) ? "Microsoft" : "Offline"}
            </span>
            <ChevronDown size={14} className={`transition-transform ${open ? "rotate-180" : ""}`} />
          </>
        ) : (
          <span className="px-1 font-semibold">Sign in</span>
        )}
      </button>
      {open && (
        <div role="menu" className={`animate-pop absolute top-11 left-0 ${LAYER.titleBarMenu} w-64 rounded-xl border border-white/10 bg-[#151C2E] p-1.5 shadow-2xl`}>
          <p className="px-2 pt-1 pb-1.5 text-[10px] font-semibold tracking-wider text-[#64748B] uppercase">Switch account</p>
          <div className="max-h-52 overflow-y-auto">
            {accounts.length === 0 && <p className="px-2 py-2 text-xs text-[#94A3B8]">No accounts added yet.</p>}
            {accounts.map((a) => (
              <button
                key={a.id}
                role="menuitem"
                data-account-id={a.id}
                onClick={choose(() => props.onSelectAccount(a.id))}
                className="flex w-full items-center gap-2.5 rounded-lg px-2 py-1.5 text-left hover:bg-white/5"
              >
                <Avatar name={a.username} size={32} />
                <span className="min-w-0 flex-1">
                  <span className="block truncate text-xs font-semibold">{a.username}</span>
                  <span className="block text-[10px] text-[#94A3B8]">
                    {isMicrosoft(a) ? "Microsoft Account" : "Offline Account"}
                  </span>
                </span>
                {activeAccount?.id === a.id && <Check size={14} className="text-[#A78BFA]" aria-label="Active" />}
              </button>
            ))}
          </div>
          <div className="mt-1 border-t border-white/5 pt-1">
            <button role="menuitem" onClick={choose(props.onManage)} className="flex w-full items-center gap-2 rounded-lg px-2 py-1.5 text-xs hover:bg-white/5">
              <Users size={14} /> Manage accounts
            </button>
            <button role="menuitem" onClick={choose(props.onOpenAccountModal)} className="flex w-full items-center gap-2 rounded-lg px-2 py-1.5 text-xs hover:bg-white/5">
              <UserPlus size={14} /> Add an account
            </button>
            {activeAccount && (
              <button role="menuitem" onClick={choose(props.onSignOut)} className="flex w-full items-center gap-2 rounded-lg px-2 py-1.5 text-xs text-rose-300 hover:bg-rose-500/10">
                <LogOut size={14} /> Sign out
              </button>
            )}
          </div>
        </div>
      )}
    </div>
  );
}
