// A screen's heading: its title and the line under it, with the screen's own
// controls at the right.
import type { ReactNode } from "react";

export function ScreenHeader({ title, subtitle, children }: { title: string; subtitle: string; children?: ReactNode }) {
  return (
    <header className="flex items-end justify-between gap-4">
      <div>
        <h1 className="text-2xl font-bold tracking-tight">{title}</h1>
        <p className="text-sm text-qrx-dim">{subtitle}</p>
      </div>
      {children}
    </header>
  );
}
