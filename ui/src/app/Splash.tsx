import { PAGE } from "../shared/config";
import { Logo } from "../shared/art";
import { LAYER } from "../shared/layers";

export function Splash({ percent, text }: { percent: number; text: string }) {
  return (
    <div data-testid="splash" className={`fixed inset-0 ${LAYER.splash} flex flex-col items-center justify-center bg-[#0B1020]`}>
      <Logo size={56} />
      <p className="mt-4 text-lg font-bold tracking-tight">{PAGE.name}</p>
      <div className="mt-6 w-60">
        <div className="mb-2 flex justify-between text-[11px] text-[#94A3B8]">
          <span data-testid="splash-text">{text}</span>
          <span data-testid="splash-percent">{percent}%</span>
        </div>
        <div className="h-1.5 overflow-hidden rounded-full bg-white/5">
          <div className="qrx-progress h-full rounded-full transition-all duration-200" style={{ width: `${percent}%` }} />
        </div>
      </div>
    </div>
  );
}
