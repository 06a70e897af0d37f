// The Accounts screen: lists, switches and removes accounts, signs in with
// Microsoft and adds offline accounts.
import { useState } from "react";
import { Check, Search, Trash2 } from "lucide-react";
import { pageApi } from "../../ipc/api";
import type { AccountRecord } from "../../ipc/records";
import type { AccountsProps } from "../screenProps";
import { ACCOUNTS_NOT_REFRESHED, refreshAfter } from "../../shared/refreshAfter";
import { Avatar } from "../../shared/Avatar";
import { MicrosoftLogo } from "../../shared/art";
import { ScreenHeader } from "../ScreenHeader";
import { ignore } from "../../shared/ignore";

export function filterAccounts(accounts: readonly AccountRecord[], search: string): AccountRecord[] {
  const q = search.toLowerCase();
  return accounts.filter((a) => a.username.toLowerCase().includes(q) || a.type.toLowerCase().includes(q));
}

export function AccountsScreen({ accounts, activeAccountId, onChanged, notify }: AccountsProps) {
  const [search, setSearch] = useState("");
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const shown = filterAccounts(accounts, search);

  // Switching and removing show nothing on failure and leave the list as it was.
  const act = (call: Promise<unknown>, title: string, a: AccountRecord) =>
    call
      .then(async () => {
        await onChanged();
        notify("info", title, a.username);
      })
      .catch(ignore);
  const use = (a: AccountRecord) => act(pageApi.accounts.setActive(a.id), "Account Switched", a);
  const remove = (a: AccountRecord) => act(pageApi.accounts.remove(a.id), "Account Removed", a);

  const signIn = async () => {
    if (busy) return;
    setBusy(true);
    try {
      const acct = await pageApi.accounts.signInMicrosoft();
      await refreshAfter(onChanged, notify, ACCOUNTS_NOT_REFRESHED);
      notify("success", "Microsoft Account Added", `Signed in as ${acct.username}`);
    } catch {
      notify("error", "Microsoft Sign-In Failed", "Cancelled");
    } finally {
      setBusy(false);
    }
  };

  const addOffline = async () => {
    if (busy) return;
    setBusy(true);
    try {
      const acct = await pageApi.accounts.addOffline(name);
      setName("");
      await refreshAfter(onChanged, notify, ACCOUNTS_NOT_REFRESHED);
      notify("success", "Offline Profile Created", acct.username);
    } catch {
      notify("error", "Invalid Username", "Check username format");
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="space-y-6">
      <ScreenHeader title="Your Accounts" subtitle="Switch between official Microsoft accounts and local Offline profiles without restarting.">
        <label className="relative w-64">
          <Search size={14} className="absolute top-1/2 left-3 -translate-y-1/2 text-qrx-muted" />
          <input className="qrx-input w-full pl-8" placeholder="Search accounts..." value={search} onChange={(e) => setSearch(e.target.value)} />
        </label>
      </ScreenHeader>

      {shown.length > 0 && (
        <div className="grid grid-cols-3 gap-3">
          {shown.map((a) => {
            const active = a.id === activeAccountId;
            return (
              <div key={a.id} className="qrx-card flex flex-col gap-3 p-4" data-account={a.id}>
                <div className="flex items-center gap-3">
                  <Avatar name={a.username} size={64} />
                  <div className="min-w-0 flex-1">
                    <div className="truncate font-semibold">{a.username}</div>
                    <span className="rounded bg-white/5 px-2 py-0.5 text-xs text-qrx-soft">
                      {a.type === "microsoft" ? "Microsoft Account" : "Local Offline"}
                    </span>
                  </div>
                  <button className="qrx-btn-ghost" title="Remove account" onClick={() => void remove(a)}>
                    <Trash2 size={14} />
                  </button>
                </div>
                {active ? (
                  <div className="flex items-center gap-1 text-sm text-qrx-green-2">
                    <Check size={14} />
                    {" Active Account"}
                  </div>
                ) : (
                  <button className="qrx-btn" onClick={() => void use(a)}>
                    Use Account
                  </button>
                )}
              </div>
            );
          })}
        </div>
      )}

      <div className="grid grid-cols-2 gap-3">
        <div className="qrx-card space-y-2 p-5">
          <h2 className="font-semibold">Microsoft Account</h2>
          <p className="text-sm text-qrx-soft">Official Xbox and Minecraft Java authentication</p>
          <p className="text-sm text-qrx-dim">Sign in through Microsoft OAuth. Passwords are never seen or stored by Quarrix Client.</p>
          <button className="qrx-btn-primary flex items-center gap-2" disabled={busy} onClick={() => void signIn()}>
            <MicrosoftLogo size={21} />
            {" Continue with Microsoft"}
          </button>
        </div>
        <div className="qrx-card space-y-2 p-5">
          <h2 className="font-semibold">Offline Account</h2>
          <p className="text-sm text-qrx-soft">Single-player, LAN, and offline-compatible servers</p>
          <p className="text-sm text-qrx-dim">
            Offline accounts are intended for local and offline-compatible gameplay. Some multiplayer servers and online Minecraft services require an authenticated Microsoft account.
          </p>
          <div className="flex gap-2">
            <input
              className="qrx-input flex-1"
              maxLength={16}
              placeholder="Username (3-16 chars)"
              value={name}
              onChange={(e) => setName(e.target.value)}
              onKeyDown={(e) => {
                // Enter skips the length test; the back end has the last word.
                if (e.key === "Enter") void addOffline();
              }}
            />
            <button className="qrx-btn" disabled={busy || name.trim().length < 3} onClick={() => void addOffline()}>
              Add
            </button>
          </div>
        </div>
      </div>
    </section>
  );
}
