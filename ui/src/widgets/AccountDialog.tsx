import { useState } from "react";
import { ArrowLeft, Trash2, UserRound } from "lucide-react";
import { pageApi } from "../ipc/api";
import type { AccountRecord } from "../ipc/records";
import type { Notify } from "../shared/notify";
import { ACCOUNTS_NOT_REFRESHED, refreshAfter } from "../shared/refreshAfter";
import { Avatar } from "../shared/Avatar";
import { MicrosoftLogo } from "../shared/art";
import { Modal } from "../shared/Modal";
import { CLEAR_OF_TOASTS, LAYER } from "../shared/layers";
import { ignore } from "../shared/ignore";

export interface AccountDialogProps {
  open: boolean;
  accounts: AccountRecord[];
  activeAccountId: string | null;
  onClose: () => void;
  onChanged: () => Promise<void>;
  notify: Notify;
}

// Only an error object carries a message worth showing; the back end's
// rejections are plain sentences and give the fixed text.
const messageOr = (failure: unknown, fallback: string) =>
  failure instanceof Error && failure.message !== "" ? failure.message : fallback;

// Stays mounted while closed so that it reopens with its view, name and busy mark.
export function AccountDialog({ open, accounts, activeAccountId, onClose, onChanged, notify }: AccountDialogProps) {
  const [view, setView] = useState<"select" | "offline">("select");
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);

  const signInMicrosoft = async () => {
    setBusy(true);
    try {
      const account = await pageApi.accounts.signInMicrosoft();
      await refreshAfter(onChanged, notify, ACCOUNTS_NOT_REFRESHED);
      notify("success", "Microsoft Account Connected", `Signed in as ${account.username}`);
      onClose();
    } catch (failure) {
      notify("error", "Microsoft Sign-In Failed", messageOr(failure, "Sign-in cancelled."));
    } finally {
      setBusy(false);
    }
  };

  const createOffline = async () => {
    setBusy(true);
    try {
      const account = await pageApi.accounts.addOffline(name);
      setName("");
      setView("select");
      await refreshAfter(onChanged, notify, ACCOUNTS_NOT_REFRESHED);
      notify("success", "Offline Profile Ready", `Active offline player: ${account.username}`);
      onClose();
    } catch (failure) {
      notify("error", "Invalid Username", messageOr(failure, "Could not create offline account."));
    } finally {
      setBusy(false);
    }
  };

  const use = async (a: AccountRecord) => {
    await pageApi.accounts.setActive(a.id);
    await onChanged();
    notify("info", "Account Switched", `Active player: ${a.username}`);
    onClose();
  };

  const remove = async (a: AccountRecord) => {
    await pageApi.accounts.remove(a.id);
    await onChanged();
    notify("info", "Account Removed", a.username);
  };

  if (!open) return null;
  return (
    <Modal
      titleId="account-dialog-title"
      title="Accounts"
      subtitle="Switch players or sign in with Microsoft / Offline Mode."
      onClose={onClose}
      className="w-[448px]"
      layer={LAYER.accountDialog}
      backdropClassName={CLEAR_OF_TOASTS}
    >

        {view === "select" ? (
          <div className="space-y-2">
            <button disabled={busy} onClick={() => void signInMicrosoft()} className="flex w-full items-center gap-3 rounded-xl border border-white/10 bg-white/[0.04] p-3 text-left hover:bg-white/[0.08] disabled:cursor-not-allowed disabled:opacity-50">
              <MicrosoftLogo size={22} />
              <span>
                <span className="block text-sm font-semibold">Continue with Microsoft</span>
                <span className="block text-[11px] text-[#94A3B8]">Official Xbox &amp; Minecraft Java authentication.</span>
              </span>
            </button>
            <button disabled={busy} onClick={() => setView("offline")} className="flex w-full items-center gap-3 rounded-xl border border-white/10 bg-white/[0.04] p-3 text-left hover:bg-white/[0.08] disabled:cursor-not-allowed disabled:opacity-50">
              <UserRound size={22} className="text-amber-300" />
              <span>
                <span className="block text-sm font-semibold">Continue with Offline Account</span>
                <span className="block text-[11px] text-[#94A3B8]">Local username for single-player, LAN, and offline servers.</span>
              </span>
            </button>
            {accounts.length > 0 && (
              <div className="pt-2">
                <p className="mb-1.5 text-[11px] font-semibold text-[#94A3B8]"> Saved Accounts ({accounts.length})</p>
                <ul className="max-h-52 space-y-1.5 overflow-y-auto">
                  {accounts.map((a) => (
                    <li key={a.id} data-account-id={a.id} className="flex items-center gap-2.5 rounded-xl bg-white/[0.03] p-2">
                      <Avatar name={a.username} size={36} />
                      <div className="min-w-0 flex-1">
                        <p className="flex items-center gap-1.5 text-xs font-semibold">
                          <span className="truncate">{a.username}</span>
                          <span className={`rounded px-1 text-[9px] ${a.type === "microsoft" ? "bg-emerald-500/15 text-emerald-300" : "bg-amber-500/15 text-amber-300"}`}>
                            {a.type === "microsoft" ? "MS" : "OFFLINE"}
                          </span>
                        </p>
                        <p className="selectable truncate font-mono text-[10px] text-[#64748B]">{a.uuid}</p>
                      </div>
                      {a.id === activeAccountId ? (
                        <span className="text-[11px] text-emerald-300"> Active</span>
                      ) : (
                        <button className="qrx-btn-ghost !px-2.5 !py-1" onClick={() => void use(a).catch(ignore)}>Use</button>
                      )}
                      <button title="Remove account" className="rounded-lg p-1 text-[#64748B] hover:bg-rose-500/10 hover:text-rose-300" onClick={() => void remove(a).catch(ignore)}>
                        <Trash2 size={13} />
                      </button>
                    </li>
                  ))}
                </ul>
              </div>
            )}
          </div>
        ) : (
          <div className="space-y-3">
            <p className="rounded-xl border border-amber-500/30 bg-amber-500/10 p-3 text-[11px] text-amber-200">
              Offline accounts are intended for local and offline-compatible gameplay. Some multiplayer servers and online Minecraft services require an authenticated Microsoft account.
            </p>
            <label className="block text-[11px] font-semibold text-[#CBD5E1]">
              Offline Username (3–16 chars)
              <input
                autoFocus
                maxLength={16}
                value={name}
                placeholder="Steve_1234"
                onChange={(e) => setName(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter" && !busy) void createOffline();
                }}
                className="qrx-input mt-1.5 w-full font-mono"
              />
            </label>
            <div className="flex justify-between">
              <button className="qrx-btn-ghost" onClick={() => setView("select")}>
                <ArrowLeft size={13} /> Back
              </button>
              <button className="qrx-btn-primary" disabled={busy || name.trim().length < 3} onClick={() => void createOffline()}>
                {busy ? "Creating..." : "Create & Select"}
              </button>
            </div>
          </div>
        )}
    </Modal>
  );
}
