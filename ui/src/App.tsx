import { TitleBar } from "./screens/TitleBar";

export function App() {
  const hud = new URLSearchParams(window.location.search).get("window") === "recorder-hud";
  if (hud) return <div data-window="recorder-hud" />;
  return (
    <div className="flex h-full flex-col">
      <TitleBar />
    </div>
  );
}
