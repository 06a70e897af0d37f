// The page-wide accounts and profiles: the lists, the stored active ids, the
// active records the page's rules derive from them, and the operations that
// read them again or choose a profile.
import { useCallback, useState } from "react";
import { pageApi } from "../../ipc/api";
import type { AccountRecord, ProfileRecord } from "../../ipc/records";
import type { Notify } from "../../shared/notify";
import { activeAccountOf, activeProfileOf, profileRefusal } from "../rules";
import { useMounted } from "../../shared/useMounted";

export interface Session {
  accounts: AccountRecord[];
  activeAccountId: string | null;
  activeAccount: AccountRecord | null;
  profiles: ProfileRecord[];
  activeProfile: ProfileRecord | null;
  // Both propagate a failure to the caller.
  refreshAccounts: () => Promise<void>;
  refreshProfiles: () => Promise<void>;
  // Refuses a profile on an unsupported version with a toast.
  selectProfile: (id: string) => Promise<void>;
}

export function useSession(notify: Notify): Session {
  const mounted = useMounted();
  const [accounts, setAccounts] = useState<AccountRecord[]>([]);
  const [activeAccountId, setActiveAccountId] = useState<string | null>(null);
  const [profiles, setProfiles] = useState<ProfileRecord[]>([]);
  const [activeProfileId, setActiveProfileId] = useState<string | null>(null);

  const refreshAccounts = useCallback(async () => {
    const r = await pageApi.accounts.list();
    if (!mounted.current) return;
    setAccounts(r.accounts);
    setActiveAccountId(r.activeAccountId);
  }, [mounted]);

  const refreshProfiles = useCallback(async () => {
    const r = await pageApi.profiles.list();
    if (!mounted.current) return;
    setProfiles(r.profiles);
    setActiveProfileId(r.activeProfileId);
  }, [mounted]);

  const selectProfile = useCallback(
    async (id: string) => {
      const refusal = profileRefusal(profiles, id);
      if (refusal !== null) {
        notify("info", "Version Disabled", refusal);
        return;
      }
      await pageApi.profiles.setActive(id);
      if (mounted.current) setActiveProfileId(id);
    },
    [profiles, notify, mounted],
  );

  return {
    accounts,
    activeAccountId,
    activeAccount: activeAccountOf(accounts, activeAccountId),
    profiles,
    activeProfile: activeProfileOf(profiles, activeProfileId),
    refreshAccounts,
    refreshProfiles,
    selectProfile,
  };
}
