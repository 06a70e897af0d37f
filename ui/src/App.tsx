import { AppRoot } from "./app/AppRoot";

// The floating recorder window loads the same page with "window=recorder-hud"
// and shows only the recorder widget, which the recorder fills in.
export function isRecorderHud(search: string): boolean {
  return new URLSearchParams(search).get("window") === "recorder-hud";
}

export function App() {
  if (isRecorderHud(window.location.search)) return <div data-window="recorder-hud" />;
  return <AppRoot />;
}
