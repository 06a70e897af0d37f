import { pageApi } from "../ipc/api";

// The window's own title bar: the window is undecorated, so dragging,
// double-click maximise and the three buttons live here.
export function TitleBar() {
  const ignore = () => undefined;
  return (
    <div
      className="flex h-9 shrink-0 select-none items-center justify-between border-b border-white/10 bg-[#0E1428]"
      onMouseDown={(e) => {
        if (e.button === 0 && e.detail === 1 && e.target === e.currentTarget)
          pageApi.window.startDragging().catch(ignore);
      }}
      onDoubleClick={(e) => {
        if (e.target === e.currentTarget) pageApi.window.toggleMaximizeFromDrag().catch(ignore);
      }}
    >
      <span className="pointer-events-none pl-3 text-sm font-semibold tracking-wide">
        Quarrix Client
      </span>
      <div className="flex h-full">
        <button
          aria-label="Minimize"
          className="h-full w-11 hover:bg-white/10"
          onClick={() => pageApi.window.minimize().catch(ignore)}
        >
          &#x2013;
        </button>
        <button
          aria-label="Maximize"
          className="h-full w-11 hover:bg-white/10"
          onClick={() => pageApi.window.maximize().catch(ignore)}
        >
          &#x25A1;
        </button>
        <button
          aria-label="Close"
          className="h-full w-11 hover:bg-red-600"
          onClick={() => pageApi.window.close().catch(ignore)}
        >
          &#x2715;
        </button>
      </div>
    </div>
  );
}
